#!/usr/bin/env bash
# Builds everything and runs every test: once plainly (gcc, warnings as errors, benchmarks
# built), once under AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the fuzz
# targets and their short runs).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
jobs=$(nproc)
status=0

run_suite() {
  local dir=$1
  shift
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -G Ninja -DVLM_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  ninja -C "$dir" || return 1
  echo "=== $dir: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) || return 1
}

mkdir -p build
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_BENCH=ON || status=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVLM_SANITIZE=ON -DVLM_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ || status=1

if [ "$status" -eq 0 ]; then echo "All suites passed."; else echo "A suite failed."; fi
exit "$status"
