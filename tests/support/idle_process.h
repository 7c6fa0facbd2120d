// A copy of the idle test program running under a chosen file name, for tests that look for
// processes by name. Started and reaped by pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vlm::testing {

// The idle program of this build, and its 32-bit build (absent when the compiler cannot make
// one).
std::string idleProgram();
std::string idleProgram32();

// Waits until the process pid (ours or not) has ended, at most within milliseconds: a wait on
// its end, not a sleep. True when it ended (or was already gone).
bool waitForEnd(pid_t pid, int milliseconds);

// Copies program to copyPath and runs the copy with the given arguments. The constructor
// returns once the exec has happened (a close-on-exec pipe reaches end of file), so a process
// walk sees the new program; pid() is 0 when it could not be started. The child's standard
// output is readable through output(). The destructor closes its input (the idle program then
// ends), and reaps it by pid, ending it with SIGTERM first when it still runs.
class IdleProcess {
 public:
  IdleProcess(const std::string& program, const std::string& copyPath,
              const std::string& argument = "");
  ~IdleProcess();
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;

  uint32_t pid() const { return pid_ > 0 ? static_cast<uint32_t>(pid_) : 0; }
  // Reads the child's output up to and including the next line break (blocking); the line
  // without it, or empty at end of output.
  std::string readLine();
  // Waits for the child to end by itself; its exit status as waitpid reports it, -1 on error.
  int wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

}  // namespace vlm::testing
