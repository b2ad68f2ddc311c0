#!/usr/bin/env bash
# Starts or kills the private PulseAudio server of a test sandbox (see run-test.sh), always on the same
# socket, so that a test can rehearse the desktop's sound server dying and coming back.
#   pulse-server.sh start|start-desktop|kill|stop|remove-sink|restore-sink|check
#     start-desktop: configured as a desktop's, with module-always-sink, which puts a stand-in sink
#                    (auto_null) in place of the last one taken away
#     kill: SIGKILL, as a crash; stop: SIGTERM
#     remove-sink, restore-sink: take the test sink away, as unplugging the only device does, and
#                    bring it back as the default
#     check: the server has nothing beside it to check
# Needs QUENLO_TEST_WORKDIR and the sandbox's PULSE_* variables; the server's pid is kept in
# $QUENLO_TEST_WORKDIR/pulse.pid.
set -euo pipefail
W="${QUENLO_TEST_WORKDIR:?}"

source "$(dirname "$0")/wait-for.sh"

desktop=()
[ "${1:-}" = start-desktop ] && desktop=(-L module-always-sink)

case "${1:-}" in
  start|start-desktop)
    # setsid: a test that runs this helper and exits leaves the server to the sandbox, not to itself.
    setsid pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --system=false \
      --log-target=file:"$W/pulse.log" --enable-memfd=no \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$W/xdg/pulse/native" \
      -L "module-null-sink sink_name=test_sink rate=48000 channels=2 norewinds=1" "${desktop[@]}" \
      </dev/null >/dev/null 2>&1 &
    echo $! > "$W/pulse.pid"
    wait_for 10 quietly pactl info || { echo "pulse-server.sh: private PulseAudio did not start" >&2; cat "$W/pulse.log" >&2; exit 1; }
    pactl set-default-sink test_sink
    ;;
  kill|stop)
    [ -f "$W/pulse.pid" ] || exit 0
    pid=$(cat "$W/pulse.pid")
    if [ "$1" = kill ]; then kill -KILL "$pid" 2>/dev/null || true; else kill -TERM "$pid" 2>/dev/null || true; fi
    # The socket file stays and is reused by the next start.
    wait_for 5 gone "$pid" || true
    ;;
  remove-sink)
    module=$(pactl list short modules | awk '$2 == "module-null-sink" && /sink_name=test_sink/ { print $1; exit }')
    [ -n "$module" ] && pactl unload-module "$module"
    ;;
  restore-sink)
    pactl load-module module-null-sink sink_name=test_sink rate=48000 channels=2 norewinds=1 >/dev/null
    pactl set-default-sink test_sink
    ;;
  check) ;;
  *) echo "usage: pulse-server.sh start|start-desktop|kill|stop|remove-sink|restore-sink|check" >&2; exit 2 ;;
esac
