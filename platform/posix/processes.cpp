// Linux side of the process walk: /proc lists the processes, the exe link names the program
// file and its ELF header tells a 32-bit program from a 64-bit one.
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"

namespace vlm::sys {
namespace {

bool isPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

// The exe link's target; empty when it cannot be read (another account's process, a kernel
// thread, a process that ended meanwhile).
std::string programFile(const std::string& procFolder) {
  std::string target(4096, '\0');
  const ssize_t length = readlink((procFolder + "/exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
  target.resize(static_cast<size_t>(length));
  // A program file replaced or removed while it runs still names the process.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

// Reads the class byte of the ELF header through the link, so a program file that was
// replaced on disk is still judged by what runs. False when the header cannot be read.
bool readElfClass(const std::string& procFolder, unsigned char& elfClass) {
  const int fd = open((procFolder + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char ident[EI_NIDENT] = {};
  const ssize_t got = pread(fd, ident, sizeof ident, 0);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof ident)) return false;
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
      ident[EI_MAG3] != ELFMAG3)
    return false;
  elfClass = ident[EI_CLASS];
  return true;
}

}  // namespace

std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> processes;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = readdir(proc)) {
    if (!isPid(entry->d_name)) continue;
    uint32_t pid = 0;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    if (std::from_chars(entry->d_name, end, pid).ptr != end) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    const std::string program = programFile(folder);
    unsigned char elfClass = ELFCLASSNONE;
    if (program.empty() || !readElfClass(folder, elfClass)) continue;
    const size_t slash = program.rfind('/');
    processes.push_back({pid, slash == std::string::npos ? program : program.substr(slash + 1),
                         elfClass == ELFCLASS32});
  }
  closedir(proc);
  std::sort(processes.begin(), processes.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return processes;
}

}  // namespace vlm::sys
