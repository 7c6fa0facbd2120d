// Copies of a program that idles until its input closes, run under chosen file names, so tests
// can have processes of a known name and word size among the running ones; and a wait for the
// end of any process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vlm::testing {

// The idle program in this build's word size, and as a 32-bit ELF (absent when the compiler
// could not make one).
extern const std::string kIdleProgram64;
extern const std::string kIdleProgram32;

// Waits until the process pid (ours or not) has ended, at most within milliseconds: a wait on
// its end, not a sleep. True when it ended (or was already gone).
bool waitForEnd(pid_t pid, int milliseconds);

// A copy of program at copyPath, running; the constructor returns once the exec has happened
// (the close-on-exec pipe reaches end of file), so a process walk sees the new program. The
// destructor closes its input and reaps it by pid.
class IdleProcess {
 public:
  IdleProcess(const std::string& program, const std::string& copyPath);
  ~IdleProcess();
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace vlm::testing
