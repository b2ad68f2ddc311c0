#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole suite twice: as released, then under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the engine's suites under ThreadSanitizer.
# Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1

status=0
for preset in default asan tsan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null || { status=1; continue; }
  cmake --build --preset "$preset" || { status=1; continue; }
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j 2 || status=1
done
exit $status
