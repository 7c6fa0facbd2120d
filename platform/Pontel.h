// The web-UI host: serves the HTML user interface on loopback, forwards the page's bridge calls
// to the core's exports and its events to the page, and keeps the interface's settings file and
// local storage. One host application per process.
// Texts passed in are NUL-terminated UTF-8, owned by the caller and copied; null counts as "".
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where the interface's settings file lives (read and replaced atomically by the host). May be
// called before Pontel_CreateApplication.
void Pontel_SetSettingsFilePath(const char* path);
// The folder of the interface's local storage; created when missing. May be called before
// Pontel_CreateApplication.
void Pontel_SetLocalStoragePath(const char* path);

// Creates the host application from the process's command line (copied). A second call
// replaces an application that is not running. Returns 0; -1 while one is running.
int32_t Pontel_CreateApplication(int argc, char** argv);

// Loads the core from exportsFolder (libvlm2Core), runs its Setup and StartPlugin, and binds a
// free port on 127.0.0.1 for the HTML location (a file; its folder holds the page's files).
// Returns 0 when the application is ready to run; otherwise non-zero, and
// Pontel_GetLastError says why.
int32_t Pontel_InitApplication(const char* htmlLocation, const char* exportsFolder);

// Serves until the page posts /quit or the process gets SIGINT or SIGTERM, then stops: the
// listening socket closes, event streams end, running calls finish. With a desktop ($DISPLAY or
// $WAYLAND_DISPLAY) it opens the browser on a private page that leads to the one-time address, so
// the address never shows on a command line; otherwise, or when the browser cannot be started,
// it prints the address to standard output. Returns the exit code:
// 0 after a clean stop, 1 when the application was not initialised or serving failed.
int32_t Pontel_ExecApplication(void);

// Beyond the maker's interface, for the launcher and tests.
// Why the last Pontel_InitApplication failed; "" after a success. Valid until the next call.
const char* Pontel_GetLastError(void);
// The one-time address "http://127.0.0.1:PORT/?token=T" after a successful
// Pontel_InitApplication, "" before. Valid until the next Pontel_InitApplication.
const char* Pontel_GetLaunchAddress(void);

#ifdef __cplusplus
}
#endif
