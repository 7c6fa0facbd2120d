// Included first into every substitute source of the Windows form (compiler option -include):
// the few POSIX calls the substitutes still make, on msvcrt (Praviel's open of a profile's name,
// Modra's timegm). Descriptors are opened binary (the C library would otherwise turn "\n" into
// "\r\n") and flags Windows has no use for are 0. Files are replaced through replaceFile
// (substitutes/common/files.h), which has a Windows form of its own.
#pragma once
#if defined(_WIN32) && defined(__cplusplus)

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#undef O_RDONLY
#undef O_WRONLY
#undef O_RDWR
#define O_RDONLY (_O_RDONLY | _O_BINARY)
#define O_WRONLY (_O_WRONLY | _O_BINARY)
#define O_RDWR (_O_RDWR | _O_BINARY)

// timegm is _mkgmtime in msvcrt, with the same normalisation of the fields.
inline time_t timegm(struct tm* time) {
  return _mkgmtime(time);
}

#endif
