// Included first into every substitute source of the Windows form (compiler option -include):
// the few POSIX file calls the substitutes make, on msvcrt. Descriptors are opened binary (the
// C library would otherwise turn "\n" into "\r\n"), flags Windows has no use for are 0, and
// rename replaces an existing file as it does on POSIX.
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

// MoveFileExW with MOVEFILE_REPLACE_EXISTING, the names read as UTF-8 (windows_compat.cpp).
extern "C" int vlm_replace_file(const char* from, const char* to);
// The file is flushed to disk; permissions are the folder's on Windows.
inline int fsync(int fd) {
  return _commit(fd);
}
inline int fchmod(int, unsigned) {
  return 0;
}
// mkostemp's flags are all POSIX-only ones here (O_CLOEXEC).
inline int mkostemp(char* name, int) {
  return mkstemp(name);
}
// timegm is _mkgmtime in msvcrt, with the same normalisation of the fields.
inline time_t timegm(struct tm* time) {
  return _mkgmtime(time);
}
#define rename vlm_replace_file
namespace std {
using ::vlm_replace_file;
}

#endif
