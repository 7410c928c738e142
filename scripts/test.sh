#!/usr/bin/env bash
# Second command of the README: the whole test suite. Builds and runs it on
# an optimised build with assertions, then on an AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the tests where threads meet on a
# ThreadSanitizer build, then runs the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== optimised build with assertions"
bash scripts/build.sh build/release
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
bash scripts/build.sh build/asan -DMQ_SANITIZE=ON
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/asan --output-on-failure -j"$jobs" -L unit

echo "== ThreadSanitizer build of the tests labelled tsan"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DCMAKE_C_FLAGS_RELEASE=-O2 -DMQ_TSAN=ON >/dev/null
tsan_targets=(decoder_android_test lm_louds_test)
cmake --build build/tsan -j"$jobs" --target "${tsan_targets[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L tsan

echo "== fuzz targets"
CC=clang CXX=clang++ bash scripts/build.sh build/fuzz -DMQ_FUZZ=ON
ctest --test-dir build/fuzz --output-on-failure -j"$jobs" -L fuzz
