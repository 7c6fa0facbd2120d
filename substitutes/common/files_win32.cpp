// Bounded reads and safe replacement of the substitutes' files. The Windows form: the temporary
// is made with CREATE_NEW (so no name planted beside the target, link or file, is written
// through) and shared with nobody but the writer's own MoveFileExW, which opens it for deletion
// to rename it: a cleanup's exclusive open fails as long as the writer holds it, which on
// Windows is what the POSIX form's lock says. FlushFileBuffers before the move (otherwise a
// crash soon after may leave the new name on an empty file), and the move written through.
// errno is set to the POSIX code nearest Windows' own, so callers map failures as on POSIX.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/wide.h"
#include "substitutes/common/files.h"
#include "substitutes/common/temporary_names.h"

namespace vlm::substitute {

using sys::win32::Handle;
using sys::win32::narrow;
using sys::win32::widen;

namespace {

int posixError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

bool failed(const std::string& path, int cause, std::string& error) {
  error = "cannot write " + path + ": " + std::strerror(cause);
  errno = cause;
  return false;
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

uint64_t ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The attributes a replaced file keeps. Read-only is not among them: Windows refuses to replace
// a read-only file, and that refusal is the answer.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A fresh temporary beside path, held open for writing (and deletion, so a failed write can
// take it away through the same handle).
bool createTemporary(const std::string& path, DWORD attributes, std::wstring& temporary,
                     Handle& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = widen(path + "." + detail::temporarySuffix());
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, attributes, nullptr));
    if (file.valid()) return true;
    const DWORD error = GetLastError();
    // A folder or a file being deleted under that name answers "access denied".
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       (error == ERROR_ACCESS_DENIED &&
                        GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!taken) {
      SetLastError(error);
      return false;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

bool writeAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD count = 0;
    const DWORD step = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
    if (!WriteFile(file, data, step, &count, nullptr)) return false;
    if (count == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += count;
    size -= count;
  }
  return true;
}

bool markForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

FileRead readRegularFile(const std::string& path, size_t limit, std::string& content) {
  content.clear();
  // A folder cannot be opened this way (no backup semantics): "access denied", so refused.
  Handle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                          : FileRead::Refused;
  }
  LARGE_INTEGER size{};
  bool ok = GetFileType(file.get()) == FILE_TYPE_DISK && GetFileSizeEx(file.get(), &size) &&
            static_cast<unsigned long long>(size.QuadPart) <= limit;
  char buffer[65536];
  while (ok) {
    DWORD count = 0;
    ok = ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr);
    if (!ok || count == 0) break;
    ok = content.size() + count <= limit;
    if (ok) content.append(buffer, count);
  }
  if (ok) return FileRead::Read;
  content.clear();
  return FileRead::Refused;
}

bool replaceFile(const std::string& path, const FileContent& content, std::string& error) {
  error.clear();
  if (path.empty() || isSeparator(path.back())) return failed(path, EISDIR, error);
  const std::wstring target = widen(path);
  const DWORD old = GetFileAttributesW(target.c_str());
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (old != INVALID_FILE_ATTRIBUTES) {
    if (old & FILE_ATTRIBUTE_DIRECTORY) return failed(path, EISDIR, error);
    // A link is replaced, so its target's attributes are not the new file's.
    if (!(old & FILE_ATTRIBUTE_REPARSE_POINT) && (old & kKeptAttributes))
      attributes = old & kKeptAttributes;
  }
  std::wstring temporary;
  Handle file;
  if (!createTemporary(path, attributes, temporary, file))
    return failed(path, posixError(GetLastError()), error);
  int cause = 0;
  auto step = [&cause](bool done) {
    if (!done && cause == 0) cause = posixError(GetLastError());
    return cause == 0;
  };
  int appendCause = 0;
  const FileAppend append = [&file, &appendCause](const char* data, size_t size) {
    if (writeAll(file.get(), data, size)) return true;
    appendCause = posixError(GetLastError());
    return false;
  };
  if (!content(append)) cause = appendCause != 0 ? appendCause : ECANCELED;
  const bool moved = cause == 0 && step(FlushFileBuffers(file.get())) &&
                     step(MoveFileExW(temporary.c_str(), target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  if (!moved && !markForDeletion(file.get())) {
    file.reset();
    DeleteFileW(temporary.c_str());
  }
  file.reset();
  return moved || failed(path, cause, error);
}

size_t removeStaleTemporaries(const std::string& path) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  size_t slash = path.size();
  while (slash > 0 && !isSeparator(path[slash - 1]))
    --slash;
  const std::string folder = path.substr(0, slash);  // with its separator, or empty for "."
  const std::string target = path.substr(slash);
  if (target.empty()) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(widen(folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  constexpr DWORD kNoFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  size_t removed = 0;
  do {
    // FindFirstFileW's own match would take 8.3 names too; the names are matched here.
    const std::string name = narrow(found.cFileName);
    if (!detail::isTemporaryName(name, target) || (found.dwFileAttributes & kNoFile) ||
        ticks(found.ftLastWriteTime) >= ticks(now))
      continue;
    // Opened with no sharing at all: fails while a writer (or anyone) holds the file, and
    // once open nobody else can take or change it before it is deleted through this handle.
    Handle file(CreateFileW(widen(folder + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.valid() && GetFileInformationByHandle(file.get(), &info) &&
        !(info.dwFileAttributes & kNoFile) && ticks(info.ftLastWriteTime) < ticks(now) &&
        markForDeletion(file.get()))
      ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

}  // namespace vlm::substitute
