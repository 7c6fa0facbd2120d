// What the host needs from the system and does differently on Linux and Windows: sockets for
// its own connection loop, the core library, real file paths, the private launch page, the
// browser, the stop that Ctrl+C, the console's close and the page's Quit all ask for, and the
// process check, lock and private file of the single host per user.
// platform_posix.cpp and platform_win32.cpp each hold one form.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pontel::platform {

// Sockets, as the connection loop uses them. Each retries what an interruption cut short.
enum class Wait { Read, Write };
// > 0 ready, 0 timed out, < 0 failed.
int waitSocket(socket_t socket, Wait what, std::chrono::milliseconds timeout);
// The count received or sent, 0 for the peer's end (receiving), < 0 for a failure.
ssize_t receiveSome(socket_t socket, char* buffer, size_t size);
ssize_t sendSome(socket_t socket, const char* data, size_t size);
void endSending(socket_t socket);
void closeSocket(socket_t socket);

// The core library: loaded in full at once; a symbol counts only when the library itself
// defines it, not one it links.
void* openLibrary(const std::string& path, std::string& error);
void* ownSymbol(void* library, const char* name);
void closeLibrary(void* library);

// The path with links resolved and separators written '/', when it exists.
std::optional<std::string> realFile(const std::string& path);
bool regularFile(const std::string& path);

// A new folder only the user can read, below the user's private temporary place; its path.
bool makePrivateFolder(std::string& folder, std::string& error);
// Creates the file (it must not exist, nor be a link) readable by the user only, with text.
bool writePrivateFile(const std::string& file, const std::string& text, std::string& error);
void removePrivate(const std::string& file, const std::string& folder);

// This process's id, and whether the process of an id still runs (one of another user counts:
// it runs, though it may not be asked about).
long processId();
bool processRuns(long pid);

// Opens the file at path (creating it readable by the user only) and takes its exclusive lock,
// waiting while another holder has it; kNoLock when either fails. unlockFile lets it go.
using FileLock = std::intptr_t;
constexpr FileLock kNoLock = -1;
FileLock lockFile(const std::string& path);
void unlockFile(FileLock lock);

// Makes the file at path readable by the user only, creating it empty when absent; a link in its
// place is replaced, never followed. Linux: mode 0600. Windows: a protected access list naming
// the user alone.
bool makeUserOnlyFile(const std::string& path, std::string& error);

// The environment's text, "" when unset.
std::string environmentText(const char* name);
// A desktop to open a browser on.
bool desktopPresent();
// Starts opener (empty: the system's own) on file, not waiting for it; calls failed, from
// another thread, when the opener ends with a failure.
bool startOpener(const std::string& opener, const std::string& file, std::function<void()> failed,
                 std::string& error);

// The run's stop. While begun, Ctrl+C and the console's close (a signal on Linux) wake it, and
// on Windows a WM_CLOSE to the host's hidden window or the session's end, as wakeStop() does
// from any thread; awaitStop() returns after the first wake since begin.
bool beginStop();
void wakeStop();
void awaitStop();
void endStop();

}  // namespace pontel::platform
