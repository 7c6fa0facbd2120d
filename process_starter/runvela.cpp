// Runvela: starts the program of the command line given as its one argument, waits for it and
// ends with its exit code. The core runs its scripts through it, so a starter of the script
// host's word size stands between the core and the script host.
#include "platform/system.h"

int main(int argc, char** argv) {
  if (argc < 2) return vlm::sys::kStarterFailureCode;
  vlm::sys::ProcessRequest request;
  request.commandLine = argv[1];
  // The program writes where the starter writes, so the core's pipe reaches it.
  request.inheritStandardStreams = true;
  const vlm::sys::ProcessOutcome outcome = vlm::sys::runProcess(request);
  if (outcome.end != vlm::sys::ProcessEnd::Exited) return vlm::sys::kStarterFailureCode;
  return outcome.exitCode;
}
