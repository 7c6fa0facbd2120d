// The logging library, loaded at run time from the exports folder: log files per prefix with
// size rotation. All entry points are thread-safe; a handle not made by quillet_get_logger and
// null texts are ignored (null texts in quillet_log count as "").
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new logger handle (never 0). Until quillet_set_output_dir, its lines are dropped.
uint64_t quillet_get_logger(void);
// Writes the logger's lines from now on to "<folder>/<prefix>.log" (folder created when
// missing; a null or empty prefix gives "log.log"). Loggers that name the same file share it.
// When the file cannot be opened, or folder is null, the logger keeps its previous file.
void quillet_set_output_dir(uint64_t handle, const char* folder, const char* prefix);
// Writes one line holding the time, name, level and message. Levels: 0 trace, 1 debug, 2 info,
// 3 error, 4 and above critical; negative counts as trace.
void quillet_log(uint64_t handle, const char* name, int32_t level, const char* message);
// Lines below level are dropped (by default none is).
void quillet_set_output_level(uint64_t handle, int32_t level);
// Accepted and ignored: lines are written synchronously, there is no pool to size.
void quillet_set_pool_size(uint64_t handle, int32_t size);
// Rotation for the files set from now on (a file another logger already writes keeps its own):
// a file that would pass maxBytes is renamed to "<prefix>.1.log" (older ones shift up) and at
// most maxFiles such files are kept. Default 5 MB and 3 files. maxBytes 0, or maxFiles outside
// 0 to 200000, leaves the setting unchanged.
void quillet_set_rotation(uint64_t handle, uint64_t maxBytes, int32_t maxFiles);
// Flushes the logger's file. Every line is flushed as it is written anyway.
void quillet_sync(uint64_t handle);

// The entry points as the core looks them up by name.
typedef uint64_t (*quillet_get_logger_fn)(void);
typedef void (*quillet_set_output_dir_fn)(uint64_t handle, const char* folder, const char* prefix);
typedef void (*quillet_log_fn)(uint64_t handle, const char* name, int32_t level,
                               const char* message);
typedef void (*quillet_set_output_level_fn)(uint64_t handle, int32_t level);
typedef void (*quillet_set_pool_size_fn)(uint64_t handle, int32_t size);
typedef void (*quillet_set_rotation_fn)(uint64_t handle, uint64_t maxBytes, int32_t maxFiles);
typedef void (*quillet_sync_fn)(uint64_t handle);

#ifdef __cplusplus
}
#endif
