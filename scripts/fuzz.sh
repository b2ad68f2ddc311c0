#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for SECONDS, niced (the machine may be shared).
#   scripts/fuzz.sh TARGET SECONDS     TARGET: mp3_gapless | bookmark | settings | tags
# The build lives in build-fuzz/, apart from the presets the suite uses. The run starts from the kept
# inputs (fuzz/regressions/TARGET/) and grows its corpus in build-fuzz/corpus/TARGET/; an input that
# fails lands in build-fuzz/artifacts/TARGET/: fix the fault, then copy the input into
# fuzz/regressions/TARGET/ so that the suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets="mp3_gapless bookmark settings tags"
if [ $# -ne 2 ] || ! [[ " $targets " == *" $1 "* ]] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET SECONDS   (TARGET: ${targets// / | })" >&2
  exit 2
fi
target=$1 seconds=$2

bash scripts/install-deps.sh
# clang and its libFuzzer runtime, unless a trivial fuzzer already links.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
  > "$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLO_FUZZ=ON -DBUILD_TESTING=OFF -DQUENLO_BUILD_BENCHMARKS=OFF >/dev/null
nice -n 19 cmake --build build-fuzz --target "fuzz_$target"

corpus=build-fuzz/corpus/$target artifacts=build-fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts"
# Temporary files of the settings and tags targets go to memory when it can take them.
[ -w /dev/shm ] && export TMPDIR=/dev/shm
# A single input may take seconds under ASan on a busy machine (FFmpeg allocating a huge chunk the
# file claims): only a minute counts as hanging.
exec nice -n 19 "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -timeout=60 -rss_limit_mb=1024 -artifact_prefix="$artifacts/" "$corpus" "fuzz/regressions/$target"
