#!/usr/bin/env bash
# Installs what is needed, checks the C++ formatting, then runs the workflow presets in turn: the
# whole suite as released, then under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# engine's suites under ThreadSanitizer (each configures, builds and tests). Last the Debian package: built, checked
# for the QML modules it must depend on, installed, played, purged. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1

status=0
echo "=== format ==="
bash scripts/check-format.sh || status=1
for workflow in default asan tsan; do
  echo "=== $workflow ==="
  cmake --workflow --preset "$workflow" || status=1
done
echo "=== package ==="
start=$SECONDS
if bash scripts/package.sh; then
  bash tests/package/check-qml-depends.sh build-deb/quenlo_*_*.deb || status=1
  bash tests/package/test-package.sh build-deb/quenlo_*_*.deb || status=1
else
  status=1
fi
echo "package stage: $((SECONDS - start)) s"
exit $status
