#!/usr/bin/env bash
# MPRIS Raise on Wayland: the app runs in a headless sway while the user is on another workspace;
# Raise must make sway apply its activation policy to the window. Under the default policy the
# window is marked urgent; under "focus_on_window_activation focus" it is focused again. Run inside
# run-test.sh --dbus (a private session bus and runtime folder).
#   tst_raise_wayland.sh path/to/quenlo
set -euo pipefail
app="$1"
W="$QUENLO_TEST_WORKDIR/wayland"
mkdir -p "$W"

# sway refuses to run as root; the compositor then runs as nobody.
as_compositor=()
[ "$(id -u)" = 0 ] && as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

pids=()
runtimes=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; pids=(); }
trap 'cleanup; rm -rf "${runtimes[@]}"' EXIT

source "$(dirname "$0")/../scripts/wait-for.sh"

# The window's state as sway reports it: "focused=<bool> urgent=<bool>", or nothing before it exists.
window_state() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == "quenlo":
        print("focused=%s urgent=%s" % (node["focused"], node["urgent"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
state_is() { [ "$(window_state)" = "$1" ]; }
sockets_ready() { compgen -G "$sway_runtime/wayland-[0-9]" >/dev/null && compgen -G "$sway_runtime/sway-ipc.*" >/dev/null; }

mpris() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quenlo /org/mpris/MediaPlayer2 "$@"
}

check_policy() {
  local name="$1" policy="$2" expected="$3"
  # A runtime folder of the compositor's own, outside the sandbox's folder, which only root may enter.
  sway_runtime=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-sway.XXXXXX")
  runtimes+=("$sway_runtime")
  printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n%s\n' "$policy" > "$sway_runtime/config"
  [ ${#as_compositor[@]} = 0 ] || chown -R nobody:nogroup "$sway_runtime"
  env -u WAYLAND_DISPLAY -u SWAYSOCK XDG_RUNTIME_DIR="$sway_runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_compositor[@]}" sway -c "$sway_runtime/config" > "$W/$name.sway.log" 2>&1 &
  pids+=($!)
  wait_for 60 sockets_ready || { echo "FAIL $name: sway did not start"; cat "$W/$name.sway.log"; return 1; }
  export SWAYSOCK WAYLAND_DISPLAY
  SWAYSOCK=$(compgen -G "$sway_runtime/sway-ipc.*" | head -1)
  WAYLAND_DISPLAY=$(compgen -G "$sway_runtime/wayland-[0-9]" | head -1)

  QT_QPA_PLATFORM=wayland "$app" > "$W/$name.app.log" 2>&1 &
  pids+=($!)
  wait_for 120 state_is "focused=True urgent=False" ||
    { echo "FAIL $name: the window never came up focused: $(window_state)"; cat "$W/$name.app.log"; return 1; }
  wait_for 60 mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:CanRaise >/dev/null
  mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:CanRaise | grep -q "boolean true" ||
    { echo "FAIL $name: CanRaise is not true"; return 1; }

  swaymsg workspace 2 >/dev/null
  wait_for 30 state_is "focused=False urgent=False" || { echo "FAIL $name: still focused on workspace 2"; return 1; }
  mpris org.mpris.MediaPlayer2.Raise >/dev/null
  wait_for 30 state_is "$expected" ||
    { echo "FAIL $name: after Raise the window is '$(window_state)', expected '$expected'"; return 1; }
  echo "PASS $name: $expected"
  cleanup
}

check_policy focus-policy "focus_on_window_activation focus" "focused=True urgent=False"
check_policy default-policy "" "focused=False urgent=True"
