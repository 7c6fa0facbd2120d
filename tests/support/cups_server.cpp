/*
 * Runs a real cupsd under a folder of its own, and lets a test add queues and count the requests
 * the scheduler has logged. The constructor writes the configuration, spawns the process, waits
 * for its socket and then sets CUPS_SERVER; the destructor unsets the variable, then ends and
 * reaps the process. Queues go in through lpadmin, run as a child that is waited for. Counting
 * first sends a request of its own, then reads the access log.
 */
#include "support/cups_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace vlm::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
// Bounds one wait, not a whole operation: the socket wait and the fence both begin a new 30
// seconds after a wakeup.
constexpr int kStartMilliseconds = 30000;

// Starts argv[0] by its full path, without a PATH search. The caller must reap the returned pid;
// -1 means nothing was started.
pid_t spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// A connected socket to the scheduler, or -1.
int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the array holds; the zeroed struct supplies the final null.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

bool accepts(const std::string& path) {
  const int fd = connectTo(path);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// One request of our own, answered when the scheduler has closed the connection (or the time is
// up). The scheduler serves its clients in turn, so every request answered before this one has
// been logged by then.
void fence(const std::string& path) {
  const int fd = connectTo(path);
  if (fd < 0) return;
  const std::string request =
      "GET /velmora-fence HTTP/1.1\r\nHost: localhost\r\n"
      "Connection: close\r\n\r\n";
  if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    pollfd readable{fd, POLLIN, 0};
    char buffer[4096];
    // The reply may come in pieces, so reading goes on until read returns 0 at the close the
    // request asked for.
    while (poll(&readable, 1, kStartMilliseconds) == 1 && read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  close(fd);
}

// Blocks until the socket file appears in folder (inotify, no sleeping), or the time is up.
bool waitForSocket(const std::string& folder, const std::string& path, pid_t pid) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0) return false;
  // The watch is set before the first look at the path, so a socket created between the two still
  // leaves an event to wake the loop.
  inotify_add_watch(watch, folder.c_str(), IN_CREATE);
  bool found = fs::exists(path);
  while (!found) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(watch, &readable);
    timeval limit{kStartMilliseconds / 1000, 0};
    if (select(watch + 1, &readable, nullptr, nullptr, &limit) <= 0) break;
    char events[4096];
    if (read(watch, events, sizeof events) <= 0) break;
    found = fs::exists(path);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;  // the scheduler gave up
  }
  close(watch);
  if (!found) return false;
  // The file exists from bind(); listen() follows at once.
  for (int attempt = 0; attempt < 1000000; ++attempt)
    if (accepts(path)) return true;
  return false;
}

}  // namespace

bool CupsServer::available() {
  return access(kCupsd, X_OK) == 0 && access(kLpadmin, X_OK) == 0;
}

CupsServer::CupsServer(const std::string& folder)
    : folder_(folder), socket_(folder + "/cups.sock") {
  for (const char* sub : {"etc", "log", "cache", "state", "spool", "tmp"})
    fs::create_directories(folder + "/" + sub);
  // The temporary stream closes at the end of the statement, so the text is written before cupsd
  // starts. AccessLogLevel all makes the log cover plain reads too, which requests() counts.
  std::ofstream(folder + "/etc/cupsd.conf")
      << "Listen " << socket_ << "\n"
      << "LogLevel warn\nAccessLogLevel all\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
         "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
         "</Policy>\n";
  // FileDevice Yes permits the file: device that addQueue() gives its queues.
  std::ofstream(folder + "/etc/cups-files.conf")
      << "ServerRoot " << folder << "/etc\n"
      << "AccessLog " << folder << "/log/access_log\n"
      << "ErrorLog " << folder << "/log/error_log\n"
      << "PageLog " << folder << "/log/page_log\n"
      << "CacheDir " << folder << "/cache\n"
      << "StateDir " << folder << "/state\n"
      << "RequestRoot " << folder << "/spool\n"
      << "TempDir " << folder << "/tmp\n"
      << "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n";
  // -f keeps cupsd in the foreground, so pid_ stays the scheduler's own pid for the wait and for
  // SIGTERM.
  pid_ = spawn(
      {kCupsd, "-f", "-c", folder + "/etc/cupsd.conf", "-s", folder + "/etc/cups-files.conf"});
  if (pid_ <= 0) return;
  running_ = waitForSocket(folder, socket_, pid_);
  setenv("CUPS_SERVER", socket_.c_str(), 1);
}

CupsServer::~CupsServer() {
  unsetenv("CUPS_SERVER");
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

bool CupsServer::addQueue(const std::string& name, const std::string& model) {
  // -E after -p enables the queue and lets it accept jobs; ahead of -p it would ask for encryption
  // instead.
  const pid_t pid =
      spawn({kLpadmin, "-h", socket_, "-p", name, "-E", "-v", "file:///dev/null", "-m", model});
  if (pid <= 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t CupsServer::requests(const std::string& request) const {
  fence(socket_);
  std::ifstream log(folder_ + "/log/access_log");
  size_t count = 0;
  // The quote ties the match to the start of the logged request: GET /printers/ matches "GET
  // /printers/a.ppd HTTP/1.1" but no POST line.
  for (std::string line; std::getline(log, line);)
    if (line.find('"' + request) != std::string::npos) ++count;
  return count;
}

}  // namespace vlm::testing
