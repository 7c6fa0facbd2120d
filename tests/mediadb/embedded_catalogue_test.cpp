// The catalogue the build ships, opened through the commands: its rows refer to printers, media
// and lights that exist, the core's statements read it as SQLite itself does, and no command
// changes a byte of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "bridge/information.h"
#include "bridge/setup.h"
#include "mediadb/database.h"
#include "platform/libModra_x64.h"
#include "platform/libQuintFix_x64.h"
#include "support/command_fixture.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutcome;
using testing::methodInfo;
using testing::runCommand;

// The build's output is only ever a copy source here; the tests open the copies, so a test that
// did write could not alter the staged files.
const fs::path kStagedDb = fs::path(VLM_STAGE_DIR) / "plugins" / "db";
const fs::path kStagedPlugin =
    fs::path(VLM_STAGE_DIR) / "plugins" / "mediaplugin" / "vlm-mediaplugin.db";

// Copies of the shipped files in a fresh data root, made the settings databases by Setup.
class EmbeddedCatalogueTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a missing
  // catalogue. The copies and the registry path must be in place before Setup, because the list
  // read after it has to name exactly these two files.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kStagedDb / "vlm-settings-core")) << "catalogue not built";
    ASSERT_TRUE(fs::exists(kStagedDb / "vlm-settings-extra")) << "catalogue not built";
    ASSERT_TRUE(fs::exists(kStagedPlugin)) << "media plug-in database not built";
    const std::string plugins = testing::pluginsFolderOf(root_);
    fs::create_directories(plugins + "/db");
    fs::copy_file(kStagedDb / "vlm-settings-core", plugins + "/db/vlm-settings-core");
    fs::copy_file(kStagedDb / "vlm-settings-extra", plugins + "/db/vlm-settings-extra");
    // Placed outside plugins/db, since the settings list checked below must hold the two settings
    // files and nothing else.
    plugin_ = root_.path() + "/vlm-mediaplugin.db";
    fs::copy_file(kStagedPlugin, plugin_);
    Mdr_SetRegistryPath(plugins.c_str());
    ::Setup();
    files_ = settingsDatabaseList();
    // The order matters as much as the names: the tests take files_[0] as the core file and
    // files_[1] as the extra one, and pair them by index with the database's connections.
    ASSERT_EQ(files_, (std::vector<std::string>{plugins + "/db/vlm-settings-core",
                                                plugins + "/db/vlm-settings-extra"}));
  }

  // ASSERT cannot be used in a function that returns a value, so a wrong status is recorded and
  // the value is still returned. Callers therefore assert isArray() before they walk the answer.
  kestrajson::Value get(testing::ExportFunction command, const std::string& params = "") {
    const CommandOutcome outcome = runCommand(command, methodInfo("GET"), params);
    EXPECT_EQ(outcome.status, 200) << outcome.text.substr(0, 200);
    return outcome.value();
  }

  // One integer column of a query on one file.
  std::set<int64_t> ids(const std::string& path, const std::string& sql) {
    // Reads column 0 only, so the wanted id must come first in the SELECT. Repeated ids collapse,
    // and a failing statement is recorded as a test failure through its error text.
    const testing::ExecResult result = testing::execReadOnly(path, sql);
    EXPECT_EQ(result.error, "") << sql;
    std::set<int64_t> found;
    for (const auto& row : result.rows)
      found.insert(readInt(row.at(0)));
    return found;
  }

  testing::TempDataRoot root_;
  std::vector<std::string> files_;
  std::string plugin_;
};

// The size of the result is the number of distinct ids, not of elements, so a list that repeats
// one id cannot satisfy the minimum counts checked later.
std::set<int64_t> members(const kestrajson::Value& list, const char* key) {
  std::set<int64_t> found;
  for (const kestrajson::Value& element : list.elements())
    found.insert(element.get(key).asInt64());
  return found;
}

TEST_F(EmbeddedCatalogueTest, EveryRowRefersToWhatExists) {
  const kestrajson::Value vendors = get(::Vendors);
  const kestrajson::Value lights = get(::SupportedLights);
  const kestrajson::Value printers = get(::SupportedPrinters);
  ASSERT_TRUE(vendors.isArray());
  ASSERT_TRUE(lights.isArray());
  ASSERT_TRUE(printers.isArray());
  const std::set<int64_t> vendorIds = members(vendors, "id");
  const std::set<int64_t> lightIds = members(lights, "id");
  const std::set<int64_t> printerIds = members(printers, "PrinterID");
  std::set<int64_t> mediaIds;
  // The union of both files is built first, so that a row of one file may refer to a medium that
  // the other file holds.
  for (const std::string& file : files_) {
    const std::set<int64_t> more = ids(file, "SELECT id FROM t_Media");
    mediaIds.insert(more.begin(), more.end());
  }
  // Without these lower bounds an empty catalogue would pass, because the loops below would have
  // nothing to check.
  EXPECT_GE(printerIds.size(), 12u);
  EXPECT_GE(mediaIds.size(), 60u);
  EXPECT_GE(lightIds.size(), 6u);

  for (const kestrajson::Value& printer : printers.elements()) {
    EXPECT_TRUE(vendorIds.count(printer.get("vendorID").asInt64())) << kestrajson::toText(printer);
    // Both ends are included: 1, 2 and 3 pass, 0 and 4 fail.
    const int64_t plugin = printer.get("officialPluginID").asInt64();
    EXPECT_TRUE(plugin >= 1 && plugin <= 3) << kestrajson::toText(printer);
  }
  for (const kestrajson::Value& light : lights.elements()) {
    EXPECT_TRUE(vendorIds.count(light.get("vendorID").asInt64())) << kestrajson::toText(light);
  }

  // Every reference of every settings file, read straight from the files.
  struct Reference {
    const char* sql;
    // Points at one of the sets above, which must be completely filled before the loops run and
    // must outlive this table.
    const std::set<int64_t>* target;
  };
  const Reference references[] = {
      {"SELECT PrinterID FROM v_app_SupportedMedia", &printerIds},
      {"SELECT MediaID FROM v_app_SupportedMedia", &mediaIds},
      {"SELECT PrinterID FROM t_ICCProfile", &printerIds},
      {"SELECT MediaID FROM t_ICCProfile", &mediaIds},
      {"SELECT PrinterID FROM v_app_LocalizedICCProfile", &printerIds},
      {"SELECT MediaID FROM v_app_LocalizedICCProfile", &mediaIds},
      {"SELECT PrinterID FROM t_PrinterMediaRequirement", &printerIds},
      {"SELECT MediaID FROM t_PrinterMediaRequirement", &mediaIds},
      {"SELECT PrinterID FROM t_AlternativeMedia", &printerIds},
      {"SELECT MediaID FROM t_AlternativeMedia", &mediaIds},
      {"SELECT AlternativeMediaID FROM t_AlternativeMedia", &mediaIds},
      {"SELECT LightingID FROM t_WhitePoint", &lightIds},
      {"SELECT MediaID FROM t_WhitePoint", &mediaIds},
      {"SELECT PrinterID FROM v_app_OfficialMediaID", &printerIds},
      {"SELECT MediaID FROM v_app_OfficialMediaID", &mediaIds},
      {"SELECT MediaID FROM v_app_LocalizedMediaName", &mediaIds},
      {"SELECT MediaVendorID FROM t_Media", &vendorIds},
  };
  for (const std::string& file : files_) {
    for (const Reference& reference : references) {
      // Each distinct id is looked up once per file and statement, so a bad id used by many rows
      // is reported once. A statement that returns no rows passes.
      for (const int64_t id : ids(file, reference.sql)) {
        EXPECT_TRUE(reference.target->count(id)) << file << ": " << reference.sql << " " << id;
      }
    }
  }

  // White points through the command: core file first, every one near a paper white.
  const kestrajson::Value whitePoints = get(::WhitePoints);
  ASSERT_TRUE(whitePoints.isArray());
  const testing::ExecResult coreWhites =
      testing::execReadOnly(files_[0], "SELECT MediaID FROM t_WhitePoint");
  const testing::ExecResult extraWhites =
      testing::execReadOnly(files_[1], "SELECT MediaID FROM t_WhitePoint");
  // With no white point in the extra file, the step from the core rows to the extra rows would go
  // untested.
  ASSERT_FALSE(extraWhites.rows.empty());
  // Fatal because the loop indexes both row lists by position; an answer longer than the two
  // together would read past the end of the extra rows.
  ASSERT_EQ(whitePoints.size(), coreWhites.rows.size() + extraWhites.rows.size());
  for (size_t i = 0; i < whitePoints.size(); ++i) {
    const kestrajson::Value& point = whitePoints.at(i);
    // Maps a position in the joined answer back to its file. With 10 core rows and 4 extra ones, i
    // = 9 is the last core row, i = 10 is extra row 0 and i = 13 is extra row 3.
    const auto& source = i < coreWhites.rows.size() ? coreWhites.rows[i]
                                                    : extraWhites.rows[i - coreWhites.rows.size()];
    EXPECT_EQ(point.get("mediaID").asInt64(), readInt(source[0])) << i;
    EXPECT_TRUE(lightIds.count(point.get("lightingID").asInt64())) << i;
    const double x = point.get("whitePoint").get("x").asDouble();
    const double y = point.get("whitePoint").get("y").asDouble();
    // The bounds are exclusive and wide enough for common illuminants: D65 at about 0.313/0.329,
    // D50 at about 0.346/0.359 and A at about 0.448/0.407 all fall inside.
    EXPECT_TRUE(x > 0.28 && x < 0.46 && y > 0.28 && y < 0.44) << x << "/" << y;
  }

  // The media plug-in database names known printers and plug-ins.
  const kestrajson::Value supported =
      get(::GetMediaPluginSupportedPrinters, R"({"dbFilePath":")" + plugin_ + "\"}");
  ASSERT_TRUE(supported.isArray());
  for (const kestrajson::Value& entry : supported.elements()) {
    EXPECT_TRUE(printerIds.count(entry.get("PrinterID").asInt64())) << kestrajson::toText(entry);
    // The key starts with a capital here, unlike officialPluginID in the SupportedPrinters answer.
    const int64_t plugin = entry.get("OfficialPluginID").asInt64();
    EXPECT_TRUE(plugin >= 1 && plugin <= 3) << kestrajson::toText(entry);
  }

  // The version text carries the catalogue's version.
  const kestrajson::Value properties = get(::PropertyList);
  const std::string version = properties.get("version").asText();
  EXPECT_FALSE(version.empty());
  // The expected text joins application version, catalogue version and correction data version, in
  // that order, with " - " between them.
  EXPECT_EQ(get(::Version).get("currentVersion").asText(),
            std::string(Mdr_GetApplicationVersion()) + " - " + version + " - " +
                QntGetCorrectionDataVersionStr());
}

// The statements a large command runs, for every printer and every medium it supports, read
// through the core and through sqlite3_exec of the formatted text: the same rows in the same
// order, so the prepared form changes no answer on the real indexes.
TEST_F(EmbeddedCatalogueTest, StatementsReadAsSqliteExecDoes) {
  MediaDatabase database;
  ASSERT_TRUE(database.openSettings());
  size_t compared = 0;
  // direct[i] must read the same file as database.connection(i), as the check below compares them
  // pair by pair.
  testing::ExecConnection direct[] = {testing::ExecConnection(files_[0]),
                                      testing::ExecConnection(files_[1])};
  // An ASSERT inside this lambda leaves only the lambda: a mismatch ends that one check, and the
  // calling loops go on to the next statement.
  const auto check = [&](Statement statement, std::vector<int32_t> arguments) {
    const std::string text = formatStatement(statement, arguments);
    for (size_t i = 0; i < files_.size(); ++i) {
      const testing::ExecResult expected = direct[i].exec(text);
      // Checked before the comparison, so that a statement SQLite rejects cannot pass by giving an
      // empty result on both sides.
      ASSERT_EQ(expected.error, "") << text;
      const RawResult actual = executeStatement(database.connection(i), statement, arguments);
      ASSERT_EQ(actual.columns, expected.columns) << text;
      ASSERT_EQ(actual.rows, expected.rows) << text;
      // Reached only when columns and rows both matched, so the total counts successful
      // comparisons, one for each file.
      ++compared;
    }
  };
  for (const Statement statement :
       {Statement::Vendors, Statement::Lightings, Statement::WhitePoints, Statement::Printers,
        Statement::PrinterPlugins, Statement::PropertyList}) {
    check(statement, {});
  }
  for (const PrinterEntry& printer : database.getPrinterList()) {
    check(Statement::SupportedMedia, {printer.id});
    check(Statement::PrinterVendor, {printer.id});
    for (const Row& medium :
         database.queryAllConnections(Statement::SupportedMedia, {printer.id})) {
      const int32_t media = medium.integer("MediaID");
      check(Statement::LocalizedMediaNames, {media});
      check(Statement::AlternativeMedia, {printer.id, media});
      // The argument order differs by statement: this one and OfficialMediaId take the medium
      // first, the other pair statements the printer. A swap would not fail the comparison, since
      // both sides get the same arguments; it would only compare the wrong rows.
      check(Statement::LocalizedProfileDescriptions, {media, printer.id});
      check(Statement::Requirements, {printer.id, media});
      check(Statement::IccProfile, {printer.id, media});
      check(Statement::OfficialMediaId, {media, printer.id, 1});
      check(Statement::OfficialMediaId, {media, printer.id, 2});
      check(Statement::MediaThickness, {media});
      check(Statement::MediaVendor, {media});
    }
  }
  // Guards against loops that hardly ran. Each printer and medium pair adds 9 statements on 2
  // files, 18 comparisons; each printer adds 4 and the statements without arguments 12. With 12
  // printers that is 60 plus 18 per pair, so at least 275 pairs are needed.
  EXPECT_GT(compared, 5000u);
}

TEST_F(EmbeddedCatalogueTest, NoCommandWritesToADatabaseFile) {
  std::vector<std::string> watched = files_;
  watched.push_back(plugin_);
  // Whole contents are kept rather than times or sizes, so a change that leaves the length alone
  // is still found.
  const auto snapshot = [&] {
    std::map<std::string, std::string> bytes;
    for (const std::string& file : watched)
      bytes[file] = testing::fileBytes(file);
    return bytes;
  };
  const auto entries = [&] {
    std::set<std::string> names;
    // SQLite puts its -journal, -wal and -shm files beside the database, so the folders of the
    // settings files and of the plug-in file are both listed, without their subfolders.
    for (const auto& folder : {fs::path(files_[0]).parent_path(), fs::path(root_.path())}) {
      for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().string());
    }
    return names;
  };
  // Taken after SetUp, so whatever Setup itself does to the folders is not counted against the
  // commands.
  const auto before = snapshot();
  const auto namesBefore = entries();

  const std::string pluginParams = R"({"dbFilePath":")" + plugin_ + "\"}";
  struct Run {
    testing::ExportFunction command;
    const char* method;
    std::string params;
  };
  const Run runs[] = {
      {::Vendors, "GET", ""},           {::SupportedLights, "GET", ""},
      {::SupportedPrinters, "GET", ""}, {::WhitePoints, "GET", ""},
      {::PropertyList, "GET", ""},      {::GetMediaPluginSupportedPrinters, "GET", pluginParams},
      {::UpdateDBFilesList, "PUT", ""}, {::Version, "GET", ""},
      {::PrintersMediaRels, "GET", ""},
  };
  for (const Run& run : runs) {
    const CommandOutcome outcome = runCommand(run.command, methodInfo(run.method), run.params);
    // Only an internal error fails here; the answers' contents are not looked at, since this test
    // is about the files.
    EXPECT_NE(outcome.status, 500) << outcome.text.substr(0, 200);
  }
  // And the lookups other subsystems share, for every supported pair.
  {
    // The inner block ends the database's life before the final checks, which expect no descriptor
    // left open on the files.
    MediaDatabase database;
    ASSERT_TRUE(database.openSettings());
    for (const PrinterEntry& printer : database.getPrinterList()) {
      for (const Row& medium :
           database.queryAllConnections(Statement::SupportedMedia, {printer.id})) {
        const int32_t media = medium.integer("MediaID");
        // The results of these lookups are dropped on purpose: running them is enough to show
        // whether they touch a file.
        database.getProfileAdditionalInfo(printer.id, media);
        database.getRenderingIntent(printer.id, media);
        database.getMediaThickness(media);
        database.vendorsDiffer(printer.id, media);
        for (const int32_t plugin : {1, 2, 3}) {
          database.getOfficialMediaId(printer.id, media, 1, plugin);
          database.getOfficialMediaId(printer.id, media, 2, plugin);
        }
      }
    }
  }
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print the full bytes of every database on
  // a failure.
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(entries(), namesBefore);  // no journal or other file appeared
  for (const std::string& file : watched)
    EXPECT_EQ(testing::openDescriptors(file), 0) << file;
}

}  // namespace
}  // namespace vlm
