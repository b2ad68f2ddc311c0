#!/usr/bin/env bash
# The package as a listener gets it: installs the .deb with apt, plays a tone with the installed
# player in a private world (play-installed.sh), then purges it and checks that none of its files
# is left and dpkg no longer knows it. Needs root (or sudo).
#   test-package.sh path/to/quenlo_*.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' quenlo 2>/dev/null)" = installed ]; }
# Outside CI a quenlo already installed is the user's own: the test would purge it.
if installed && [ "${CI:-}" != true ]; then
  echo "FAIL: quenlo is already installed here; remove it first (apt-get purge quenlo) or run in CI" >&2
  exit 1
fi

$SUDO apt-get install -y -qq "$deb" > /dev/null
installed || { echo "FAIL: apt-get installed $deb but dpkg does not report quenlo installed"; exit 1; }
files=$(dpkg -L quenlo)
echo "ok   installed: $(grep -c . <<<"$files") paths, $(dpkg-query -W -f='${Version}' quenlo)"
for f in /usr/bin/quenlo /usr/share/applications/quenlo.desktop /usr/share/icons/hicolor/scalable/apps/quenlo.svg \
  /usr/share/doc/quenlo/copyright; do
  grep -qx "$f" <<<"$files" || { echo "FAIL: the package lacks $f"; exit 1; }
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' <<<"$files" || { echo "FAIL: the package lacks its AppStream file"; exit 1; }

status=0
"$here/../scripts/run-test.sh" --pulse --dbus --xvfb -- "$here/play-installed.sh" /usr/bin/quenlo || status=1

$SUDO apt-get purge -y -qq quenlo > /dev/null
if [ -n "$(dpkg-query -W -f='${db:Status-Status}' quenlo 2>/dev/null)" ] &&
  [ "$(dpkg-query -W -f='${db:Status-Status}' quenlo)" != not-installed ]; then
  echo "FAIL: after purge dpkg reports quenlo as $(dpkg-query -W -f='${db:Status-Status}' quenlo)"
  status=1
fi
# A path still there is left behind unless another package owns it (shared folders such as /usr/bin).
left=0
while IFS= read -r f; do
  [ "$f" = /. ] && continue
  if [ -e "$f" ] || [ -L "$f" ]; then
    if ! dpkg -S "$f" > /dev/null 2>&1; then
      echo "FAIL: $f is left after purge"
      left=1
    fi
  fi
done <<<"$files"
[ $left = 0 ] && echo "ok   purged: none of its $(grep -c . <<<"$files") paths left, dpkg reports it not installed" || status=1
exit $status
