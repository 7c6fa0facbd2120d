// The single host per user. The lock and the process check are the POSIX parts (flock and
// kill(pid, 0)); the rest is portable. The record carries a secret because the port alone proves
// nothing: any local program may listen on a freed port, and only our host knows the secret.
#include "substitutes/Pontel/instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "substitutes/Pontel/host.h"
#include "substitutes/common/files.h"

namespace pontel {

namespace {

// A record is one short line; anything longer is no record of ours.
constexpr size_t kRecordLimit = 256;
constexpr size_t kSecretLength = 32;
// A live host answers at once; one that hangs is treated as gone, so a start never hangs on it.
constexpr time_t kAskSeconds = 3;

bool lowerHex(std::string_view text) {
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// A positive decimal number filling the whole text, at most limit.
std::optional<long> number(std::string_view text, long limit) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      text.front() == '-' || text.front() == '+' || value <= 0 || value > limit)
    return std::nullopt;
  return value;
}

bool processRuns(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Creates the record file for the user alone before replaceFile writes it, as that keeps an
// existing file's mode: the secret is never readable by anyone else, not even for a moment.
bool makePrivate(const std::string& path, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const bool done = ::fchmod(fd, 0600) == 0;
      ::close(fd);
      if (done) return true;
      break;
    }
    // A link in its place is replaced, never followed.
    if (errno != ELOOP || ::unlink(path.c_str()) != 0) break;
  }
  error = "cannot write " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::string instanceRecordPath(const std::string& settingsFile) {
  if (settingsFile.empty()) return "";
  return (std::filesystem::path(settingsFile).parent_path() / "host.instance").string();
}

std::string formatInstanceRecord(const InstanceRecord& record) {
  return std::to_string(record.port) + " " + std::to_string(record.pid) + " " + record.secret +
         "\n";
}

std::optional<InstanceRecord> parseInstanceRecord(const std::string& text) {
  if (!text.ends_with('\n')) return std::nullopt;
  const std::string_view line(text.data(), text.size() - 1);
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto port = number(line.substr(0, first), 65535);
  const auto pid = number(line.substr(first + 1, second - first - 1), 0x7fffffff);
  const std::string_view secret = line.substr(second + 1);
  if (!port || !pid || secret.size() != kSecretLength || !lowerHex(secret)) return std::nullopt;
  return InstanceRecord{static_cast<int>(*port), *pid, std::string(secret)};
}

InstanceLock::InstanceLock(const std::string& recordPath) {
  if (recordPath.empty()) return;
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(recordPath).parent_path(), code);
  const std::string path = recordPath + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

InstanceLock::~InstanceLock() {
  // Closing the file lets the lock go.
  if (fd_ >= 0) ::close(fd_);
}

std::optional<InstanceRecord> liveInstance(const std::string& recordPath) {
  std::string text;
  if (recordPath.empty() || vlm::substitute::readRegularFile(recordPath, kRecordLimit, text) !=
                                vlm::substitute::FileRead::Read)
    return std::nullopt;
  auto record = parseInstanceRecord(text);
  if (!record || !processRuns(record->pid)) return std::nullopt;
  return record;
}

std::optional<std::string> askInstance(const InstanceRecord& record, bool open) {
  httplib::Client client("127.0.0.1", record.port);
  client.set_connection_timeout(kAskSeconds, 0);
  client.set_read_timeout(kAskSeconds, 0);
  client.set_write_timeout(kAskSeconds, 0);
  const httplib::Headers headers{{Host::kInstanceHeader, record.secret}};
  const auto reply = client.Post(open ? Host::kInstanceOpenPath : Host::kInstanceAddressPath,
                                 headers, "", "text/plain");
  if (!reply || reply->status != 200) return std::nullopt;
  // Only an address of that host on that port is handed to the user.
  const std::string prefix = "http://127.0.0.1:" + std::to_string(record.port) + "/?token=";
  const std::string& address = reply->body;
  if (!address.starts_with(prefix) || address.size() != prefix.size() + kSecretLength ||
      !lowerHex(std::string_view(address).substr(prefix.size())))
    return std::nullopt;
  return address;
}

bool writeInstanceRecord(const std::string& path, const InstanceRecord& record,
                         std::string& error) {
  return makePrivate(path, error) &&
         vlm::substitute::replaceFile(path, formatInstanceRecord(record), error);
}

void removeInstanceRecord(const std::string& path, const InstanceRecord& record) {
  std::string text;
  if (path.empty() ||
      vlm::substitute::readRegularFile(path, kRecordLimit, text) != vlm::substitute::FileRead::Read)
    return;
  const auto found = parseInstanceRecord(text);
  if (found && found->pid == record.pid && found->secret == record.secret) ::unlink(path.c_str());
}

}  // namespace pontel
