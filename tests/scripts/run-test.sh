#!/usr/bin/env bash
# Runs one test program in a sandbox of its own: a fresh HOME and XDG folders (never the user's
# settings), no sound server unless asked for, and optionally a private PulseAudio with a null sink,
# a private session bus, or an X server.
#   run-test.sh [--pulse | --pipewire] [--dbus] [--xvfb] -- program [args...]
# With --pulse, QUENLO_TEST_SINK names the null sink, PULSE_SERVER points at the private server, and
# QUENLO_TEST_PULSE_SERVER is a command (pulse-server.sh) with which the test kills and restarts it,
# or takes the sink away. --pipewire is the same world on a private PipeWire, with WirePlumber and
# pipewire-pulse (pipewire-server.sh); the run fails if the core or WirePlumber did not survive it.
set -euo pipefail

want_pulse=0 want_dbus=0 want_xvfb=0 server_script=pulse-server.sh
while [ $# -gt 0 ]; do
  case "$1" in
    --pulse) want_pulse=1 ;;
    --pipewire) want_pulse=1 server_script=pipewire-server.sh ;;
    --dbus) want_dbus=1 ;;
    --xvfb) want_xvfb=1 ;;
    --) shift; break ;;
    *) echo "run-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

W=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-test.XXXXXX")
mkdir -p "$W/home" "$W/xdg" "$W/config" "$W/data" "$W/cache"
chmod 700 "$W/xdg"
export HOME="$W/home" XDG_RUNTIME_DIR="$W/xdg" XDG_CONFIG_HOME="$W/config"
export XDG_DATA_HOME="$W/data" XDG_CACHE_HOME="$W/cache"
export QUENLO_TEST_WORKDIR="$W"
# No autospawned or stray sound server: without --pulse there is none to reach.
printf 'autospawn = no\n' > "$W/client.conf"
export PULSE_CLIENTCONFIG="$W/client.conf"
export PULSE_RUNTIME_PATH="$W/xdg/pulse"
export PULSE_SERVER="unix:$W/xdg/pulse/native"

pulse_server="$(cd "$(dirname "$0")" && pwd)/$server_script"
cleanup() {
  # The test may have restarted the server: the helper knows its current pid.
  "$pulse_server" stop || true
  rm -rf "$W"
}
trap cleanup EXIT

if [ $want_pulse = 1 ]; then
  export QUENLO_TEST_PULSE_SERVER="$pulse_server" QUENLO_TEST_SINK=test_sink
  "$pulse_server" start
fi

cmd=("$@")
if [ $want_xvfb = 1 ]; then
  # QUENLO_TEST_SCREEN: a larger screen for windows drawn at 200 %.
  cmd=(xvfb-run -a -s "-screen 0 ${QUENLO_TEST_SCREEN:-1280x800x24}" "${cmd[@]}")
fi
if [ $want_dbus = 1 ]; then
  cmd=(dbus-run-session -- "${cmd[@]}")
fi
status=0
"${cmd[@]}" || status=$?
if [ $want_pulse = 1 ]; then "$pulse_server" check || status=1; fi
exit $status
