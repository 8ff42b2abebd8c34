#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh            normal build in build/release
#   SANITIZE=asan scripts/test.sh   AddressSanitizer + UBSan build in build/asan
#   SANITIZE=tsan scripts/test.sh   ThreadSanitizer build in build/tsan
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

mode=${SANITIZE:-release}
case "$mode" in
  release) flags=() ;;
  asan) flags=(-DSORUMEDO_ASAN=ON -DSORUMEDO_BENCH=OFF) ;;
  tsan) flags=(-DSORUMEDO_TSAN=ON -DSORUMEDO_BENCH=OFF) ;;
  *) echo "SANITIZE must be asan or tsan" >&2; exit 2 ;;
esac
build=build/$mode
# Reports from inside system libraries (their caches, their own threads) are suppressed;
# ours are not.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-}
