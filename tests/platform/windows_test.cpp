// Tests of closing a program's windows: a private X server on a free display, a small client
// running under a print application's image name, and the close request it receives for its
// top-level window but not for its dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge/exports.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/idle_process.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
const std::string kClient = std::string(VLM_BINARY_DIR) + "/tests/vlm_x_client";

// Xvfb on the first free display (it reports the number through -displayfd), listening on
// its local socket only; DISPLAY names it while the object lives. Stopped by its pid.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& logPath) {
    const char* previous = std::getenv("DISPLAY");
    if (previous != nullptr) previous_ = previous;
    int report[2];
    if (pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
      }
      const std::string fd = std::to_string(report[1]);
      execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(report[1]);
    std::string number;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(report[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  ~VirtualDisplay() {
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool running() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> previous_;
};

TEST(CloseWindows, TopLevelWindowsOfTheApplicationGetTheCloseRequest) {
  if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  testing::TempDataRoot root;
  const VirtualDisplay display(root.path() + "/xvfb.log");
  ASSERT_TRUE(display.running()) << "see " << root.path() << "/xvfb.log";
  fs::create_directories(root.path() + "/bin");
  testing::IdleProcess client(kClient, root.path() + "/bin/CNPPLAPP");
  ASSERT_EQ(client.readLine(), "ready");

  EXPECT_EQ(closeProcessWindows(client.pid() + 100000), 0) << "no window of that pid";
  const testing::CommandOutcome outcome =
      testing::runCommand(PrintPlugIn_Terminate, testing::methodInfo("put"), "", "3");
  EXPECT_EQ(outcome.value(), testing::json(R"({"result":true})"));
  EXPECT_EQ(client.readLine(), "close main");
  EXPECT_EQ(client.readLine(), "") << "the transient dialog is left to its owner";
  const int status = client.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(CloseWindows, NoDisplayMeansNoWindows) {
  const char* previous = std::getenv("DISPLAY");
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  for (const char* display : {"", ":99999"}) {
    setenv("DISPLAY", display, 1);
    EXPECT_EQ(closeProcessWindows(static_cast<uint32_t>(getpid())), 0) << display;
  }
  if (saved) {
    setenv("DISPLAY", saved->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
}  // namespace vlm::sys
