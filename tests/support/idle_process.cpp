/*
 * Starts a copy of a program with pipes on its input and output, and waits for processes to end
 * without sleeping. Closing the input pipe in the destructor gives the child end of file. reaped_
 * records that wait() has collected the child, so the destructor does not signal a pid that may by
 * then belong to another process.
 */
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

std::string idleProgram() {
  return std::string(VLM_BINARY_DIR) + "/tests/vlm_idle_program";
}

std::string idleProgram32() {
  return std::string(VLM_BINARY_DIR) + "/tests/vlm_idle_program32";
}

// A pidfd becomes readable when its process ends, which also works for processes that are not our
// children.
bool waitForEnd(pid_t pid, int milliseconds) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd watched = {fd, POLLIN, 0};
  const int ready = poll(&watched, 1, milliseconds);
  close(fd);
  return ready == 1;
}

IdleProcess::IdleProcess(const std::string& program, const std::string& copyPath,
                         const std::string& argument) {
  std::error_code error;
  fs::copy_file(program, copyPath, fs::copy_options::overwrite_existing, error);
  if (error) return;
  fs::permissions(copyPath, fs::perms::owner_all, error);
  int input[2];
  int output[2];
  int started[2];
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(started, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // dup2 clears close-on-exec on the copies, so 0 and 1 survive the exec while the original pipe
    // ends close.
    dup2(input[0], 0);
    dup2(output[1], 1);
    if (argument.empty()) {
      execl(copyPath.c_str(), copyPath.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(copyPath.c_str(), copyPath.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  // The parent's write end must go too, or the read below would never reach end of file.
  close(started[1]);
  input_ = input[1];
  output_ = output[0];
  char byte;
  while (read(started[0], &byte, 1) > 0) {
  }
  close(started[0]);
}

IdleProcess::~IdleProcess() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0 && !reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
  }
  if (output_ >= 0) close(output_);
}

std::string IdleProcess::readLine() {
  std::string line;
  char byte;
  // Reads one byte at a time, so what follows the line break stays in the pipe for the next call.
  while (output_ >= 0 && read(output_, &byte, 1) == 1) {
    if (byte == '\n') return line;
    line += byte;
  }
  return line;
}

int IdleProcess::wait() {
  if (pid_ <= 0 || reaped_) return -1;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  reaped_ = true;
  return status;
}

}  // namespace vlm::testing
