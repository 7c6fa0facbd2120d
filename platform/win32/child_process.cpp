// Process creation for the core and the process starter: CreateProcessW with the command line as
// it is (Windows' own rules split it and search PATH), an optional pipe for standard output
// drained while the process runs, and a job object that ends the whole tree at the ceiling.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace vlm::sys {
namespace {

using Clock = std::chrono::steady_clock;
// Longest wait between two drains while output is collected; without a pipe the wait needs no such
// step.
constexpr DWORD kOutputStepMs = 100;
constexpr size_t kReadChunk = 4096;
// 65536 bytes a pass: a program that writes without pause cannot keep runProcess inside drain and
// away from its deadline check.
constexpr size_t kStepLimit = 16 * kReadChunk;

// Reads what the pipe holds now, up to limit bytes; false once the pipe has ended.
bool drain(HANDLE pipe, std::string& output, size_t limit) {
  char buffer[kReadChunk];
  for (size_t taken = 0; taken < limit;) {
    // Peeking first keeps ReadFile from blocking, since no more is requested than already lies in
    // the pipe. The peek fails once the pipe is empty and every write end is closed.
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD count = 0;
    // With limit 65536, taken 65000 and 5000 bytes available, this asks for 536.
    const DWORD want =
        static_cast<DWORD>(std::min<size_t>({sizeof buffer, limit - taken, available}));
    if (!ReadFile(pipe, buffer, want, &count, nullptr) || count == 0) return false;
    output.append(buffer, count);
    taken += count;
  }
  return true;
}

HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                     nullptr);
}

}  // namespace

ProcessOutcome runProcess(const ProcessRequest& request) {
  const std::vector<std::string> words = splitCommandLine(request.commandLine);
  // CreateProcessW reads the line only up to the first NUL, so a line holding one would start
  // something other than what was asked for.
  if (words.front().empty() || request.commandLine.find('\0') != std::string::npos) return {};

  win32::Handle readEnd;
  win32::Handle writeEnd;
  if (request.output != nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inherit, 0)) return {};
    readEnd.reset(reading);
    writeEnd.reset(writing);
    // CreatePipe made both ends inheritable; only the write end may reach the process.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  }
  win32::Handle nulIn;
  win32::Handle nulOut;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!request.inheritStandardStreams || request.output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES applies to all three streams at once, so input and error are filled in
    // even when only output is redirected.
    if (request.inheritStandardStreams) {
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    } else {
      nulIn.reset(openNul(GENERIC_READ));
      nulOut.reset(openNul(GENERIC_WRITE));
      startup.hStdInput = nulIn.get();
      startup.hStdOutput = nulOut.get();
      startup.hStdError = nulOut.get();
    }
    if (request.output != nullptr) startup.hStdOutput = writeEnd.get();
  }

  const bool limited = request.ceiling != kNoCeiling;
  win32::Handle job;
  if (limited) {
    job.reset(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle of the job ends every process still in it, so leftovers of a limited
    // run do not outlive this call, even after a normal exit.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  // CreateProcessW may write into the command line it is given, so it gets a modifiable copy.
  std::wstring line = win32::widen(request.commandLine);
  PROCESS_INFORMATION process{};
  // Started suspended so that it joins the job before it can run; whatever it starts later then
  // belongs to the job too.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
    return {};
  win32::Handle processHandle(process.hProcess);
  win32::Handle thread(process.hThread);
  if (limited) AssignProcessToJobObject(job.get(), processHandle.get());
  ResumeThread(thread.get());
  // A write end kept open here would stop the pipe from ever reporting its end.
  writeEnd.reset();  // the process holds the write end now

  const Clock::time_point started = Clock::now();
  // A ceiling too large to add to the present time would overflow the clock; such a run gets the
  // job but no deadline.
  const bool fits =
      limited && request.ceiling < std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Clock::time_point::max() - started);
  const Clock::time_point deadline = fits ? started + request.ceiling : Clock::time_point::max();
  for (;;) {
    DWORD step = readEnd.valid() ? kOutputStepMs : INFINITE;
    if (fits) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Collecting output under a 250 ms ceiling waits about 100, 100 and 50 ms. Rounding up
      // avoids spinning on zero waits in the last fraction, and the clamp turns a passed deadline
      // into 0 and stays below INFINITE.
      step =
          std::min<DWORD>(step, static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, 1 << 30)));
    }
    const DWORD waited = WaitForSingleObject(processHandle.get(), step);
    // Drained on every pass, because a process facing a full pipe would block in its write and not
    // end.
    if (readEnd.valid() && !drain(readEnd.get(), *request.output, kStepLimit)) readEnd.reset();
    // Tested before the deadline, so a process that ended just in time counts as Exited.
    if (waited == WAIT_OBJECT_0) break;
    if (waited == WAIT_FAILED) {
      if (limited) TerminateJobObject(job.get(), 1);
      return {ProcessEnd::WaitFailed, 0};
    }
    if (fits && Clock::now() >= deadline) {
      TerminateJobObject(job.get(), 1);
      // Termination is only requested above; this waits until the process is really gone.
      WaitForSingleObject(processHandle.get(), INFINITE);
      return {ProcessEnd::TimedOut, 0};
    }
  }
  // Fetches what was written between the last drain and the exit. The 1 MiB bound matters when a
  // descendant still holds the write end and goes on writing.
  if (readEnd.valid()) drain(readEnd.get(), *request.output, 1 << 20);
  DWORD code = 0;
  if (!GetExitCodeProcess(processHandle.get(), &code)) return {ProcessEnd::WaitFailed, 0};
  // A crash is reported as Exited as well: 0xC0000005 arrives as -1073741819.
  return {ProcessEnd::Exited, static_cast<int>(code)};
}

}  // namespace vlm::sys
