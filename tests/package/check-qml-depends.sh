#!/usr/bin/env bash
# Fails when a QML module the views import (directly or through another module, as qmlimportscanner
# lists them) comes from a Debian package that the .deb's Depends does not name. QML modules are
# loaded at run time, so dpkg-shlibdeps cannot find them; a machine with every module installed
# would never show the omission.
#   check-qml-depends.sh path/to/quenlo_*.deb
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/../.."

qt_libexec=$(qtpaths6 --query QT_INSTALL_LIBEXECS)
qml_dir=$(qtpaths6 --query QT_INSTALL_QML)

# Modules that need no package of their own:
#  - Quenlo: the views themselves, compiled into the binary;
#  - QtQml.Models: registered by libQt6QmlModels itself (no folder), which libqt6quick6 depends on;
#  - the Controls styles the app does not choose (it sets Basic), and QtQuick.Shapes, which only
#    those styles import; QtQuick.Controls lists every style, including other systems' own.
not_packaged='^(Quenlo|QtQml\.Models|QtQuick\.Controls\.(Fusion|Material|Imagine|Universal|Windows|macOS|iOS)(\.impl)?|QtQuick\.Shapes)$'

# What our own files import is always checked, whatever the list above says.
mapfile -t qml_files < <(git ls-files 'src/*.qml')
[ ${#qml_files[@]} -gt 0 ] || { echo "check-qml-depends: no QML files found" >&2; exit 1; }
direct=$(sed -n 's/^import \([A-Za-z.]*\).*/\1/p' "${qml_files[@]}" | sort -u)

scanned=$("$qt_libexec/qmlimportscanner" -importPath "$qml_dir" -qmlFiles "${qml_files[@]}" |
  python3 -c 'import json, sys
for m in json.load(sys.stdin):
    if m.get("type") == "module":
        print(m["name"], m.get("path", "-"))')

# The .deb's Depends, as bare package names (any alternative counts).
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//; s/:any$//' | sort -u)

status=0 checked=0
while read -r name path; do
  [ "$name" = Quenlo ] && continue
  if [[ $name =~ $not_packaged ]] && ! grep -qx "$name" <<<"$direct"; then
    continue
  fi
  if [ "$path" = - ] || [ ! -f "$path/qmldir" ]; then
    echo "FAIL $name: imported, but not installed here (no qmldir found)"
    status=1
    continue
  fi
  package=$(dpkg -S "$path/qmldir" | head -1 | cut -d: -f1)
  if grep -qx "$package" <<<"$depends"; then
    echo "ok   $name: $package"
  else
    echo "FAIL $name: comes from $package, which is not in the package's Depends"
    status=1
  fi
  checked=$((checked + 1))
done <<<"$scanned"

# The scan itself must have found the modules every view needs; an empty scan proves nothing.
[ $checked -gt 0 ] || { echo "check-qml-depends: qmlimportscanner found no modules" >&2; exit 1; }
exit $status
