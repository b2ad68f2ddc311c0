#!/usr/bin/env bash
# Runs the engine benchmarks side by side with their references and prints a table.
#   bench/engine/run-benchmarks.sh BUILD_DIR [--realtime SECONDS]
# Inputs (10 minutes, MP3 at 192 kbit/s and AAC) are generated with ffmpeg into a scratch folder.
set -euo pipefail
build=${1:?usage: run-benchmarks.sh BUILD_DIR [--realtime SECONDS]}
realtime=0
if [ "${2:-}" = "--realtime" ]; then realtime=${3:-60}; fi
bench="$build/bench/engine"
W=$(mktemp -d); trap 'rm -rf "$W"' EXIT

src="anoisesrc=d=600:c=pink:r=44100:a=0.3"
ffmpeg -v error -f lavfi -i "$src" -ac 2 -c:a libmp3lame -b:a 192k "$W/ten-minutes.mp3"
ffmpeg -v error -f lavfi -i "$src" -ac 2 -c:a aac -b:a 192k "$W/ten-minutes.m4a"

eq="equalizer=f=60:t=o:w=1:g=4,equalizer=f=230:t=o:w=1:g=-3,equalizer=f=910:t=o:w=1:g=2,"
eq+="equalizer=f=3600:t=o:w=1:g=-2,equalizer=f=14000:t=o:w=1:g=5"

# Wall seconds and peak resident MB of one command, from GNU time.
measure() {
  /usr/bin/time -f "%e %M" -o "$W/time" "$@" >/dev/null 2>&1
  read -r wall kb < "$W/time"
  printf "%8.2f s %7.1f MB" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

printf "%-8s | %-24s | %-24s | %-24s\n" input "bench_render" "ffmpeg 5x equalizer" "ffmpeg decode only"
for f in "$W/ten-minutes.mp3" "$W/ten-minutes.m4a"; do
  printf "%-8s | %s | %s | %s\n" "${f##*.}" \
    "$(measure "$bench/bench_render" "$f")" \
    "$(measure ffmpeg -nostdin -i "$f" -af "$eq" -f null -)" \
    "$(measure ffmpeg -nostdin -i "$f" -f null -)"
done

if [ "$realtime" -gt 0 ]; then
  # Keeps the other core busy while the player plays in real time.
  ( while :; do :; done ) & busy=$!
  "$(dirname "$0")/../../tests/scripts/run-test.sh" --pulse -- "$bench/bench_realtime" "$W/ten-minutes.mp3" "$realtime"
  kill "$busy"
fi
