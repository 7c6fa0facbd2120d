// The host's system parts on Linux: BSD sockets and poll, dlopen, realpath, a 0700 folder below
// $XDG_RUNTIME_DIR, the opener through posix_spawnp, and the stop through a pipe that SIGINT and
// SIGTERM write to, so a signal only ever does the one async-signal-safe thing, write(); for the
// single host, kill(pid, 0), flock and files made 0600.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "substitutes/Pontel/platform.h"

// Wraps the Linux calls the host needs, turning their failures into false, nullptr, nullopt,
// kNoLock or a negative count, in several cases with a reason in an error string. For the launch
// page, makePrivateFolder() comes before writePrivateFile(), and removePrivate() undoes both. The
// stop keeps its state in file-level variables: beginStop() makes a pipe and installs the signal
// handlers, wakeStop() writes a byte, awaitStop() blocks until one can be read, and endStop() puts
// the old handlers back and closes the pipe.
extern char** environ;

namespace pontel::platform {

int waitSocket(socket_t socket, Wait what, std::chrono::milliseconds timeout) {
  pollfd entry{socket, static_cast<short>(what == Wait::Read ? POLLIN : POLLOUT), 0};
  int ready;
  while ((ready = ::poll(&entry, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  // A hang-up or socket error also counts as ready, and the next receive or send reports it.
  return ready;
}

ssize_t receiveSome(socket_t socket, char* buffer, size_t size) {
  ssize_t got;
  while ((got = ::recv(socket, buffer, size, 0)) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  return got;
}

ssize_t sendSome(socket_t socket, const char* data, size_t size) {
  ssize_t sent;
  // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
  // process by default; here it is a negative result.
  while ((sent = ::send(socket, data, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent;
}

void endSending(socket_t socket) {
  ::shutdown(socket, SHUT_WR);
}

void closeSocket(socket_t socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

void* openLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = "cannot load the core library " + path + (why ? std::string(": ") + why : "");
  }
  return handle;
}

void* ownSymbol(void* library, const char* name) {
  // dlsym also finds what the library's own dependencies define: the symbol must lie in the
  // library's own image, the one its handle's link map names.
  void* symbol = ::dlsym(library, name);
  Dl_info info{};
  if (!symbol || !::dladdr(symbol, &info)) return nullptr;
  // Setup is the reference point: a symbol passes only if dladdr gives it the same load base as
  // Setup. A library in which Setup can't be found therefore yields no symbols at all.
  void* setup = ::dlsym(library, "Setup");
  Dl_info own{};
  if (!setup || !::dladdr(setup, &own) || own.dli_fbase != info.dli_fbase) return nullptr;
  return symbol;
}

void closeLibrary(void* library) {
  ::dlclose(library);
}

std::optional<std::string> realFile(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string file = resolved;
  ::free(resolved);
  return file;
}

bool regularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

namespace {

std::string privateBase() {
  // A variable that is set but empty is passed over: with XDG_RUNTIME_DIR="" and TMPDIR="/var/tmp"
  // the result is "/var/tmp".
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const std::string folder = environmentText(name);
    if (!folder.empty()) return folder;
  }
  return "/tmp";
}

}  // namespace

bool makePrivateFolder(std::string& folder, std::string& error) {
  folder = privateBase() + "/velmora-XXXXXX";
  // mkdtemp replaces the six X's inside folder's own buffer and creates the folder with mode 0700,
  // so folder then holds the real path.
  if (::mkdtemp(folder.data())) return true;
  error = "cannot make a private folder in " + privateBase() + ": " + std::strerror(errno);
  return false;
}

bool writePrivateFile(const std::string& file, const std::string& text, std::string& error) {
  const std::string failed = "cannot write the launch page " + file + ": ";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = failed + std::strerror(errno);
    return false;
  }
  // errno counts only right after the call that failed: a short write sets none, and close()
  // may change it.
  const ssize_t count = ::write(fd, text.data(), text.size());
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  const int closeError = errno;
  // A short write counts as a failure: 120 bytes taken of a 200-byte text give "only part of it
  // was written".
  if (count == static_cast<ssize_t>(text.size()) && closed) return true;
  if (count < 0) {
    error = failed + std::strerror(writeError);
  } else if (count != static_cast<ssize_t>(text.size())) {
    error = failed + "only part of it was written";
  } else {
    error = failed + std::strerror(closeError);
  }
  return false;
}

void removePrivate(const std::string& file, const std::string& folder) {
  // The file goes first, because rmdir removes only an empty folder. Empty names are skipped, so
  // LaunchPage can call this with nothing written.
  if (!file.empty()) ::unlink(file.c_str());
  if (!folder.empty()) ::rmdir(folder.c_str());
}

long processId() {
  return static_cast<long>(::getpid());
}

bool processRuns(long pid) {
  // Signal 0 delivers nothing and only checks that the process exists.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

FileLock lockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kNoLock;
  // The lock belongs to this opening of the file, so a second lockFile() in the same process waits
  // too. The file is left in place on unlocking: removing it could let one start lock the old file
  // while another locks a new one.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return kNoLock;
  }
  return fd;
}

void unlockFile(FileLock lock) {
  // Closing the file lets the lock go.
  if (lock != kNoLock) ::close(static_cast<int>(lock));
}

bool makeUserOnlyFile(const std::string& path, std::string& error) {
  // Two rounds suffice for one link: the first removes it, the second creates the file in its
  // place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The mode given to open() applies only to a file it creates, so one that already existed
      // gets 0600 here.
      const bool done = ::fchmod(fd, 0600) == 0;
      const int why = errno;
      ::close(fd);
      if (done) return true;
      // close() may have changed errno, and the message below reads it.
      errno = why;
      break;
    }
    // A link in its place is replaced, never followed.
    if (errno != ELOOP || ::unlink(path.c_str()) != 0) break;
  }
  error = "cannot write " + path + ": " + std::strerror(errno);
  return false;
}

bool desktopPresent() {
  return !environmentText("DISPLAY").empty() || !environmentText("WAYLAND_DISPLAY").empty();
}

bool startOpener(const std::string& opener, const std::string& file, std::function<void()> failed,
                 std::string& error) {
  std::string program = opener.empty() ? "xdg-open" : opener;
  // The file goes as one argument with no shell between, so spaces or quotes in its path need no
  // escaping.
  char* arguments[] = {program.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawnp returns the error number itself, so rc is used for the message and not errno.
  const int rc = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ);
  if (rc != 0) {
    error = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  // xdg-open may run the browser in the foreground, and the host must serve it meanwhile: a
  // detached thread reaps it.
  std::thread([child, failed = std::move(failed)] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An opener ended by a signal counts as failed, as does any exit code but 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed();
  }).detach();
  return true;
}

namespace {

// Atomic because the signal handler and other threads read it; -1 means no stop is begun, and
// wakeStop() then does nothing.
std::atomic<int> wakeDescriptor{-1};
int readDescriptor = -1;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void onSignal(int) {
  wakeStop();
}

}  // namespace

bool beginStop() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readDescriptor = ends[0];
  wakeDescriptor = ends[1];
  // The handlers go in after both descriptors are set, so a signal that arrives at once already
  // finds the pipe.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previousInt);
  ::sigaction(SIGTERM, &action, &previousTerm);
  return true;
}

void wakeStop() {
  const int fd = wakeDescriptor.load();
  const char byte = 'w';
  // The byte stays in the pipe until read, so a wake that comes before awaitStop() is not lost.
  if (fd >= 0) (void)!::write(fd, &byte, 1);
}

void awaitStop() {
  char byte = 0;
  // A signal handled on this thread can interrupt the read; the retry then finds the byte its
  // handler wrote.
  while (::read(readDescriptor, &byte, 1) < 0 && errno == EINTR) {
  }
}

void endStop() {
  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  // Set to -1 before the close, so a later wakeStop() doesn't write to a number the system may
  // have given to another file.
  const int fd = wakeDescriptor.exchange(-1);
  ::close(readDescriptor);
  ::close(fd);
  readDescriptor = -1;
}

}  // namespace pontel::platform
