#!/usr/bin/env bash
# The private PipeWire world of a test sandbox (see run-test.sh --pipewire), as pulse-server.sh is the
# private PulseAudio: the PipeWire core with its null sink (from a configuration fragment, so that it
# does not depend on pipewire-pulse), WirePlumber as the session manager, and pipewire-pulse, the
# server a PulseAudio client sees and the one "kill" takes away, as a crash would.
#   pipewire-server.sh start|start-desktop|kill|kill-core|stop|remove-sink|restore-sink|check
#     start-desktop: the same as start: WirePlumber already puts a stand-in sink (auto_null) in place of
#                    the last one taken away, as a desktop's PulseAudio does with module-always-sink
#     kill: pipewire-pulse alone, as a crash; kill-core: the whole world, as PipeWire's own crash
#     remove-sink, restore-sink: take the test sink away, as unplugging the only device does, and
#                    bring it back as the default
#     check: fails unless the core and WirePlumber are still running
# Needs QUENLO_TEST_WORKDIR, QUENLO_TEST_SINK and the sandbox's XDG and PULSE_* variables.
set -euo pipefail
W="${QUENLO_TEST_WORKDIR:?}"
SINK="${QUENLO_TEST_SINK:?}"

source "$(dirname "$0")/wait-for.sh"

# Asked of the core itself, so that the helpers work while pipewire-pulse is away too; while it runs,
# it must show the sink as well.
has_sink() {
  pw-cli ls Node | grep -q "node.name = \"$SINK\"" || return 1
  pulse_is_away || pactl list short sinks | grep -q "\b$SINK\b"
}

has_no_sink() {
  ! pw-cli ls Node | grep -q "node.name = \"$SINK\""
}

pulse_is_away() {
  [ ! -f "$W/pulse.pid" ] || gone "$(cat "$W/pulse.pid")"
}

# The default lives in WirePlumber's metadata, which may not be there yet.
make_default() {
  wait_for 10 quietly pw-metadata -n default 0 default.configured.audio.sink "{ \"name\": \"$SINK\" }"
}

sink_properties="factory.name=support.null-audio-sink node.name=$SINK node.description=\"Test sink\"
  media.class=Audio/Sink audio.position=[ FL FR ] audio.rate=48000 monitor.channel-volumes=true"

start_core() {
  local fragments="$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  mkdir -p "$fragments"
  printf 'context.objects = [ { factory = adapter args = { %s } } ]\n' "$sink_properties" \
    >"$fragments/test-sink.conf"
  setsid pipewire </dev/null >>"$W/pipewire.log" 2>&1 &
  echo $! >"$W/pipewire.pid"
  wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { echo "pipewire did not start" >&2; exit 1; }
  # WirePlumber needs a session bus of its own: the suite's bus, if it has one, comes later.
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$W/bus.pid")
  DBUS_SESSION_BUS_ADDRESS="$bus" setsid wireplumber </dev/null >>"$W/wireplumber.log" 2>&1 &
  echo $! >"$W/wireplumber.pid"
}

case "${1:-}" in
  start|start-desktop)
    [ -f "$W/pipewire.pid" ] || start_core
    setsid pipewire-pulse </dev/null >>"$W/pipewire-pulse.log" 2>&1 &
    echo $! >"$W/pulse.pid"
    wait_for 10 quietly pactl info || { echo "pipewire-pulse did not start" >&2; exit 1; }
    wait_for 10 has_sink || { echo "the test sink did not appear" >&2; exit 1; }
    make_default || { echo "the test sink is not the default" >&2; exit 1; }
    ;;
  kill|kill-core|stop)
    signal=TERM
    [ "$1" != stop ] && signal=KILL
    for daemon in pulse $([ "$1" != kill ] && echo wireplumber pipewire bus); do
      [ -f "$W/$daemon.pid" ] || continue
      pid=$(cat "$W/$daemon.pid")
      kill -"$signal" "$pid" 2>/dev/null || true
      wait_for 10 gone "$pid" || true
      if [ "$1" != kill ]; then rm -f "$W/$daemon.pid"; fi
    done
    # The core's socket stays behind a crash; the next core makes its own.
    if [ "$1" = kill-core ]; then rm -f "$XDG_RUNTIME_DIR"/pipewire-0*; fi
    ;;
  remove-sink)
    id=$(pw-cli ls Node | grep -B8 "node.name = \"$SINK\"" | grep -oE '^\s*id [0-9]+' | grep -oE '[0-9]+' | tail -1)
    [ -n "$id" ] && pw-cli destroy "$id" >/dev/null
    wait_for 10 has_no_sink
    ;;
  restore-sink)
    # Lingering: the node outlives pw-cli, which made it.
    pw-cli create-node adapter "{ $sink_properties object.linger=true }" >/dev/null
    wait_for 10 has_sink
    make_default
    ;;
  check)
    for daemon in pipewire wireplumber; do
      ! gone "$(cat "$W/$daemon.pid")" || { echo "pipewire-server.sh: $daemon is gone" >&2; exit 1; }
    done
    ;;
  *) echo "usage: pipewire-server.sh start|start-desktop|kill|kill-core|stop|remove-sink|restore-sink|check" >&2; exit 2 ;;
esac
