#!/usr/bin/env bash
# Builds the outside libraries of the Windows form with the mingw-w64 cross-compiler, from
# Debian's source packages (fetched through apt with deb-src added to a private copy of the
# system's sources, so the machine's apt setup is left alone), into PREFIX (static libraries and
# headers). Each library leaves a stamp when it is installed, so a second run costs nothing.
# nlohmann and GoogleTest come from the installed Debian packages' headers and sources;
# cpp-httplib's whole header (Debian's package installs only the declarations of its Linux
# library build) from its source package, into PREFIX/include/cpp-httplib.
#   bash scripts/windows-deps.sh WORK PREFIX
set -euo pipefail
work=$(realpath -m "$1")
prefix=$(realpath -m "$2")
host=x86_64-w64-mingw32
jobs=2
mkdir -p "$work" "$prefix/lib" "$prefix/include"
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib

stamp() { echo "$prefix/.built-$1"; }
need() { [ ! -f "$(stamp "$1")" ]; }

# A private apt state with deb-src lines: the system's deb822 sources file copied with its
# source type added.
apt_dir=$work/apt
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
apt_ready() {
  [ -f "$apt_dir/.updated" ] && return
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  for f in /etc/apt/sources.list.d/*.sources; do
    sed 's/^Types: deb$/Types: deb deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  apt-get "${apt_options[@]}" update -qq >"$work/apt-update.log" 2>&1
  touch "$apt_dir/.updated"
}
fetch() {  # fetch PACKAGE[=VERSION] DIRGLOB: unpacks the source package, echoes its folder
  local package=$1
  local found
  found=$(find "$work/src" -maxdepth 1 -type d -name "$2" 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    apt_ready
    mkdir -p "$work/src"
    (cd "$work/src" && apt-get "${apt_options[@]}" source -qq "$package" >"$work/src/$2.log" 2>&1)
    found=$(find "$work/src" -maxdepth 1 -type d -name "$2" 2>/dev/null | head -n 1)
  fi
  echo "$found"
}
# The newest version apt lists for a source package (the archive may not serve all it lists).
versions() {
  apt_ready
  apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -rV
}

if need sqlite; then
  echo "--- SQLite"
  src=$(fetch sqlite3 'sqlite3-*')
  # The amalgamation is generated on the build machine (tclsh), then cross-compiled.
  (cd "$src" && { [ -f sqlite3.c ] || { CC=gcc ./configure >/dev/null && make sqlite3.c >/dev/null; }; })
  $CC -O2 -c "$src/sqlite3.c" -o "$work/sqlite3.o" -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5
  $AR rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$prefix/include/"
  touch "$(stamp sqlite)"
fi

if need lcms2; then
  echo "--- LittleCMS"
  src=$(fetch lcms2 'lcms2-*')
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --without-jpeg --without-tiff --without-zlib >"$work/lcms2.log" 2>&1 &&
    make -j$jobs -C src install >>"$work/lcms2.log" 2>&1 && make -C include install >>"$work/lcms2.log" 2>&1)
  mkdir -p "$prefix/lib/pkgconfig"
  cp "$src/lcms2.pc" "$prefix/lib/pkgconfig/"
  touch "$(stamp lcms2)"
fi

if need tinyxml2; then
  echo "--- tinyxml2"
  src=$(fetch tinyxml2 'tinyxml2-*')
  $CXX -O2 -c "$src/tinyxml2.cpp" -o "$work/tinyxml2.o"
  $AR rcs "$prefix/lib/libtinyxml2.a" "$work/tinyxml2.o"
  cp "$src/tinyxml2.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nName: tinyxml2\nDescription: tinyxml2\nVersion: 9.0.0\nLibs: -L${prefix}/lib -ltinyxml2\nCflags: -I${prefix}/include\n' \
    "$prefix" >"$prefix/lib/pkgconfig/tinyxml2.pc"
  touch "$(stamp tinyxml2)"
fi

toolchain=$(dirname "$(realpath "$0")")/../cmake/mingw-w64-x86_64.cmake
cmake_dep() {  # cmake_dep NAME SOURCE options...
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVLM_WIN_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1
  ninja -C "$work/build-$name" -j$jobs install >>"$work/$name.log" 2>&1
}

if need fmt; then
  echo "--- fmt"
  src=$(fetch fmtlib 'fmtlib-*')
  cmake_dep fmt "$src" -DFMT_TEST=OFF -DFMT_DOC=OFF
  touch "$(stamp fmt)"
fi

if need spdlog; then
  echo "--- spdlog"
  src=$(fetch spdlog 'spdlog-*')
  cmake_dep spdlog "$src" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DCMAKE_PREFIX_PATH="$prefix"
  touch "$(stamp spdlog)"
fi

if need googletest; then
  echo "--- GoogleTest"
  cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  touch "$(stamp googletest)"
fi

if need openssl; then
  echo "--- OpenSSL"
  # The archive may not serve every version it lists: the newest one that downloads is used.
  src=$(find "$work/src" -maxdepth 1 -type d -name 'openssl-*' 2>/dev/null | head -n 1)
  if [ -z "$src" ]; then
    for version in $(versions openssl); do
      src=$(fetch "openssl=$version" 'openssl-*') || true
      [ -n "$src" ] && break
    done
  fi
  (cd "$src" && CC=gcc-posix CXX=g++-posix AR=ar RANLIB=ranlib ./Configure mingw64 \
    --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib no-shared no-tests no-engine \
    no-module >"$work/openssl.log" 2>&1 &&
    CC=gcc-posix CXX=g++-posix AR=ar RANLIB=ranlib make -j$jobs build_libs >>"$work/openssl.log" 2>&1 &&
    make install_dev >>"$work/openssl.log" 2>&1)
  touch "$(stamp openssl)"
fi

if need curl; then
  echo "--- libcurl"
  src=$(fetch curl 'curl-*')
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --with-schannel --without-zlib --without-brotli --without-zstd --without-libpsl \
    --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2 --disable-ldap \
    --disable-manual --disable-docs >"$work/curl.log" 2>&1 &&
    make -j$jobs -C lib install >>"$work/curl.log" 2>&1 &&
    make -C include install >>"$work/curl.log" 2>&1)
  mkdir -p "$prefix/lib/pkgconfig"
  cp "$src/libcurl.pc" "$prefix/lib/pkgconfig/"
  touch "$(stamp curl)"
fi
if need httplib; then
  echo "--- cpp-httplib"
  src=$(fetch cpp-httplib 'cpp-httplib-*')
  mkdir -p "$prefix/include/cpp-httplib"
  cp "$src/httplib.h" "$prefix/include/cpp-httplib/"
  touch "$(stamp httplib)"
fi
echo "--- dependencies ready in $prefix"
