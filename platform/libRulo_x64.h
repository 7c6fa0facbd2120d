// The profile enumeration library: the ICC profiles installed in the system, which are the
// .icc and .icm files of the colour folder.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each path handed out is at most this many bytes with its terminating NUL.
#define RULO_PATH_BUFFER_SIZE 1024

// The number of installed profiles: the regular files of the colour folder whose names end in
// ".icc" or ".icm" (any case) and whose full paths fit a buffer. 0 when the folder is missing.
int32_t RuloGetProfileCount(void);
// Fills `buffers`, `count` consecutive blocks of RULO_PATH_BUFFER_SIZE bytes (buffer i starts at
// buffers + i * RULO_PATH_BUFFER_SIZE), with the installed profiles' full paths, NUL-terminated,
// in name order (case-insensitive, then byte-wise). Fills at most `count`; returns how many it
// filled (0 for null buffers or a count below 1). Paths too long for a buffer are left out,
// never cut. Right after RuloGetProfileCount on the same thread it fills from the listing that
// count was taken from, so the folder is listed once for the two calls.
int32_t RuloGetProfilePaths(char* buffers, int32_t count);

#ifdef __cplusplus
}
#endif
