// mingw's dirent without the entry type: d_type reads as DT_UNKNOWN (d_ino is always 0 there),
// so the substitutes fall back to stat as they do on file systems that give no type.
#pragma once
#include_next <dirent.h>

#ifndef DT_UNKNOWN
#define DT_UNKNOWN 0
#define DT_REG 8
#define DT_LNK 10
#define DT_DIR 4
#define d_type d_ino
#endif
