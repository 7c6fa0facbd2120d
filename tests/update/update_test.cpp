// The update commands over the plug-in library and a feed server of the test's own on 127.0.0.1:
// the versions shown, a download end to end with its events, a failed and a cancelled download,
// the installer's start through the opener, and deletion kept inside the download folder.
#include "update/update.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bridge/exports.h"
#include "bridge/information.h"
#include "bridge/paths.h"
#include "platform/PontelHelper.h"
#include "platform/libModra_x64.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/fake_opener.h"
#include "support/temp_root.h"
#include "support/update_feed.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutcome;
using testing::Event;
using testing::FakeOpener;
using testing::FeedKey;
using testing::FeedServer;
using testing::json;
using testing::ManifestFields;
using testing::methodInfo;
using testing::runCommand;
using testing::signedEnvelope;

const std::string kPut = methodInfo("PUT");
const std::string kGet = methodInfo("GET");

// Gives the text as a JSON string with its quotes and escapes. It serves both as a request body
// and as a piece of an expected payload.
std::string quoted(const std::string& text) {
  return kestrajson::toText(Value(text));
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  // The installer's address is taken before the server starts, so url() must already work then.
  // The fields describe the installer's bytes; a test that serves other bytes at that route gets a
  // manifest that no longer fits them.
  void SetUp() override {
    plugins_ = pluginsFolder();
    fs::create_directories(plugins_);
    Mdr_SetRegistryPath(plugins_.c_str());
    installer_ = std::string(200 * 1024, 'i');
    fields_.url = server_.url("/installer");
    fields_.describing(installer_);
  }
  // Runs before the members are destroyed, so the temporary folder still exists while the server
  // stops and the library's path is reset.
  void TearDown() override {
    server_.stop();
    Mdr_SetRegistryPath("");
  }
  // Tests add their routes first, then call this, then run commands. The default stall limit of
  // 300 ms keeps a hanging transfer short; a test that holds a transfer on purpose has to pass a
  // larger one.
  void startFeed(int64_t stallTimeoutMs = 300) {
    server_.start();
    testing::writeUpdateSettings(plugins_, server_.url("/manifest"), key_.publicPem(),
                                 stallTimeoutMs);
  }
  std::string downloads() const { return plugins_ + "/downloads"; }

  // Declared first and so destroyed last: the folder outlives the other members.
  testing::TempDataRoot root_;
  std::string plugins_;
  FeedKey key_;
  FeedServer server_;
  std::string installer_;
  ManifestFields fields_;
};

// ---- UpdateInformation ----

TEST_F(UpdateCommandsTest, InformationShowsTheOfferedVersions) {
  // The shown text is the manifest's version and two option values joined by " - ". A missing
  // value leaves its place empty but keeps both separators, hence "2.1.0 -  - " for an empty
  // options object as well as for none.
  struct Case {
    const char* label;
    Value options;
    const char* expected;
  };
  // Each row is served at its own route, so one server holds them all.
  const Case cases[] = {
      {"TextAndNumber", ManifestFields::optionsOf("12", Value(3)), "2.1.0 - 12 - 3"},
      {"NoMembers", json("{}"), "2.1.0 -  - "},
      {"NoOptions", Value(), "2.1.0 -  - "},
  };
  for (const Case& row : cases) {
    ManifestFields fields = fields_;
    fields.options = row.options;
    server_.serve(std::string("/") + row.label, signedEnvelope(key_, fields.payload()));
  }
  startFeed();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // Only the settings file changes between rows. The second and third rows pass only if the
    // command reads the settings anew on each call.
    testing::writeUpdateSettings(plugins_, server_.url(std::string("/") + row.label),
                                 key_.publicPem());
    const CommandOutcome outcome = runCommand(UpdateInformation, kGet);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.value().get("updateVersion").asText(), row.expected);
    EXPECT_EQ(outcome.value().get("currentVersion").asText(), currentVersionText());
  }
}

TEST_F(UpdateCommandsTest, InformationWithoutAnOffer) {
  // An expired manifest is refused, so nothing is offered.
  fields_.expires = "2001-01-01T00:00:00Z";
  // Signed with the key whose public half is in the settings, so the expiry date is the only thing
  // that sets this manifest apart from the good one.
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  startFeed();
  const CommandOutcome outcome = runCommand(UpdateInformation, kGet);
  Value expected;
  expected["currentVersion"] = currentVersionText();
  expected["updateVersion"] = "";
  // Compares the whole value: the current version is still shown and no further member may appear.
  EXPECT_EQ(outcome.value(), expected);
}

// ---- Progress reports ----

TEST(DownloadProgressTest, ReportsBecomeEvents) {
  struct Case {
    const char* key;
    double progress;
    const char* payload;  // null: no event
  };
  // The rate is the fraction times 100, cut and not rounded: 0.257 gives 25. NaN gives 0, and
  // 1e300 is held at the largest 32-bit integer, 2147483647. The size key reports FileClosing
  // whatever its figure. Keys must match exactly, so another case, a trailing blank or a null key
  // gives no event.
  const Case cases[] = {
      {"Downloader.downloading", 1.0, R"({"rate":100,"status":"Progress"})"},
      {"Downloader.downloading", 0.257, R"({"rate":25,"status":"Progress"})"},
      {"Downloader.download", 0.0, R"({"rate":0,"status":"Progress"})"},
      {"Downloader.download.size", 123456.0, R"({"status":"FileClosing"})"},
      {"Downloader.downloading", std::nan(""), R"({"rate":0,"status":"Progress"})"},
      {"Downloader.downloading", 1e300, R"({"rate":2147483647,"status":"Progress"})"},
      {"downloader.downloading", 0.5, nullptr},
      {"Downloader.downloading ", 0.5, nullptr},
      {"Downloader", 0.5, nullptr},
      {nullptr, 0.5, nullptr},
  };
  for (const Case& row : cases) {
    std::vector<Event> events;
    // The lambda captures nothing because the sink is a plain function pointer; the vector reaches
    // it through the context argument.
    PontelHelperSetEventSink(
        [](const char* name, const char* payload, void* context) {
          static_cast<std::vector<Event>*>(context)->push_back({name, payload});
        },
        &events);
    reportDownloadProgress(row.key, 77, row.progress);
    // The sink points at this row's vector, so it must be taken out before the vector goes out of
    // scope.
    PontelHelperSetEventSink(nullptr, nullptr);
    const std::string label = row.key ? row.key : "(null)";
    if (row.payload == nullptr) {
      EXPECT_TRUE(events.empty()) << label;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << label;
    EXPECT_EQ(events[0].name, "UpdateDownloadingProgress");
    EXPECT_EQ(events[0].payload, row.payload) << label << " " << row.progress;
  }
}

// ---- Downloads ----

// The rates of the Progress events, in order; fails the test on any other event but the last two.
std::vector<int64_t> progressRates(const std::vector<Event>& events) {
  std::vector<int64_t> rates;
  // Written as i + 2 < size because size() - 2 would wrap around for fewer than two events. With
  // four events the loop takes the first two.
  for (size_t i = 0; i + 2 < events.size(); ++i) {
    const Value payload = json(events[i].payload);
    EXPECT_EQ(events[i].name, "UpdateDownloadingProgress");
    EXPECT_EQ(payload.get("status").asText(), "Progress") << events[i].payload;
    // A missing rate becomes -1, which the caller's checks on the first rate and on the order then
    // catch.
    rates.push_back(payload.get("rate").asInt64(-1));
  }
  return rates;
}

// The commands build on one another: the download leaves the file that the installer command
// starts, and the deletion comes last.
TEST_F(UpdateCommandsTest, GoodUpdateEndToEnd) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  server_.serve("/installer", installer_);
  startFeed();
  EXPECT_EQ(runCommand(UpdateInformation, kGet).value().get("updateVersion").asText(),
            "2.1.0 - 12 - 3");

  const CommandOutcome download = runCommand(StartUpdateDownloading, kPut);
  EXPECT_EQ(download.value(), json(R"({"result":true})"));
  const std::string path = downloads() + "/VelMora-2.1.0.run";
  // Two Progress events, FileClosing and Done are the least a good download sends. The check also
  // ensures that rates is not empty, which front() and back() need.
  ASSERT_GE(download.events.size(), 4u);
  const std::vector<int64_t> rates = progressRates(download.events);
  EXPECT_EQ(rates.front(), 0);
  EXPECT_EQ(rates.back(), 100);
  // Equal neighbours are allowed, since several reports can fall within the same percent.
  for (size_t i = 1; i < rates.size(); ++i)
    EXPECT_GE(rates[i], rates[i - 1]) << "event " << i;
  const size_t last = download.events.size() - 1;
  EXPECT_EQ(download.events[last - 1].payload, R"({"status":"FileClosing"})");
  EXPECT_EQ(download.events[last].payload, R"({"path":)" + quoted(path) + R"(,"status":"Done"})");
  std::string content;
  ASSERT_TRUE(sys::readFile(path, content));
  EXPECT_EQ(content, installer_);

  FakeOpener opener(root_.path());
  // No path is passed: the command has to know the file from the download that went before.
  EXPECT_EQ(runCommand(UpdateInstaller_Execute, kPut).value(), json(R"({"result":true})"));
  EXPECT_EQ(opener.opened(), std::vector<std::string>{path});

  EXPECT_EQ(runCommand(UpdateFile_Delete, kPut, "", quoted(path)).value(),
            json(R"({"result":true})"));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(UpdateCommandsTest, HashMismatchFailsAndLeavesNoFile) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  // The same length as the announced installer but other bytes, so a check of the size alone would
  // let it through.
  server_.serve("/installer", std::string(installer_.size(), 'x'));
  startFeed();
  const CommandOutcome download = runCommand(StartUpdateDownloading, kPut);
  EXPECT_EQ(download.value(), json(R"({"result":false})"));
  ASSERT_FALSE(download.events.empty());
  EXPECT_EQ(download.events.back().payload, R"({"status":"Failed"})");
  EXPECT_TRUE(testing::folderEntries(downloads()).empty());

  FakeOpener opener(root_.path());
  // After a failed download there is no installer to start, and the opener must not be reached at
  // all.
  EXPECT_EQ(runCommand(UpdateInstaller_Execute, kPut).value(), json(R"({"result":false})"));
  EXPECT_TRUE(opener.opened().empty());
}

// The export is called directly: the fixture's event sink belongs to the running download.
bool cancelAnswer() {
  const uint32_t id = CancelUpdateDownloading(kPut.c_str(), "", "", "");
  uint64_t length = 0;
  // The response is fetched in two steps: a null buffer asks for the length, then the second call
  // fills a string of that size.
  PontelHelperGetResponse(id, nullptr, &length);
  std::string text(length, '\0');
  PontelHelperGetResponse(id, text.data(), &length);
  return json(text.c_str()).get("value").get("result").asFlag();
}

TEST_F(UpdateCommandsTest, CancelFromASecondThread) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  // Sends 1000 of the 204800 bytes and then holds, so the download is surely unfinished when the
  // cancellation arrives.
  server_.hold("/installer", installer_.substr(0, 1000), installer_.size());
  // Ten minutes, so that the stall limit cannot end the held download before the cancellation
  // does.
  startFeed(600000);
  EXPECT_FALSE(cancelAnswer()) << "nothing runs yet";

  // A plain bool is enough: the thread writes it, and it is read only after join().
  bool cancelled = false;
  std::thread canceller([&] {
    // Cancelling earlier could meet no running download and answer false, as the call above does.
    server_.waitUntilHeld();
    cancelled = cancelAnswer();
  });
  const CommandOutcome download = runCommand(StartUpdateDownloading, kPut);
  server_.stop();  // releases the canceller too, should the download never have reached the server
  canceller.join();

  EXPECT_TRUE(cancelled);
  EXPECT_EQ(download.value(), json(R"({"result":false})"));
  ASSERT_FALSE(download.events.empty());
  EXPECT_EQ(download.events.back().payload, R"({"status":"Failed"})");
  // The part already received must be gone too.
  EXPECT_TRUE(testing::folderEntries(downloads()).empty());
  EXPECT_FALSE(cancelAnswer()) << "nothing runs any more";
}

TEST_F(UpdateCommandsTest, InstallerThatCannotStart) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  server_.serve("/installer", installer_);
  startFeed();
  ASSERT_EQ(runCommand(StartUpdateDownloading, kPut).value(), json(R"({"result":true})"));
  // The opener is made to fail with 1. The attempt is still recorded, so the test tells an opener
  // that failed from one that was never called.
  FakeOpener failing(root_.path(), 1);
  EXPECT_EQ(runCommand(UpdateInstaller_Execute, kPut).value(), json(R"({"result":false})"));
  EXPECT_EQ(failing.opened().size(), 1u);
}

// ---- UpdateFile_Delete ----

TEST_F(UpdateCommandsTest, DeleteStaysInsideTheDownloadFolder) {
  const std::string folder = downloads();
  const std::string outside = root_.path() + "/outside.txt";
  // The row that goes through "sub/.." needs this folder, since the system resolves ".." only
  // through a folder that exists.
  fs::create_directories(folder + "/sub");
  fs::create_directories(root_.path() + "/elsewhere");
  std::ofstream(outside) << "keep";
  std::ofstream(root_.path() + "/elsewhere/file") << "keep";
  fs::create_symlink(outside, folder + "/link-out");
  fs::create_symlink(root_.path() + "/elsewhere", folder + "/folder-out");

  struct Case {
    const char* label;
    std::string body;
    bool result;
    std::string created;  // a file made inside before the call; "" for none
    std::string kept;     // must still exist afterwards; "" for none
  };
  // A missing file counts as deleted, even outside the folder, so a refusal shows only where the
  // target exists. That is why OutThroughDots climbs exactly to the data root: with another number
  // of ".." the path would name nothing and the answer would be true. Links are judged by where
  // they lead, and the folder itself may not be deleted. The number 12 is read as the text of a
  // path that does not exist.
  const Case cases[] = {
      {"Inside", quoted(folder + "/old.run"), true, folder + "/old.run", ""},
      {"InsideThroughDots", quoted(folder + "/sub/../old.run"), true, folder + "/old.run", ""},
      {"Missing", quoted(folder + "/never.run"), true, "", ""},
      {"MissingElsewhere", quoted(root_.path() + "/never.run"), true, "", ""},
      {"Elsewhere", quoted(outside), false, "", outside},
      {"OutThroughDots", quoted(folder + "/../../../../../outside.txt"), false, "", outside},
      {"OutThroughAFileLink", quoted(folder + "/link-out"), false, "", outside},
      {"OutThroughAFolderLink", quoted(folder + "/folder-out/file"), false, "",
       root_.path() + "/elsewhere/file"},
      {"TheFolderItself", quoted(folder), false, "", folder},
      {"ANumberIsTriedAsItsText", "12", true, "", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command runs. It is made anew for each row because two rows delete the same old.run.
    if (!row.created.empty()) std::ofstream(row.created) << "old";
    const CommandOutcome outcome = runCommand(UpdateFile_Delete, kPut, "", row.body);
    EXPECT_EQ(outcome.value().get("result"), Value(row.result));
    if (!row.created.empty()) {
      EXPECT_FALSE(fs::exists(row.created));
    }
    if (!row.kept.empty()) {
      EXPECT_TRUE(fs::exists(row.kept));
    }
  }
  // The refused deletion must spare the link as well as its target.
  EXPECT_TRUE(fs::is_symlink(folder + "/link-out"));
}

// ---- Through vlm2-call ----

struct CallResult {
  // The command's response; events arrive on the error stream as lines starting with EVENT.
  std::string out;
  std::string err;
};

// Runs the staged vlm2-call with the data root and the arguments (quoted for the shell).
CallResult vlm2Call(const std::string& root, const std::string& arguments) {
  // popen gives only one stream, so the errors go through a file in the data root, which each call
  // overwrites.
  const std::string errors = root + "/stderr.txt";
  const std::string line = "VELMORA_ROOT='" + root + "' '" VLM_STAGE_DIR "/vlm2-call' " +
                           arguments + " 2>'" + errors + "'";
  CallResult run;
  FILE* pipe = popen(line.c_str(), "r");
  // Both texts stay empty if the shell cannot be started, and the caller's searches then fail.
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.out.append(buffer, n);
  pclose(pipe);
  // Read only after pclose, which waits for the child to end, so the file is complete.
  std::ifstream err(errors);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

// The installation's settings in a provisioned data root lead the core to the test's feed.
TEST_F(UpdateCommandsTest, UpdateThroughVlm2Call) {
  server_.serve("/manifest", signedEnvelope(key_, fields_.payload()));
  server_.serve("/installer", installer_);
  // Starts the server without startFeed, because the settings may be written only after the data
  // root has been provisioned.
  server_.start();
  vlm2Call(root_.path(), "Version");  // provisions the data root from the stage
  ASSERT_TRUE(fs::exists(plugins_ + "/com.orvane.framework.modra/update.json"));
  testing::writeUpdateSettings(plugins_, server_.url("/manifest"), key_.publicPem());

  const CallResult information = vlm2Call(root_.path(), "UpdateInformation");
  EXPECT_NE(information.out.find(R"("updateVersion":"2.1.0 - 12 - 3")"), std::string::npos)
      << information.out << information.err;
  // Each call is a process of its own, so nothing set in this test's memory reaches it; it finds
  // the feed through the settings on disk.
  const CallResult download = vlm2Call(root_.path(), "StartUpdateDownloading --method PUT");
  EXPECT_NE(download.out.find(R"({"result":true})"), std::string::npos) << download.out;
  const std::string path = downloads() + "/VelMora-2.1.0.run";
  EXPECT_NE(download.err.find("EVENT UpdateDownloadingProgress {\"path\":" + quoted(path) +
                              ",\"status\":\"Done\"}"),
            std::string::npos)
      << download.err;
  EXPECT_TRUE(fs::exists(path));
}

// ---- Methods ----

TEST(UpdateMethodsTest, OtherMethodsAnswer405) {
  // No feed, settings or data root is set up here: a wrong method has to be refused before the
  // command does any work.
  struct Case {
    testing::ExportFunction command;
    const char* method;
  };
  const Case cases[] = {
      {UpdateInformation, "PUT"},        {StartUpdateDownloading, "GET"},
      {CancelUpdateDownloading, "POST"}, {UpdateInstaller_Execute, "DELETE"},
      {UpdateFile_Delete, "GET"},
  };
  for (const Case& row : cases) {
    const CommandOutcome outcome = runCommand(row.command, methodInfo(row.method));
    EXPECT_EQ(outcome.status, 405) << row.method;
    EXPECT_EQ(outcome.error().get("name").asText(), "MethodError");
  }
}

}  // namespace
}  // namespace vlm
