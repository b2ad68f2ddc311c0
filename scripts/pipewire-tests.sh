#!/usr/bin/env bash
# Runs the real-server suites once against a private PipeWire with pipewire-pulse, where they usually
# meet a private PulseAudio, to see what differs. Not part of CI: it needs Debian's pipewire,
# pipewire-pulse and wireplumber (installed here when missing) and a built default preset.
#   scripts/pipewire-tests.sh [suite...]        run the suites (all four by default); logs in
#                                               build/pipewire/
#   scripts/pipewire-tests.sh server start|kill|stop
#                                               the sandbox's sound-server helper, as
#                                               tests/scripts/pulse-server.sh is for PulseAudio: "kill"
#                                               takes pipewire-pulse away as a crash would
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
root="$(cd "$(dirname "$0")/.." && pwd)"

wait_for() {  # wait_for TRIES COMMAND...: polls every 50 ms
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

# The process has exited; a zombie counts, since its parent may be slow to reap it.
gone() {
  [ ! -e "/proc/$1" ] || grep -q ') Z' "/proc/$1/stat" 2>/dev/null
}

server() {
  local W="${QUENLO_TEST_WORKDIR:?}"
  case "$1" in
    start|start-desktop)
      # WirePlumber puts a stand-in sink (auto_null) in place of the last one taken away, as a
      # desktop's PulseAudio does with module-always-sink: "start-desktop" is "start" here.
      # The PipeWire core and its session manager live as long as the sandbox; pipewire-pulse is the
      # server a client sees, the one a test kills and starts again.
      if [ ! -f "$W/pipewire.pid" ]; then
        setsid pipewire </dev/null >>"$W/pipewire.log" 2>&1 &
        echo $! >"$W/pipewire.pid"
        wait_for 200 test -S "$XDG_RUNTIME_DIR/pipewire-0"
        setsid wireplumber </dev/null >>"$W/wireplumber.log" 2>&1 &
        echo $! >"$W/wireplumber.pid"
      fi
      setsid pipewire-pulse </dev/null >>"$W/pipewire-pulse.log" 2>&1 &
      echo $! >"$W/pulse.pid"
      wait_for 200 pactl info || { echo "pipewire-pulse did not start" >&2; exit 1; }
      # The null sink is pipewire-pulse's module: it goes with it and is loaded again.
      pactl list short sinks | grep -q "\b$QUENLO_TEST_SINK\b" ||
        pactl load-module module-null-sink sink_name="$QUENLO_TEST_SINK" rate=48000 channels=2 >/dev/null
      wait_for 200 sh -c "pactl list short sinks | grep -q '\b$QUENLO_TEST_SINK\b'"
      pactl set-default-sink "$QUENLO_TEST_SINK"
      ;;
    kill|stop)
      local signal=TERM
      [ "$1" = kill ] && signal=KILL
      [ -f "$W/pulse.pid" ] && kill -"$signal" "$(cat "$W/pulse.pid")" 2>/dev/null || true
      [ -f "$W/pulse.pid" ] && wait_for 200 gone "$(cat "$W/pulse.pid")"
      if [ "$1" = stop ]; then
        for daemon in wireplumber pipewire; do
          [ -f "$W/$daemon.pid" ] && kill -TERM "$(cat "$W/$daemon.pid")" 2>/dev/null || true
        done
      fi
      ;;
    *) echo "usage: $0 server start|start-desktop|kill|stop" >&2; exit 2 ;;
  esac
}

# One suite in a sandbox of its own, as tests/scripts/run-test.sh makes it, on a private session bus.
run_suite() {
  local suite=$1 withServer=$2
  local W status=0
  W=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-pw.XXXXXX")
  mkdir -p "$W/home" "$W/xdg" "$W/config" "$W/data" "$W/cache"
  chmod 700 "$W/xdg"
  printf 'autospawn = no\n' >"$W/client.conf"
  (
    export HOME="$W/home" XDG_RUNTIME_DIR="$W/xdg" XDG_CONFIG_HOME="$W/config" XDG_DATA_HOME="$W/data"
    export XDG_CACHE_HOME="$W/cache" QUENLO_TEST_WORKDIR="$W" PULSE_CLIENTCONFIG="$W/client.conf"
    export PULSE_RUNTIME_PATH="$W/xdg/pulse" PULSE_SERVER="unix:$W/xdg/pulse/native"
    export QUENLO_TEST_SINK=test_sink QT_QPA_PLATFORM=offscreen
    # QUENLO_TEST_PULSE_SERVER is run as one program: a wrapper that calls this script's helper.
    printf '#!/bin/sh\nexec "%s" server "$@"\n' "$self" >"$W/server-helper"
    chmod +x "$W/server-helper"
    export QUENLO_TEST_PULSE_SERVER="$W/server-helper"
    dbus-run-session -- bash -c '
      set -e
      "$QUENLO_TEST_PULSE_SERVER" start
      [ "$0" = 1 ] || "$QUENLO_TEST_PULSE_SERVER" kill
      status=0
      "$1" || status=$?
      "$QUENLO_TEST_PULSE_SERVER" stop
      exit $status' "$withServer" "$(find "$root/build/tests" -type f -name "$suite" -perm -u+x | head -1)"
  ) >"$logs/$suite.log" 2>&1 || status=$?
  cp "$W"/*.log "$logs/" 2>/dev/null || true
  for log in pipewire wireplumber pipewire-pulse; do
    [ -f "$W/$log.log" ] && mv "$logs/$log.log" "$logs/$suite.$log.log"
  done
  rm -rf "$W"
  return $status
}

if [ "${1:-}" = server ]; then
  server "${2:-}"
  exit 0
fi

missing=()
for program in pipewire pipewire-pulse wireplumber; do command -v "$program" >/dev/null || missing+=("$program"); done
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive apt-get install -y pipewire pipewire-pulse wireplumber

logs="$root/build/pipewire"
mkdir -p "$logs"
failed=0
# tst_pulse_unavailable runs with PipeWire up but no pulse server: what a desktop without pipewire-pulse
# gives a PulseAudio client.
for entry in tst_pulse_output:1 tst_player_pulse:1 tst_output_lifecycle:1 tst_pulse_unavailable:0; do
  suite=${entry%:*}
  [ $# -eq 0 ] || [[ " $* " == *" $suite "* ]] || continue
  if run_suite "$suite" "${entry#*:}"; then
    echo "$suite: passed"
  else
    echo "$suite: FAILED (see $logs/$suite.log)"
    failed=$((failed + 1))
  fi
  grep -E '^(PASS|FAIL!|XFAIL|XPASS|QWARN|QINFO|Totals)' "$logs/$suite.log" | sed 's/^/  /' || true
done
[ $failed -eq 0 ]
