// The catalogue database layer: statement texts, text conversions, the three query forms over
// several files, rows, the typed lookups, failures and connection lifetime.
#include "mediadb/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/setup.h"
#include "support/command_fixture.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::buildDatabase;
using testing::kSettingsSchema;
using testing::openDescriptors;

using Rows = std::vector<std::vector<std::string>>;

// The named columns of each row, for comparing results.
Rows pick(const std::vector<Row>& rows, const std::vector<std::string>& columns) {
  // NULL, an empty text and an absent column come back as "" here, so an expected "" does not tell
  // them apart.
  Rows picked;
  for (const Row& row : rows) {
    std::vector<std::string> values;
    for (const std::string& column : columns)
      values.push_back(row.text(column));
    picked.push_back(values);
  }
  return picked;
}

TEST(StatementTest, TemplatesReadExactly) {
  // The runs of 46 and 41 blanks are part of the statement texts; a template with tidied spacing
  // would fail the comparison.
  const std::string b46(46, ' ');
  const std::string b41(41, ' ');
  struct Case {
    Statement statement;
    std::string text;
    size_t arguments;
  };
  // The last value is the number of %d in the text. The order of the ids differs:
  // LocalizedProfileDescriptions and OfficialMediaId take MediaID first, while IccProfile,
  // Requirements and AlternativeMedia take PrinterID first. Swapped integers raise no error, so a
  // caller must follow the text.
  const Case cases[] = {
      {Statement::Vendors, "SELECT * FROM t_Vendor", 0},
      {Statement::Lightings, "SELECT * FROM t_Lighting", 0},
      {Statement::WhitePoints, "SELECT * FROM t_WhitePoint", 0},
      {Statement::Printers, "SELECT * FROM t_Printer", 0},
      {Statement::PrinterPlugins,
       "SELECT pp.id, PrinterName, PrinterVendorID," + b46 +
           "PrinterDestinationID, PrinterID, OfficialPluginID" + b46 +
           "FROM t_Printer pt,t_Printer_Plugin pp" + b46 + "WHERE pt.id = pp.PrinterID",
       0},
      {Statement::PropertyList, "SELECT * FROM t_PropertyList WHERE OsID=1 OR OsID=3", 0},
      {Statement::SupportedMedia,
       "SELECT * FROM v_app_SupportedMedia WHERE PrinterID=%d AND (OsID=1 OR OsID=3)", 1},
      {Statement::AlternativeMedia,
       "SELECT * FROM t_AlternativeMedia WHERE PrinterID=%d AND MediaID=%d", 2},
      {Statement::Requirements,
       "SELECT * FROM t_PrinterMediaRequirement WHERE PrinterID=%d AND MediaID=%d AND (OsID=1 "
       "OR OsID=3)",
       2},
      {Statement::LocalizedMediaNames, "SELECT * FROM v_app_LocalizedMediaName WHERE MediaID=%d",
       1},
      {Statement::LocalizedProfileDescriptions,
       "SELECT * FROM v_app_LocalizedICCProfile WHERE MediaID=%d AND PrinterID=%d AND (OsID=1 "
       "OR OsID=3)",
       2},
      {Statement::IccProfile,
       "SELECT * FROM t_ICCProfile WHERE PrinterID = %d AND MediaID = %d AND (OsID=1 OR OsID=3)",
       2},
      {Statement::MediaThickness, "SELECT Thickness FROM t_Media WHERE id=%d LIMIT 1", 1},
      {Statement::PrinterVendor, "SELECT PrinterVendorID FROM t_Printer WHERE id = %d LIMIT 1", 1},
      {Statement::MediaVendor, "SELECT MediaVendorID FROM t_Media WHERE id = %d LIMIT 1", 1},
      {Statement::OfficialMediaId,
       "SELECT * FROM v_app_OfficialMediaID" + b41 + "WHERE MediaID=%d AND PrinterID=%d AND" + b41 +
           "(OsID=%d OR OsID=3)",
       3},
      {Statement::PluginOfficialMedia,
       "SELECT * FROM t_OfficialMediaID" + b41 + "WHERE OsID=%d OR OsID=3", 1},
  };
  // A statement added without a case here fails at this count.
  ASSERT_EQ(std::size(cases), kStatementCount);
  for (const Case& c : cases) {
    EXPECT_EQ(statementTemplate(c.statement), c.text);
    EXPECT_EQ(statementArgumentCount(c.statement), c.arguments) << c.text;
  }
}

TEST(StatementTest, FormatsIntegerArguments) {
  const std::string b41(41, ' ');
  // Arguments fill the %d places from left to right, so 7, -3, 2 become MediaID, PrinterID and the
  // first OsID; the OsID=3 is fixed text.
  EXPECT_EQ(formatStatement(Statement::OfficialMediaId, {7, -3, 2}),
            "SELECT * FROM v_app_OfficialMediaID" + b41 + "WHERE MediaID=7 AND PrinterID=-3 AND" +
                b41 + "(OsID=2 OR OsID=3)");
  EXPECT_EQ(formatStatement(Statement::MediaThickness, {-2147483647 - 1}),
            "SELECT Thickness FROM t_Media WHERE id=-2147483648 LIMIT 1");
  EXPECT_EQ(formatStatement(Statement::Vendors, {}), "SELECT * FROM t_Vendor");
  // Too few and too many arguments are both refused, so neither a leftover %d nor an unused value
  // goes by in silence.
  EXPECT_THROW(formatStatement(Statement::AlternativeMedia, {1}), std::invalid_argument);
  EXPECT_THROW(formatStatement(Statement::Vendors, {1}), std::invalid_argument);
}

// The rules are those of C's atoi and atof: blanks are skipped, one sign may follow, and reading
// ends at the first character that does not fit. "- 4" gives 0 because the sign must touch the
// digit, and "0x10" stops at the x. A text without a number gives 0 and no error.
TEST(ConversionTest, CRules) {
  const std::pair<const char*, int32_t> ints[] = {
      {"42", 42}, {"  -17", -17}, {"+8", 8},  {"12abc", 12}, {"abc", 0},
      {"", 0},    {"3.9", 3},     {"- 4", 0}, {"\t\n7", 7},  {"0x10", 0},
  };
  for (const auto& [text, expected] : ints)
    EXPECT_EQ(readInt(text), expected) << text;

  const std::pair<const char*, double> reals[] = {
      {"0.3457", 0.3457}, {" -1.5e2x", -150.0}, {"", 0.0}, {"abc", 0.0}, {"7", 7.0}, {".5", 0.5},
  };
  for (const auto& [text, expected] : reals)
    EXPECT_DOUBLE_EQ(readReal(text), expected) << text;
}

// The prefix rule is that of readInt, but a text without a number, or with one beyond 32 bits,
// throws. The difference matters in getOfficialMediaId, which fails on 'abc' and does not take it
// as 0.
TEST(ConversionTest, StoiWithTheProductsMessages) {
  const std::pair<const char*, int32_t> good[] = {
      {"2", 2}, {"  -7", -7}, {"3abc", 3}, {"+4", 4}, {"2147483647", 2147483647}};
  for (const auto& [text, expected] : good)
    EXPECT_EQ(stoiChecked(text), expected) << text;

  struct Bad {
    const char* text;
    bool outOfRange;
  };
  // 2147483648 and -2147483649 lie one beyond either end of int32, and the last text does not fit
  // 64 bits either. " x1" shows that skipping blanks does not make up for a missing digit.
  const Bad bad[] = {{"abc", false},       {"", false},           {" x1", false},
                     {"2147483648", true}, {"-2147483649", true}, {"99999999999999999999", true}};
  for (const Bad& c : bad) {
    try {
      stoiChecked(c.text);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const std::out_of_range& error) {
      EXPECT_TRUE(c.outOfRange) << c.text;
      EXPECT_STREQ(error.what(), "stoi argument out of range");
    } catch (const std::invalid_argument& error) {
      EXPECT_FALSE(c.outOfRange) << c.text;
      EXPECT_STREQ(error.what(), "invalid stoi argument");
    }
  }
}

TEST(RowTest, NamesValuesAndDuplicates) {
  RawResult raw;
  // The name id occurs twice. The first row holds 1 and 9 under it, and the lookup gives 9, so the
  // earlier value cannot be reached by name.
  raw.columns = {"id", "name", "id"};
  raw.rows = {{"1", "first", "9"}, {"2", "", "8"}};
  const std::vector<Row> rows = toRows(raw);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("id"), "9");  // the later column of a name wins
  EXPECT_EQ(rows[0].integer("id"), 9);
  EXPECT_EQ(rows[0].text("name"), "first");
  // has() separates an empty value from an absent column, for which text() gives "" alike.
  EXPECT_TRUE(rows[1].has("name"));
  EXPECT_EQ(rows[1].text("name"), "");
  EXPECT_FALSE(rows[1].has("missing"));
  EXPECT_EQ(rows[1].text("missing"), "");
  EXPECT_EQ(rows[1].integer("missing"), 0);
  EXPECT_DOUBLE_EQ(rows[1].real("missing"), 0.0);

  // A default Row reads like one without the column asked for, so the result of a search that
  // found nothing can be read without a check.
  const Row none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.has("id"));
  EXPECT_EQ(none.text("id"), "");
}

// In v_app_OfficialMediaID the first number is the media id, and the ids stand for different
// situations: 2 has two plug-ins, 3 an empty and a NULL plug-in id, 5 rows for different OsIDs, 6
// and 7 ids that do not read as int, 8 one with blanks and a trailing letter. Printer 3 and media
// 12 have no vendor.
constexpr const char* kCoreRows = R"sql(
INSERT INTO t_Vendor VALUES (1,'Canon'),(2,'Epson');
INSERT INTO t_Lighting VALUES (1,'D50 booth',3);
INSERT INTO t_Printer VALUES (1,'PRO-1000',1),(2,'SC-P900',2),(3,'Mystery',NULL);
INSERT INTO t_Media VALUES (10,250,1),(11,NULL,2),(12,300,NULL);
INSERT INTO t_WhitePoint VALUES (1,10,0.3457,0.3585),(1,11,NULL,0.35);
INSERT INTO v_app_SupportedMedia VALUES (1,1,10,'Core Gloss','1','0',1),
  (1,2,11,'Other OS only','1','1',1),(1,3,12,'Everywhere','2',NULL,NULL),
  (2,1,10,'Other printer','1','0',2);
INSERT INTO t_PropertyList VALUES (1,'version','2024.1'),(2,'version','other os'),
  (3,'channel','stable'),(3,'version','2024.2');
INSERT INTO t_ICCProfile VALUES (1,10,1,'core info',4),(1,11,3,NULL,NULL),(1,12,1,'',''),
  (2,10,2,'other os','1'),(1,13,1,'first','1'),(1,13,1,'second','3');
INSERT INTO v_app_OfficialMediaID VALUES
  (1,1,1,'A',2),
  (2,1,1,'B1',1),(2,1,1,'B2',2),
  (3,1,1,'C1',5),(3,1,1,'C2',''),(3,1,1,'C3',NULL),
  (5,1,2,'D1',1),(5,1,3,'D3',2),
  (6,1,1,'E1',1),(6,1,1,'E2','abc'),
  (7,1,1,'F1',1),(7,1,1,'F2','99999999999'),
  (8,1,1,'G1','  2x'),(8,1,1,'G2',3);
)sql";

// Media 10 is here a second time with thickness 999 and vendor 9, so a lookup that did not stop at
// the core file would show it. Media 20 is in this file alone.
constexpr const char* kExtraRows = R"sql(
INSERT INTO t_Vendor VALUES (9,'Extra vendor');
INSERT INTO t_Lighting VALUES (9,'Extra light',9);
INSERT INTO t_Printer VALUES (9,'Extra printer',9);
INSERT INTO t_Media VALUES (20,400,9),(10,999,9);
INSERT INTO t_WhitePoint VALUES (2,20,0.31,0.33);
INSERT INTO v_app_SupportedMedia VALUES (1,1,20,'Extra Fine Art','9','0',NULL);
INSERT INTO t_PropertyList VALUES (3,'version','extra');
INSERT INTO t_ICCProfile VALUES (2,20,1,'extra info',3);
)sql";

// A core and an extra settings file in a fresh data root.
class TwoFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = root_.path() + "/db/vlm-settings-core";
    extra_ = root_.path() + "/db/vlm-settings-extra";
    ASSERT_TRUE(buildDatabase(core_, std::string(kSettingsSchema) + kCoreRows));
    ASSERT_TRUE(buildDatabase(extra_, std::string(kSettingsSchema) + kExtraRows));
    // The order counts: the first path becomes the connection that queryFirstConnection reads.
    ASSERT_TRUE(database_.open({core_, extra_}));
  }

  // Members are destroyed in reverse order, so database_ is gone before root_.
  testing::TempDataRoot root_;
  std::string core_, extra_;
  MediaDatabase database_;
};

// The extra file also has a vendor, a light, a printer and a property; none of them may appear in
// the first-connection queries, the printer list or the property list.
TEST_F(TwoFilesTest, FirstConnectionReadsTheCoreFileAndAllConcatenate) {
  EXPECT_EQ(database_.connectionCount(), 2u);
  EXPECT_EQ(pick(database_.queryFirstConnection(Statement::Vendors), {"id", "VendorName"}),
            (Rows{{"1", "Canon"}, {"2", "Epson"}}));
  EXPECT_EQ(pick(database_.queryFirstConnection(Statement::Lightings), {"LightingName"}),
            (Rows{{"D50 booth"}}));
  EXPECT_EQ(pick(database_.queryAllConnections(Statement::WhitePoints),
                 {"LightingID", "MediaID", "WhitePointx"}),
            (Rows{{"1", "10", "0.3457"}, {"1", "11", ""}, {"2", "20", "0.31"}}));
  // The argument goes to both files. Printer 1 has four rows in them; the one with OsID 2 is
  // filtered out, which leaves media 10, 12 and 20, core rows first.
  EXPECT_EQ(pick(database_.queryAllConnections(Statement::SupportedMedia, {1}), {"MediaName"}),
            (Rows{{"Core Gloss"}, {"Everywhere"}, {"Extra Fine Art"}}));
  EXPECT_TRUE(database_.queryAllConnections(Statement::SupportedMedia, {4}).empty());

  const std::vector<PrinterEntry> printers = database_.getPrinterList();
  ASSERT_EQ(printers.size(), 3u);
  EXPECT_EQ(printers[0].id, 1);
  EXPECT_EQ(printers[0].vendorId, 1);
  EXPECT_EQ(printers[0].name, "PRO-1000");
  EXPECT_EQ(printers[2].name, "Mystery");
  EXPECT_EQ(printers[2].vendorId, 0);  // NULL reads as 0

  // 'version' is set to 2024.1 by the OsID 1 row and then to 2024.2 by the OsID 3 row. Position
  // decides, not the OsID: in the catalogue test the rows stand the other way round and the OsID 1
  // row wins.
  EXPECT_EQ(kestrajson::toText(database_.getPropertyList()),
            R"({"channel":"stable","version":"2024.2"})");
}

TEST_F(TwoFilesTest, FirstRowSkipsFilesWithoutARow) {
  struct Case {
    int32_t mediaId;
    bool found;
    std::string thickness;
  };
  // The files are asked in turn until one has a row. Media 10 stops at the core file with 250 and
  // does not see 999; media 20 is found in the second file. Media 11 has a row with a NULL
  // thickness, which counts as found, while 99 gives an empty Row.
  const Case cases[] = {{10, true, "250"}, {20, true, "400"}, {11, true, ""}, {99, false, ""}};
  for (const Case& c : cases) {
    const Row row = database_.queryFirstRow(Statement::MediaThickness, {c.mediaId});
    EXPECT_EQ(!row.empty(), c.found) << c.mediaId;
    EXPECT_EQ(row.has("Thickness"), c.found) << c.mediaId;
    EXPECT_EQ(row.text("Thickness"), c.thickness) << c.mediaId;
  }
}

TEST_F(TwoFilesTest, TypedLookupsAndTheirDefaults) {
  struct Profile {
    int32_t printer, media, intent;
    std::string info;
  };
  // Intent 2 and an empty info stand in when there is no row (5/5), a row for OsID 2 alone (2/10),
  // a NULL (1/11) or an empty text (1/12). Where two rows match (1/13), the first gives both
  // values.
  const Profile profiles[] = {
      {1, 10, 4, "core info"},  {1, 11, 2, ""}, {1, 12, 2, ""},      {2, 10, 2, ""},
      {2, 20, 3, "extra info"}, {5, 5, 2, ""},  {1, 13, 1, "first"},
  };
  for (const Profile& p : profiles) {
    EXPECT_EQ(database_.getRenderingIntent(p.printer, p.media), p.intent)
        << p.printer << "/" << p.media;
    EXPECT_EQ(database_.getProfileAdditionalInfo(p.printer, p.media), p.info)
        << p.printer << "/" << p.media;
  }

  const std::pair<int32_t, int32_t> thickness[] = {
      {10, 250}, {11, 0}, {12, 300}, {20, 400}, {99, 0}};
  for (const auto& [media, expected] : thickness) {
    EXPECT_EQ(database_.getMediaThickness(media), expected) << media;
  }

  struct Vendors {
    int32_t printer, media;
    bool differ;
  };
  // Printer 3 and media 12 both have a NULL vendor, which counts as equal; a NULL or unknown
  // vendor against a known one differs, as in 3/10 and 7/10. 9/20 is equal because both vendor ids
  // are found in the extra file as 9.
  const Vendors vendors[] = {
      {1, 10, false}, {1, 11, true}, {2, 11, false}, {3, 12, false}, {3, 10, true},
      {7, 10, true},  {1, 77, true}, {1, 20, true},  {9, 20, false},
  };
  for (const Vendors& v : vendors) {
    EXPECT_EQ(database_.vendorsDiffer(v.printer, v.media), v.differ) << v.printer << "/" << v.media;
  }
}

TEST_F(TwoFilesTest, OfficialMediaIdRowRules) {
  struct Case {
    int32_t media, selector, plugin;
    std::string expected;
  };
  // The selector goes in as an OsID beside the fixed 3, so media 5 with selector 1 loses D1 and
  // keeps D3. Where several rows remain, they are taken in order and the first match ends the
  // search: for media 3, C1 has plug-in 5, and C2 with its empty id answers.
  const Case cases[] = {
      {1, 1, 3, "A"},                    // one row answers whatever its plug-in id
      {2, 1, 2, "B2"},                   // the row of the plug-in asked for
      {2, 1, 1, "B1"}, {2, 1, 3, ""},    // no match
      {3, 1, 1, "C2"},                   // an empty plug-in id matches any plug-in
      {4, 1, 1, ""},                     // no rows
      {5, 1, 1, "D3"},                   // selector 1: only the row for every OS, so one row
      {5, 2, 1, "D1"},                   // selector 2: both rows, plug-in 1 matches the first
      {5, 2, 4, ""},   {6, 1, 1, "E1"},  // a match before a text that is no number
      {8, 1, 2, "G1"},                   // whole-number prefix after blanks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(database_.getOfficialMediaId(1, c.media, c.selector, c.plugin), c.expected)
        << c.media << " " << c.selector << " " << c.plugin;
  }
  // Plug-in 1 was answered by the first row of media 6 above. Plug-in 2 does not match there, so
  // the next id is read: 'abc' is no number, and for media 7, 99999999999 is beyond 32 bits.
  // Neither falls back to a default.
  EXPECT_THROW(database_.getOfficialMediaId(1, 6, 1, 2), std::invalid_argument);
  EXPECT_THROW(database_.getOfficialMediaId(1, 7, 1, 2), std::out_of_range);
}

// The absent column reads as "", which matches like an empty plug-in id, so X answers. It takes
// two rows to show this, since a single one would answer whatever its id.
TEST(OfficialMediaIdTest, RowsWithoutThePluginColumnAnswerTheFirstRow) {
  testing::TempDataRoot root;
  const std::string path = root.path() + "/db";
  ASSERT_TRUE(buildDatabase(path,
                            "CREATE TABLE v_app_OfficialMediaID(MediaID, PrinterID, OsID, "
                            "OfficialMediaID);"
                            "INSERT INTO v_app_OfficialMediaID VALUES (1,1,1,'X'),(1,1,3,'Y');"));
  MediaDatabase database;
  ASSERT_TRUE(database.open({path}));
  EXPECT_EQ(database.getOfficialMediaId(1, 1, 1, 2), "X");
}

// Stands for a command that asks for an official media id, as the print settings do.
class OfficialMediaIdCommand : public BridgeTemplate {
 public:
  // The database is a local object: when the lookup throws, leaving this function destroys it and
  // closes the files. The exception travels on to the caller, and the page gets the 500 envelope.
  void handleGet(BridgeResult& result, const BridgeRequest& request) override {
    MediaDatabase database;
    if (!database.openSettings()) return;
    result.value = database.getOfficialMediaId(1, request.params.get("media").asInt(), 1,
                                               request.params.get("plugin").asInt());
  }
};

TEST(OfficialMediaIdTest, UnreadablePluginIdsAnswer500AndCloseTheFiles) {
  testing::TempDataRoot root;
  const std::string folder = testing::installSettings(
      root, {{"vlm-settings-core", std::string(kSettingsSchema) + kCoreRows}});
  const std::string core = folder + "/vlm-settings-core";
  const std::pair<const char*, const char*> cases[] = {
      {R"({"media":2,"plugin":2})", R"({"error":null,"value":"B2"})"},
      {R"({"media":6,"plugin":2})",
       R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null})"},
      {R"({"media":7,"plugin":2})",
       R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null})"},
  };
  for (const auto& [params, expected] : cases) {
    OfficialMediaIdCommand command;
    const testing::CommandOutcome outcome =
        testing::runCommand(command, testing::methodInfo("GET"), params);
    EXPECT_EQ(outcome.text, expected) << params;
    EXPECT_EQ(outcome.status,
              std::string(expected).find("UnknownError") == std::string::npos ? 200 : 500)
        << params;
    EXPECT_EQ(openDescriptors(core), 0) << params;
  }
}

TEST(OpenTest, AllOrNothing) {
  testing::TempDataRoot root;
  const std::string a = root.path() + "/a";
  const std::string b = root.path() + "/b";
  const std::string missing = root.path() + "/missing";
  ASSERT_TRUE(buildDatabase(a, kSettingsSchema));
  ASSERT_TRUE(buildDatabase(b, kSettingsSchema));

  struct Case {
    const char* title;
    std::vector<std::string> paths;
    bool opens;
    size_t connections;
  };
  // With "missing last", a and b are already open when the third path fails, and both must be
  // closed again. An empty list counts as opened with 0 connections here, whereas openSettings
  // reports it as a failure.
  const Case cases[] = {
      {"two files", {a, b}, true, 2},
      {"missing last", {a, b, missing}, false, 0},
      {"missing first", {missing, a}, false, 0},
      {"a folder", {root.path()}, false, 0},
      {"empty list", {}, true, 0},
  };
  for (const Case& c : cases) {
    MediaDatabase database;
    EXPECT_EQ(database.open(c.paths), c.opens) << c.title;
    EXPECT_EQ(database.connectionCount(), c.connections) << c.title;
    if (!c.opens) {
      EXPECT_EQ(openDescriptors(a), 0) << c.title;
      EXPECT_EQ(openDescriptors(b), 0) << c.title;
    }
  }
  EXPECT_FALSE(fs::exists(missing));  // read-only opens create nothing

  // The probe sees an open connection, and none once the set is closed.
  MediaDatabase database;
  ASSERT_TRUE(database.open({a, b}));
  // A query comes first so that close() is tried on connections that have been used, not just
  // opened.
  database.queryAllConnections(Statement::Vendors);
  EXPECT_EQ(openDescriptors(a), 1);
  database.close();
  EXPECT_EQ(database.connectionCount(), 0u);
  EXPECT_EQ(openDescriptors(a), 0);
  EXPECT_EQ(openDescriptors(b), 0);
}

TEST(OpenTest, AnEmptySettingsListCountsAsAFailedOpen) {
  testing::TempDataRoot root;
  // A folder whose only settings entry is a dangling link yields an empty list, as before Setup.
  const std::string folder = root.path() + "/db";
  fs::create_directories(folder);
  fs::create_symlink(root.path() + "/gone", folder + "/vlm-settings-gone");
  buildSettingsDatabaseList(folder);
  ASSERT_TRUE(settingsDatabaseList().empty());

  MediaDatabase database;
  EXPECT_FALSE(database.openSettings());
  EXPECT_EQ(database.connectionCount(), 0u);
  // Queries on a set without connections give nothing and do not throw, so a caller that goes on
  // after a failed open gets empty results.
  EXPECT_TRUE(database.queryFirstConnection(Statement::Vendors).empty());
  EXPECT_TRUE(database.getPropertyList().isNull());
}

TEST(FailureTest, StatementErrorsCarrySqlitesMessage) {
  testing::TempDataRoot root;
  const std::string good = root.path() + "/good";
  const std::string noVendor = root.path() + "/no-vendor";
  const std::string noWhitePoint = root.path() + "/no-white-point";
  const std::string text = root.path() + "/text";
  ASSERT_TRUE(buildDatabase(good, kSettingsSchema));
  ASSERT_TRUE(buildDatabase(noVendor, std::string(kSettingsSchema) + "DROP TABLE t_Vendor;"));
  ASSERT_TRUE(
      buildDatabase(noWhitePoint, std::string(kSettingsSchema) + "DROP TABLE t_WhitePoint;"));
  std::ofstream(text) << std::string(2048, 'x');

  struct Case {
    std::vector<std::string> paths;
    Statement statement;
    std::string message;
    std::string statementText;
  };
  // The case with two files shows that an error in the second is not hidden by a first that
  // answered. The junk file opens, because SQLite reads the content at the first statement, and
  // fails there.
  const Case cases[] = {
      {{noVendor}, Statement::Vendors, "no such table: t_Vendor", "SELECT * FROM t_Vendor"},
      {{good, noWhitePoint},
       Statement::WhitePoints,
       "no such table: t_WhitePoint",
       "SELECT * FROM t_WhitePoint"},
      {{text}, Statement::Vendors, "file is not a database", "SELECT * FROM t_Vendor"},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends the database's life before the descriptors are counted below, so the
      // count covers the destructor after an exception.
      MediaDatabase database;
      ASSERT_TRUE(database.open(c.paths));
      try {
        database.queryAllConnections(c.statement);
        ADD_FAILURE() << "no exception for " << c.message;
      } catch (const orvane::exception& error) {
        // The same code comes with different SQLite errors, so the message is what tells them
        // apart. As a signed number it is -2147483648.
        EXPECT_EQ(error.code(), static_cast<int32_t>(0x80000000u));
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.statement(), c.statementText);
      }
    }
    for (const std::string& path : c.paths)
      EXPECT_EQ(openDescriptors(path), 0) << path;
  }
}

// Two fixtures that differ in what SQLite does with the argument: typed columns with indexes
// (integer comparison, index order) and untyped columns holding texts and integers (no
// conversion at all), rows inserted out of order.
std::string equivalenceDatabase(bool typed) {
  std::string schema = kSettingsSchema;
  // Without type names the columns have no affinity: '1' stays text and does not equal the integer
  // 1. The row ('1',1,11,...) therefore matches PrinterID=1 in the typed database and not in this
  // one, and a number bound as text would give itself away.
  if (!typed) schema = std::regex_replace(schema, std::regex(" (INTEGER|TEXT|REAL)"), "");
  // Several tables have rows for 1 and 10 in both orders, such as the ICC profiles 'i' and
  // 'swapped', so arguments bound the wrong way round return a different row.
  std::string sql = schema + R"sql(
INSERT INTO v_app_SupportedMedia VALUES (2,3,30,'c','1','0',''),(1,1,10,'a','1','0',1),
  ('1',1,11,'text id','1','1',2),(1,'3',12,'text os',NULL,NULL,NULL),(1,2,13,'os 2','2','0',3),
  (-3,1,14,'negative','1','0',1),(1,3,9,'z','1','0',1);
INSERT INTO t_AlternativeMedia VALUES (1,10,11),(1,10,12),('1','10',13),(2,1,5),(-3,-3,-3);
INSERT INTO t_PrinterMediaRequirement VALUES (1,10,1,'MediaType','Glossy'),(1,10,3,'Tray','Rear'),
  (1,10,2,'MediaType','Other'),(10,1,1,'Swapped','x'),(1,10,'1','Text','y');
INSERT INTO v_app_LocalizedMediaName VALUES (10,'ja','ja_JP','光沢'),(2,'en','en_US','Two'),
  (10,'en','en_US','Gloss'),('10','de','de_DE','Glanz');
INSERT INTO v_app_LocalizedICCProfile VALUES (10,1,1,'en_US','P1'),(10,1,2,'en_US','other'),
  (1,10,1,'en_US','swapped'),(10,1,3,'de_DE','P2');
INSERT INTO t_ICCProfile VALUES (1,10,1,'i',4),(10,1,1,'swapped',1),(1,10,3,NULL,NULL);
INSERT INTO t_Media VALUES (10,250,1),(2,100,2),(10,999,3),(-3,1,1);
INSERT INTO t_Printer VALUES (2,'b',2),(1,'a',1),(10,'ten',NULL);
INSERT INTO t_Printer_Plugin VALUES (3,2,1,2),(1,1,1,1),(2,1,2,3);
INSERT INTO v_app_OfficialMediaID VALUES (10,1,1,'m1',1),(10,1,2,'m2',2),(10,1,3,'m3',NULL),
  (1,10,1,'swapped',1);
INSERT INTO t_Vendor VALUES (2,'b'),(1,'a');
INSERT INTO t_Lighting VALUES (1,'l',1);
INSERT INTO t_WhitePoint VALUES (1,10,0.1,0.2),(1,2,NULL,NULL);
INSERT INTO t_PropertyList VALUES (3,'k','v'),(1,'version','1');
)sql";
  // With an index, SQLite may return rows in index order and not as inserted. ANALYZE gives the
  // planner figures to choose by, and both ways of running a statement must still agree on the
  // order.
  if (typed) {
    sql += R"sql(
CREATE INDEX i1 ON v_app_SupportedMedia(PrinterID, OsID);
CREATE INDEX i2 ON t_AlternativeMedia(PrinterID, MediaID);
CREATE INDEX i3 ON t_PrinterMediaRequirement(PrinterID, MediaID, OsID);
CREATE INDEX i4 ON v_app_LocalizedMediaName(MediaID);
CREATE INDEX i5 ON v_app_LocalizedICCProfile(MediaID, PrinterID, OsID);
CREATE INDEX i6 ON t_ICCProfile(PrinterID, MediaID);
CREATE INDEX i7 ON t_Media(id);
CREATE INDEX i8 ON t_Printer(id);
CREATE INDEX i9 ON v_app_OfficialMediaID(MediaID, PrinterID, OsID);
ANALYZE;
)sql";
  }
  return sql;
}

// The numbers are once written into the text and run by the fixture's execReadOnly, and once
// handed to executeStatement as arguments. The first result is the reference for columns, rows and
// error message.
TEST(EquivalenceTest, PreparedStatementsAnswerAsFormattedText) {
  testing::TempDataRoot root;
  for (const bool typed : {true, false}) {
    const std::string path = root.path() + (typed ? "/typed" : "/untyped");
    ASSERT_TRUE(buildDatabase(path, equivalenceDatabase(typed)));
    MediaDatabase database;
    ASSERT_TRUE(database.open({path}));
    // These counts keep the test from passing with nothing compared, as it would if the ids
    // matched no rows.
    size_t rowsSeen = 0, errorsSeen = 0;
    const int32_t ids[] = {1, 10, 2, -3};
    // Every statement with every combination of ids, twice, on one connection: the second
    // round runs the statements prepared in the first.
    for (int round = 0; round < 2; ++round) {
      for (size_t s = 0; s < kStatementCount; ++s) {
        const Statement statement = static_cast<Statement>(s);
        const size_t count = statementArgumentCount(statement);
        size_t combinations = 1;
        for (size_t i = 0; i < count; ++i)
          combinations *= std::size(ids);
        for (size_t n = 0; n < combinations; ++n) {
          std::vector<int32_t> arguments;
          // n is read in base 4, lowest digit first, and each digit picks an id. With two
          // arguments, n = 6 gives 6 % 4 = 2, the id 2, then 6 / 4 = 1, the id 10, so the
          // arguments are {2, 10}.
          for (size_t i = 0, rest = n; i < count; ++i, rest /= std::size(ids)) {
            arguments.push_back(ids[rest % std::size(ids)]);
          }
          const std::string text = formatStatement(statement, arguments);
          const testing::ExecResult expected = testing::execReadOnly(path, text);
          // Both ways must succeed or fail together: rows need a reference without an error, and
          // an exception must carry the reference's message. Its statement() is the text with the
          // numbers filled in, even though they were passed as arguments.
          try {
            const RawResult actual = executeStatement(database.connection(0), statement, arguments);
            EXPECT_EQ(expected.error, "") << text;
            EXPECT_EQ(actual.columns, expected.columns) << text;
            EXPECT_EQ(actual.rows, expected.rows) << text;
            rowsSeen += actual.rows.size();
          } catch (const orvane::exception& error) {
            ++errorsSeen;
            EXPECT_EQ(error.what(), expected.error) << text;
            EXPECT_EQ(error.statement(), text);
          }
        }
      }
    }
    EXPECT_GT(rowsSeen, 50u);
    EXPECT_EQ(errorsSeen, 8u);  // t_OfficialMediaID is not a settings table: 4 ids, 2 rounds
  }
}

}  // namespace
}  // namespace vlm
