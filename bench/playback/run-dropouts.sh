#!/usr/bin/env bash
# Dropouts under load, as a listener hears them. A private PulseAudio (null sink) gets real-time
# priority, as a desktop gives it; busy loops keep both cores busy; the player plays a long 1 kHz tone
# through its real engine, then paplay plays the same file under the same load; the sink's monitor is
# recorded for each and its silences counted (capture_dropouts).
#   bench/playback/run-dropouts.sh BUILD_DIR [SECONDS] [BUSY_LOOPS...]   (defaults: 30 s; 2 and 3 loops)
# BUILD_DIR may also be a folder holding bench_play_track and capture_dropouts of another build.
# Runs in the test sandbox's private server (re-running itself under run-test.sh --pulse); needs
# root to raise the server's priority. The players run as the user nobody with RLIMIT_RTPRIO 0
# and no capabilities: like any desktop user, they cannot raise their own priority.
set -euo pipefail
# The private server comes from the test sandbox; the script runs itself inside one.
if [ -z "${QUENLO_TEST_SINK:-}" ]; then
  exec "$(dirname "$0")/../../tests/scripts/run-test.sh" --pulse -- "$0" "$@"
fi
build=$(realpath "${1:?usage: run-dropouts.sh BUILD_DIR [SECONDS] [BUSY_LOOPS...]}")
seconds=${2:-30}
shift $(( $# > 1 ? 2 : 1 ))
loop_counts=(2 3); [ $# -gt 0 ] && loop_counts=("$@")
bench="$build/bench/playback"
[ -d "$bench" ] || bench="$build"  # a folder holding copies of the two programs (an older build's)

W="$QUENLO_TEST_WORKDIR/dropouts"
mkdir -p "$W/user/xdg" "$W/user/home"; chmod 700 "$W/user/xdg"; chown -R nobody:nogroup "$W/user"
# The players, as nobody, reach the server's socket and the files.
chmod 755 "$QUENLO_TEST_WORKDIR" "$QUENLO_TEST_WORKDIR/xdg" "$PULSE_RUNTIME_PATH" "$W"
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

# What a desktop gives its sound server (rtkit): real-time priority on all its threads.
server=$(cat "$QUENLO_TEST_WORKDIR/pulse.pid")
for task in /proc/"$server"/task/*; do chrt -f -p 5 "${task##*/}"; done

ffmpeg -v error -f lavfi -i "sine=frequency=1000:duration=$((seconds + 10)):sample_rate=44100" -ac 2 \
  -af volume=4 "$W/tone.wav"
chmod 644 "$W/tone.wav"

# An ordinary user: nobody, RLIMIT_RTPRIO 0, no capabilities, the private server's socket reachable.
as_user() {
  prlimit --rtprio=0:0 -- setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    env HOME="$W/user/home" XDG_CONFIG_HOME="$W/user/home/.config" XDG_RUNTIME_DIR="$W/user/xdg" \
    PULSE_SERVER="$PULSE_SERVER" PULSE_CLIENTCONFIG="$PULSE_CLIENTCONFIG" "$@"
}

# Runs "$@" while N busy loops run and the monitor is recorded; prints the dropouts heard.
measure() {
  local loops=$1 name=$2; shift 2
  local busy=() capture
  for _ in $(seq "$loops"); do ( while :; do :; done ) & busy+=($!); pids+=($!); done
  sleep 1
  parec -d test_sink.monitor --format=float32le --rate=48000 --channels=2 --raw > "$W/capture.raw" &
  capture=$!
  { "$@" || true; } | sed 's/^/    /'  # timeout ends paplay with 124
  kill "$capture"; wait "$capture" 2>/dev/null || true
  kill "${busy[@]}"; wait "${busy[@]}" 2>/dev/null || true
  printf '  %-8s %s\n' "$name" "$("$bench/capture_dropouts" "$W/capture.raw")"
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); $seconds s of a 1 kHz tone per run"
echo "Server threads: $(for t in /proc/"$server"/task/*; do chrt -p "${t##*/}" | sed -n 's/.*policy: //p;s/.*priority: //p' | paste -sd/; done | sort | uniq -c | xargs)"
echo "The players may raise their priority: $(as_user chrt -f 1 true 2>/dev/null && echo yes || echo no)"
for loops in "${loop_counts[@]}"; do
  echo "$loops busy loops:"
  measure "$loops" player as_user "$bench/bench_play_track" "$W/tone.wav" "$seconds"
  measure "$loops" paplay as_user timeout "$seconds" paplay "$W/tone.wav"
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
