// Linux side of the shell's open action and of final paths: an opener program started directly
// (no shell, so no text of the path is ever interpreted), and realpath.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/system.h"

extern char** environ;

namespace vlm::sys {

intptr_t shellOpen(const std::string& path) {
  if (!fileExists(path)) return kShellFileNotFound;
  std::string opener = environment("VELMORA_OPENER");
  if (opener.empty()) opener = "xdg-open";
  std::string argument = path;
  char* arguments[] = {opener.data(), argument.data(), nullptr};

  // The opener gets no standard input: an installer or viewer must not read the host's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, opener.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return kShellNoAssociation;

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kShellNoAssociation;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kShellOpened : kShellNoAssociation;
}

std::string finalPath(const std::string& path) {
  if (path.empty()) return {};
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

}  // namespace vlm::sys
