#!/usr/bin/env bash
# Cross-builds the Windows form with Debian's mingw-w64 into DIR (default build-win/): the
# outside libraries first (scripts/windows-deps.sh, cached in DIR/deps), then the core, the
# substitutes, the tools and the Windows tests. The programs land in DIR/stage, laid out as the
# Linux stage is, with windows.x86_64 as the platform folder. Installs what it needs. The tests
# then run with `ctest` in DIR (wine is the emulator; scripts/test.sh prepares its prefix).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-win}")
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine tcl cmake ninja-build
  g++-mingw-w64-i686-posix googletest nlohmann-json3-dev libcpp-httplib-dev
  binutils-mingw-w64-x86-64 pandoc weasyprint curl)
bash scripts/deps.sh "${packages[@]}"
mkdir -p "$dir"
bash scripts/windows-deps.sh "$dir/deps" "$dir/deps/prefix" >"$dir/deps.log" 2>&1 ||
  { tail -n 40 "$dir/deps.log"; exit 1; }

# Wine's prefix inside the build folder, without a display (windows are made by the null
# driver) and without its debugger, so a crash fails a test at once instead of waiting.
export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/.vlm-ready" ]; then
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f \
    </dev/null >/dev/null 2>&1
  wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
    </dev/null >/dev/null 2>&1 || true
  wineserver -w
  touch "$WINEPREFIX/.vlm-ready"
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DVLM_WIN_PREFIX="$dir/deps/prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_WERROR=ON \
  -DVLM_LINUX_STAGE="${VLM_LINUX_STAGE:-$PWD/build/stage}" >"$dir/configure.log" 2>&1 ||
  { tail -n 60 "$dir/configure.log"; exit 1; }
ninja -C "$dir" -j 2 >"$dir/build.log" 2>&1 || { grep -B2 -A12 "error" "$dir/build.log" | head -n 150; exit 1; }
echo "Windows form built: $dir/stage"
