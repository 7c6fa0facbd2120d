// Tests of the process walk: copies of an idle program started under chosen names are found
// with their pid, base name and word size; the walk is in pid order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/idle_process.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;
using testing::IdleProcess;
const std::string kIdle64 = testing::idleProgram();
const std::string kIdle32 = testing::idleProgram32();

// The result points into the given vector and is good only while that vector lives unchanged; null
// when no entry has the pid.
const ProcessEntry* findPid(const std::vector<ProcessEntry>& processes, uint32_t pid) {
  for (const ProcessEntry& entry : processes)
    if (entry.pid == pid) return &entry;
  return nullptr;
}

TEST(RunningProcesses, FindsCopiesUnderTheirNamesWithTheirWordSize) {
  struct Case {
    // A pointer to one of the two path constants above, which outlive the table.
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
    // Skipping leaves the whole test, not just this pass. The 32-bit case therefore stands last,
    // after the 64-bit ones have been checked.
    if (!fs::exists(*c.program)) {
      GTEST_SKIP() << "no 32-bit build of the idle program (gcc-multilib missing)";
    }
    // Lives to the end of the pass, so the program is still there when the list is taken.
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
  // The name of this test's own executable; renaming the build target means changing it here too.
  EXPECT_EQ(self->baseName, "test_platform_processes");
  // Holds only while the tests are built as a 64-bit program.
  EXPECT_EQ(self->is32Bit, false);
}

TEST(RunningProcesses, AProgramRemovedWhileItRunsKeepsItsName) {
  testing::TempDataRoot root;
  const std::string copy = root.path() + "/gone.exe";
  const IdleProcess process(kIdle64, copy);
  // Linux adds " (deleted)" to the target of /proc/<pid>/exe once the file is unlinked; that
  // ending must not show up in the base name.
  fs::remove(copy);
  const std::vector<ProcessEntry> processes = runningProcesses();
  const ProcessEntry* found = findPid(processes, process.pid());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->baseName, "gone.exe");
}

}  // namespace
}  // namespace vlm::sys
