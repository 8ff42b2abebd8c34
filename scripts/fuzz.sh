#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the whole game instrumented, with AddressSanitizer
# and UBSan) in build/fuzz and runs every one of them for SECONDS, several at once, each from
# its committed seed corpus (fuzz/corpus/<target>/) into a working corpus in build/fuzz/corpus/.
# Prints the runs and the coverage each target reached; exits non-zero when any target found a
# crash (its input is left in build/fuzz/crashes/<target>/).
#   scripts/fuzz.sh [SECONDS] [TARGET...]      SECONDS defaults to 60
#   FUZZ_JOBS=n    targets run at once (default: 6, at most the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
./scripts/install-deps.sh >/dev/null

build=build/fuzz
# The tools that run during the build (art and sound generators) are instrumented too; their
# leaks at exit are not what is fuzzed.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DSORUMEDO_FUZZ=ON -DSORUMEDO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_all
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

cores=$(nproc)
jobs=${FUZZ_JOBS:-6}
[ "$jobs" -gt "$cores" ] && jobs=$cores

run_one() {
  local name=$1
  local corpus=$build/corpus/$name crashes=$build/crashes/$name log=$build/logs/$name.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
printf '%-20s %12s %8s %8s %8s  %s\n' target runs exec/s cov ft result
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || echo "?")
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || echo "?")
  status=$(cat "$log.status")
  result=clean
  if [ "$status" != 0 ]; then
    result="FAILED ($status): see $log"
    failed=1
  fi
  printf '%-20s %12s %8s %8s %8s  %s\n' "$name" "$runs" "$speed" "$cov" "$ft" "$result"
done
exit $failed
