// The update feed's C calls: settings, the signed check, the verified download and the cancel.
// One download runs at a time; a cancel may arrive on any thread. Texts handed out are kept for
// the process's life (a check or a download adds a few), so no reader is left with freed memory.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "substitutes/Modra_x64/manifest.h"
#include "substitutes/Modra_x64/transfer.h"
#include "substitutes/common/files.h"
#include "substitutes/common/hex.h"

#pragma GCC visibility push(default)
#include "platform/libModra_x64.h"
#pragma GCC visibility pop

namespace {

using namespace vlm::substitute::modra;

// Checks for, fetches and verifies application updates behind a C interface. A check loads the
// settings, collects the feed in memory and has readManifest judge it; success stores the manifest
// and its texts in the shared state, failure clears them. A download repeats that check first,
// copies the offer out, then streams the installer through a hash into a temporary file. Network
// and file work runs without the state's lock, which is held only to read or change shared fields,
// so getters and a cancel get through meanwhile.
constexpr const char* kSettingsFolder = "com.orvane.framework.modra";
constexpr const char* kSettingsFile = "update.json";
constexpr const char* kDownloadFolder = "downloads";
constexpr int64_t kLargestSettingsFile = 64 * 1024;

struct Settings {
  std::string feed;
  std::string publicKey;  // the PEM text
  int64_t connectTimeoutMs = 10000;
  int64_t requestTimeoutMs = 30000;
  int64_t stallTimeoutMs = 30000;
  int64_t maxRedirects = 5;
  // 2 GiB, or 2147483648 bytes. The shift is done in 64 bits because 2 << 30 does not fit in a
  // 32-bit int.
  int64_t maxInstallerBytes = int64_t{2} << 30;
};

// The mutex guards the fields below it; only the token is also used without it, by the running
// transfer. The text pointers hold either an empty literal or a text from keep(), so the getters
// do not return null.
struct UpdateState {
  std::mutex mutex;
  // Appending to a deque leaves its elements where they are, so earlier c_str() pointers stay
  // valid. A vector could move short strings, whose characters may sit inside the string object
  // itself.
  std::deque<std::string> texts;
  const char* version = "";
  const char* options = "";
  const char* downloaded = "";
  const char* downloadFolder = "";
  std::optional<Manifest> offered;
  MdrProgressCallback callback = nullptr;
  intptr_t context = 0;
  bool downloading = false;
  CancelToken token;
};

// Allocated once and not destroyed, so calls from threads still running at process exit, and
// pointers handed out earlier, do not meet a destroyed object.
UpdateState& state() {
  static UpdateState* instance = new UpdateState();
  return *instance;
}

// Under the state's lock.
const char* keep(UpdateState& shared, std::string text) {
  if (text.empty()) return "";
  shared.texts.push_back(std::move(text));
  return shared.texts.back().c_str();
}

// Both "/a" and "/a/" joined with "b" give "/a/b"; an empty folder gives just the name, which is
// then a relative path.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool readSmallFile(const std::string& path, std::string& content) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto size = std::filesystem::file_size(path, error);
  // The size is tested before reading, so a huge file is turned away without being loaded; exactly
  // 65536 bytes still pass.
  if (error || size > static_cast<uintmax_t>(kLargestSettingsFile)) return false;
  std::ifstream file(path, std::ios::binary);
  content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// A missing or non-positive limit keeps its default.
void readLimit(const kestrajson::Value& settings, const char* name, int64_t& limit) {
  const int64_t value = settings.get(name).asInt64(0);
  // Zero must not get through: as totalTimeoutMs it would mean no time limit at all.
  if (value > 0) limit = value;
}

// Without a registry path there is no installation, so no settings (rather than a relative path).
bool loadSettings(Settings& settings) {
  const std::string registry = Mdr_GetRegistryPath();
  if (registry.empty()) return false;
  const std::string folder = joined(registry, kSettingsFolder);
  std::string text;
  kestrajson::Value read;
  std::string error;
  if (!readSmallFile(joined(folder, kSettingsFile), text)) return false;
  if (!kestrajson::parse(text, read, error) || !read.isObject()) return false;
  settings.feed = read.get("feed").asText();
  const std::string key = read.get("publicKey").asText();
  if (settings.feed.empty() || key.empty()) return false;
  // A key given as "feed.pem" is looked up beside the settings file; one starting with a slash is
  // used as it stands.
  const std::string keyPath = key.front() == '/' ? key : joined(folder, key);
  // Testing the key here makes an unusable one end as MDR_UPDATE_NO_SETTINGS before any request is
  // sent. On false the settings may be partly filled, so callers must drop them.
  if (!readSmallFile(keyPath, settings.publicKey) || !usablePublicKey(settings.publicKey))
    return false;
  readLimit(read, "connectTimeoutMs", settings.connectTimeoutMs);
  readLimit(read, "requestTimeoutMs", settings.requestTimeoutMs);
  readLimit(read, "stallTimeoutMs", settings.stallTimeoutMs);
  readLimit(read, "maxRedirects", settings.maxRedirects);
  readLimit(read, "maxInstallerBytes", settings.maxInstallerBytes);
  return true;
}

// Clears the offer and its two texts under one lock, so no getter sees a version without its
// offer. Pointers already handed out stay readable because texts is left alone.
void withdrawOffer() {
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.offered.reset();
  shared.version = "";
  shared.options = "";
}

int32_t check() {
  Settings settings;
  if (!loadSettings(settings)) return MDR_UPDATE_NO_SETTINGS;
  std::string envelope;
  const Receiver collect = [&envelope](const char* data, size_t size) {
    if (envelope.size() + size > static_cast<size_t>(kMaxManifestBytes)) return false;
    envelope.append(data, size);
    return true;
  };
  TransferLimits limits;
  limits.connectTimeoutMs = settings.connectTimeoutMs;
  limits.totalTimeoutMs = settings.requestTimeoutMs;
  // The stall bound equals the total one, so the feed is governed by requestTimeoutMs alone;
  // stallTimeoutMs applies to the installer.
  limits.stallTimeoutMs = settings.requestTimeoutMs;
  limits.maxRedirects = settings.maxRedirects;
  limits.maxBytes = kMaxManifestBytes;
  // A private token that nothing cancels. Mdr_CancelDownloading therefore does not interrupt a
  // feed request; a cancel during a download's own check takes effect when the installer's
  // transfer starts.
  CancelToken never;
  if (fetch(settings.feed, limits, collect, never) != TransferOutcome::Done)
    return MDR_UPDATE_FETCH_FAILED;
  Manifest manifest;
  const int32_t verdict =
      readManifest(envelope, settings.publicKey, static_cast<int64_t>(std::time(nullptr)),
                   Mdr_GetApplicationVersion(), settings.maxInstallerBytes, manifest);
  if (verdict < 0) return verdict;

  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  // Both texts must be copied before the manifest is moved into the offer below. The lock is taken
  // only now, after the slow request.
  shared.version = keep(shared, manifest.version);
  shared.options = keep(shared, manifest.optionsText);
  shared.offered = std::move(manifest);
  return 0;
}

// A running SHA-256 whose failures stick: once ok_ is false, add() does nothing more and hex()
// returns an empty text, so one look at the end is enough. It owns the OpenSSL context, which a
// copy would free twice. hex() finishes the context, so call it once, after the last add().
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
  }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const char* data, size_t size) {
    ok_ = ok_ && EVP_DigestUpdate(context_, data, size) == 1;
  }
  // Lower-case hex; empty when hashing failed.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_, digest, &length) != 1) return {};
    return vlm::substitute::lowerHex({digest, length});
  }

 private:
  EVP_MD_CTX* context_;
  bool ok_ = false;
};

// Filled when a download starts, so a later Mdr_SetCallback counts from the next one. It is called
// without the state's lock; otherwise a callback that used one of the getters would deadlock.
struct Reporter {
  MdrProgressCallback callback;
  intptr_t context;
  void operator()(const char* key, double progress) const {
    if (callback != nullptr) callback(key, context, progress);
  }
};

// Temporary files that an interrupted download of this installer left under the names earlier
// versions gave them (the process ended mid-transfer); only one download runs at a time, so none
// of them is in use. Those of today's naming go by the common cleanup.
void removeLeftovers(const std::string& folder, const std::string& installerName) {
  const std::string prefix = "." + installerName + ".part";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Only the prefix plus exactly six characters matches: for "app.bin" that is
    // ".app.bin.partAb12Cd", but not ".app.bin.part1".
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    // is_regular_file follows links, hence the separate symlink test.
    if (entry.is_regular_file(error) && !entry.is_symlink(error))
      std::filesystem::remove(entry.path(), error);
  }
}

// Streams into a temporary file beside the final name and puts it in place only once its length
// and hash match the signed manifest, so the final name never holds an unverified file.
int32_t download(const Manifest& manifest, const Settings& settings, const Reporter& report,
                 CancelToken& token) {
  const std::string folder = joined(Mdr_GetRegistryPath(), kDownloadFolder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return MDR_UPDATE_FILE_FAILED;
  removeLeftovers(folder, manifest.installerName);
  const std::string finalPath = joined(folder, manifest.installerName);
  vlm::substitute::removeStaleTemporaries(finalPath);

  int32_t result = 0;
  const vlm::substitute::FileContent content = [&](const vlm::substitute::FileAppend& append) {
    Sha256 hash;
    int64_t received = 0;
    int64_t lastPercent = -1;
    bool writeFailed = false;
    const int64_t length = manifest.installerLength;
    const Receiver store = [&](const char* data, size_t size) {
      // Tested before writing, so the temporary file does not grow past the signed length.
      if (received + static_cast<int64_t>(size) > length) return false;
      if (!append(data, size)) {
        // Returning false makes fetch report Refused, just as for too many bytes; the flag tells a
        // disk error from a wrong body afterwards.
        writeFailed = true;
        return false;
      }
      hash.add(data, size);
      received += static_cast<int64_t>(size);
      // Whole percents keep the callback from running for every piece: with 250 bytes expected, 4
      // received give 400 / 250 = 1. Starting from -1 lets 0 percent be reported as well, so there
      // are at most 101 such calls.
      const int64_t percent = received * 100 / length;
      if (percent > lastPercent) {
        lastPercent = percent;
        report("Downloader.downloading",
               static_cast<double>(received) / static_cast<double>(length));
      }
      return true;
    };
    // totalTimeoutMs stays 0, so a slow but steady download may take as long as it needs.
    TransferLimits limits;
    limits.connectTimeoutMs = settings.connectTimeoutMs;
    limits.stallTimeoutMs = settings.stallTimeoutMs;
    limits.maxRedirects = settings.maxRedirects;
    limits.maxBytes = length;

    report("Downloader.download", 0.0);
    const TransferOutcome outcome = fetch(manifest.installerUrl, limits, store, token);
    // Sent whatever the outcome was, and as a byte count, unlike the fraction from 0 to 1 sent
    // while downloading.
    report("Downloader.download.size", static_cast<double>(received));
    // The order matters: a cancel comes before everything else, and writeFailed must be looked at
    // before Refused, which it also causes. The hash is compared only for a complete transfer of
    // the right length.
    if (outcome == TransferOutcome::Cancelled) {
      result = MDR_UPDATE_CANCELLED;
    } else if (writeFailed) {
      result = MDR_UPDATE_FILE_FAILED;
    } else if (outcome == TransferOutcome::Refused) {
      result = MDR_UPDATE_VERIFY_FAILED;
    } else if (outcome != TransferOutcome::Done) {
      result = MDR_UPDATE_FETCH_FAILED;
    } else if (received != length || hash.hex() != manifest.installerSha256) {
      result = MDR_UPDATE_VERIFY_FAILED;
    }
    return result == 0;
  };
  std::string failure;
  // When the content function failed, result already holds the exact code and is kept. False with
  // result still 0 means that replaceFile itself failed.
  if (!vlm::substitute::replaceFile(finalPath, content, failure) && result == 0)
    result = MDR_UPDATE_FILE_FAILED;  // flushing or putting it in place failed
  if (result < 0) return result;
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.downloaded = keep(shared, finalPath);
  return 0;
}

}  // namespace

extern "C" {

int32_t Mdr_CheckApplicationUpdate(void) {
  const int32_t verdict = check();
  // The download calls this function too, so a failed check there also clears the version and
  // options that the getters return.
  if (verdict < 0) withdrawOffer();
  return verdict;
}

const char* Mdr_GetUpdateApplicationVersion(void) {
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.version;
}

const char* Mdr_GetUpdateApplicationOptions(void) {
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.options;
}

void Mdr_SetCallback(MdrProgressCallback callback, intptr_t context) {
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.callback = callback;
  shared.context = context;
}

int32_t Mdr_DownloadApplication(void) {
  UpdateState& shared = state();
  Reporter report{};
  {
    std::lock_guard lock(shared.mutex);
    if (shared.downloading) return MDR_UPDATE_BUSY;
    shared.downloading = true;
    shared.downloaded = "";
    // Done under the same lock that sets downloading. Mdr_CancelDownloading tests that flag under
    // this lock, so a cancel it accepts cannot be wiped out by this reset.
    shared.token.reset();
    report = Reporter{shared.callback, shared.context};
  }
  // Clears the flag on every way out from here on, exceptions included. It comes after the busy
  // test, so a rejected second call does not end the first one's claim, and outside the locked
  // block, since its destructor takes the lock itself.
  struct Finish {
    UpdateState& shared;
    ~Finish() {
      std::lock_guard lock(shared.mutex);
      shared.downloading = false;
    }
  } finish{shared};

  // The feed is asked again: the offer may have expired or been withdrawn since the last check,
  // and the settings may name another feed.
  Settings settings;
  if (!loadSettings(settings)) return MDR_UPDATE_NO_SETTINGS;
  const int32_t verdict = Mdr_CheckApplicationUpdate();
  if (verdict < 0) return verdict;
  std::optional<Manifest> offered;
  {
    std::lock_guard lock(shared.mutex);
    // A copy, because a check on another thread may replace or withdraw the offer while the
    // installer is loading.
    offered = shared.offered;
  }
  // Reached when another thread's failed check withdrew the offer between the check above and the
  // copy.
  if (!offered) return MDR_UPDATE_NOT_NEWER;
  return download(*offered, settings, report, shared.token);
}

const char* Mdr_GetDownloadedApplicationPath(void) {
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.downloaded;
}

int32_t Mdr_CancelDownloading(void) {
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.downloading) return MDR_UPDATE_NOT_RUNNING;
  // 0 means that the request was passed on, not that the download will end as cancelled: a
  // transfer that has already finished is still verified and put in place.
  shared.token.cancel();
  return 0;
}

const char* Mdr_GetDownloadFolderPath(void) {
  const std::string registry = Mdr_GetRegistryPath();
  const std::string folder = registry.empty() ? "" : joined(registry, kDownloadFolder);
  UpdateState& shared = state();
  std::lock_guard lock(shared.mutex);
  // A text is kept only when the path changed, so repeated calls do not make texts grow.
  if (folder != shared.downloadFolder) shared.downloadFolder = keep(shared, folder);
  return shared.downloadFolder;
}

}  // extern "C"
