// Process creation as CreateProcessW offers it to the core and the process starter: a command
// line split by the Windows rules, a PATH search without a shell, an optional pipe for standard
// output drained while the process runs, and an optional ceiling that ends the process tree.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/system.h"

extern char** environ;

namespace vlm::sys {
namespace {

using Clock = std::chrono::steady_clock;

// The polling step while output is collected; a pipe that has data ends the step early.
constexpr int kOutputStepMs = 100;
// Reads take at most this much at a time, and one drain while the process runs this much.
constexpr size_t kReadChunk = 4096;
constexpr size_t kStepLimit = 16 * kReadChunk;

// A descriptor closed on every way out.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A spawn setting (file actions or attributes), made and destroyed by its pair of calls; ok()
// stays false once any call on it failed.
template <typename Setting, int (*initialise)(Setting*), int (*destroy)(Setting*)>
class SpawnSetting {
 public:
  SpawnSetting() { ok_ = initialise(&setting_) == 0; }
  ~SpawnSetting() {
    if (ok_) destroy(&setting_);
  }
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;
  Setting* get() { return &setting_; }
  bool ok() const { return ok_ && !failed_; }
  void require(int rc) {
    if (rc != 0) failed_ = true;
  }

 private:
  Setting setting_{};
  bool ok_ = false;
  bool failed_ = false;
};

using SpawnActions = SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                  posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Reads what the pipe holds now, chunk by chunk, up to limit bytes (so a process that writes
// without pause cannot keep the caller reading for ever); false once the pipe reached its end
// (or failed), so the caller stops watching it.
bool drain(int fd, std::string& output, size_t limit) {
  char buffer[kReadChunk];
  for (size_t taken = 0; taken < limit;) {
    const ssize_t count = read(fd, buffer, std::min(sizeof buffer, limit - taken));
    if (count > 0) {
      output.append(buffer, static_cast<size_t>(count));
      taken += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// The waitpid status as an outcome.
ProcessOutcome outcomeOf(int status) {
  if (WIFEXITED(status)) return {ProcessEnd::Exited, WEXITSTATUS(status)};
  return {ProcessEnd::Signalled, 0};
}

// Reaps pid without blocking: true when it has ended (outcome set), false while it runs.
bool reaped(pid_t pid, ProcessOutcome& outcome) {
  for (;;) {
    int status = 0;
    const pid_t rc = waitpid(pid, &status, WNOHANG);
    if (rc == pid) {
      outcome = outcomeOf(status);
      return true;
    }
    if (rc == 0) return false;
    if (errno == EINTR) continue;
    outcome = {ProcessEnd::WaitFailed, 0};
    return true;
  }
}

ProcessOutcome reapBlocking(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t rc = waitpid(pid, &status, 0);
    if (rc == pid) return outcomeOf(status);
    if (rc < 0 && errno == EINTR) continue;
    return {ProcessEnd::WaitFailed, 0};
  }
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none, and
// the wait then polls in steps.
int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool holdsNul(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& word) { return word.find('\0') != std::string::npos; });
}

}  // namespace

ProcessOutcome runProcess(const ProcessRequest& request) {
  const std::vector<std::string> words = splitCommandLine(request.commandLine);
  // A NUL would end a word early: such a line is refused rather than run shortened.
  if (words.front().empty() || holdsNul(words)) return {};

  Descriptor readEnd;
  Descriptor writeEnd;
  if (request.output != nullptr) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    if (fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) return {};
  }

  SpawnActions actions;
  if (!request.inheritStandardStreams) {
    actions.require(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
    actions.require(posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0));
    actions.require(posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0));
  }
  if (request.output != nullptr)
    actions.require(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1));
  // Nothing of the caller's beyond the standard streams reaches the process.
  actions.require(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));

  const bool limited = request.ceiling != kNoCeiling;
  SpawnAttributes attributes;
  if (limited) {
    attributes.require(posix_spawnattr_setpgroup(attributes.get(), 0));
    attributes.require(posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP));
  }
  if (!actions.ok() || !attributes.ok()) return {};

  std::vector<char*> argv;
  for (const std::string& word : words)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ) != 0)
    return {};
  writeEnd.reset();  // the process holds the write end now; ours would keep the pipe open

  const Clock::time_point started = Clock::now();
  // A ceiling beyond the clock's range is no ceiling at all.
  const bool fits =
      limited && request.ceiling < std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Clock::time_point::max() - started);
  const Clock::time_point deadline = fits ? started + request.ceiling : Clock::time_point::max();
  Descriptor ended(processDescriptor(pid));
  ProcessOutcome outcome;
  for (;;) {
    int timeout = -1;
    if (readEnd.get() >= 0 || ended.get() < 0) timeout = kOutputStepMs;
    if (limited) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int remaining = static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
      timeout = timeout < 0 ? remaining : std::min(timeout, remaining);
    }
    pollfd watched[2];
    nfds_t count = 0;
    if (ended.get() >= 0) watched[count++] = {ended.get(), POLLIN, 0};
    if (readEnd.get() >= 0) watched[count++] = {readEnd.get(), POLLIN, 0};
    if (poll(watched, count, timeout) < 0 && errno != EINTR) {
      // Without a working wait the process must not outlive the call.
      if (limited) kill(-pid, SIGKILL);
      reapBlocking(pid);
      return {ProcessEnd::WaitFailed, 0};
    }
    if (readEnd.get() >= 0 && !drain(readEnd.get(), *request.output, kStepLimit)) readEnd.reset();
    if (reaped(pid, outcome)) break;
    if (limited && Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      reapBlocking(pid);
      return {ProcessEnd::TimedOut, 0};
    }
  }
  // What the process wrote just before it ended, which the pipe's buffer holds; a descendant
  // still writing into the pipe does not keep the call waiting.
  if (readEnd.get() >= 0) {
    const int capacity = fcntl(readEnd.get(), F_GETPIPE_SZ);
    drain(readEnd.get(), *request.output, capacity > 0 ? static_cast<size_t>(capacity) : 65536);
  }
  return outcome;
}

}  // namespace vlm::sys
