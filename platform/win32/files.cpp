// Windows side of the file services: FindFirstFileW with the product's own name match (Windows'
// matcher also takes 8.3 names), folder creation, whole-file reads of regular files and
// whole-file writes through a temporary file that MoveFileExW puts in place.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {
namespace {

// An empty path counts as absent without asking the system, which fileExists, isDirectory and
// isRegularFile rely on.
DWORD attributesOf(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(win32::widen(path).c_str());
}

}  // namespace

std::vector<std::string> findFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  WIN32_FIND_DATAW found{};
  // Every entry is fetched and filtered by wildcardMatch below, so a short 8.3 name cannot cause a
  // match.
  const std::wstring all = win32::widen(folder + "/*");
  HANDLE search = FindFirstFileW(all.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = win32::narrow(found.cFileName);
    if (wildcardMatch(pattern, name)) names.push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order Windows yields depends on the file system; sorting makes it byte-wise.
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) {
  return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(utf8Path(path), error);
  // The error code is set aside on purpose: a folder that already existed gives true, a plain file
  // at the path gives false.
  return isDirectory(path);
}

int64_t modificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() ||
      !GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data))
    return 0;
  // Joins the two 32-bit halves into one 64-bit count. 116444736000000000 steps are 11644473600
  // seconds, which gives 0, the start of 1970.
  ULARGE_INTEGER time;
  time.LowPart = data.ftLastWriteTime.dwLowDateTime;
  time.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // 100 ns steps since 1601 to seconds since 1970.
  return static_cast<int64_t>(time.QuadPart / 10000000ULL) - 11644473600LL;
}

bool isRegularFile(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// GetFileType turns a pipe or a device away before any read.
bool readFile(const std::string& path, std::string& content, size_t limit) {
  content.clear();
  if (path.empty()) return false;
  // Full sharing lets others write, rename or delete the file while it is open here, so its size
  // may change during the read.
  win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size{};
  // Turns an oversized file away before anything is read; one of exactly limit bytes passes.
  if (!GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) > limit)
    return false;
  // Collected apart from content, which therefore stays empty on every failure.
  std::string read;
  char buffer[65536];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) return false;
    // A successful read of zero bytes is the end of the file.
    if (count == 0) break;
    // Checked again for each chunk, as the file may have grown since its size was taken.
    if (read.size() + count > limit) return false;
    read.append(buffer, count);
  }
  content = std::move(read);
  return true;
}

// The temporary file is flushed before MoveFileExW replaces the old one (write-through, so the
// rename reaches the disk too); a failed write removes it.
bool writeFile(const std::string& path, const std::string& content) {
  // A path ending in a separator leaves no file name to write to.
  if (path.empty() || path.back() == kSeparator || path.back() == kForeignSeparator) return false;
  // Shared by all threads; together with the process id it keeps simultaneous writers on different
  // temporary names.
  static std::atomic<uint32_t> counter{0};
  const size_t slash = path.find_last_of("/\\");
  // Keeps the trailing separator: "C:/data/a.ini" splits into "C:/data/" and "a.ini", and process
  // 1234 then tries "C:/data/.a.ini.1234.0.tmp". A bare name leaves the folder empty and stays
  // relative.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::wstring temporary;
  win32::Handle file;
  // CREATE_NEW refuses a name already present, such as a leftover of an earlier process with the
  // same id. Only that case moves on to the next number, at most 100 times; other errors end the
  // call.
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temporary = win32::widen(folder + "." + name + "." + std::to_string(GetCurrentProcessId()) +
                             "." + std::to_string(counter.fetch_add(1)) + ".tmp");
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!file.valid()) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    DWORD count = 0;
    // WriteFile counts in 32 bits, so content goes out in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three writes. Empty content skips the loop and yields an empty file.
    const DWORD step = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    // A write that succeeds without taking a byte counts as failure, otherwise the loop would not
    // end.
    ok = WriteFile(file.get(), content.data() + done, step, &count, nullptr) && count > 0;
    done += count;
  }
  ok = ok && FlushFileBuffers(file.get());
  // Closed before the move, because the file was opened without sharing and could not be renamed
  // while this handle is open.
  file.reset();
  ok = ok && MoveFileExW(temporary.c_str(), win32::widen(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

bool removeFile(const std::string& path) {
  if (DeleteFileW(win32::widen(path).c_str())) return true;
  const DWORD error = GetLastError();
  // A missing parent folder also means that the file is absent, so it counts as success.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace vlm::sys
