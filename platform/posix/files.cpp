// Linux side of the file services: wildcard enumeration as FindFirstFile yields it, folder
// creation, whole-file reads of regular files and atomic whole-file writes. None of them throws;
// failures are results.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vlm::sys {

// opendir rather than std::filesystem: the directory iterator hides "." and "..", which
// FindFirstFile reports.
std::vector<std::string> findFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    if (wildcardMatch(pattern, entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The outcome is whether the folder is there afterwards, not what create_directories reports:
// it may fail on a trailing separator or a folder made meanwhile by someone else.
bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return isDirectory(path);
}

int64_t modificationTime(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtime);
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// O_NONBLOCK makes the open of a FIFO return at once; fstat then turns it away before any read.
// Reads to the end rather than trusting the size stat reports: files of /proc report 0.
bool readFile(const std::string& path, std::string& content, size_t limit) {
  content.clear();
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uintmax_t>(info.st_size) <= limit;
  std::string read;
  char buffer[65536];
  while (ok) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    if (read.size() + static_cast<size_t>(count) > limit) ok = false;
    if (ok) read.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  if (!ok) return false;
  content = std::move(read);
  return true;
}

namespace {

bool writeAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t count = ::write(fd, content.data() + done, content.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

// A fresh file beside path, made exclusively so no link or other writer's file is reused; the
// umask applies as it would to the file itself.
int createTemporary(const std::string& path, std::string& temporary) {
  static std::atomic<uint32_t> counter{0};
  const size_t slash = path.rfind(kSeparator);
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + "." + name + "." + std::to_string(getpid()) + "." +
                std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

// fsync before the rename: otherwise a crash soon after may leave the new name on an empty file.
bool writeFile(const std::string& path, const std::string& content) {
  if (path.empty() || path.back() == kSeparator) return false;
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) return false;
  struct stat old {};
  bool ok = true;
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    ok = fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && writeAll(fd, content) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

// A path whose parent is a file names no file either, so ENOTDIR counts as absent.
bool removeFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace vlm::sys
