#!/usr/bin/env bash
# Builds everything and runs every test in four suites: plainly (gcc, warnings as errors,
# benchmarks built), under AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the fuzz
# targets and their short runs), under ThreadSanitizer (clang; every test, so each test that
# uses threads is picked up as it lands), and the Windows form (mingw-w64, its tests under wine,
# the replies compared with the plain build's). Logs stay inside each build folder. Ends with a
# summary of the suites and exits non-zero when any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
jobs=$(nproc)
suites=()
results=()
times=()

run_suite() {
  local dir=$1
  shift
  mkdir -p "$dir"
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -G Ninja -DVLM_WERROR=ON "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  ninja -C "$dir" >"$dir/build.log" 2>&1 || { tail -n 120 "$dir/build.log"; return 1; }
  echo "=== $dir: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) || return 1
}

# The Windows form: scripts/windows.sh builds it (its dependencies are cached in the folder),
# then its tests run under wine in the folder's own prefix, whose server stays up for the run.
run_windows_suite() {
  local dir=$1
  echo "=== $dir: dependencies, configure and build"
  VLM_LINUX_STAGE=$PWD/build/stage bash scripts/windows.sh "$dir" || return 1
  echo "=== $dir: tests under wine"
  export WINEPREFIX=$PWD/$dir/wineprefix WINEDEBUG=-all
  wineserver -p >/dev/null 2>&1
  # The prefix's services start with the first program, with their output discarded.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  local status=0
  (cd "$dir" && ctest --output-on-failure -j 2 --timeout 300) >"$dir/test.log" 2>&1 || status=1
  grep -E "tests passed|tests failed|^\s*[0-9]+ - .*\((Failed|Timeout)" "$dir/test.log"
  [ "$status" -eq 0 ] || grep -B2 -A25 -E "\*\*\*(Failed|Timeout)" "$dir/test.log" | head -n 200
  # Every skipped case, and the reason it printed.
  grep -E "\(Skipped\)" "$dir/test.log"
  grep -h -A1 -E ": Skipped$|^SKIPPED:" "$dir/Testing/Temporary/LastTest.log" 2>/dev/null |
    grep -v -E "^--$|<end of output>" | sed 's/^/    /'
  wineserver -k >/dev/null 2>&1
  unset WINEPREFIX WINEDEBUG
  return "$status"
}

# suite NAME DIR cmake-options...: runs one suite and records its outcome and duration.
suite() {
  local name=$1
  shift
  local start=$SECONDS
  local runner=run_suite
  [ "$name" = "Windows" ] && runner=run_windows_suite
  if "$runner" "$@"; then results+=("passed"); else results+=("FAILED"); fi
  suites+=("$name")
  times+=($((SECONDS - start)))
}

suite "plain" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_BENCH=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
suite "ASan+UBSan" build-asan -DCMAKE_BUILD_TYPE=Debug -DVLM_SANITIZE=ON -DVLM_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
unset ASAN_OPTIONS UBSAN_OPTIONS

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
suite "ThreadSanitizer" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_TSAN=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
unset TSAN_OPTIONS

suite "Windows" build-win

status=0
echo
echo "=== Summary"
for i in "${!suites[@]}"; do
  printf '  %-16s %-7s %4ds\n' "${suites[$i]}" "${results[$i]}" "${times[$i]}"
  [ "${results[$i]}" = "passed" ] || status=1
done
if [ "$status" -eq 0 ]; then echo "All suites passed."; else echo "A suite failed."; fi
exit "$status"
