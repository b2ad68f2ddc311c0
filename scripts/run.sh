#!/usr/bin/env bash
# Installs what is needed, builds, and starts Quenlo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quenlo
exec ./build/src/app/quenlo "$@"
