#!/usr/bin/env bash
# Runs the built suite (the default preset) N times while two busy loops keep the cores busy, the way
# a compiler does on a developer's machine, and reports which suites failed in which run.
#   scripts/stress-tests.sh N [ctest arguments, for example -R 'tst_pulse|transport']
# Each run's full output is kept in build/stress/run-K.log, a failed run's test artifacts in
# build/stress/run-K-artifacts. Exits non-zero if any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:?usage: scripts/stress-tests.sh N [ctest arguments...]}
shift
logs=build/stress
failedList=build/Testing/Temporary/LastTestsFailed.log
mkdir -p "$logs"

busy=()
stopBusy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stopBusy EXIT
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done

declare -A failures=()
failedRuns=0
for run in $(seq "$runs"); do
  rm -f "$failedList"
  started=$SECONDS
  ctest --preset default -j 2 "$@" >"$logs/run-$run.log" 2>&1
  status=$?
  names=()
  if [ -f "$failedList" ]; then
    while IFS=: read -r _ name; do names+=("$name"); done <"$failedList"
  fi
  if [ $status -eq 0 ]; then
    echo "run $run/$runs: passed ($((SECONDS - started)) s)"
    continue
  fi
  failedRuns=$((failedRuns + 1))
  # What the failed run's tests captured (sound, images), before the next run overwrites it.
  [ -d build/test-artifacts ] && cp -r build/test-artifacts "$logs/run-$run-artifacts"
  [ ${#names[@]} -eq 0 ] && names=("(ctest exit $status)")
  for name in "${names[@]}"; do failures[$name]=$((${failures[$name]:-0} + 1)); done
  echo "run $run/$runs: FAILED ${names[*]} ($((SECONDS - started)) s, see $logs/run-$run.log)"
done

echo "=== $failedRuns of $runs runs failed ==="
for name in "${!failures[@]}"; do echo "  $name: failed in ${failures[$name]} runs"; done
[ $failedRuns -eq 0 ]
