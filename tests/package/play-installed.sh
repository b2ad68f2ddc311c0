#!/usr/bin/env bash
# Starts the installed player with its settings naming a folder of one tone, plays it over MPRIS and
# listens for the tone on the null sink's monitor; then quits it over MPRIS. Run inside
# tests/scripts/run-test.sh --pulse --dbus --xvfb (a fresh HOME, a private sound server, bus and X).
#   play-installed.sh [path/to/quenlo]      (default: /usr/bin/quenlo)
set -euo pipefail
app="${1:-/usr/bin/quenlo}"
W="${QUENLO_TEST_WORKDIR:?run inside tests/scripts/run-test.sh}"
music="$W/Music"
mkdir -p "$music" "$XDG_CONFIG_HOME/Quenlo"

source "$(dirname "$0")/../scripts/wait-for.sh"

fail() {
  echo "FAIL: $*"
  [ -s "$W/app.log" ] && { echo "--- the player's output:"; cat "$W/app.log"; }
  exit 1
}

# 440 Hz at half scale, long enough to be playing whenever we listen.
sox -n -r 44100 -c 2 -b 16 "$music/tone.wav" synth 30 sine 440 vol 0.5
# The settings as the player writes them (QSettings' INI format, keys verbatim).
printf '[General]\nQuenlo.folderPath=%s\n' "$music" > "$XDG_CONFIG_HOME/Quenlo/Quenlo.conf"

parec -d test_sink.monitor --format=float32le --rate=48000 --channels=2 --raw --latency-msec=20 > "$W/monitor.raw" &
parec_pid=$!
"$app" > "$W/app.log" 2>&1 &
app_pid=$!
trap 'kill $app_pid $parec_pid 2>/dev/null || true' EXIT

player() { playerctl -p quenlo "$@" 2>/dev/null; }
has_name() {
  kill -0 $app_pid 2>/dev/null || fail "the player exited at start"
  playerctl -l 2>/dev/null | grep -qx quenlo
}
wait_for 60 has_name || fail "no MPRIS name org.mpris.MediaPlayer2.quenlo within 60 s"
echo "ok   the installed player is on the bus"

# The folder comes back from the settings with its one track loaded, paused.
is_paused() { [ "$(player status)" = Paused ]; }
wait_for 20 is_paused || fail "status is '$(player status)', expected Paused with the tone loaded"
url=$(player metadata xesam:url)
[ "${url##*/}" = tone.wav ] || fail "the loaded track is '$url', expected the folder's tone.wav"
echo "ok   the folder from the settings is loaded: $url"

# What the monitor heard in its last half second: "<RMS> <rough frequency>" of the left channel.
last_half_second() {
  tail -c $((48000 * 8 / 2)) "$W/monitor.raw" |
    sox -t raw -r 48000 -e float -b 32 -c 2 - -n remix 1 stat 2>&1 |
    awk '/^RMS +amplitude/ {rms = $3} /^Rough +frequency/ {freq = $3} END {print rms, freq}'
}
# The tone at half scale has an RMS of 0.35 at full volume; any volume above a few per cent shows.
tone_heard() {
  read -r rms freq <<<"$(last_half_second)"
  awk -v r="${rms:-0}" -v f="${freq:-0}" 'BEGIN {exit !(r > 0.02 && f > 430 && f < 450)}'
}
# Paused means silent: half a second of the monitor before play holds no tone.
captured() { [ "$(stat -c %s "$W/monitor.raw")" -ge $((48000 * 8)) ]; }
wait_for 10 captured || fail "the monitor recorded nothing"
tone_heard && fail "the tone was heard before play"

player play || fail "playerctl play was refused"
wait_for 15 tone_heard || fail "no 440 Hz tone on the monitor within 15 s of play (heard: $(last_half_second))"
[ "$(player status)" = Playing ] || fail "status is '$(player status)' while the tone plays"
echo "ok   played through playerctl and heard on the monitor (RMS, Hz: $(last_half_second))"

dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quenlo /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit > /dev/null || fail "MPRIS Quit was refused"
wait_for 20 gone "$app_pid" || fail "the player did not quit within 20 s of MPRIS Quit"
wait $app_pid || fail "the player exited with status $?"
echo "ok   quit over MPRIS"
