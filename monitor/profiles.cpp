// Monitor ICC profiles: creation with rotation and screen association, descriptions of profile
// files (localized ones chosen by the locale), folder listings and the installed profiles with
// their description cache.
#include "monitor/profiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "bridge/information.h"
#include "bridge/logging.h"
#include "bridge/setup.h"
#include "monitor/screens.h"
#include "platform/Praviel_x64.h"
#include "platform/libRulo_x64.h"
#include "platform/libScrava2_x64.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"

namespace vlm {
namespace {

constexpr size_t kDescriptionBufferSize = 1024;
constexpr size_t kProfilePathBufferSize = RULO_PATH_BUFFER_SIZE;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Past these sizes (or not a regular file) the files count as missing: the count file holds
// one number, the cache one short entry per installed profile.
constexpr size_t kRotationCountFileLimit = 4096;
constexpr size_t kProfileCacheFileLimit = size_t{16} << 20;

// Languages and countries a localized description may be chosen by; other codes never match.
constexpr std::array<const char*, 14> kLanguages = {"en", "de", "it", "nl", "sv", "es", "da",
                                                    "no", "ja", "fi", "tr", "ko", "zh", "fr"};
constexpr std::array<const char*, 15> kCountries = {"US", "UK", "DE", "IT", "NL", "ES", "DK", "NO",
                                                    "JP", "FI", "TR", "KR", "CN", "TW", "FR"};

constexpr uint16_t codeOf(const char* letters) {
  return static_cast<uint16_t>((static_cast<uint8_t>(letters[0]) << 8) |
                               static_cast<uint8_t>(letters[1]));
}

template <size_t N>
const char* lettersOf(const std::array<const char*, N>& table, uint16_t code) {
  for (const char* letters : table) {
    if (codeOf(letters) == code) return letters;
  }
  return nullptr;
}

std::mutex rotationMutex;
std::optional<int32_t> keptRotationCount;

// The leading decimal number of text, as a C integer reader takes it; nothing without digits.
std::optional<int64_t> leadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const size_t digitsStart = at;
  int64_t number = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    number = std::min(number * 10 + (text[at] - '0'), kLimit);
  }
  if (at == digitsStart) return std::nullopt;
  return negative ? -number : number;
}

// Among screens without EDID (a monitor the system cannot name): the only one, else the last
// primary one; null when there is none or several without a primary one.
ScvScreenHandle chooseCandidateScreen(int32_t count) {
  ScvScreenHandle single = nullptr;
  ScvScreenHandle primary = nullptr;
  int32_t candidates = 0;
  for (int32_t index = 0; index < count; ++index) {
    ScvScreenHandle screen = ScvGetScreenAtIndex(index);
    // A null handle is no screen, so it is no candidate either.
    if (screen == nullptr || ScvGetScreenEdid(screen) != nullptr) continue;
    ++candidates;
    single = screen;
    if (ScvIsScreenPrimary(screen) != 0) primary = screen;
  }
  if (candidates == 1) return single;
  return primary;
}

ProfileResult associateWithScreen(const MonitorId& monitor, const std::string& profilePath) {
  const ScreenListUse screens;
  if (screens.count() == 0) return ProfileResult::NoScreen;
  ScvScreenHandle screen = screens.screenFor(monitor);
  if (screen == nullptr) screen = chooseCandidateScreen(screens.count());
  if (screen == nullptr) return ProfileResult::NoScreen;
  if (ScvIsScreenMirroring(screen) != 0) return ProfileResult::Mirrored;
  // Removing the old association first makes the system take the new file even when its path
  // is the one already associated.
  ScvSetScreenProfile(screen, nullptr);
  if (ScvSetScreenProfile(screen, profilePath.c_str()) == 0) return ProfileResult::NotAssociated;
  return ProfileResult::Applied;
}

class SummaryRelease {
 public:
  explicit SummaryRelease(void* summary) : summary_(summary) {}
  ~SummaryRelease() { PravSummaryRelease(summary_); }
  SummaryRelease(const SummaryRelease&) = delete;
  SummaryRelease& operator=(const SummaryRelease&) = delete;

 private:
  void* summary_;
};

Value textArray(const std::vector<std::string>& texts) {
  Value array;
  for (const std::string& text : texts)
    array.append(Value(text));
  return array;
}

}  // namespace

std::string colourFolder() {
  // joinPath keeps it relative when there is no data root, instead of below "/".
  return joinPath(sys::specialFolder(sys::Folder::SystemRoot), "System32/spool/drivers/color") +
         sys::kSeparator;
}

std::string rotationCountPath() {
  return rotationCountFile();
}

std::string profileCachePath() {
  return joinPath(cacheFolder(), "IccProfileCache.json");
}

int32_t readRotationCount() {
  std::string text;
  if (!sys::readFile(rotationCountPath(), text, kRotationCountFileLimit))
    return kDefaultRotationCount;
  const std::optional<int64_t> number = leadingNumber(text);
  if (!number || *number == 0) return kDefaultRotationCount;
  return static_cast<int32_t>(
      std::clamp<int64_t>(*number, std::numeric_limits<int32_t>::min(), kMaxRotationCount));
}

int32_t rotationCount() {
  const std::lock_guard<std::mutex> lock(rotationMutex);
  if (!keptRotationCount) keptRotationCount = readRotationCount();
  return *keptRotationCount;
}

void forgetRotationCount() {
  const std::lock_guard<std::mutex> lock(rotationMutex);
  keptRotationCount.reset();
}

std::string candidateName(const std::string& path, int32_t index) {
  if (index == 0) return path;
  const std::string stem = path.substr(0, path.size() < 4 ? 0 : path.size() - 4);
  return stem + "-" + std::to_string(index) + ".icc";
}

// Only a successful save removes the later candidates: after a failed one they are the only
// profiles of this rotation left, and the screen may still be associated with one of them.
std::optional<std::string> saveWithRotation(uint32_t handle, const std::string& path,
                                            int32_t count) {
  int32_t state = 1;
  std::string saved;
  for (int32_t index = 0; index < count; ++index) {
    const std::string candidate = candidateName(path, index);
    if (state == 1) {
      state = PravSave(handle, candidate.c_str());
      if (state == 0) saved = candidate;
      continue;
    }
    if (state != 0) break;
    sys::removeFile(candidate);
  }
  if (state != 0) return std::nullopt;
  return saved;
}

bool isFileNameComponent(const std::string& description) {
  return description.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos;
}

std::string languageCountryCode(uint16_t language, uint16_t country) {
  const char* languageLetters = lettersOf(kLanguages, language);
  const char* countryLetters = lettersOf(kCountries, country);
  if (languageLetters == nullptr || countryLetters == nullptr) return "";
  return std::string(languageLetters) + "_" + countryLetters;
}

namespace {

// The description as the profile library gives it (see profileDescription).
std::string summaryDescription(const std::string& path, const std::string& localeIdentifier) {
  void* summary = nullptr;
  if (PravSummaryCreate(path.c_str(), &summary) != 0 || summary == nullptr) return "";
  const SummaryRelease release(summary);
  if (const char* v2 = PravSummaryGetV2Desc(summary)) return v2;

  // The Locale text joins language and country with a hyphen ("de-US") while entry codes use
  // an underscore ("de_US"); compared as given, no localized entry would ever be chosen.
  std::string wanted = localeIdentifier;
  std::replace(wanted.begin(), wanted.end(), '-', '_');
  std::string english;
  std::string first;
  const int32_t count = PravSummaryGetV4DescNum(summary);
  for (int32_t index = 0; index < count; ++index) {
    uint16_t language = 0;
    uint16_t country = 0;
    char buffer[kDescriptionBufferSize] = {};
    uint32_t length = kDescriptionBufferSize;
    if (PravSummaryGetV4DescByIndex(summary, index, &language, &country, buffer, &length) != 0) {
      continue;
    }
    const std::string text(buffer, strnlen(buffer, sizeof buffer));
    const std::string code = languageCountryCode(language, country);
    if (!code.empty() && code == wanted) return text;
    if (language == codeOf("en") && country == codeOf("US")) english = text;
    if (index == 0) first = text;
  }
  if (!english.empty()) return english;
  return first;
}

}  // namespace

std::string profileDescription(const std::string& path, const std::string& localeIdentifier) {
  // Descriptions go into answers and the cache file, so they leave here as UTF-8.
  return toUtf8(summaryDescription(path, localeIdentifier));
}

ProfileResult createAndApplyMonitorIccProfile(const MonitorId& monitor,
                                              const std::string& copyright,
                                              const std::string& description) {
  const std::string folder = colourFolder();
  ensureFolder(folder);
  // This platform always knows the account's number (the user id), so every name carries one.
  const std::string path = folder + description + " " + std::to_string(sys::userNumber()) + ".icc";

  sys::pause(kProfileDataWaitMilliseconds);
  std::vector<uint8_t> data(kTarnProfileDataSize);
  if (TarnProfGetData(monitor.serial.c_str(), monitor.product.c_str(), data.data()) < 0) {
    return ProfileResult::NoProfileData;
  }
  const uint32_t handle = PravExtCreateDisplayProfile(kDisplayProfileVersion, description.c_str(),
                                                      copyright.c_str(), data.data(), 0, 0);
  // A description that is no single file-name component would put the file elsewhere.
  std::optional<std::string> saved;
  if (isFileNameComponent(description)) saved = saveWithRotation(handle, path, rotationCount());
  PravClose(handle);
  if (!saved) return ProfileResult::NotSaved;
  return associateWithScreen(monitor, *saved);
}

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : sys::findFiles(folder, "*")) {
    if (name == "." || name == "..") continue;
    paths.push_back(folder + sys::kSeparator + name);
  }
  return paths;
}

std::vector<std::string> installedProfilePaths() {
  const int32_t count = RuloGetProfileCount();
  if (count <= 0) return {};
  std::vector<char> buffers(static_cast<size_t>(count) * kProfilePathBufferSize, '\0');
  const int32_t filled = std::min(RuloGetProfilePaths(buffers.data(), count), count);
  std::vector<std::string> paths;
  for (int32_t index = 0; index < filled; ++index) {
    const char* buffer = buffers.data() + static_cast<size_t>(index) * kProfilePathBufferSize;
    paths.emplace_back(buffer, strnlen(buffer, kProfilePathBufferSize));
  }
  return paths;
}

void ProfileDescriptionCache::load(const std::string& path,
                                   const std::vector<std::string>& installedPaths) {
  path_ = path;
  entries_ = Value();
  entries_.setKind(kestrajson::Kind::Object);
  fileText_.reset();
  std::string text;
  if (!sys::readFile(path, text, kProfileCacheFileLimit)) return;
  fileText_ = text;
  std::string_view view = text;
  if (view.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    view.remove_prefix(kByteOrderMark.size());
  }
  Value parsed;
  std::string error;
  if (!kestrajson::parse(view, parsed, error) || !parsed.isObject()) return;

  const std::unordered_set<std::string> installed(installedPaths.begin(), installedPaths.end());
  std::vector<std::string> stale;
  for (const auto& [key, entry] : parsed.members()) {
    if (installed.count(key) == 0) stale.push_back(key);
  }
  for (const std::string& key : stale)
    parsed.erase(key);
  entries_ = std::move(parsed);
}

std::optional<std::string> ProfileDescriptionCache::validDescription(
    const std::string& profilePath, int64_t modificationTime,
    const std::string* localeIdentifier) const {
  if (!entries_.has(profilePath) || modificationTime == 0) return std::nullopt;
  const Value& entry = entries_.get(profilePath);
  if (entry.get("updateTime").asInt64(0) != modificationTime) return std::nullopt;
  const Value& locale = entry.get("locale");
  if (localeIdentifier && !(locale.isString() && locale.textValue() == *localeIdentifier)) {
    return std::nullopt;
  }
  return entry.get("description").asText("");
}

void ProfileDescriptionCache::store(const std::string& profilePath, const std::string& description,
                                    const std::string& localeIdentifier, int64_t modificationTime) {
  Value entry;
  entry["description"] = description;
  entry["locale"] = localeIdentifier;
  entry["updateTime"] = modificationTime;
  entries_[profilePath] = std::move(entry);
}

// A cache that cannot be written whole is not written at all, so no half text is left behind.
// A file that already holds exactly this text is left alone: rewriting it would change nothing
// but cost the warm call most of its own time, and a truncated file would meanwhile look empty
// to a second call.
void ProfileDescriptionCache::write() const {
  if (path_.empty()) return;
  std::string text;
  std::string error;
  if (!kestrajson::serialize(entries_, text, error)) return;
  if (fileText_ && *fileText_ == text) return;
  sys::writeFile(path_, text);
}

namespace {

struct InstalledScan {
  std::vector<std::string> descriptions;
  // A profile reached through a symbolic link changes where no watch on the colour folder sees
  // it, so such an answer is not kept.
  bool throughLinks = false;
};

// Every installed profile's description, through the cache file (the full scan).
InstalledScan scanInstalledProfiles(const std::string& cachePath,
                                    const std::string& localeIdentifier) {
  InstalledScan scan;
  const std::vector<std::string> paths = installedProfilePaths();
  ProfileDescriptionCache cache;
  cache.load(cachePath, paths);
  for (const std::string& path : paths) {
    // The cache file is JSON, which holds only UTF-8: a file name that is not (any bytes may
    // name a file) is read on every call instead of being cached under a text that names no
    // file, or two.
    const bool cacheable = toUtf8(path) == path;
    scan.throughLinks = scan.throughLinks || sys::fileStamp(path).link;
    const int64_t modified = sys::modificationTime(path);
    const std::optional<std::string> cached =
        cacheable ? cache.validDescription(path, modified, &localeIdentifier) : std::nullopt;
    if (cached) {
      if (!cached->empty()) scan.descriptions.push_back(*cached);
      continue;
    }
    const std::string description = profileDescription(path, localeIdentifier);
    if (description.empty()) continue;
    if (cacheable) cache.store(path, description, localeIdentifier, modified);
    scan.descriptions.push_back(description);
  }
  cache.write();
  return scan;
}

// The answer of the last full scan, kept in a long-lived host while a watch on the colour folder
// reports nothing and the cache file is as that scan left it, so a repeated call costs one
// non-blocking read and one stat instead of a listing and a stat per profile. The watch is armed
// before the scan, so a change during the scan shows on the next call. Without a watch (the
// folder missing, no watches left), or with profiles reached through links, every call scans,
// as a one-shot process does anyway.
class InstalledProfileMemory {
 public:
  InstalledProfileMemory() = default;
  ~InstalledProfileMemory() { sys::closeFolderWatch(watch_); }
  InstalledProfileMemory(const InstalledProfileMemory&) = delete;
  InstalledProfileMemory& operator=(const InstalledProfileMemory&) = delete;

  std::vector<std::string> descriptions(const std::string& cachePath,
                                        const std::string& localeIdentifier) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string folder = colourFolder();
    if (watch_ != sys::kNoFolderWatch && folder != watchedFolder_) closeWatch();
    if (watch_ != sys::kNoFolderWatch) {
      const sys::FolderChange change = sys::folderChanges(watch_);
      if (change == sys::FolderChange::Closed) closeWatch();
      if (change != sys::FolderChange::Unchanged) kept_.reset();
    }
    if (kept_ && kept_->cachePath == cachePath && kept_->localeIdentifier == localeIdentifier &&
        kept_->cacheStamp == sys::fileStamp(cachePath)) {
      return kept_->descriptions;
    }
    kept_.reset();
    if (watch_ == sys::kNoFolderWatch) {
      watch_ = sys::watchFolder(folder);
      watchedFolder_ = folder;
    }
    InstalledScan scan = scanInstalledProfiles(cachePath, localeIdentifier);
    if (watch_ != sys::kNoFolderWatch && !scan.throughLinks) {
      kept_ = Kept{cachePath, localeIdentifier, sys::fileStamp(cachePath), scan.descriptions};
    }
    return std::move(scan.descriptions);
  }

 private:
  struct Kept {
    std::string cachePath;
    std::string localeIdentifier;
    sys::FileStamp cacheStamp;  // the cache file as the scan left it
    std::vector<std::string> descriptions;
  };

  void closeWatch() {
    sys::closeFolderWatch(watch_);
    watch_ = sys::kNoFolderWatch;
    kept_.reset();
  }

  std::mutex mutex_;  // held for the whole call: a second caller waits for the scan, then reuses it
  sys::FolderWatch watch_ = sys::kNoFolderWatch;
  std::string watchedFolder_;
  std::optional<Kept> kept_;
};

// The one memory of the process; its watch is closed when the library unloads, so a reloaded
// core takes no second one.
InstalledProfileMemory& installedProfileMemory() {
  static InstalledProfileMemory memory;
  return memory;
}

}  // namespace

std::vector<std::string> GetSystemICCProfiles(const std::string& cachePath,
                                              const std::string& localeIdentifier) {
  VLM_LOG_INFO("START  GetSystemICCProfiles");
  return installedProfileMemory().descriptions(cachePath, localeIdentifier);
}

std::string findSystemProfileByDescription(const std::string& cachePath,
                                           const std::string& description) {
  VLM_LOG_INFO("START  GetSystemICCProfiles");
  const std::vector<std::string> paths = installedProfilePaths();
  ProfileDescriptionCache cache;
  cache.load(cachePath, paths);
  std::string found;
  for (const std::string& path : paths) {
    const std::optional<std::string> cached =
        cache.validDescription(path, sys::modificationTime(path), nullptr);
    if (cached && *cached == description) {
      found = path;
      break;
    }
  }
  cache.write();
  return found;
}

namespace bridge {

void CreateAndApplyMonitorIccProfile::handlePut(BridgeResult& result,
                                                const BridgeRequest& request) {
  const Value& body = request.body;
  const ProfileResult code = createAndApplyMonitorIccProfile(
      monitorFromBody(body), body.get("copyright").asText(""), body.get("description").asText(""));
  result.value = static_cast<int32_t>(code);
}

// Texts are UTF-8 on this platform, so the folder needs no conversion to the system code page.
void GetIccProfileDescriptions::handleGet(BridgeResult& result, const BridgeRequest& request) {
  const std::string folder = request.params.get("targetDirPath").asText("");
  const std::string locale = localeIdentifier();
  std::vector<std::string> descriptions;
  for (const std::string& path : listFolder(folder)) {
    std::string description = profileDescription(path, locale);
    if (!description.empty()) descriptions.push_back(std::move(description));
  }
  if (descriptions.empty()) return;
  result.value = textArray(descriptions);
}

void GetIccProfileFilePaths::handleGet(BridgeResult& result, const BridgeRequest& request) {
  const std::string folder = request.params.get("targetDirPath").asText("");
  const std::string locale = localeIdentifier();
  std::vector<std::string> paths;
  for (const std::string& path : listFolder(folder)) {
    if (!profileDescription(path, locale).empty()) paths.push_back(toUtf8(path));
  }
  if (paths.empty()) return;
  result.value = textArray(paths);
}

void GetSystemIccProfileDescriptions::handleGet(BridgeResult& result, const BridgeRequest&) {
  const std::vector<std::string> descriptions =
      GetSystemICCProfiles(profileCachePath(), localeIdentifier());
  if (descriptions.empty()) return;
  result.value = textArray(descriptions);
}

}  // namespace bridge
}  // namespace vlm
