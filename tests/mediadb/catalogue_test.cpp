// The catalogue commands through their exports: answers over two settings files, open failures,
// the media plug-in command with its log lines, re-reading the database folder, bad files.
#include "mediadb/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "bridge/logging.h"
#include "bridge/setup.h"
#include "platform/libModra_x64.h"
#include "support/command_fixture.h"
#include "support/special_files.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutcome;
using testing::ExportFunction;
using testing::json;
using testing::kSettingsSchema;
using testing::methodInfo;
using testing::runCommand;

// Some rows are here to be left out. Plug-in row 14 names printer 99, which has no t_Printer row,
// so the join drops it; printer 3 has no plug-in row, so it is missing from the printer answer
// too. The property with OsID 2 must not show, and 'version' occurs twice to settle which row
// counts.
constexpr const char* kCoreRows = R"sql(
INSERT INTO t_Vendor VALUES (1,'Canon'),(2,'Epson');
INSERT INTO t_Lighting VALUES (1,'D50 booth',3),(2,'D65 daylight',NULL);
INSERT INTO t_Printer VALUES (1,'PRO-1000',1),(2,'SC-P900',2),(3,'Orphan maker',5);
INSERT INTO t_Printer_Plugin VALUES (11,1,5,1),(12,1,6,3),(13,2,7,2),(14,99,8,2);
INSERT INTO t_WhitePoint VALUES (1,10,0.3457,0.3585),(2,10,NULL,0.329);
INSERT INTO t_PropertyList VALUES (3,'version','1.0'),(1,'version','1.1'),(2,'only','other os'),
  (3,'url','x');
)sql";

// The values differ from the core ones, so a row of this file in an answer shows at once that the
// command read past the first file. PropertyList, for one, would then give version "extra".
constexpr const char* kExtraRows = R"sql(
INSERT INTO t_Vendor VALUES (9,'Paper maker');
INSERT INTO t_Lighting VALUES (9,'Extra light',9);
INSERT INTO t_Printer VALUES (9,'Extra printer',1);
INSERT INTO t_Printer_Plugin VALUES (19,9,1,1);
INSERT INTO t_WhitePoint VALUES (1,20,0.351,0.362);
INSERT INTO t_PropertyList VALUES (3,'version','extra');
)sql";

// The result is SQL that builds a whole database, not a path; the damage functions in BadInputTest
// have parameters of this name that hold paths.
std::string core() {
  return std::string(kSettingsSchema) + kCoreRows;
}
std::string extra() {
  return std::string(kSettingsSchema) + kExtraRows;
}

constexpr const char* kNull = R"({"error":null,"value":null})";
// A statement that fails in SQLite comes back as this fixed text with status 500; SQLite's own
// message is not passed on.
constexpr const char* kUnknownError =
    R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null})";

struct ListCommand {
  const char* name;
  ExportFunction command;
};
const ListCommand kListCommands[] = {
    {"Vendors", ::Vendors},
    {"SupportedLights", ::SupportedLights},
    {"SupportedPrinters", ::SupportedPrinters},
    {"WhitePoints", ::WhitePoints},
    {"PropertyList", ::PropertyList},
};

// An existing file is replaced, which is how the bad-file test turns a good database into junk.
// The stream is a temporary, so the file is closed before the function returns.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Settles which commands stop at the first file of the list: of the five, WhitePoints alone
// carries a row from the extra file. The others would gain vendor 9, light 9, plug-in row 19 or
// version "extra" if they read on.
TEST(CatalogueTest, ListsOverTwoSettingsFiles) {
  testing::TempDataRoot root;
  testing::installSettings(root, {{"vlm-settings-core", core()}, {"vlm-settings-extra", extra()}});
  // In the printer answer, id comes from t_Printer_Plugin, so printer 1 is listed twice, as 11 and
  // 12. For the properties, the query lets OsID 1 and 3 through: 'version' is set to 1.0, then to
  // 1.1, and 'url' is added.
  const std::pair<ExportFunction, const char*> cases[] = {
      {::Vendors, R"([{"id":1,"name":"Canon"},{"id":2,"name":"Epson"}])"},
      {::SupportedLights,
       R"([{"id":1,"name":"D50 booth","vendorID":3},{"id":2,"name":"D65 daylight","vendorID":0}])"},
      {::SupportedPrinters,
       R"([{"PrinterID":1,"destinationID":5,"driverName":"PRO-1000","id":11,"officialPluginID":1,
            "vendorID":1},
           {"PrinterID":1,"destinationID":6,"driverName":"PRO-1000","id":12,"officialPluginID":3,
            "vendorID":1},
           {"PrinterID":2,"destinationID":7,"driverName":"SC-P900","id":13,"officialPluginID":2,
            "vendorID":2}])"},
      {::WhitePoints,  // core file first; a NULL coordinate reads 0.0
       R"([{"lightingID":1,"mediaID":10,"whitePoint":{"x":0.3457,"y":0.3585}},
           {"lightingID":2,"mediaID":10,"whitePoint":{"x":0.0,"y":0.329}},
           {"lightingID":1,"mediaID":20,"whitePoint":{"x":0.351,"y":0.362}}])"},
      {::PropertyList, R"({"url":"x","version":"1.1"})"},  // the later row of a Key wins
  };
  for (const auto& [command, expected] : cases) {
    const CommandOutcome outcome = runCommand(command, methodInfo("GET"));
    EXPECT_EQ(outcome.status, 200) << expected;
    EXPECT_TRUE(outcome.error().isNull()) << outcome.text;
    // Both sides are parsed, so the line breaks in the expected texts do not count. The raw check
    // that follows pins what parsing would hide: error stands before value in the envelope.
    EXPECT_EQ(outcome.value(), json(expected)) << outcome.text;
    EXPECT_EQ(outcome.text.rfind("{\"error\":null,\"value\":", 0), 0u) << outcome.text;
  }
}

// The tables exist without rows, and the value is null, not [] or {}. A table that is missing
// altogether gives status 500 instead, as BadInputTest shows.
TEST(CatalogueTest, EmptyTablesAnswerNull) {
  testing::TempDataRoot root;
  testing::installSettings(root, {{"vlm-settings-core", kSettingsSchema}});
  for (const ListCommand& c : kListCommands) {
    EXPECT_EQ(runCommand(c.command, methodInfo("GET")).text, kNull) << c.name;
  }
}

TEST(CatalogueTest, UnopenableOrAbsentSettingsAnswerNullSilently) {
  for (const bool emptyList : {false, true}) {
    testing::TempDataRoot root;
    // No file: the list names a core file that is not there. A dangling link as the only
    // entry: the list is empty, as before Setup.
    const std::string folder = testing::installSettings(root, {});
    // The list made during the setup still names the core file, so it has to be built again once
    // the link is there. The assertion makes sure that this round really runs on an empty list.
    if (emptyList) {
      fs::create_symlink(root.path() + "/gone", folder + "/vlm-settings-gone");
      buildSettingsDatabaseList(folder);
      ASSERT_TRUE(settingsDatabaseList().empty());
    }
    // Started after the setup, so it holds what the five commands log. They stay quiet about a
    // failed open, while the plug-in command logs one.
    testing::LogCapture log;
    for (const ListCommand& c : kListCommands) {
      const CommandOutcome outcome = runCommand(c.command, methodInfo("GET"));
      EXPECT_EQ(outcome.status, 200) << c.name;
      EXPECT_EQ(outcome.text, kNull) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(CatalogueTest, OtherMethodsAnswerMethodErrors) {
  testing::TempDataRoot root;
  testing::installSettings(root, {{"vlm-settings-core", core()}});
  struct Case {
    ExportFunction command;
    const char* method;
    const char* message;
  };
  // The settings are in order, so the 405 comes from the method. The message gives it in capitals
  // however it was sent, as "put" and "Delete" show. UpdateDBFilesList takes PUT, so GET is what
  // it refuses.
  const Case cases[] = {
      {::Vendors, "PUT", "PUT method is not allowed."},
      {::SupportedLights, "POST", "POST method is not allowed."},
      {::SupportedPrinters, "DELETE", "DELETE method is not allowed."},
      {::WhitePoints, "put", "PUT method is not allowed."},
      {::PropertyList, "Delete", "DELETE method is not allowed."},
      {::GetMediaPluginSupportedPrinters, "POST", "POST method is not allowed."},
      {::UpdateDBFilesList, "GET", "GET method is not allowed."},
  };
  for (const Case& c : cases) {
    const CommandOutcome outcome = runCommand(c.command, methodInfo(c.method));
    EXPECT_EQ(outcome.status, 405) << c.message;
    EXPECT_EQ(outcome.text, std::string(R"({"error":{"message":")") + c.message +
                                R"(","name":"MethodError"},"value":null})");
  }
}

TEST(UpdateDBFilesListTest, RereadsTheFolder) {
  testing::TempDataRoot root;
  const std::string folder = testing::installSettings(root, {});
  // With no settings file in the folder, the rebuilt list still names vlm-settings-core; it does
  // not come out empty.
  const CommandOutcome empty = runCommand(::UpdateDBFilesList, methodInfo("PUT"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.text, R"({"error":null,"value":{"result":true}})");
  EXPECT_EQ(settingsDatabaseList(), std::vector<std::string>{folder + "/vlm-settings-core"});

  // Files that arrive later count only once the list is rebuilt.
  ASSERT_TRUE(testing::buildDatabase(folder + "/vlm-settings-core", core()));
  ASSERT_TRUE(testing::buildDatabase(folder + "/vlm-settings-extra", extra()));
  // The core path was listed before the file existed, and the command opens listed paths when it
  // runs, so the two core rows are found without a rebuild. The extra file adds its one row,
  // making 3, after the rebuild below.
  EXPECT_EQ(runCommand(::WhitePoints, methodInfo("GET")).value().size(), 2u);
  EXPECT_EQ(runCommand(::UpdateDBFilesList, methodInfo("PUT"), "", "ignored").text,
            R"({"error":null,"value":{"result":true}})");
  EXPECT_EQ(settingsDatabaseList(), (std::vector<std::string>{folder + "/vlm-settings-core",
                                                              folder + "/vlm-settings-extra"}));
  EXPECT_EQ(runCommand(::WhitePoints, methodInfo("GET")).value().size(), 3u);
}

// Plug-in rows (OsID, PrinterID, OfficialPluginID). The core file knows printers 1 (vendor 1),
// 2 (vendor 2) and 3 (vendor 5); printer 9 is only in the extra file (vendor 1) and 99 nowhere.
constexpr const char* kPluginRows = R"sql(
INSERT INTO t_OfficialMediaID VALUES (1,1,3),(3,2,NULL),(3,1,''),(2,3,''),(3,99,NULL),(2,2,1),
  (1,9,NULL);
)sql";

// The path goes in without JSON escaping, so it must not contain a quote or a backslash.
std::string params(const std::string& path) {
  return R"({"dbFilePath":")" + path + "\"}";
}

// A row keeps its OfficialPluginID if it has one. If that is NULL, empty or the column is absent,
// the printer is looked up in the core file: vendor 1 gives 1, while another vendor or an unknown
// printer gives 2.
TEST(MediaPluginTest, OfficialPluginIdsWithTheVendorFallback) {
  struct Case {
    const char* title;
    const char* vosk;  // vosk.json, or null for this machine (kind 3)
    std::string pluginSql;
    const char* expected;
  };
  // Kind 1 takes rows with OsID 1 or 3, kinds 2 and 3 those with OsID 2 or 3. Under kind 1,
  // (1,1,3) keeps 3, (3,2,NULL) becomes 2 and (3,1,'') becomes 1 through the vendors. Printer 9
  // gets 2 although the extra file gives it vendor 1, so that file is not consulted. Under kind 3,
  // printer 3 has vendor 5 and gets 2.
  const Case cases[] = {
      {"other OS rows", nullptr, std::string(testing::kPluginSchema) + kPluginRows,
       R"([{"OfficialPluginID":2,"PrinterID":2},{"OfficialPluginID":1,"PrinterID":1},
           {"OfficialPluginID":2,"PrinterID":3},{"OfficialPluginID":2,"PrinterID":99},
           {"OfficialPluginID":1,"PrinterID":2}])"},
      {"windows rows", R"({"kind":1})", std::string(testing::kPluginSchema) + kPluginRows,
       R"([{"OfficialPluginID":3,"PrinterID":1},{"OfficialPluginID":2,"PrinterID":2},
           {"OfficialPluginID":1,"PrinterID":1},{"OfficialPluginID":2,"PrinterID":99},
           {"OfficialPluginID":2,"PrinterID":9}])"},
      {"no plug-in column", R"({"kind":2})",
       "CREATE TABLE t_OfficialMediaID(OsID, PrinterID);"
       "INSERT INTO t_OfficialMediaID VALUES (3,1),(2,3),(1,2);",
       R"([{"OfficialPluginID":1,"PrinterID":1},{"OfficialPluginID":2,"PrinterID":3}])"},
      {"no rows", nullptr, testing::kPluginSchema, "null"},
  };
  for (const Case& c : cases) {
    testing::TempDataRoot root;
    testing::installSettings(root,
                             {{"vlm-settings-core", core()}, {"vlm-settings-extra", extra()}});
    if (c.vosk) writeText(root.path() + "/vosk.json", c.vosk);
    const std::string plugin = root.path() + "/media-plugin.db";
    ASSERT_TRUE(testing::buildDatabase(plugin, c.pluginSql));
    testing::LogCapture log;
    const CommandOutcome outcome =
        runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"), params(plugin));
    EXPECT_EQ(outcome.status, 200) << c.title;
    EXPECT_TRUE(outcome.error().isNull()) << c.title;
    EXPECT_EQ(outcome.value(), json(c.expected)) << c.title << ": " << outcome.text;
    EXPECT_TRUE(log.lines().empty()) << c.title;
  }
}

// The settings open without trouble, so the one log line is about the plug-in file. The page sees
// status 200 and null, the same as for a plug-in table without rows; the log is where the two
// differ.
TEST(MediaPluginTest, UnopenablePluginDatabaseLogsAndAnswersNull) {
  testing::TempDataRoot root;
  testing::installSettings(root, {{"vlm-settings-core", core()}});
  // A missing file, and no path at all (which SQLite would open as a temporary database).
  for (const std::string& path : {root.path() + "/no such plugin.db", std::string()}) {
    testing::LogCapture log;
    const CommandOutcome outcome =
        runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"), params(path));
    EXPECT_EQ(outcome.status, 200) << path;
    EXPECT_EQ(outcome.text, kNull) << path;
    ASSERT_EQ(log.lines().size(), 1u) << path;
    EXPECT_EQ(log.lines()[0].first, VlmLogger::kErrorLevel);
    EXPECT_EQ(log.lines()[0].second,
              "GetMediaPluginSupportedPrinters\tplugindb open err(" + path + ")");
    // A default SQLite open creates a missing file, so this checks that the command asked for one
    // that does not.
    if (!path.empty()) {
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// The command tries the settings, logs, rebuilds the list, tries again and logs again. It gives up
// there, so no plugindb line appears. Both lines have the same text because the rebuild of the
// empty folder names the same core path.
TEST(MediaPluginTest, UnopenableSettingsLogTwiceAfterTheRebuild) {
  testing::TempDataRoot root;
  const std::string folder = testing::installSettings(root, {});
  const std::string plugin = root.path() + "/media-plugin.db";
  ASSERT_TRUE(testing::buildDatabase(plugin, std::string(testing::kPluginSchema) + kPluginRows));
  testing::LogCapture log;
  const CommandOutcome outcome =
      runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"), params(plugin));
  EXPECT_EQ(outcome.text, kNull);
  const std::string line =
      "GetMediaPluginSupportedPrinters\tdb open err(" + folder + "/vlm-settings-core)";
  ASSERT_EQ(log.lines().size(), 2u);
  for (const auto& [level, text] : log.lines()) {
    EXPECT_EQ(level, VlmLogger::kErrorLevel);
    EXPECT_EQ(text, line);
  }
}

TEST(MediaPluginTest, TheRebuildFindsTheRegistrysCurrentFiles) {
  // The list names a file that is not there, while the registry path has moved to a folder
  // that holds the settings files.
  testing::TempDataRoot root;
  const std::string stale = testing::installSettings(root, {});
  const std::string fresh = root.path() + "/fresh";
  ASSERT_TRUE(testing::buildDatabase(fresh + "/db/vlm-settings-core", core()));
  // This moves the registry path and leaves the list alone, so the first open still fails on the
  // stale path. The rebuild then looks in the db folder below the new path.
  Mdr_SetRegistryPath(fresh.c_str());
  const std::string plugin = root.path() + "/media-plugin.db";
  ASSERT_TRUE(testing::buildDatabase(plugin, std::string(testing::kPluginSchema) +
                                                 "INSERT INTO t_OfficialMediaID VALUES (3,2,'');"));

  testing::LogCapture log;
  const CommandOutcome outcome =
      runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"), params(plugin));
  // A value instead of null shows that the second open worked, and the single log line that it was
  // not logged as a failure.
  EXPECT_EQ(outcome.value(), json(R"([{"OfficialPluginID":2,"PrinterID":2}])")) << outcome.text;
  EXPECT_EQ(log.texts(), std::vector<std::string>{"GetMediaPluginSupportedPrinters\tdb open err(" +
                                                  stale + "/vlm-settings-core)"});
  EXPECT_EQ(settingsDatabaseList(), std::vector<std::string>{fresh + "/db/vlm-settings-core"});
}

// One missing file fails the whole set, and the log line names both listed paths, not just the bad
// one. The rebuild then drops the extra file, the core file opens, and the command gets as far as
// the absent plug-in database, which gives the second line.
TEST(MediaPluginTest, SeveralSettingsPathsAreJoinedInTheLogLine) {
  testing::TempDataRoot root;
  const std::string folder = testing::installSettings(
      root, {{"vlm-settings-core", core()}, {"vlm-settings-extra", extra()}});
  fs::remove(folder + "/vlm-settings-extra");  // listed, but no longer there
  testing::LogCapture log;
  const CommandOutcome outcome = runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"),
                                            params(root.path() + "/absent.db"));
  EXPECT_EQ(outcome.text, kNull);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"GetMediaPluginSupportedPrinters\tdb open err(" + folder +
                                          "/vlm-settings-core : " + folder + "/vlm-settings-extra)",
                                      "GetMediaPluginSupportedPrinters\tplugindb open err(" +
                                          root.path() + "/absent.db)"}));
}

// Bad files: each command answers null or the 500 envelope, closes every file and changes no
// byte of any of them.
TEST(BadInputTest, DefinedAnswersAndUntouchedFiles) {
  struct Case {
    const char* title;
    std::function<void(const std::string& core, const std::string& extra)> damage;
    std::vector<std::string> failing;  // commands answering 500; the others answer as usual
  };
  // The names must match those in runs below, since the expected status is found by comparing
  // strings. MediaPlugin-empty is handled on its own there.
  const std::vector<std::string> all = {"Vendors",     "SupportedLights", "SupportedPrinters",
                                        "WhitePoints", "PropertyList",    "MediaPlugin"};
  // SQLite does not read the content when it opens a file, so junk opens and fails at the first
  // statement: that is a 500, where a failed open gives null. Dropping t_Vendor leaves the plug-in
  // command working, since it takes vendor ids from t_Printer, and a broken extra file touches
  // WhitePoints alone.
  const Case cases[] = {
      {"not a database",
       [](const std::string& core, const std::string&) { writeText(core, std::string(4096, 'x')); },
       all},
      {"truncated",
       [](const std::string& core, const std::string&) { fs::resize_file(core, 1000); }, all},
      {"core without t_Vendor",
       [](const std::string& core, const std::string&) {
         testing::buildDatabase(core,
                                std::string(kSettingsSchema) + kCoreRows + "DROP TABLE t_Vendor;");
       },
       {"Vendors"}},
      {"extra without t_WhitePoint",
       [](const std::string&, const std::string& extra) {
         testing::buildDatabase(
             extra, std::string(kSettingsSchema) + kExtraRows + "DROP TABLE t_WhitePoint;");
       },
       {"WhitePoints"}},
  };
  for (const Case& c : cases) {
    testing::TempDataRoot root;
    const std::string folder = testing::installSettings(
        root, {{"vlm-settings-core", core()}, {"vlm-settings-extra", extra()}});
    const std::string corePath = folder + "/vlm-settings-core";
    const std::string extraPath = folder + "/vlm-settings-extra";
    // The damage must come before the bytes are recorded, so that the comparison at the end shows
    // what the commands did and not the damage.
    c.damage(corePath, extraPath);
    const std::string plugin = root.path() + "/plugin.db";
    const std::string emptyPlugin = root.path() + "/empty-plugin.db";
    ASSERT_TRUE(testing::buildDatabase(plugin, std::string(testing::kPluginSchema) + kPluginRows));
    // Empty SQL gives a database that opens but has no t_OfficialMediaID, so the statement fails
    // and not the open.
    ASSERT_TRUE(testing::buildDatabase(emptyPlugin, ""));
    const std::vector<std::string> files = {corePath, extraPath, plugin, emptyPlugin};
    std::vector<std::string> bytes;
    for (const std::string& file : files)
      bytes.push_back(testing::fileBytes(file));

    struct Run {
      std::string name;
      ExportFunction command;
      std::string params;
    };
    const Run runs[] = {
        {"Vendors", ::Vendors, ""},
        {"SupportedLights", ::SupportedLights, ""},
        {"SupportedPrinters", ::SupportedPrinters, ""},
        {"WhitePoints", ::WhitePoints, ""},
        {"PropertyList", ::PropertyList, ""},
        {"MediaPlugin", ::GetMediaPluginSupportedPrinters, params(plugin)},
        {"MediaPlugin-empty", ::GetMediaPluginSupportedPrinters, params(emptyPlugin)},
    };
    for (const Run& run : runs) {
      const CommandOutcome outcome = runCommand(run.command, methodInfo("GET"), run.params);
      // A plug-in database without its table fails whenever it is reached, and is not reached
      // when the printer list fails first.
      const bool fails = run.name == "MediaPlugin-empty" ||
                         std::find(c.failing.begin(), c.failing.end(), run.name) != c.failing.end();
      if (fails) {
        EXPECT_EQ(outcome.status, 500) << c.title << " " << run.name;
        EXPECT_EQ(outcome.text, kUnknownError) << c.title << " " << run.name;
      } else {
        EXPECT_EQ(outcome.status, 200) << c.title << " " << run.name;
        // Rules out a failed open, which has status 200 as well but a null value.
        EXPECT_FALSE(outcome.value().isNull()) << c.title << " " << run.name << outcome.text;
      }
      // Counted after failed runs too, because connections must also be closed when a statement
      // throws.
      for (const std::string& file : files) {
        EXPECT_EQ(testing::openDescriptors(file), 0) << c.title << " " << run.name << " " << file;
      }
    }
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(testing::fileBytes(files[i]), bytes[i]) << c.title << " " << files[i];
    }
  }
}

// A FIFO or an endless device in a database's place answers as a file that cannot be opened,
// at once: the settings file for the list commands, the page's dbFilePath for the plug-in one.
TEST(SpecialFileTest, DatabasesThatAreNoRegularFilesAnswerAsUnopenable) {
  for (const testing::SpecialFile kind : testing::kSpecialFiles) {
    testing::TempDataRoot root;
    const std::string folder = testing::installSettings(root, {{"vlm-settings-core", core()}});
    const std::string plugin = root.path() + "/plugin.db";
    testing::placeSpecialFile(plugin, kind);
    // Opening a FIFO for reading waits for a writer, and an endless device has no end to read to,
    // so an ordinary open could hang the command.
    testing::finishesQuickly(testing::describe(kind), [&] {
      testing::LogCapture log;
      EXPECT_EQ(
          runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"), params(plugin)).text,
          kNull);
      EXPECT_TRUE(
          log.contains("GetMediaPluginSupportedPrinters\tplugindb open err(" + plugin + ")"));
      // Replaced after the plug-in check on purpose: with unopenable settings, the plug-in command
      // would stop before it reached the plug-in file.
      testing::placeSpecialFile(folder + "/vlm-settings-core", kind);
      for (const ListCommand& c : kListCommands)
        EXPECT_EQ(runCommand(c.command, methodInfo("GET")).text, kNull) << c.name;
    });
  }
}

// SQLite's side files: catalogue databases are opened so that SQLite creates none beside them
// (a WAL-mode file would otherwise get -wal and -shm), and stray ones change no answer.
TEST(SideFileTest, NoneAreCreatedAndStrayOnesChangeNothing) {
  struct Case {
    const char* title;
    bool walMode;
    std::vector<std::string> stray;  // names in the database folder
  };
  const Case cases[] = {
      {"WAL-mode databases", true, {}},
      {"a stray core -wal", false, {"vlm-settings-core-wal"}},
      {"a stray -journal", false, {"vlm-settings-core-journal"}},
      {"stray -wal, -shm and -journal of an extra file",
       false,
       {"vlm-settings-extra-wal", "vlm-settings-extra-shm", "vlm-settings-extra-journal"}},
  };
  // The journal mode is stored in the database file, so later connections find it in WAL mode
  // without asking for it.
  const std::string wal = "PRAGMA journal_mode=WAL;";
  for (const Case& c : cases) {
    testing::TempDataRoot root;
    const std::string prefix = c.walMode ? wal : "";
    const std::string folder = testing::installSettings(
        root, {{"vlm-settings-core", prefix + core()}, {"vlm-settings-extra", prefix + extra()}});
    const std::string plugin = root.path() + "/plugin/media-plugin.db";
    ASSERT_TRUE(testing::buildDatabase(plugin, prefix + testing::kPluginSchema + kPluginRows));
    // Both databases get the side file: "vlm-settings-core-wal" goes beside the settings, and its
    // part from the last '-' makes "media-plugin.db-wal" beside the plug-in file. The content is a
    // run of letters and no valid journal.
    for (const std::string& name : c.stray) {
      writeText(folder + "/" + name, std::string(4096, 'j'));
      writeText(plugin + name.substr(name.rfind('-')), std::string(4096, 'j'));
    }
    // The side files begin with vlm-settings- as well, so the rebuild has to leave them out, or
    // they would be opened as databases.
    buildSettingsDatabaseList(folder);
    EXPECT_EQ(settingsDatabaseList(), (std::vector<std::string>{folder + "/vlm-settings-core",
                                                                folder + "/vlm-settings-extra"}))
        << c.title;
    const std::vector<std::string> folders = {folder, fs::path(plugin).parent_path().string()};
    // Directory order is unspecified, hence the sort before listings are compared. Names are
    // compared, not contents.
    auto listing = [&] {
      std::vector<std::string> names;
      for (const std::string& f : folders)
        for (const auto& entry : fs::directory_iterator(f))
          names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    // Taken after the strays are written and before the first command, so the last check catches
    // both added and deleted files.
    const std::vector<std::string> files = listing();

    for (const ListCommand& command : kListCommands) {
      const CommandOutcome outcome = runCommand(command.command, methodInfo("GET"));
      EXPECT_EQ(outcome.status, 200) << c.title << " " << command.name;
      EXPECT_FALSE(outcome.value().isNull()) << c.title << " " << command.name << outcome.text;
    }
    EXPECT_EQ(runCommand(::PrintersMediaRels, methodInfo("GET")).status, 200) << c.title;
    const CommandOutcome outcome =
        runCommand(::GetMediaPluginSupportedPrinters, methodInfo("GET"), params(plugin));
    EXPECT_EQ(outcome.status, 200) << c.title;
    EXPECT_TRUE(outcome.value().isArray()) << c.title << " " << outcome.text;
    EXPECT_EQ(listing(), files) << c.title;
  }
}

}  // namespace
}  // namespace vlm
