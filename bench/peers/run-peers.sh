#!/usr/bin/env bash
# Quenlo beside mpv (with mpv-mpris) and Audacious, in one private world: a private PulseAudio with a
# null sink recorded through its monitor, one session bus and an X server (tests/scripts/run-test.sh).
# peer_probe drives each player over MPRIS and times each action on the monitor; see README.md.
#   bench/peers/run-peers.sh [--pipewire] [--busy] [repetitions]
#   (after building quenlo, peer_probe, bench_heard and bench_play_track)
# --pipewire: the private PipeWire world instead (WirePlumber, pipewire-pulse), where Quenlo plays
#             through PipeWire's native stream and mpv through its pipewire output.
# --busy: two busy loops run for the whole run, and no player may raise its priority.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUENLO_BUILD_DIR:-$root/build}

if [ "${1:-}" != --inside ]; then
  busy=0 world=--pulse
  if [ "${1:-}" = --pipewire ]; then world=--pipewire; shift; fi
  if [ "${1:-}" = --busy ]; then busy=1; shift; fi
  # The peers are measured here only: CI does not need them.
  missing=()
  for package in mpv mpv-mpris audacious; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then apt-get install -y "${missing[@]}"; fi
  for target in src/app/quenlo bench/peers/peer_probe bench/playback/bench_heard bench/playback/bench_play_track; do
    [ -x "$build/$target" ] || { echo "build $target first" >&2; exit 1; }
  done
  exec "$root/tests/scripts/run-test.sh" "$world" --dbus --xvfb -- "$0" --inside "${1:-10}" "$busy"
fi
source "$root/tests/scripts/wait-for.sh"
repetitions=$2
busy=$3
W=$QUENLO_TEST_WORKDIR
pipewire=0
[ -f "$W/pipewire.pid" ] && pipewire=1
# The server's CPU is read beside each player's: PulseAudio, or PipeWire's core and pipewire-pulse.
QUENLO_BENCH_SERVER_PIDS="$(cat "$W/pulse.pid") $([ $pipewire = 1 ] && cat "$W/pipewire.pid")"
export QUENLO_BENCH_SERVER_PIDS
# Each trial's figure stays in the build folder for a look at the outliers.
results=$build/bench/peers/results-$(date -u +%Y%m%dT%H%M)
music=$W/music
mkdir -p "$music" "$results"

busy_loops=()
if [ "$busy" = 1 ]; then
  for _ in 1 2; do
    ( while :; do :; done ) &
    busy_loops+=($!)
  done
  trap 'kill "${busy_loops[@]}"' EXIT
fi

# The same files for every player, 44.1 kHz stereo, MP3s at 192 kb/s; the joins are one tone cut in two
# at a sample, so that a contiguous join sounds as one tone.
tone() {  # seconds, output: a 1 kHz tone at half of full scale
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=$1" \
    -af volume=4 -ac 2 "${@:3}" "$2"
}
tone 180 "$music/01-tone.mp3" -b:a 192k -metadata title=tone
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "anullsrc=r=44100:cl=stereo:d=5" \
  -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=40" -filter_complex \
  "[1]volume=4,aformat=channel_layouts=stereo[t];[0][t]concat=n=2:v=0:a=1" \
  -b:a 192k -metadata title=seek "$music/02-seek.mp3"
tone 8 "$W/whole.wav"
half() {  # input, output, trim filter, title, codec arguments...
  ffmpeg -hide_banner -loglevel error -y -i "$1" -af "$3" -metadata title="$4" "${@:5}" "$2"
}
half "$W/whole.wav" "$music/03-join-a.wav" atrim=end_sample=176400 join-a
half "$W/whole.wav" "$music/04-join-b.wav" atrim=start_sample=176400,asetpts=N/SR/TB join-b
half "$W/whole.wav" "$music/05-join-a.mp3" atrim=end_sample=176400 join-a -b:a 192k
half "$W/whole.wav" "$music/06-join-b.mp3" atrim=start_sample=176400,asetpts=N/SR/TB join-b -b:a 192k
files=("$music"/0*)

mkdir -p "$XDG_CONFIG_HOME/Quenlo"
printf '[General]\nQuenlo.folderPath=%s\n' "$music" > "$XDG_CONFIG_HOME/Quenlo/Quenlo.conf"

# name on the bus, then the command that starts the player with the files loaded and not playing.
declare -A command=(
  [quenlo]="$build/src/app/quenlo"
  [mpv]="mpv --pause --idle=yes --keep-open=yes --no-video --no-terminal --ao=$([ $pipewire = 1 ] && echo pipewire || echo pulse) ${files[*]}"
  [audacious]="audacious --headless --enqueue ${files[*]}"
)
players=(quenlo mpv audacious)

# Under --busy a player can raise its priority by no means: no real-time or nice
# allowance, no CAP_SYS_NICE even as root, and no system bus for RealtimeKit.
unprivileged=()
if [ "$busy" = 1 ]; then
  unprivileged=(env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent prlimit --rtprio=0:0 --nice=0:0 --
                setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice --)
fi

start_player() {
  # Audacious keeps its playlist between runs: each run starts from the same files alone.
  rm -rf "$XDG_CONFIG_HOME/audacious/playlist-state" "$XDG_CONFIG_HOME/audacious/playlists"
  # shellcheck disable=SC2086  # the command is split into its words on purpose
  "${unprivileged[@]}" ${command[$1]} >>"$results/$1.log" 2>&1 &
  player_pid=$!
}
# Each thread's scheduling class and real-time priority at the end of a session: TS and "-" when
# nothing raised it.
record_scheduling() {
  ps -L -o cls=,rtprio=,ni= -p "$player_pid" | sort | uniq -c | sed "s/^/$1 /" >>"$results/scheduling"
}
stop_player() {
  kill -TERM "$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
}

# The first play after a start: the players take turns, one start each per round.
for run in $(seq "$repetitions"); do
  for player in "${players[@]}"; do
    start_player "$player"
    "$build/bench/peers/peer_probe" first-play "$player" >>"$results/$player" || echo "first-play none" >>"$results/$player"
    stop_player
  done
done
for player in "${players[@]}"; do
  start_player "$player"
  "$build/bench/peers/peer_probe" session "$player" "$repetitions" >>"$results/$player"
  record_scheduling "$player"
  stop_player
done
# Quenlo has no equalizer over MPRIS: its equalizer change is timed through the same model the app runs
# (bench_heard), on the same sink.
"${unprivileged[@]}" "$build/bench/playback/bench_heard" "$repetitions" >"$results/bench_heard.txt"
awk '/910 Hz band/ { for (i = 1; i <= NF; ++i) if ($i == "median") print "equalizer", $(i + 1) }' \
  "$results/bench_heard.txt" >>"$results/quenlo"

# On PipeWire: the graph cycle each player leaves the system at, playing and paused, from 2 s of
# pw-profiler (its fourth column is the cycle's period in microseconds); "suspended" when no cycle ran.
graph_cycle() {  # player
  local log=$results/$1-profile.log
  rm -f "$log"
  # pw-profiler also leaves its plot scripts in the folder it runs in.
  (cd "$results" && timeout 2 pw-profiler -o "$log" >/dev/null 2>&1) || true
  if [ ! -s "$log" ]; then echo suspended; return; fi
  awk '{ print int($4 * 48000 / 1e6 + 0.5) }' "$log" | sort -n | uniq -c | sort -rn | head -1 | awk '{ print $2 }'
}
mpris() {  # player, method
  dbus-send --session --type=method_call --dest="org.mpris.MediaPlayer2.$1" /org/mpris/MediaPlayer2 \
    "org.mpris.MediaPlayer2.Player.$2"
}
if [ $pipewire = 1 ]; then
  for player in "${players[@]}"; do
    start_player "$player"
    wait_for 20 quietly dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$player" \
      /org/mpris/MediaPlayer2 org.freedesktop.DBus.Peer.Ping
    mpris "$player" Play
    sleep 2  # a bench, not a test: the player settles into playing
    playing=$(graph_cycle "$player")
    mpris "$player" Pause
    sleep 2
    paused=$(graph_cycle "$player")
    sleep 6  # past WirePlumber's 5 s before an idle sink suspends
    idle=$(graph_cycle "$player")
    echo "$player graph cycle (frames at 48 kHz): playing $playing, paused $paused, paused 8 s $idle" \
      >>"$results/graph-cycles"
    stop_player
  done
  # The model the app runs, playing the tone for 20 s on each path in the same world: libpulse through
  # pipewire-pulse, then PipeWire's native stream. Its CPU and the server's (core and pipewire-pulse).
  for backend in pulse pipewire; do
    echo "$backend: $("${unprivileged[@]}" "$build/bench/playback/bench_play_track" "$music/01-tone.mp3" 20 \
      "$backend" | grep '^player:')" >>"$results/backends"
  done
fi

mode="without busy loops"
[ "$busy" = 1 ] && mode="under two busy loops, no player able to raise its priority"
[ $pipewire = 1 ] && mode="$mode, on PipeWire $(pipewire --version | grep -o 'libpipewire [0-9.]*' | head -1 | cut -d' ' -f2) (WirePlumber, pipewire-pulse)"
echo "Quenlo beside mpv and Audacious, $mode: $(date -u '+%Y-%m-%d %H:%M UTC')," \
  "commit $(git -C "$root" rev-parse --short HEAD), load average $(cut -d' ' -f1-3 /proc/loadavg), $repetitions trials"
echo "mpv $(mpv --version | head -1 | cut -d' ' -f2), Audacious $(audacious --version | cut -d' ' -f2)"
python3 "$root/bench/peers/peer_table.py" "$results" "${players[@]}"
[ -f "$results/graph-cycles" ] && cat "$results/graph-cycles"
[ -f "$results/backends" ] && sed 's/^/the model on /' "$results/backends"
echo "Threads by scheduling class, real-time priority and nice:"
cat "$results/scheduling"
echo "Each trial: $results"
