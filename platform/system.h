// The system services the core asks of Windows, offered in Windows' own terms and implemented
// for Linux in platform/posix/. Every Windows location lies under one data root (dataRoot()).
// Texts are UTF-8 throughout; paths use kSeparator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vlm::sys {

// The path separator of this platform, and the one that path helpers convert into it.
inline constexpr char kSeparator = '/';
inline constexpr char kForeignSeparator = '\\';
// File name suffix of shared libraries and the platform folder below "exports".
inline constexpr const char* kLibrarySuffix = ".so";
inline constexpr const char* kPlatformFolder = "linux.x86_64";

// The data root R: $VELMORA_ROOT, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora.
// Read on every call, so tests may point each case at its own root.
std::string dataRoot();

enum class Folder {
  UserAppData,      // CSIDL_APPDATA: R/Users/<login>/AppData/Roaming
  CommonAppData,    // CSIDL_COMMON_APPDATA and the program-data known folder: R/ProgramData
  ProgramFiles,     // R/Program Files
  ProgramFilesX86,  // R/Program Files (x86)
  SystemRoot,       // %SystemRoot%: R/Windows
  DriveRoot,        // the root of the current drive: R
};
// The folder's path without a trailing separator; empty when it cannot be determined.
// Does not create it.
std::string specialFolder(Folder folder);

// The login name of the account that runs the process ("user" when it cannot be found).
std::string loginName();
// The last sub-authority of the account's security identifier: here the user id.
uint32_t userNumber();

// Full path of the running program (the /proc/self/exe link); empty when unreadable.
std::string executablePath();

// Environment variable, or empty text when unset.
std::string environment(const std::string& name);

// Case-insensitive wildcard match of '*' (any run) and '?' (one byte), as FindFirstFile.
bool wildcardMatch(const std::string& pattern, const std::string& name);
// Entries of folder whose names match pattern, in byte-wise name order, as FindFirstFile and
// FindNextFile yield them ("." and ".." included when the pattern matches them). Empty when the
// folder does not exist or cannot be read.
std::vector<std::string> findFiles(const std::string& folder, const std::string& pattern);

bool fileExists(const std::string& path);  // a file or folder exists there
bool isDirectory(const std::string& path);
// Creates every missing folder of path (MakeSureDirectoryPathExists); true when it exists after.
bool createDirectories(const std::string& path);
// Last modification time in seconds since 1970; 0 when it cannot be read.
int64_t modificationTime(const std::string& path);
// Whole content of a file; false when it cannot be opened for reading.
// A file that opens but fails while being read (a folder, say) is false too; content is then
// empty.
bool readFile(const std::string& path, std::string& content);
// Creates or truncates the file and writes content; false when it cannot be opened or written.
bool writeFile(const std::string& path, const std::string& content);
// Removes a file; an absent file is no error (true).
bool removeFile(const std::string& path);

// Run-time library loading (LoadLibrary, GetProcAddress, FreeLibrary).
void* loadLibrary(const std::string& path);
void* findSymbol(void* library, const char* name);
void freeLibrary(void* library);

// The core's one pause: every wait of the product goes through it. Tests replace the clock.
void pause(uint32_t milliseconds);
using PauseClock = std::function<void(uint32_t milliseconds)>;
// Installs a clock that receives every pause instead of sleeping; an empty one restores sleep.
void setPauseClock(PauseClock clock);
// As setPauseClock, in one step with reading the clock it replaces (empty when none was
// installed), so a caller can put the previous state back.
PauseClock exchangePauseClock(PauseClock clock);

// ---- Processes -------------------------------------------------------------------------------
// One running process as EnumProcesses, GetModuleBaseName and IsWow64Process see it.
struct ProcessEntry {
  uint32_t pid;
  std::string baseName;  // base name of the program file (the /proc/<pid>/exe link)
  bool is32Bit;          // the program file is a 32-bit ELF (ELFCLASS32)
};
// The running processes whose program file can be read, in pid order.
std::vector<ProcessEntry> runningProcesses();
// ---- end of processes ------------------------------------------------------------------------

// ---- Shell open and final paths --------------------------------------------------------------
// ShellExecuteA's answers that the core tells apart: above 32 is success.
inline constexpr intptr_t kShellOpened = 42;
inline constexpr intptr_t kShellFileNotFound = 2;    // SE_ERR_FNF
inline constexpr intptr_t kShellNoAssociation = 31;  // SE_ERR_NOASSOC
// ShellExecuteA(nullptr, nullptr, path, nullptr, nullptr, SW_SHOWNORMAL): opens the file with the
// desktop's default action. Here the opener $VELMORA_OPENER (else xdg-open, found on PATH) is
// started with the path as its one argument, without a shell, and waited for: kShellOpened when
// it started and exited 0, kShellFileNotFound when nothing exists at the path (no opener is
// started), kShellNoAssociation when the opener cannot start or fails.
intptr_t shellOpen(const std::string& path);
// GetFinalPathNameByHandle: the absolute path with every symbolic link, "." and ".." resolved;
// empty when the path does not lead to an existing entry.
std::string finalPath(const std::string& path);
// ---- end of shell open and final paths -------------------------------------------------------

}  // namespace vlm::sys
