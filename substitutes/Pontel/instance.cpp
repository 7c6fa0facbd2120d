// The single host per user; the lock, the process check and the private file are the platform's.
// The record carries a secret because the port alone proves nothing: any local program may listen
// on a freed port, and only our host knows the secret.
#include "substitutes/Pontel/instance.h"

#include <cctype>
#include <charconv>
#include <filesystem>

#include "substitutes/Pontel/host.h"
#include "substitutes/Pontel/platform.h"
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
  lock_ = platform::lockFile(recordPath + ".lock");
}

InstanceLock::~InstanceLock() {
  platform::unlockFile(lock_);
}

std::optional<InstanceRecord> liveInstance(const std::string& recordPath) {
  std::string text;
  if (recordPath.empty() || vlm::substitute::readRegularFile(recordPath, kRecordLimit, text) !=
                                vlm::substitute::FileRead::Read)
    return std::nullopt;
  auto record = parseInstanceRecord(text);
  if (!record || !platform::processRuns(record->pid)) return std::nullopt;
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
  // Made for the user alone before replaceFile writes it, as that keeps an existing file's mode on
  // Linux: the secret is never readable by anyone else, not even for a moment. On Windows the
  // replacement takes its folder's inherited access list instead (the user's profile: the user,
  // the system and the administrators, no other user), so the user-only list is set once more.
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
  return platform::makeUserOnlyFile(path, error) &&
         vlm::substitute::replaceFile(path, formatInstanceRecord(record), error) &&
         platform::makeUserOnlyFile(path, error);
}

void removeInstanceRecord(const std::string& path, const InstanceRecord& record) {
  std::string text;
  if (path.empty() ||
      vlm::substitute::readRegularFile(path, kRecordLimit, text) != vlm::substitute::FileRead::Read)
    return;
  const auto found = parseInstanceRecord(text);
  std::error_code code;
  if (found && found->pid == record.pid && found->secret == record.secret)
    std::filesystem::remove(path, code);
}

}  // namespace pontel
