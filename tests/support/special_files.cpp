// FIFOs, endless devices and the hang guard for the special-file tests.
#include "support/special_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

namespace vlm::testing {

void placeSpecialFile(const std::string& path, SpecialFile kind) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path).parent_path());
  // mkfifo and symlink both refuse an existing path. A symlink left by an earlier call is removed
  // itself, not followed.
  fs::remove_all(path);
  const bool made = kind == SpecialFile::Fifo ? mkfifo(path.c_str(), 0600) == 0
                                              : symlink("/dev/zero", path.c_str()) == 0;
  if (!made) throw std::runtime_error("cannot place a special file at " + path);
}

const char* describe(SpecialFile kind) {
  return kind == SpecialFile::Fifo ? "a FIFO" : "a symlink to /dev/zero";
}

// The packaged task carries an exception thrown by work into the future, so it reaches the caller
// through get instead of ending the process on the helper thread.
void finishesQuickly(const std::string& what, const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not finish";
    std::fprintf(stderr, "%s hangs; ending the test program\n", what.c_str());
    // Ends without running destructors: destroying the still joinable thread would call
    // std::terminate, and joining it would wait on the hang.
    std::_Exit(1);
  }
  thread.join();
  done.get();
}

// Limit and signal handling belong to the whole process, so writes of other threads are affected
// while work runs.
void withFileSizeLimit(size_t limit, const std::function<void()>& work) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);  // a failing write, not a killed process
  rlimit small = saved;
  // Only the soft limit drops; the untouched hard limit is what allows raising it again without
  // privileges.
  small.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  work();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
}

}  // namespace vlm::testing
