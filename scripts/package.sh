#!/usr/bin/env bash
# Builds the Debian package from debian/ (the application alone: no suites, no benchmarks) and
# checks it with lintian. Everything is written under build-deb/: the package is built from a copy
# of the tracked files in build-deb/src/, since dpkg-buildpackage writes its products next to the
# source folder.
#   package.sh        -> build-deb/quenlo_<version>_<arch>.deb (and .changes, .buildinfo, dbgsym)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

version=$(dpkg-parsechangelog -S Version)
project_version=$(sed -n 's/^project(Quenlo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "${version%%-*}" != "$project_version" ]; then
  echo "package.sh: debian/changelog says $version, CMakeLists.txt says $project_version" >&2
  exit 1
fi

out=build-deb
src="$out/src/quenlo-$version"
rm -rf "$out"
mkdir -p "$src"
# The working tree's files (uncommitted changes included), without build folders or .git.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"

# nocheck: CI runs the suites itself; -b: no source package; unsigned.
start=$SECONDS
(cd "$src" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" nice dpkg-buildpackage -b --no-sign -j2) \
  > "$out/build.log" 2>&1 || { tail -n 60 "$out/build.log" >&2; echo "package.sh: dpkg-buildpackage failed (log: $out/build.log)" >&2; exit 1; }
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
shopt -s nullglob
for f in "$out"/src/*.ddeb; do mv "$f" "$out"/; done
echo "package.sh: built in $((SECONDS - start)) s:"
ls -1 "$out"/*.deb

# Errors fail the script; warnings and notes are shown and kept in build-deb/lintian.txt.
lintian --fail-on error --display-info "$out"/quenlo_*.changes | tee "$out/lintian.txt"
