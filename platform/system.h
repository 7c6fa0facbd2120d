// The system services the core asks of Windows, offered in Windows' own terms and implemented
// for Linux in platform/posix/. Every Windows location lies under one data root (dataRoot()).
// Texts are UTF-8 throughout; paths use kSeparator.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::sys {

// The path separator of this platform, and the one that path helpers convert into it.
inline constexpr char kSeparator = '/';
inline constexpr char kForeignSeparator = '\\';
// File name suffix of shared libraries and the platform folder below "exports". Windows takes
// '/' as a separator too, so paths are built the same way on both.
#ifdef _WIN32
inline constexpr const char* kLibrarySuffix = ".dll";
inline constexpr const char* kPlatformFolder = "windows.x86_64";
#else
inline constexpr const char* kLibrarySuffix = ".so";
inline constexpr const char* kPlatformFolder = "linux.x86_64";
#endif

// The data root R: $VELMORA_ROOT, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora.
// Read on every call, so tests may point each case at its own root. On Windows only
// $VELMORA_ROOT makes one (the folders below then lie under it, for tests); without it the
// root is empty and every folder is the system's own.
std::string dataRoot();

// A path from UTF-8 text, and back. std::filesystem::path reads a narrow text in the ANSI code
// page on Windows, so every path made from the product's texts goes through these.
std::filesystem::path utf8Path(std::string_view text);
std::string pathUtf8(const std::filesystem::path& path);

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
// Sets the variable (value given) or removes it (nullptr), for the C library's getenv as well.
// Changes the process environment: not while other threads read it.
bool setEnvironment(const std::string& name, const std::string* value);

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
// Whole content of a regular file of at most limit bytes. false, with content empty, when it
// cannot be opened for reading, is no regular file (a FIFO, a device, a folder), holds more than
// limit bytes or fails while being read. It is opened without blocking and checked before it is
// read, so a FIFO or a device in a data file's place never holds a command up.
inline constexpr size_t kDefaultReadLimit = size_t{64} << 20;
bool readFile(const std::string& path, std::string& content, size_t limit = kDefaultReadLimit);
// Whether path names a regular file (symlinks followed); looked at without opening it.
bool isRegularFile(const std::string& path);
// Replaces the file with content atomically: written to a temporary file in the same folder,
// flushed to disk and renamed over path, so readers see the old file or the new one whole and a
// failed write (a full disk) leaves the old one. A symlink at path is replaced, never followed.
// An existing file keeps its permissions. false when it cannot be written; nothing is left
// behind then.
bool writeFile(const std::string& path, const std::string& content);
// Removes a file; an absent file is no error (true).
bool removeFile(const std::string& path);

// ---- Starting processes (CreateProcessW, pipes) -----------------------------------------------
// The exit code that stands for Windows' 0x80000000, which no POSIX exit status can carry: the
// process starter ends with it when it has no argument, its program did not start, or the
// program was killed by a signal; the core maps it, as every code but 0, 1 and 2, to its failure.
inline constexpr int kStarterFailureCode = 255;

// The Windows command-line rules (platform/posix/command_line.cpp). splitCommandLine gives the
// program name (always present, possibly empty; quotation marks group, nothing escapes) and the
// arguments (backslashes escape only before a quotation mark; inside quotation marks a doubled
// one stands for itself). quoteArgument writes one argument that the split gives back unchanged,
// whatever bytes it holds. quoteProgramName puts a path in quotation marks; false for a path
// holding one, which no program name can carry.
std::vector<std::string> splitCommandLine(std::string_view line);
std::string quoteArgument(std::string_view text);
bool quoteProgramName(std::string_view path, std::string& quoted);

// No limit on the wait for a started process.
inline constexpr std::chrono::milliseconds kNoCeiling = std::chrono::milliseconds::max();

struct ProcessRequest {
  // Split by splitCommandLine; the program is found by a PATH search (a name holding '/' is
  // taken as it is); no shell is involved.
  std::string commandLine;
  // When given: standard output is a pipe, drained into this text (appended) while the process
  // runs and once more after it ended.
  std::string* output = nullptr;
  // Standard input, output and error are the caller's own; otherwise they are /dev/null (and
  // output, when collected, the pipe). No other descriptor reaches the process either way.
  bool inheritStandardStreams = false;
  // With a limit the process leads a process group of its own, and when the limit passes the
  // whole group (the process and whatever it started) is killed and the run counts as TimedOut.
  std::chrono::milliseconds ceiling = kNoCeiling;
};

enum class ProcessEnd {
  NotStarted,  // no program name, a NUL inside a word, not found, not executable, no pipe
  Exited,      // ended by itself; exitCode holds its status
  Signalled,   // killed by a signal
  TimedOut,    // killed at the ceiling
  WaitFailed,  // the wait itself failed (the process was not ours to reap)
};

struct ProcessOutcome {
  ProcessEnd end = ProcessEnd::NotStarted;
  int exitCode = 0;
};

// Starts the process with the caller's environment and folder and waits for it to end.
ProcessOutcome runProcess(const ProcessRequest& request);
// ---- end of starting processes ----------------------------------------------------------------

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

// ---- Registry --------------------------------------------------------------------------------
// The registry is the file R/registry.reg, in the text form that `reg export` writes: a header
// line, "[HKEY_LOCAL_MACHINE\...]" sections, and "Name"="text", @="text", "Name"=dword:0000000a
// or "Name"=hex(...):.. values. Lines that do not parse are skipped. Keys are matched without
// regard to letter case. The 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE\X is
// HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\X. Results are Windows' codes.
inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorInvalidParameter = 87;
inline constexpr int32_t kErrorMoreData = 234;
inline constexpr int32_t kErrorNoMoreItems = 259;
inline constexpr int32_t kErrorWriteFault = 29;
inline constexpr int32_t kErrorBadDatabase = 1009;  // ERROR_BADDB: the file cannot be read

enum class RegistryView { Bits64, Bits32 };  // KEY_WOW64_64KEY, KEY_WOW64_32KEY
enum class RegistryType : uint32_t {
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
  MultiString = 7,
  Qword = 11
};

// The registry file: dataRoot() + "/registry.reg".
std::string registryFile();

// An open key: the full name of the key as the file spells it (the view applied). Keys hold no
// file open; every call reads the file as it is then.
struct RegistryKeyHandle {
  std::string path;  // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
  RegistryView view = RegistryView::Bits64;
};
// RegOpenKeyEx: parent is a root name ("HKEY_LOCAL_MACHINE", or "HKLM" and the other short
// forms) or an open key's path; subKey may be empty. 0, or 2 when the key does not exist.
int32_t regOpenKey(const std::string& parent, const std::string& subKey, RegistryView view,
                   RegistryKeyHandle& key);
// RegEnumKeyEx: the index-th sub-key name in case-insensitive order. 259 past the last; 234
// when the name and its terminating NUL do not fit into bufferSize bytes.
int32_t regEnumKey(const RegistryKeyHandle& key, uint32_t index, size_t bufferSize,
                   std::string& name);
// RegQueryValueEx: the value's data as stored (text without its NUL, a dword's four bytes
// little-endian); an empty name is the default value. 2 when absent; 234 when the data (a text
// with its NUL) does not fit into bufferSize bytes.
int32_t regQueryValue(const RegistryKeyHandle& key, const std::string& name, size_t bufferSize,
                      std::string& data, RegistryType* type = nullptr);
// One value of a key, for listing.
struct RegistryValue {
  std::string name;  // empty: the default value
  RegistryType type = RegistryType::String;
  std::string data;
};
// Every value of the key, in file order; false when the key does not exist.
bool regListValues(const RegistryKeyHandle& key, std::vector<RegistryValue>& values);
// RegCreateKeyEx + RegSetValueEx: creates the key path (the view applied) and sets the value;
// with no value name given (valueName nullptr) only creates the key. The file is rewritten
// atomically; changes of several processes take turns. 0, or 29 when the file cannot be
// written, 1009 when the file is there but cannot be read (it is then left as it is), 87 for an
// unknown root.
int32_t regSetValue(const std::string& keyPath, RegistryView view, const std::string* valueName,
                    const RegistryValue& value);
// RegDeleteTree / RegDeleteValue: with valueName nullptr deletes the key with its sub-keys.
// 2 when the key or value does not exist; 29 and 1009 as for regSetValue.
int32_t regDelete(const std::string& keyPath, RegistryView view, const std::string* valueName);
// The key and its sub-keys in the file's text form, header line first; false when absent.
bool regExport(const std::string& keyPath, RegistryView view, std::string& text);
// ---- end of registry -------------------------------------------------------------------------

// ---- Printers and windows --------------------------------------------------------------------
// One printer queue as WMI's Win32_Printer sees it: the CUPS queue name and its make-and-model.
struct PrinterQueue {
  std::string name;
  std::string driverName;
};
// The queues of the CUPS server (cupsServer(): $CUPS_SERVER, else the client configuration), in
// the server's order; empty when no server answers.
std::vector<PrinterQueue> printerQueues();
// One installed printer driver as EnumPrinterDrivers sees it: a queue's make-and-model and the
// first two numbers of its PPD's FileVersion (0 where the PPD has none).
struct PrinterDriver {
  std::string name;
  uint16_t major = 0;
  uint16_t minor = 0;
};
// The drivers of the queues that have a PPD, in queue order, one record per driver name (its
// first queue's); empty when no server answers. One listing and one PPD per driver a call; a PPD
// over 4 MiB counts as none and ends the listing there.
std::vector<PrinterDriver> printerDrivers();
// Each call above ends within this time (5000 ms unless set; libcups's own first wait of a second
// aside), connect and answers together, also when the server accepts and never answers; what it
// has by then is its answer.
void setPrintServerLimit(uint32_t milliseconds);

// EnumWindows + WM_CLOSE: sends WM_DELETE_WINDOW to every top-level window of the X display
// ($DISPLAY) whose _NET_WM_PID is pid and which is transient for no window. The number of
// windows asked; 0 when there is no display.
int closeProcessWindows(uint32_t pid);
// ---- end of printers and windows -------------------------------------------------------------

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

// ---- Folder change notification -------------------------------------------------------------
// FindFirstChangeNotification and its kin: a watch on one folder's entries (created, deleted,
// moved in or out, written and closed, attributes changed) and on the folder itself (deleted or
// moved). Here inotify, read without blocking. Handles are not shared between threads without a
// lock of the caller's.
using FolderWatch = int;
inline constexpr FolderWatch kNoFolderWatch = -1;
// Arms a watch on folder; kNoFolderWatch when it cannot be set (no such folder, no watches
// left). Events that happen after this returns are never missed.
FolderWatch watchFolder(const std::string& folder);
enum class FolderChange {
  Unchanged,  // nothing happened since the watch was armed or last asked
  Changed,    // something happened, or events were lost (too many at once): look again
  Closed,     // the folder itself went away, or the watch broke: close it and arm a new one
};
// What happened since the watch was armed or last asked, draining its events; never blocks.
FolderChange folderChanges(FolderWatch watch);
// FindCloseChangeNotification; kNoFolderWatch is ignored.
void closeFolderWatch(FolderWatch watch);

// What identifies a file's present state without reading it (the entry itself, links not
// followed): equal stamps mean, as far as the system can tell, an unchanged file.
struct FileStamp {
  bool exists = false;
  bool link = false;  // the entry is a symbolic link
  uint64_t device = 0, inode = 0, size = 0, mode = 0;
  int64_t modifiedNanoseconds = 0, changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const std::string& path);
// ---- end of folder change notification ------------------------------------------------------

}  // namespace vlm::sys
