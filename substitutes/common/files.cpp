// Bounded reads of regular files for the substitutes.
#include "substitutes/common/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace vlm::substitute
