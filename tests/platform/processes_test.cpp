// Tests of the process walk: copies of an idle program started under chosen names are found
// with their pid, base name and word size; the walk is in pid order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;

const std::string kIdle64 = std::string(VLM_BINARY_DIR) + "/tests/vlm_idle_program";
const std::string kIdle32 = std::string(VLM_BINARY_DIR) + "/tests/vlm_idle_program32";

// A copy of an idle program running under a chosen file name; the constructor returns once
// the exec has happened (the close-on-exec pipe reaches end of file), so the walk sees the new
// program. The destructor closes its input and reaps it by pid.
class IdleProcess {
 public:
  IdleProcess(const std::string& program, const std::string& copyPath) {
    fs::copy_file(program, copyPath, fs::copy_options::overwrite_existing);
    fs::permissions(copyPath, fs::perms::owner_all);
    int input[2];
    int started[2];
    if (pipe(input) != 0 || pipe2(started, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      close(input[0]);
      close(input[1]);
      close(started[0]);
      execl(copyPath.c_str(), copyPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(started[1]);
    input_ = input[1];
    char byte;
    while (read(started[0], &byte, 1) > 0) {
    }
    close(started[0]);
  }
  ~IdleProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
      }
    }
  }
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

const ProcessEntry* findPid(const std::vector<ProcessEntry>& processes, uint32_t pid) {
  for (const ProcessEntry& entry : processes)
    if (entry.pid == pid) return &entry;
  return nullptr;
}

TEST(RunningProcesses, FindsCopiesUnderTheirNamesWithTheirWordSize) {
  struct Case {
    const std::string* program;
    std::string name;
    bool is32Bit;
  };
  const std::vector<Case> cases = {
      {&kIdle64, "Photoshop.exe", false},
      {&kIdle64, "name with spaces", false},
      {&kIdle32, "Photoshop32.exe", true},
  };
  testing::TempDataRoot root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(*c.program)) {
      GTEST_SKIP() << "no 32-bit build of the idle program (gcc-multilib missing)";
    }
    const IdleProcess process(*c.program, root.path() + "/" + c.name);
    ASSERT_GT(process.pid(), 0u);
    const std::vector<ProcessEntry> processes = runningProcesses();
    const ProcessEntry* found = findPid(processes, process.pid());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->baseName, c.name);
    EXPECT_EQ(found->is32Bit, c.is32Bit);
  }
}

TEST(RunningProcesses, InPidOrderAndIncludesThisProcess) {
  const std::vector<ProcessEntry> processes = runningProcesses();
  EXPECT_TRUE(
      std::is_sorted(processes.begin(), processes.end(),
                     [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; }));
  const ProcessEntry* self = findPid(processes, static_cast<uint32_t>(getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->baseName, "test_platform_processes");
  EXPECT_EQ(self->is32Bit, false);
}

TEST(RunningProcesses, AProgramRemovedWhileItRunsKeepsItsName) {
  testing::TempDataRoot root;
  const std::string copy = root.path() + "/gone.exe";
  const IdleProcess process(kIdle64, copy);
  fs::remove(copy);
  const std::vector<ProcessEntry> processes = runningProcesses();
  const ProcessEntry* found = findPid(processes, process.pid());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->baseName, "gone.exe");
}

}  // namespace
}  // namespace vlm::sys
