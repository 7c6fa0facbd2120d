# Cross-building the Windows form (x86_64) with Debian's mingw-w64, the posix-thread compilers
# (the ones with std::thread and std::mutex). The outside libraries come from VLM_WIN_PREFIX
# (scripts/windows-deps.sh builds them); programs run at build and test time go through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VLM_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VLM_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VLM_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VLM_MINGW_HOST}-windres)
set(CMAKE_OBJDUMP ${VLM_MINGW_HOST}-objdump)

set(VLM_WIN_PREFIX "" CACHE PATH "The cross-built outside libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${VLM_MINGW_HOST} ${VLM_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The compiler checks read this file again with an empty cache: they leave pkg-config alone.
if(VLM_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${VLM_WIN_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Wine runs in a prefix of the build folder's own, without its debug output.
find_program(VLM_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    ${VLM_WINE})
