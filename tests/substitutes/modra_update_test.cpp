// The update feed of the plug-in library against a feed server of the test's own on 127.0.0.1:
// a good update end to end, every refused manifest, downloads that must leave no file, bad
// servers that must not hold the caller past the settings' timeouts, and a cancel from a second
// thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/libModra_x64.h"
#include "support/update_feed.h"

namespace {

namespace fs = std::filesystem;
using vlm::testing::envelope;
using vlm::testing::FeedKey;
using vlm::testing::FeedServer;
using vlm::testing::folderEntries;
using vlm::testing::ManifestFields;
using vlm::testing::signedEnvelope;
using vlm::testing::writeUpdateSettings;
using Clock = std::chrono::steady_clock;

// Well inside the test's time-out, far beyond the 300 ms the settings allow.
constexpr auto kNoHang = std::chrono::seconds(3);

// The pattern depends only on the size, so the bytes are the same in every run. It starts 7, 138,
// 18 and repeats after 251 bytes, which does not line up with power-of-two block sizes, so a
// misplaced block would change the content.
std::string installerBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// The meaning of progress depends on the key: a fraction from 0 to 1 while downloading, but the
// size in bytes in the closing "Downloader.download.size" report.
struct Report {
  std::string key;
  double progress;
};

// Gives each test its own temporary registry folder, signing key, feed server and installer. Tests
// add their routes first, then call startFeed, and only then use the library, which finds the
// settings through the registry path set here.
class ModraUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-modra-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
    // root_ takes the name only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    plugins_ = root_ + "/plugins";
    fs::create_directories(plugins_);
    Mdr_SetRegistryPath(plugins_.c_str());
    // The library holds a raw pointer to this fixture from here on; TearDown has to clear it
    // before the object goes away.
    Mdr_SetCallback(record, reinterpret_cast<intptr_t>(this));
    fields_.url = server_.url("/installer");
    fields_.describing(installer_);
  }
  void TearDown() override {
    server_.stop();
    Mdr_SetCallback(nullptr, 0);
    Mdr_SetRegistryPath("");
    fs::remove_all(root_);
  }

  // The callback is a plain function pointer, so the fixture arrives through context. The lock is
  // there because one test calls the library from two threads.
  static void record(const char* key, intptr_t context, double progress) {
    auto* test = reinterpret_cast<ModraUpdateTest*>(context);
    std::lock_guard lock(test->reportsMutex_);
    test->reports_.push_back({key, progress});
  }

  // Starts the server with the routes set so far, the feed at path.
  void startFeed(const std::string& path, int64_t stallTimeoutMs = 300) {
    server_.start();
    writeUpdateSettings(plugins_, server_.url(path), key_.publicPem(), stallTimeoutMs);
  }
  // Built by hand and not asked of the library, so that it can serve as the expected value for
  // Mdr_GetDownloadFolderPath.
  std::string downloads() const { return plugins_ + "/downloads"; }

  FeedKey key_;
  FeedServer server_;
  std::string installer_ = installerBytes(300 * 1024);
  ManifestFields fields_;
  std::string root_;
  std::string plugins_;
  std::mutex reportsMutex_;
  std::vector<Report> reports_;
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(ModraUpdateTest, GoodUpdateEndToEnd) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  server_.serve("/installer", installer_);
  startFeed("/manifest");
  // What an interrupted earlier run left goes; other files stay.
  fs::create_directories(downloads());
  // The leading dot and the ending after ".part" mark an unfinished download; the file next to it
  // has nothing to do with updates.
  std::ofstream(downloads() + "/.VelMora-2.1.0.run.partAbC123") << "half";
  std::ofstream(downloads() + "/notes.txt") << "mine";

  ASSERT_EQ(Mdr_CheckApplicationUpdate(), 0);
  EXPECT_STREQ(Mdr_GetUpdateApplicationVersion(), "2.1.0");
  EXPECT_STREQ(Mdr_GetUpdateApplicationOptions(),
               R"({"correction-data-version":3,"settings-core-version":"12"})");
  // The check only makes the offer; the path stays empty until a download has succeeded.
  EXPECT_STREQ(Mdr_GetDownloadedApplicationPath(), "");

  ASSERT_EQ(Mdr_DownloadApplication(), 0);
  const std::string expected = downloads() + "/VelMora-2.1.0.run";
  EXPECT_EQ(Mdr_GetDownloadedApplicationPath(), expected);
  EXPECT_EQ(readAll(expected), installer_);
  std::vector<std::string> entries = folderEntries(downloads());
  // Directory order is unspecified, so the names are sorted first; the capital V sorts before the
  // small n.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"VelMora-2.1.0.run", "notes.txt"}));
  EXPECT_STREQ(Mdr_GetDownloadFolderPath(), downloads().c_str());

  // The least possible sequence is the start, two progress reports and the final size.
  ASSERT_GE(reports_.size(), 4u);
  EXPECT_EQ(reports_.front().key, "Downloader.download");
  EXPECT_EQ(reports_.front().progress, 0.0);
  EXPECT_EQ(reports_.back().key, "Downloader.download.size");
  EXPECT_EQ(reports_.back().progress, static_cast<double>(installer_.size()));
  double last = 0.0;
  // Skips the first and last reports, which have other keys. Writing i + 1 < size() avoids
  // subtracting from an unsigned size.
  for (size_t i = 1; i + 1 < reports_.size(); ++i) {
    EXPECT_EQ(reports_[i].key, "Downloader.downloading");
    EXPECT_GT(reports_[i].progress, last) << "report " << i;
    last = reports_[i].progress;
  }
  EXPECT_EQ(last, 1.0);
  // Apart from the first and last reports, this leaves room for 101 progress reports.
  EXPECT_LE(reports_.size(), 103u) << "one report per whole percent at most";
}

// The feed may be a local file (an offline installation medium, say).
TEST_F(ModraUpdateTest, FeedFromAFile) {
  const std::string manifest = root_ + "/manifest.json";
  std::ofstream(manifest) << signedEnvelope(key_, fields_.payload());
  startFeed("/unused");
  // Replaces the settings startFeed has just written. With an absolute root_ the address gets its
  // three slashes: two from the prefix and one from the path.
  writeUpdateSettings(plugins_, "file://" + manifest, key_.publicPem());
  EXPECT_EQ(Mdr_CheckApplicationUpdate(), 0);
  EXPECT_STREQ(Mdr_GetUpdateApplicationVersion(), "2.1.0");
}

// The manifest function is empty for rows where the server's behaviour, and not the content, is at
// fault. It takes the fields by value, so a row can alter its copy freely.
struct RefusalCase {
  const char* label;
  const char* path;  // the feed's route
  // The manifest served at "/manifest".
  std::function<std::string(const FeedKey&, ManifestFields)> manifest;
  int32_t expected;
};

// gtest finds this overload by argument type and prints the label; otherwise it would dump the raw
// bytes of the struct.
void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.label;
}

std::string signedWith(const FeedKey& key, const ManifestFields& fields) {
  return signedEnvelope(key, fields.payload());
}

// A depth of 2 gives "[[]]": well-formed JSON, so only a limit on nesting can refuse it.
std::string deeplyNested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

const RefusalCase kRefusals[] = {
    {"Unsigned", "/manifest",
     [](const FeedKey&, ManifestFields fields) { return envelope(fields.payload(), ""); },
     MDR_UPDATE_BAD_SIGNATURE},
    {"Tampered", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       // The signature is made before the address changes, so it is genuine but belongs to a
       // different payload.
       const std::string signature = key.sign(fields.payload());
       fields.url = "http://127.0.0.1:1/other";
       return envelope(fields.payload(), signature);
     },
     MDR_UPDATE_BAD_SIGNATURE},
    {"SignedByAnotherKey", "/manifest",
     [](const FeedKey&, ManifestFields fields) {
       FeedKey other;
       return signedWith(other, fields);
     },
     MDR_UPDATE_BAD_SIGNATURE},
    {"SignatureNotBase64", "/manifest",
     [](const FeedKey&, ManifestFields fields) {
       // The payload is intact and only the signature text cannot be decoded; that still counts as
       // a bad signature, not as a malformed manifest.
       return R"({"payload":")" + vlm::testing::base64(fields.payload()) + R"(","signature":"**"})";
     },
     MDR_UPDATE_BAD_SIGNATURE},
    {"Expired", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       // Correctly signed, as are the rows below that go through signedWith, so the refusal comes
       // from the field and not from the signature.
       fields.expires = "2020-01-01T00:00:00Z";
       return signedWith(key, fields);
     },
     MDR_UPDATE_EXPIRED},
    {"OlderVersion", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       fields.version = "1.9.9";
       return signedWith(key, fields);
     },
     MDR_UPDATE_NOT_NEWER},
    {"EqualVersion", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       fields.version = Mdr_GetApplicationVersion();
       return signedWith(key, fields);
     },
     MDR_UPDATE_NOT_NEWER},
    {"EqualVersionShorterForm", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       std::string version = Mdr_GetApplicationVersion();
       // Cuts the last ".0", so a version 2.0.0 would become 2.0, which must compare as equal and
       // not as newer. If the version has no ".0", rfind gives npos and substr keeps the whole
       // text, which repeats the row above.
       fields.version = version.substr(0, version.rfind(".0"));
       return signedWith(key, fields);
     },
     MDR_UPDATE_NOT_NEWER},
    {"Garbage", "/manifest",
     [](const FeedKey&, ManifestFields) { return std::string("\x01<html>garbage</html>", 21); },
     MDR_UPDATE_MALFORMED},
    {"DeepEnvelope", "/manifest",
     [](const FeedKey&, ManifestFields) { return deeplyNested(20000); }, MDR_UPDATE_MALFORMED},
    {"DeepSignedPayload", "/manifest",
     [](const FeedKey& key, ManifestFields) {
       // The signature is valid here, so the nesting limit has to hold for the signed payload as
       // well as for the envelope.
       const std::string payload = R"({"options":)" + deeplyNested(20) + "}";
       return signedEnvelope(key, payload);
     },
     MDR_UPDATE_MALFORMED},
    {"FiveGigabyteInstaller", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       // 5 * 2^30 is 5368709120 bytes, which does not fit 32 bits; the int64_t keeps the shift
       // from overflowing.
       fields.length = int64_t{5} << 30;
       return signedWith(key, fields);
     },
     MDR_UPDATE_TOO_LARGE},
    {"InstallerNameLeavesTheFolder", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       fields.name = "../../exports/linux.x86_64/libvlm2Core.so";
       return signedWith(key, fields);
     },
     MDR_UPDATE_MALFORMED},
    {"HashNotHex", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       // The length is right for a SHA-256 in hex, but z is not a hex digit.
       fields.sha256 = std::string(64, 'z');
       return signedWith(key, fields);
     },
     MDR_UPDATE_MALFORMED},
    {"ExpiryNotATime", "/manifest",
     [](const FeedKey& key, ManifestFields fields) {
       // The form is right, but February has no 31st, so checking the layout alone would let it
       // through.
       fields.expires = "2099-02-31T00:00:00Z";
       return signedWith(key, fields);
     },
     MDR_UPDATE_MALFORMED},
    {"RedirectLoop", "/loop", nullptr, MDR_UPDATE_FETCH_FAILED},
    {"NotFound", "/nothing-here", nullptr, MDR_UPDATE_FETCH_FAILED},
    {"SilentServer", "/silent", nullptr, MDR_UPDATE_FETCH_FAILED},
    {"EndlessManifest", "/endless", nullptr, MDR_UPDATE_FETCH_FAILED},
};

class ModraRefusalTest : public ModraUpdateTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ModraRefusalTest, OffersNothingAndDownloadsNothing) {
  const RefusalCase& row = GetParam();
  // Rows without a manifest function use a route of their own, so "/manifest" then stays unserved.
  if (row.manifest) server_.serve("/manifest", row.manifest(key_, fields_));
  // The installer is available in every row, so an empty downloads folder shows that the library
  // refused and not that the file was missing.
  server_.serve("/installer", installer_);
  server_.redirect("/loop", "/loop");
  server_.silent("/silent");
  // Sends 8 KiB of blanks, announces 2^30 bytes and then keeps the connection open.
  server_.hold("/endless", std::string(8 * 1024, ' '), 1 << 30);
  startFeed(row.path);

  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Mdr_CheckApplicationUpdate(), row.expected);
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_STREQ(Mdr_GetUpdateApplicationVersion(), "");
  EXPECT_STREQ(Mdr_GetUpdateApplicationOptions(), "");
  // A download without an offer checks again and refuses the same way.
  EXPECT_EQ(Mdr_DownloadApplication(), row.expected);
  EXPECT_TRUE(folderEntries(downloads()).empty());
}

INSTANTIATE_TEST_SUITE_P(Manifests, ModraRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.label; });

// A refused check also withdraws what an earlier check offered.
TEST_F(ModraUpdateTest, RefusalWithdrawsAnEarlierOffer) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  startFeed("/manifest");
  ASSERT_EQ(Mdr_CheckApplicationUpdate(), 0);
  // No route was registered for this address, so the second check fails to fetch while the first
  // offer is still in place.
  writeUpdateSettings(plugins_, server_.url("/missing"), key_.publicPem());
  EXPECT_EQ(Mdr_CheckApplicationUpdate(), MDR_UPDATE_FETCH_FAILED);
  EXPECT_STREQ(Mdr_GetUpdateApplicationVersion(), "");
}

TEST_F(ModraUpdateTest, SettingsThatNameNoTrustedFeed) {
  // Writes complete settings first; the loop then overwrites the files in the same folder row by
  // row.
  startFeed("/manifest");
  const std::string folder = plugins_ + "/com.orvane.framework.modra";
  struct Case {
    const char* label;
    const char* settings;
    const char* key;
  };
  const Case cases[] = {
      {"NoFeed", R"({"publicKey":"feed-public.pem"})", nullptr},
      {"NoKey", R"({"feed":"http://127.0.0.1:1/"})", nullptr},
      {"NotJson", "feed=http://127.0.0.1:1/", nullptr},
      {"KeyNotPem", R"({"feed":"http://127.0.0.1:1/","publicKey":"feed-public.pem"})", "junk"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // check reads it.
    std::ofstream(folder + "/update.json") << row.settings;
    if (row.key) std::ofstream(folder + "/feed-public.pem") << row.key;
    EXPECT_EQ(Mdr_CheckApplicationUpdate(), MDR_UPDATE_NO_SETTINGS);
  }
  // Next come no settings folder at all and then no registry path; both must give the same result
  // as damaged settings.
  fs::remove_all(folder);
  EXPECT_EQ(Mdr_CheckApplicationUpdate(), MDR_UPDATE_NO_SETTINGS);
  Mdr_SetRegistryPath("");
  EXPECT_EQ(Mdr_CheckApplicationUpdate(), MDR_UPDATE_NO_SETTINGS);
  // With no registry path the folder is reported as empty and not as a bare "/downloads".
  EXPECT_STREQ(Mdr_GetDownloadFolderPath(), "");
}

// The manifest is good in every row; route decides only what the server does for "/installer".
struct DownloadFailure {
  const char* label;
  std::function<void(FeedServer&, const std::string& installer)> route;
  int32_t expected;
};

void PrintTo(const DownloadFailure& row, std::ostream* out) {
  *out << row.label;
}

const DownloadFailure kDownloadFailures[] = {
    {"HashMismatch",
     [](FeedServer& server, const std::string& installer) {
       std::string altered = installer;
       // Flips one bit in the middle. The length stays the same, so only the hash can reveal the
       // change.
       altered[altered.size() / 2] ^= 1;
       server.serve("/installer", altered);
     },
     MDR_UPDATE_VERIFY_FAILED},
    {"Shorter",
     [](FeedServer& server, const std::string& installer) {
       server.serve("/installer", installer.substr(0, installer.size() - 1));
     },
     MDR_UPDATE_VERIFY_FAILED},
    {"Longer",
     [](FeedServer& server, const std::string& installer) {
       server.serve("/installer", installer + "tail");
     },
     MDR_UPDATE_VERIFY_FAILED},
    {"AnnouncesFiveGigabytes",
     [](FeedServer& server, const std::string& installer) {
       // Only 1 KiB is sent before the server holds. The expected result is a failed verification
       // and not a failed fetch, so the announced length has to be judged before the stall runs
       // into its timeout.
       server.hold("/installer", installer.substr(0, 1024), size_t{5} << 30);
     },
     MDR_UPDATE_VERIFY_FAILED},
    {"StallsHalfway",
     [](FeedServer& server, const std::string& installer) {
       // Here the announced length is correct, 307200 bytes, and half of it arrives; the stall
       // timeout must end the download.
       server.hold("/installer", installer.substr(0, installer.size() / 2), installer.size());
     },
     MDR_UPDATE_FETCH_FAILED},
    {"NeverAnswers", [](FeedServer& server, const std::string&) { server.silent("/installer"); },
     MDR_UPDATE_FETCH_FAILED},
    {"Missing", [](FeedServer&, const std::string&) {}, MDR_UPDATE_FETCH_FAILED},
};

class ModraDownloadFailureTest : public ModraUpdateTest,
                                 public ::testing::WithParamInterface<DownloadFailure> {};

TEST_P(ModraDownloadFailureTest, LeavesNoFile) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  // The row sets its route before startFeed, since the server starts with the routes known by
  // then.
  GetParam().route(server_, installer_);
  startFeed("/manifest");
  ASSERT_EQ(Mdr_CheckApplicationUpdate(), 0);

  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Mdr_DownloadApplication(), GetParam().expected);
  EXPECT_LT(Clock::now() - start, kNoHang);
  // This covers partial files as well as the finished installer.
  EXPECT_TRUE(folderEntries(downloads()).empty());
  EXPECT_STREQ(Mdr_GetDownloadedApplicationPath(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, ModraDownloadFailureTest, ::testing::ValuesIn(kDownloadFailures),
                         [](const auto& info) { return info.param.label; });

// The server sends half and then holds the connection far longer than the test runs; a second
// thread cancels once the server is holding, and before that a second download is refused.
TEST_F(ModraUpdateTest, CancelFromASecondThread) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  server_.hold("/installer", installer_.substr(0, installer_.size() / 2), installer_.size());
  // The stall timeout of 600000 ms is ten minutes, so within kNoHang only the cancel can end the
  // download.
  startFeed("/manifest", 600000);
  ASSERT_EQ(Mdr_CheckApplicationUpdate(), 0);
  EXPECT_EQ(Mdr_CancelDownloading(), MDR_UPDATE_NOT_RUNNING);

  // Both start with values the checks below reject, so a thread that never got as far as its calls
  // fails the test.
  int32_t secondDownload = 0;
  int32_t cancelled = -1;
  std::thread canceller([&] {
    server_.waitUntilHeld();
    // This must come before the cancel: while the first download is still running, the second is
    // turned away at once and leaves it undisturbed.
    secondDownload = Mdr_DownloadApplication();
    cancelled = Mdr_CancelDownloading();
  });
  const Clock::time_point start = Clock::now();
  const int32_t result = Mdr_DownloadApplication();
  server_.stop();  // releases the canceller too, should the download never have reached the server
  // The join comes before the checks because the other thread writes the two results without a
  // lock.
  canceller.join();

  EXPECT_EQ(result, MDR_UPDATE_CANCELLED);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(secondDownload, MDR_UPDATE_BUSY);
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_TRUE(folderEntries(downloads()).empty());
  // Once the cancelled download has returned, the library is idle again, so there is nothing left
  // to cancel.
  EXPECT_EQ(Mdr_CancelDownloading(), MDR_UPDATE_NOT_RUNNING);
}

// The staged installation names an https feed and ships a usable Ed25519 public key (only the
// public half: the private key never was in the repository).
TEST(ModraStagedSettingsTest, NameAnHttpsFeedAndAnEd25519Key) {
  const std::string folder = VLM_STAGE_DIR "/plugins/com.orvane.framework.modra";
  kestrajson::Value settings;
  std::string error;
  ASSERT_TRUE(kestrajson::parse(readAll(folder + "/update.json"), settings, error)) << error;
  EXPECT_EQ(settings.get("feed").asText().rfind("https://", 0), 0u);
  // The settings name the key file relative to their own folder. If it is missing, pem is empty
  // and the key assertion below fails.
  const std::string pem = readAll(folder + "/" + settings.get("publicKey").asText());
  // The BIO reads straight from pem without copying, so the string must outlive it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  // Freed before the assertion, which may leave the test early; the parsed key does not depend on
  // the BIO.
  BIO_free(bio);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_id(key), EVP_PKEY_ED25519);
  EVP_PKEY_free(key);
  EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);
}

}  // namespace
