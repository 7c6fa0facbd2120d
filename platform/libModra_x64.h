// The plug-in and update library: the plug-ins folder (the registry path), the locations below
// it, and the application's name and version.
// Returned texts are NUL-terminated, owned by the library and stay valid until the next
// Mdr_SetRegistryPath (on any thread).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the plug-ins folder under which plug-ins, databases and correction data lie (copied;
// null counts as ""). Nothing is checked or created.
void Mdr_SetRegistryPath(const char* path);
// The folder last set; "" before the first Mdr_SetRegistryPath.
const char* Mdr_GetRegistryPath(void);

// Prepares the library: mode 1 for a normal start, 0 for the version query. Returns 0 on
// success, -1 for any other mode.
int32_t Mdr_Init(int32_t mode);
// Releases what Mdr_Init prepared; harmless without it.
void Mdr_Terminate(void);

// "Vel Mora".
const char* Mdr_GetApplicationName(void);
// The application's version, for example "2.0.0".
const char* Mdr_GetApplicationVersion(void);

// The registry path followed by "/exports/linux.x86_64": the folder of the bridge exports.
const char* Mdr_GetRegistryExportsPath(void);
// The registry path followed by "/html/index.html": the HTML user interface.
const char* Mdr_GetRegistryHtmlPath(void);

// The update calls (check, options, download with its progress callback, cancel, downloaded
// path) join here when the update feed is built.

#ifdef __cplusplus
}
#endif
