// Bounded reads and safe replacement of the substitutes' files. The POSIX form: a temporary file
// made with O_EXCL and O_NOFOLLOW, locked while it is written so that a cleanup in another
// process knows it is in use, fsync before the rename (otherwise a crash soon after may leave
// the new name on an empty file), and the rename while the lock is still held.
#include "substitutes/common/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "substitutes/common/temporary_names.h"

namespace vlm::substitute {

FileRead readRegularFile(const std::string& path, size_t limit, std::string& content) {
  content.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Refused;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_size) <= limit;
  char buffer[65536];
  while (ok) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    ok = content.size() + static_cast<size_t>(count) <= limit;
    if (ok) content.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  if (ok) return FileRead::Read;
  content.clear();
  return FileRead::Refused;
}

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t count = ::write(fd, data + done, size - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(count);
  }
  return true;
}

bool lockExclusively(int fd, int flags) {
  for (;;) {
    if (flock(fd, LOCK_EX | flags) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A fresh temporary beside path, locked. A cleanup may take an unlocked one away between its
// creation and the lock; then the name no longer leads to it and another is made.
int createTemporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + "." + detail::temporarySuffix();
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat opened {};
    struct stat named {};
    if (lockExclusively(fd, 0) && fstat(fd, &opened) == 0 &&
        lstat(temporary.c_str(), &named) == 0 && sameFile(opened, named))
      return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool failed(const std::string& path, int cause, std::string& error) {
  error = "cannot write " + path + ": " + std::strerror(cause);
  errno = cause;
  return false;
}

}  // namespace

bool replaceFile(const std::string& path, const FileContent& content, std::string& error) {
  error.clear();
  if (path.empty() || path.back() == '/') return failed(path, EISDIR, error);
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) return failed(path, errno, error);
  int cause = 0;
  auto step = [&cause](bool done) {
    if (!done && cause == 0) cause = errno != 0 ? errno : EIO;
    return cause == 0;
  };
  struct stat old {};
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    step(fchmod(fd, old.st_mode & 07777) == 0);
  if (cause == 0) {
    int appendCause = 0;
    const FileAppend append = [fd, &appendCause](const char* data, size_t size) {
      if (writeAll(fd, data, size)) return true;
      appendCause = errno;
      return false;
    };
    if (!content(append)) cause = appendCause != 0 ? appendCause : ECANCELED;
  }
  const bool renamed =
      cause == 0 && step(fsync(fd) == 0) && step(rename(temporary.c_str(), path.c_str()) == 0);
  if (!renamed) unlink(temporary.c_str());
  // The data is on disk and in place: a failing close changes neither.
  close(fd);
  return renamed || failed(path, cause, error);
}

size_t removeStaleTemporaries(const std::string& path) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string target = slash == std::string::npos ? path : path.substr(slash + 1);
  if (target.empty()) return 0;
  DIR* directory = opendir(folder.empty() ? "/" : folder.c_str());
  if (directory == nullptr) return 0;
  size_t removed = 0;
  while (const dirent* entry = readdir(directory)) {
    if (!detail::isTemporaryName(entry->d_name, target)) continue;
    const std::string candidate = folder + "/" + entry->d_name;
    const int fd =
        open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info {};
    const bool stale = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       (info.st_mtim.tv_sec < now.tv_sec || (info.st_mtim.tv_sec == now.tv_sec &&
                                                             info.st_mtim.tv_nsec < now.tv_nsec)) &&
                       lockExclusively(fd, LOCK_NB);
    // Still the file that was looked at: a writer's rename may have taken the name away.
    struct stat named {};
    if (stale && lstat(candidate.c_str(), &named) == 0 && sameFile(info, named) &&
        unlink(candidate.c_str()) == 0)
      ++removed;
    close(fd);
  }
  closedir(directory);
  return removed;
}

}  // namespace vlm::substitute
