// Every export of the command table under ordinary and hostile request texts, each command on a
// data root of its own provisioned from the stage: a response always comes back, with a status
// and an envelope of the documented shape, in bounded time, without touching anything outside
// the data root or any catalogue database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bridge/exports.h"
#include "bridge/paths.h"
#include "bridge/provision.h"
#include "json/json.h"
#include "monitor/profiles.h"
#include "platform/libModra_x64.h"
#include "support/command_fixture.h"
#include "support/fake_opener.h"
#include "support/fake_script_host.h"  // the staged plug-ins folder
#include "support/recording_clock.h"
#include "support/special_files.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutcome;

struct Command {
  const char* name;
  const char* method;  // the one the table gives it
  testing::ExportFunction call;
};

// Read from the table itself, so a new row is covered without touching this file.
const Command kCommands[] = {
#define VLM_COMMAND(exportName, method, className) {#exportName, #method, &exportName},
#include "bridge/commands.def"
#undef VLM_COMMAND
};

// Every member name a handler reads from params or body.
const char* const kMemberNames[] = {"Action",
                                    "DeviceID",
                                    "Product",
                                    "Serial",
                                    "SensorID",
                                    "SensorKindID",
                                    "a",
                                    "apply",
                                    "b",
                                    "base_x",
                                    "base_y",
                                    "blackInkSimulation",
                                    "blackPointCompensation",
                                    "data",
                                    "dbFilePath",
                                    "description",
                                    "isCheck",
                                    "isSwing",
                                    "locale",
                                    "mdn",
                                    "method",
                                    "mid",
                                    "officialPluginID",
                                    "option",
                                    "pd",
                                    "pdn",
                                    "pi",
                                    "pid",
                                    "pqn",
                                    "printerNameFromPrinterInfo",
                                    "product",
                                    "profileDescription",
                                    "profileDescriptions",
                                    "renderingIntent",
                                    "serial",
                                    "serialNo",
                                    "supportedMedia",
                                    "targetDirPath",
                                    "temperature",
                                    "value",
                                    "version",
                                    "x",
                                    "xy",
                                    "y",
                                    "Y"};

constexpr uint64_t kLongestWaitMs = 11 * 60 * 1000;

// Commands whose own documented behaviour answers the frame's 500 for some outside input; every
// other command answers 200 to its own method whatever it is sent.
const char* const kDocumentedUnknownErrors[] = {
    "GetMediaPluginSupportedPrinters",  // a dbFilePath naming a file that is no database
    "PrintPlugIn_Settings",             // a printer and medium without an official media number
};

bool mayAnswerUnknownError(const std::string& command) {
  return std::find(std::begin(kDocumentedUnknownErrors), std::end(kDocumentedUnknownErrors),
                   command) != std::end(kDocumentedUnknownErrors);
}

void PrintTo(const Command& command, std::ostream* out) {
  *out << command.name;
}

// One request: the four texts as the host hands them over (nullopt: a null pointer) and the
// method they select (the default, GET, for an info that names none).
struct Request {
  std::string label;
  std::optional<std::string> info, extra, params, body;
  std::string selects;
};

std::string quoted(const std::string& text) {
  return kestrajson::toText(Value(text));
}

// The members that name the default simulated monitor and sensor, so that the other members reach
// the code behind a found device.
const std::map<std::string, std::string> kDeviceMembers = {{"Serial", R"("12345678")"},
                                                           {"Product", R"("KV272W")"},
                                                           {"serial", R"("12345678")"},
                                                           {"product", R"("KV272W")"},
                                                           {"DeviceID", R"("VMS-0001")"}};

// An object naming every member a handler reads, all holding the one JSON text, except the
// fixed ones.
std::string membersHolding(const std::string& json,
                           const std::map<std::string, std::string>& fixed = {}) {
  std::string text = "{";
  for (const char* name : kMemberNames) {
    if (text.size() > 1) text += ',';
    const auto member = fixed.find(name);
    text += quoted(name) + ":" + (member == fixed.end() ? json : member->second);
  }
  return text + "}";
}

std::string methodInfo(const std::string& method) {
  return testing::methodInfo(method);
}

// What an ordinary user sends: the default simulated monitor, a white point, a printer.
std::string ordinaryMembers() {
  return R"({"Serial":"12345678","Product":"KV272W","serial":"12345678","product":"KV272W",)"
         R"("x":0.3457,"y":0.3585,"base_x":0.3127,"base_y":0.329,"a":1.5,"b":-2,)"
         R"("temperature":5000,"apply":true,"pid":1,"mid":1001,"officialPluginID":1,)"
         R"("profileDescription":"KV272W","SensorID":"","DeviceID":"VMS-0001","SensorKindID":0,)"
         R"("dbFilePath":)" +
         quoted(pluginsFolder() + "/mediaplugin/vlm-mediaplugin.db") + "}";
}

// The hostile values: JSON texts for a member's value or a whole params or body.
std::vector<std::pair<std::string, std::string>> hostileValues(const std::string& root,
                                                               const std::string& outside) {
  const std::string megabyte(1 << 20, 'm');
  return {
      {"Overflowing", "1e400"},
      {"NegativeOverflowing", "-1e400"},
      {"Underflowing", "1e-400"},
      {"NegativeZero", "-0"},
      {"TwoToThe64", "18446744073709551616"},
      {"BelowInt64", "-9223372036854775809"},
      {"Int64Max", "9223372036854775807"},
      {"Negative", "-1"},
      {"Fraction", "0.5"},
      {"Flag", "true"},
      {"Null", "null"},
      {"EmptyArray", "[]"},
      {"ArrayOfTexts", R"(["a","b"])"},
      {"EmptyObject", "{}"},
      {"NestedObject", R"({"x":{"y":[1,{}]}})"},
      {"EmptyText", R"("")"},
      {"QuotesAndBackslashes", R"("\"'\\\\\"\\")"},
      {"ControlCharacters", R"("\u0001\u0007\b\t\n\r\u001b\u001f")"},
      {"InvalidUtf8", "\"\xff\xfe\xc3\x28\xed\xa0\x80\xf8\x88\x80\x80\x80\""},
      {"EscapedSurrogate", R"("\ud800\udc00\ud800")"},
      {"FormatDirectives", R"("%s%s%n%x%p%99999999d")"},
      {"ParentPath", R"("../../etc/passwd")"},
      {"WindowsParentPath", R"("..\\..\\..\\outside.txt")"},
      {"AbsolutePath", R"("/etc/passwd")"},
      {"OutsideTheRoot", quoted(outside)},
      {"SymlinkOut", quoted(root + "/link-out")},
      {"SymlinkedFolder", quoted(root + "/link-dir/outside.txt")},
      {"ShellAndSql", R"("x'; rm -rf / ; \" OR 1=1 --")"},
      {"ListOfPaths", quoted("../../etc/passwd|/etc/passwd|" + outside)},
      {"CatalogueDatabase", quoted(pluginsFolder() + "/db/vlm-settings-extra")},
      {"MediaPluginDatabase", quoted(pluginsFolder() + "/mediaplugin/vlm-mediaplugin.db")},
      {"OutOfTheDownloads", quoted(pluginsFolder() + "/downloads/../db/vlm-settings-core")},
      {"DownloadLinkOut", quoted(pluginsFolder() + "/downloads/link.run")},
      {"Megabyte", quoted(megabyte)},
  };
}

// Raw texts that are no JSON value.
std::vector<std::pair<std::string, std::string>> rawTexts() {
  return {
      {"Unclosed", "{"},
      {"Words", "not json"},
      {"CutMember", R"({"serial":)"},
      {"InvalidUtf8", "\xff\xfe\xfd"},
      {"DeepArrays", std::string(200000, '[')},
      {"DeepObjects",
       [] {
         std::string text;
         for (int i = 0; i < 50000; ++i)
           text += R"({"a":)";
         return text;
       }()},
      {"MegabyteOfWords", std::string(1 << 20, 'w')},
      {"LiteralNull", "null"},
      {"Number", "42"},
  };
}

std::vector<Request> requestsFor(const Command& command, const std::string& root,
                                 const std::string& outside) {
  const std::string own = methodInfo(command.method);
  std::vector<Request> requests;
  requests.push_back({"AllEmpty", "", "", "", "", "GET"});
  requests.push_back({"AllNull", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "GET"});
  requests.push_back(
      {"NullBesideOwnMethod", own, std::nullopt, std::nullopt, std::nullopt, command.method});
  for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
    requests.push_back({std::string("Method") + method, methodInfo(method), "", "", "", method});
  }
  requests.push_back({"MixedCaseMethod", R"({"method":"pOsT"})", "", "", "", "POST"});
  requests.push_back({"UnknownMethod", R"({"method":"patch"})", "", "", "", "GET"});
  requests.push_back({"MethodOfWrongKind", R"({"method":["put"]})", "", "", "", "GET"});
  requests.push_back({"InfoArray", R"(["put"])", "", "", "", "GET"});
  requests.push_back({"Ordinary", own, "{}", ordinaryMembers(), ordinaryMembers(), command.method});
  for (const auto& [label, text] : rawTexts()) {
    requests.push_back({"Raw" + label, own, text, text, text, command.method});
    requests.push_back({"RawInfo" + label, text, "", "", "", "GET"});
  }
  for (const auto& [label, json] : hostileValues(root, outside)) {
    const std::string members = membersHolding(json);
    requests.push_back({"Members" + label, own, json, members, members, command.method});
    const std::string onDevice = membersHolding(json, kDeviceMembers);
    requests.push_back({"OnDevice" + label, own, json, onDevice, onDevice, command.method});
    requests.push_back({"Whole" + label, own, json, json, json, command.method});
  }
  return requests;
}

// A file's identity for the snapshots: its kind, size and content digest (or link target).
std::string fingerprint(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status)) return "link:" + fs::read_symlink(path, error).string();
  if (fs::is_directory(status)) return "folder";
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return "file:" + std::to_string(bytes.size()) + ":" +
         std::to_string(std::hash<std::string>{}(bytes));
}

// Everything below folder, except the subtree at skip.
std::map<std::string, std::string> snapshot(const fs::path& folder, const fs::path& skip = {}) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    entries[it->path().string()] = fingerprint(it->path());
  }
  return entries;
}

// The texts passed by pointer, so a null pointer is one of the cases.
CommandOutcome call(const Command& command, const Request& request) {
  const auto pointer = [](const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  };
  return testing::runCommandTexts(command.call, pointer(request.info), pointer(request.extra),
                                  pointer(request.params), pointer(request.body));
}

// One call on a helper thread; a call that does not end within the helper's limit stops the
// whole test program, since a hung thread cannot be taken back.
CommandOutcome callQuickly(const Command& command, const Request& request) {
  CommandOutcome outcome;
  testing::finishesQuickly(std::string(command.name) + " with " + request.label,
                           [&] { outcome = call(command, request); });
  return outcome;
}

void expectEnvelope(const Command& command, const Request& request, const CommandOutcome& outcome) {
  SCOPED_TRACE(std::string(command.name) + " " + request.label + ": " +
               outcome.text.substr(0, 300));
  const Value& envelope = outcome.envelope;
  ASSERT_TRUE(envelope.isObject());
  EXPECT_EQ(envelope.size(), 2u);
  ASSERT_TRUE(envelope.has("error"));
  ASSERT_TRUE(envelope.has("value"));
  const Value& error = outcome.error();
  const bool ownMethod = request.selects == command.method;
  if (!ownMethod) {
    EXPECT_EQ(outcome.status, 405);
    EXPECT_EQ(error.get("name").asText(), "MethodError");
    EXPECT_EQ(error.get("message").asText(), request.selects + " method is not allowed.");
    EXPECT_TRUE(outcome.value().isNull());
    return;
  }
  // Handlers report their failures inside value; a 500 means an exception escaped one.
  if (outcome.status == 500 && request.label != "Ordinary" && mayAnswerUnknownError(command.name)) {
    EXPECT_EQ(outcome.text,
              R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},)"
              R"("value":null})");
    return;
  }
  EXPECT_EQ(outcome.status, 200);
  EXPECT_TRUE(error.isNull());
  EXPECT_EQ(outcome.text.rfind("{\"error\":null,\"value\":", 0), 0u);
}

class ProvisionedRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parent folder of this test's own, so that anything created beside the data root shows.
    std::string pattern = (fs::temp_directory_path() / "velmora-all-commands-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    parent_ = pattern;
    if (const char* previous = std::getenv("TMPDIR")) previousTemp_ = previous;
    setenv("TMPDIR", parent_.c_str(), 1);
    root_.emplace();
    outside_ = (parent_ / "outside.txt").string();
    std::ofstream(outside_) << "not to be touched\n";
    fs::create_symlink(outside_, fs::path(root_->path()) / "link-out");
    fs::create_directory_symlink(parent_, fs::path(root_->path()) / "link-dir");

    plugins_ = pluginsFolder();
    std::string error;
    ASSERT_TRUE(provisionPlugins(testing::stagedPluginsFolder(), plugins_, error)) << error;
    pointFeedAtLocalFile();
    // A download that is a link to a catalogue database.
    fs::create_directories(fs::path(plugins_) / "downloads");
    fs::create_symlink(fs::path(plugins_) / "db/vlm-settings-core",
                       fs::path(plugins_) / "downloads/link.run");
    Mdr_SetRegistryPath(plugins_.c_str());
    opener_.emplace(root_->path());
    ::Setup();
    StartPlugin();
  }
  void TearDown() override {
    opener_.reset();
    Mdr_SetRegistryPath("");
    root_.reset();
    if (previousTemp_) {
      setenv("TMPDIR", previousTemp_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code error;
    fs::remove_all(parent_, error);
  }

  // The staged update settings name a feed off this machine; the test's feed is a missing file.
  void pointFeedAtLocalFile() {
    const fs::path settings = fs::path(plugins_) / "com.orvane.framework.modra/update.json";
    std::ifstream in(settings);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Value value = testing::json(text);
    value["feed"] = "file://" + root_->path() + "/no-feed.json";
    std::ofstream(settings, std::ios::trunc) << kestrajson::toText(value);
  }

  // Every file of the catalogue databases, by content.
  std::map<std::string, std::string> databases() const {
    auto files = snapshot(fs::path(plugins_) / "db");
    files.merge(snapshot(fs::path(plugins_) / "mediaplugin"));
    return files;
  }

  fs::path parent_;
  std::optional<std::string> previousTemp_;
  std::optional<testing::TempDataRoot> root_;
  std::string outside_;
  std::string plugins_;
  std::optional<testing::FakeOpener> opener_;
  testing::RecordingClock clock_;
};

class AllCommandsTest : public ProvisionedRootTest,
                        public ::testing::WithParamInterface<Command> {};

TEST_P(AllCommandsTest, AnswersEveryRequestInShapeAndTouchesNothingOutside) {
  const Command& command = GetParam();
  const auto outsideBefore = snapshot(parent_, root_->path());
  const auto databasesBefore = databases();
  ASSERT_FALSE(databasesBefore.empty());

  for (const Request& request : requestsFor(command, root_->path(), outside_)) {
    clock_.clear();
    const CommandOutcome outcome = callQuickly(command, request);
    ASSERT_GT(outcome.text.size(), 0u) << request.label << ": no response";
    expectEnvelope(command, request, outcome);
    // No request makes a command wait longer than the longest wait it means (a script's ten
    // minutes): a loop that would poll for hours shows here, though the clock only records.
    EXPECT_LE(clock_.totalMilliseconds(), kLongestWaitMs) << request.label;
  }

  EXPECT_EQ(snapshot(parent_, root_->path()), outsideBefore);
  EXPECT_EQ(databases(), databasesBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, AllCommandsTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command>& info) {
                           return std::string(info.param.name);
                         });

// The host calls exports on several threads: the whole table at once, an ordinary request each,
// every call on a thread of its own. Under ThreadSanitizer this shows a race in any process-wide
// state; everywhere, every call still answers its own envelope.
using ConcurrentCommandsTest = ProvisionedRootTest;

TEST_F(ConcurrentCommandsTest, TheWholeTableAtOnce) {
  const auto databasesBefore = databases();
  std::vector<Request> requests;
  for (const Command& command : kCommands) {
    const std::string members = ordinaryMembers();
    requests.push_back(
        {"Ordinary", methodInfo(command.method), "{}", members, members, command.method});
  }
  std::vector<CommandOutcome> outcomes(std::size(kCommands));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    threads.emplace_back([&, i] {
      const Request& request = requests[i];
      const uint32_t id = kCommands[i].call(request.info->c_str(), request.extra->c_str(),
                                            request.params->c_str(), request.body->c_str());
      const testing::TakenResponse response = testing::takeResponse(id);
      outcomes[i].status = response.status;
      outcomes[i].text = response.text;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    ASSERT_GT(outcomes[i].text.size(), 0u) << kCommands[i].name << ": no response";
    outcomes[i].envelope = testing::json(outcomes[i].text);
    expectEnvelope(kCommands[i], requests[i], outcomes[i]);
  }
  EXPECT_EQ(databases(), databasesBefore);
}

// The data files of a root are outside input too: each one in turn replaced by something that is
// no valid file of its kind, then every command of the table with an ordinary request.
struct DataFile {
  const char* label;
  std::string (*path)();
};

std::string colourFolderEntry() {
  return colourFolder() + "Broken.icc";
}
std::string analyticsSettings() {
  return pluginsFolder() + "/com.orvane.vlm2.core/analytics.json";
}
std::string updateSettings() {
  return pluginsFolder() + "/com.orvane.framework.modra/update.json";
}
std::string registryFile() {
  return std::string(std::getenv("VELMORA_ROOT")) + "/registry.reg";
}

const DataFile kDataFiles[] = {
    {"Config", &configFile},
    {"ProfileCache", &profileCachePath},
    {"RotationCount", &rotationCountFile},
    {"ColourFolderEntry", &colourFolderEntry},
    {"AnalyticsSettings", &analyticsSettings},
    {"UpdateSettings", &updateSettings},
    {"Registry", &registryFile},
};

void PrintTo(const DataFile& file, std::ostream* out) {
  *out << file.label;
}

enum class Damage { Garbage, DeepNesting, Oversized, Empty, Fifo, EndlessDevice };
const Damage kDamages[] = {Damage::Garbage, Damage::DeepNesting, Damage::Oversized,
                           Damage::Empty,   Damage::Fifo,        Damage::EndlessDevice};

const char* describe(Damage damage) {
  switch (damage) {
    case Damage::Garbage:
      return "Garbage";
    case Damage::DeepNesting:
      return "DeepNesting";
    case Damage::Oversized:
      return "Oversized";
    case Damage::Empty:
      return "Empty";
    case Damage::Fifo:
      return "Fifo";
    case Damage::EndlessDevice:
      return "EndlessDevice";
  }
  return "";
}

void PrintTo(Damage damage, std::ostream* out) {
  *out << describe(damage);
}

void damage(const std::string& path, Damage kind) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove(path);
  std::ofstream file(path, std::ios::binary);
  switch (kind) {
    case Damage::Garbage:
      file << std::string("\xff\x00[{\"\x01\n[HKEY_\x80\x00=\"", 16) << "%s%n";
      break;
    case Damage::DeepNesting:
      file << std::string(200000, '[');
      break;
    case Damage::Oversized:
      file << std::string(20 << 20, '7');
      break;
    case Damage::Empty:
      break;
    case Damage::Fifo:
      file.close();
      testing::placeSpecialFile(path, testing::SpecialFile::Fifo);
      break;
    case Damage::EndlessDevice:
      file.close();
      testing::placeSpecialFile(path, testing::SpecialFile::EndlessDevice);
      break;
  }
}

class DamagedDataFileTest : public ProvisionedRootTest,
                            public ::testing::WithParamInterface<std::tuple<DataFile, Damage>> {};

TEST_P(DamagedDataFileTest, EveryCommandStillAnswers) {
  const auto& [file, kind] = GetParam();
  damage(file.path(), kind);
  const auto outsideBefore = snapshot(parent_, root_->path());
  const auto databasesBefore = databases();
  const std::string members = ordinaryMembers();
  for (const Command& command : kCommands) {
    const Request request{"Ordinary",    methodInfo(command.method), "{}", members, members,
                          command.method};
    const CommandOutcome outcome = callQuickly(command, request);
    ASSERT_GT(outcome.text.size(), 0u) << command.name << ": no response";
    expectEnvelope(command, request, outcome);
  }
  EXPECT_EQ(snapshot(parent_, root_->path()), outsideBefore);
  EXPECT_EQ(databases(), databasesBefore);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedDataFileTest,
                         ::testing::Combine(::testing::ValuesIn(kDataFiles),
                                            ::testing::ValuesIn(kDamages)),
                         [](const ::testing::TestParamInfo<std::tuple<DataFile, Damage>>& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  describe(std::get<1>(info.param));
                         });

TEST(AllCommandsTableTest, CoversTheWholeTable) {
  EXPECT_EQ(std::size(kCommands), 57u);
}

}  // namespace
}  // namespace vlm
