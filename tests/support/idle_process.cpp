// Idle copies of a program under chosen names, started by fork and exec and reaped by pid.
#include "support/idle_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vlm::testing {

namespace fs = std::filesystem;

const std::string kIdleProgram64 = std::string(VLM_BINARY_DIR) + "/tests/vlm_idle_program";
const std::string kIdleProgram32 = std::string(VLM_BINARY_DIR) + "/tests/vlm_idle_program32";

bool waitForEnd(pid_t pid, int milliseconds) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd watched = {fd, POLLIN, 0};
  const int ready = poll(&watched, 1, milliseconds);
  close(fd);
  return ready == 1;
}

IdleProcess::IdleProcess(const std::string& program, const std::string& copyPath) {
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

IdleProcess::~IdleProcess() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
  }
}

}  // namespace vlm::testing
