// The launch page and the browser. The opener is not waited for: xdg-open may run the browser
// in the foreground, and the host must serve it meanwhile. A detached thread reaps it.
#include "substitutes/Pontel/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace pontel {

namespace {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string privateBase() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const std::string folder = environmentText(name);
    if (!folder.empty()) return folder;
  }
  return "/tmp";
}

}  // namespace

bool desktopPresent() {
  return !environmentText("DISPLAY").empty() || !environmentText("WAYLAND_DISPLAY").empty();
}

bool LaunchPage::write(const std::string& address, std::string& error) {
  std::lock_guard lock(mutex_);
  // A fresh address replaces the page of the one before.
  removeLocked();
  std::string folder = privateBase() + "/velmora-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    error = "cannot make a private folder in " + privateBase() + ": " + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  file_ = folder + "/launch.html";
  const std::string failed = "cannot write the launch page " + file_ + ": ";
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = failed + std::strerror(errno);
    return false;
  }
  const std::string page =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0;url=" +
      address + "\">\n<title>Vel Mora</title>\n<a href=\"" + address + "\">Open Vel Mora</a>\n";
  // errno counts only right after the call that failed: a short write sets none, and close()
  // may change it.
  const ssize_t count = ::write(fd, page.data(), page.size());
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  const int closeError = errno;
  if (count == static_cast<ssize_t>(page.size()) && closed) return true;
  if (count < 0) {
    error = failed + std::strerror(writeError);
  } else if (count != static_cast<ssize_t>(page.size())) {
    error = failed + "only part of it was written";
  } else {
    error = failed + std::strerror(closeError);
  }
  return false;
}

std::string LaunchPage::path() {
  std::lock_guard lock(mutex_);
  return file_;
}

void LaunchPage::remove() {
  std::lock_guard lock(mutex_);
  removeLocked();
}

void LaunchPage::removeLocked() {
  if (!file_.empty()) ::unlink(file_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  file_.clear();
  folder_.clear();
}

bool openInBrowser(const std::string& file, const std::string& fallback, std::string& error) {
  std::string opener = environmentText("VELMORA_OPENER");
  if (opener.empty()) opener = "xdg-open";
  char* arguments[] = {opener.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t child = 0;
  const int rc = ::posix_spawnp(&child, opener.c_str(), nullptr, nullptr, arguments, environ);
  if (rc != 0) {
    error = "cannot start " + opener + ": " + std::strerror(rc);
    printAddress(fallback);
    return false;
  }
  std::thread([child, fallback] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printAddress(fallback);
  }).detach();
  return true;
}

void printAddress(const std::string& address) {
  std::printf("Vel Mora is ready. Open this address in a browser: %s\n", address.c_str());
  std::fflush(stdout);
}

}  // namespace pontel
