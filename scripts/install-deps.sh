#!/usr/bin/env bash
# Installs the Debian 12 packages Quenlo needs to build, run, test, benchmark and package.
# Idempotent and non-interactive: does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libpulse-dev libpipewire-0.3-dev libtag1-dev
  # build: raising the window on Wayland (xdg-activation)
  qt6-base-private-dev qt6-wayland-dev qt6-wayland-dev-tools wayland-protocols libwayland-dev libwayland-bin
  # run: QML modules, platform plugins, SVG icons
  qt6-qpa-plugins libqt6svg6 qt6-wayland
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qtqml
  fonts-dejavu-core
  # tests: fixtures, a private sound server, a private bus, a real window
  ffmpeg pulseaudio pulseaudio-utils sox dbus dbus-x11 playerctl
  # tests: the same suites on a private PipeWire world
  pipewire pipewire-bin pipewire-pulse wireplumber
  xvfb xauth xdotool imagemagick x11-utils appstream desktop-file-utils
  # tests: tags written the way taggers write them
  python3-mutagen
  # tests: a headless Wayland compositor
  sway
  # the Debian package: build, check, install (scripts/package.sh, tests/package/)
  debhelper dpkg-dev lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
