// Folder change notification through FindFirstChangeNotificationW: a watch on the folder's
// entries (names, attributes, sizes, writes). The handle is kept in a table, since a watch is
// an int on both platforms; the folder going away (deleted, moved, replaced) is noticed by its
// identity.
#include <windows.h>

#include <map>
#include <mutex>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {
namespace {

struct Watch {
  HANDLE handle;
  std::wstring folder;
  uint64_t identity;  // volume serial and file index of the folder when armed
};

struct Watches {
  std::mutex mutex;
  std::map<int, Watch> open;
  int next = 1;
};

Watches& watches() {
  static Watches* table = new Watches;  // outlives every static watcher at exit
  return *table;
}

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                           FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE;

// The folder's identity, opened as any other program would: 0 when it cannot be opened, which
// is also what a folder deleted while watched gives (it is delete-pending until the watch's
// handle closes, and opening it is refused).
uint64_t identityOf(const std::wstring& folder) {
  win32::Handle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!opened.valid() || !GetFileInformationByHandle(opened.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  return (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 32) ^
         ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ^ 1;
}

int64_t nanoseconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return (static_cast<int64_t>(value.QuadPart) - 116444736000000000LL) * 100;
}

}  // namespace

FolderWatch watchFolder(const std::string& folder) {
  if (folder.empty() || !isDirectory(folder)) return kNoFolderWatch;
  std::wstring wide = win32::widen(folder);
  const uint64_t identity = identityOf(wide);
  if (identity == 0) return kNoFolderWatch;
  HANDLE handle = FindFirstChangeNotificationW(wide.c_str(), FALSE, kChanges);
  if (handle == INVALID_HANDLE_VALUE) return kNoFolderWatch;
  std::lock_guard<std::mutex> lock(watches().mutex);
  const int id = watches().next++;
  watches().open.emplace(id, Watch{handle, std::move(wide), identity});
  return id;
}

FolderChange folderChanges(FolderWatch watch) {
  if (watch == kNoFolderWatch) return FolderChange::Closed;
  Watch found{};
  {
    std::lock_guard<std::mutex> lock(watches().mutex);
    const auto it = watches().open.find(watch);
    if (it == watches().open.end()) return FolderChange::Closed;
    found = it->second;
  }
  if (identityOf(found.folder) != found.identity) return FolderChange::Closed;
  FolderChange change = FolderChange::Unchanged;
  // Each signal is re-armed at once, so changes after this call are seen by the next one.
  while (WaitForSingleObject(found.handle, 0) == WAIT_OBJECT_0) {
    change = FolderChange::Changed;
    if (!FindNextChangeNotification(found.handle)) return FolderChange::Closed;
  }
  return change;
}

void closeFolderWatch(FolderWatch watch) {
  if (watch == kNoFolderWatch) return;
  std::lock_guard<std::mutex> lock(watches().mutex);
  const auto it = watches().open.find(watch);
  if (it == watches().open.end()) return;
  FindCloseChangeNotification(it->second.handle);
  watches().open.erase(it);
}

// The entry itself (a link is not followed): FILE_FLAG_OPEN_REPARSE_POINT.
FileStamp fileStamp(const std::string& path) {
  FileStamp stamp;
  if (path.empty()) return stamp;
  win32::Handle file(
      CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return stamp;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return stamp;
  stamp.exists = true;
  stamp.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.mode = info.dwFileAttributes;
  stamp.modifiedNanoseconds = nanoseconds(info.ftLastWriteTime);
  stamp.changedNanoseconds = nanoseconds(info.ftCreationTime);
  return stamp;
}

}  // namespace vlm::sys
