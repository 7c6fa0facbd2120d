// Tests of closing a program's windows: a private X server on a free display, a small client
// running under a print application's image name, the close request it receives for its
// top-level window but not for its dialog, and what a walk that throws gives back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "bridge/exports.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/idle_process.h"
#include "support/sanitizers.h"
#include "support/temp_root.h"

// Last: its macros (None, Bool) would clash with the test framework's names.
#include <X11/Xlib.h>

// The next allocation through operator new fails once when armed, so a walk can be made to
// throw where its list of windows grows. Not under ThreadSanitizer, whose runtime owns them.
namespace {
std::atomic<bool> failNextAllocation{false};
}  // namespace
#ifndef VLM_THREAD_SANITIZER

void* operator new(std::size_t size) {
  if (failNextAllocation.exchange(false)) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
// Every form above is malloc and every form below free; the compiler cannot see that they match.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif  // VLM_THREAD_SANITIZER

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

int quietHandler(Display*, XErrorEvent*) {
  return 0;
}

size_t openDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// A walk that throws gives back the display connection and the process's error handler, as a
// walk that ends does.
TEST(CloseWindows, TheDisplayAndTheErrorHandlerAreGivenBackOnEveryPath) {
#ifdef VLM_THREAD_SANITIZER
  GTEST_SKIP() << "no allocation hook under ThreadSanitizer, whose runtime owns operator new";
#endif
  if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  testing::TempDataRoot root;
  const VirtualDisplay display(root.path() + "/xvfb.log");
  ASSERT_TRUE(display.running()) << "see " << root.path() << "/xvfb.log";
  testing::IdleProcess client(kClient, root.path() + "/client");
  ASSERT_EQ(client.readLine(), "ready");  // its windows give the walk a list to grow

  XErrorHandler const before = XSetErrorHandler(quietHandler);
  const size_t descriptors = openDescriptors();
  for (const bool throws : {false, true}) {
    failNextAllocation = throws;
    if (throws) {
      EXPECT_THROW(closeProcessWindows(client.pid() + 100000), std::bad_alloc);
    } else {
      EXPECT_EQ(closeProcessWindows(client.pid() + 100000), 0);
    }
    failNextAllocation = false;
    EXPECT_EQ(XSetErrorHandler(quietHandler), &quietHandler) << "throws " << throws;
    EXPECT_EQ(openDescriptors(), descriptors) << "throws " << throws;
  }
  XSetErrorHandler(before);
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
