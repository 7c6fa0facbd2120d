// Linux side of the folder change notification: one inotify instance per watch, opened without
// blocking so asking costs one read, and the stamp of a file from lstat.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"

namespace vlm::sys {
namespace {

constexpr uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// What ends a watch: the folder gone or moved (it may come back elsewhere, or be replaced by
// another under the old name), the watch removed, the file system unmounted.
constexpr uint32_t kClosingEvents = kFolderEvents | IN_IGNORED | IN_UNMOUNT;

int64_t nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FolderWatch watchFolder(const std::string& folder) {
  if (folder.empty()) return kNoFolderWatch;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return kNoFolderWatch;
  if (inotify_add_watch(fd, folder.c_str(), kEntryEvents | kFolderEvents | IN_ONLYDIR) < 0) {
    close(fd);
    return kNoFolderWatch;
  }
  return fd;
}

FolderChange folderChanges(FolderWatch watch) {
  if (watch == kNoFolderWatch) return FolderChange::Closed;
  FolderChange change = FolderChange::Unchanged;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = read(watch, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return change;
    if (got <= 0) return FolderChange::Closed;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // Overflow (IN_Q_OVERFLOW) counts as a change like any other: the events lost would only
      // have said the same.
      if (event.mask & kClosingEvents) return FolderChange::Closed;
      change = FolderChange::Changed;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

void closeFolderWatch(FolderWatch watch) {
  if (watch != kNoFolderWatch) close(watch);
}

FileStamp fileStamp(const std::string& path) {
  struct stat info {};
  if (path.empty() || lstat(path.c_str(), &info) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.link = S_ISLNK(info.st_mode);
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.mode = info.st_mode;
  stamp.modifiedNanoseconds = nanoseconds(info.st_mtim);
  stamp.changedNanoseconds = nanoseconds(info.st_ctim);
  return stamp;
}

}  // namespace vlm::sys
