// PrintersMediaRels: the answer's shape over small settings files built here, the media fields'
// fallbacks, two settings files, the failures, and the mark of installed profile descriptions.
#include "mediadb/printers_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bridge/exports.h"
#include "bridge/information.h"
#include "bridge/setup.h"
#include "monitor/profiles.h"
#include "support/command_fixture.h"
#include "support/profile_fixture.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using kestrajson::Value;
using testing::CommandOutcome;
using testing::json;
using testing::runCommand;

namespace fs = std::filesystem;

constexpr const char* kCore = "vlm-settings-core";
constexpr const char* kExtra = "vlm-settings-extra";

std::string settings(const std::string& rows) {
  return std::string(testing::kSettingsSchema) + rows;
}

CommandOutcome runGet() {
  return runCommand(::PrintersMediaRels, "");
}

void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One core file: a printer with two media (every field filled, and every list empty), a
// printer of another vendor, a printer without media, and rows of the other operating system
// that must stay out.
const char* const kShapeRows = R"sql(
INSERT INTO t_Printer VALUES (1, 'Canon PRO-1000', 1), (2, 'Epson P900', 5), (3, 'Idle', 1);
INSERT INTO v_app_SupportedMedia VALUES
  (1, 1, 10, 'Photo Paper Pro Luster', '1', '0', NULL),
  (1, 2, 13, 'Other System Only', '1', '1', NULL),
  (1, 3, 11, 'Baryta Fine Art', '3', '1', 3),
  (2, 3, 12, 'Washi Kozo', '5', NULL, NULL);
INSERT INTO t_AlternativeMedia VALUES (1, 10, 11), (1, 10, 99), (2, 11, 10);
INSERT INTO v_app_LocalizedMediaName VALUES
  (10, 'en', 'en_US', 'Luster'), (10, 'ja', 'ja_JP', 'ラスター');
INSERT INTO v_app_LocalizedICCProfile VALUES
  (10, 1, 1, 'en_US', 'PRO-1000 Luster'), (10, 1, 2, 'ja_JP', 'other system'),
  (10, 1, 3, 'de_DE', 'PRO-1000 Glanz'), (10, 2, 3, 'en_US', 'other printer');
INSERT INTO t_PrinterMediaRequirement VALUES
  (1, 10, 1, 'MediaType', 'Luster'), (1, 10, 3, 'PaperFeed', 'Top'),
  (1, 10, 2, 'Quality', 'other system'), (1, 10, 3, 'MediaType', 'Photo Luster');
)sql";

const char* const kShapeAnswer = R"json([
 {"printerID": 1, "supportedMedia": [
   {"medium": {"id": 10, "name": "Photo Paper Pro Luster", "vendorID": "1",
               "simulateBlackInk": false, "officialPluginID": 1,
               "LocalizedName": [{"language": "en", "locale": "en_US", "string": "Luster"},
                                 {"language": "ja", "locale": "ja_JP", "string": "ラスター"}]},
    "alternativeMediaID": 11,
    "profileDescriptions": [
      {"locale": "en_US", "description": "PRO-1000 Luster", "exists": false},
      {"locale": "de_DE", "description": "PRO-1000 Glanz", "exists": false}],
    "requirements": {"MediaType": "Photo Luster", "PaperFeed": "Top"}},
   {"medium": {"id": 11, "name": "Baryta Fine Art", "vendorID": "3", "simulateBlackInk": true,
               "officialPluginID": 3, "LocalizedName": null},
    "profileDescriptions": null, "requirements": null}]},
 {"printerID": 2, "supportedMedia": [
   {"medium": {"id": 12, "name": "Washi Kozo", "vendorID": "5", "simulateBlackInk": true,
               "officialPluginID": 2, "LocalizedName": null},
    "profileDescriptions": null, "requirements": null}]},
 {"printerID": 3, "supportedMedia": null}
])json";

TEST(PrintersMediaRels, AnswersEveryPrinterWithItsMediaInOneFile) {
  testing::TempDataRoot root;
  testing::installSettings(root, {{kCore, settings(kShapeRows)}});

  const CommandOutcome outcome = runGet();

  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.text.rfind("{\"error\":null,\"value\":[", 0), 0u) << outcome.text;
  EXPECT_EQ(outcome.value(), json(kShapeAnswer)) << outcome.text;
}

// The medium's flags from the text of its row: one printer per case, one medium each.
TEST(PrintersMediaRels, ReadsOfficialPluginAndSimulateBlackInkFromTheirTexts) {
  struct Case {
    int printerVendor;
    const char* officialPlugin;    // SQL literal
    const char* simulateBlackInk;  // SQL literal
    int expectedPlugin;
    bool expectedSimulate;
  };
  const Case cases[] = {
      {1, "NULL", "'0'", 1, false},  // no plug-in: vendor 1 uses plug-in 1
      {5, "NULL", "'1'", 2, true},   // any other vendor plug-in 2
      {1, "''", "NULL", 1, true},    // an empty text counts as none; NULL simulates
      {5, "''", "''", 2, true},      // an empty flag simulates too
      {5, "1", "'00'", 1, true},     // the catalogue's plug-in wins; only exactly "0" is false
      {1, "'3'", "'false'", 3, true},
      {2, "0", "0", 0, false},  // plug-in 0 is a plug-in; an integer 0 reads as "0"
  };
  std::string rows;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = std::to_string(i + 1);
    rows += "INSERT INTO t_Printer VALUES (" + id + ", 'P" + id + "', " +
            std::to_string(cases[i].printerVendor) + ");\n";
    rows += "INSERT INTO v_app_SupportedMedia VALUES (" + id + ", 3, " + id + "0, 'M', '7', " +
            cases[i].simulateBlackInk + ", " + cases[i].officialPlugin + ");\n";
  }
  testing::TempDataRoot root;
  testing::installSettings(root, {{kCore, settings(rows)}});

  const CommandOutcome outcome = runGet();

  ASSERT_EQ(outcome.status, 200) << outcome.text;
  ASSERT_EQ(outcome.value().size(), std::size(cases)) << outcome.text;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Value& medium = outcome.value().at(i).get("supportedMedia").at(0).get("medium");
    EXPECT_EQ(medium.get("officialPluginID"), Value(cases[i].expectedPlugin));
    EXPECT_EQ(medium.get("simulateBlackInk"), Value(cases[i].expectedSimulate));
    EXPECT_EQ(medium.get("vendorID"), Value("7"));
  }
}

// The second file adds media, names, an alternative and a requirement; its printer is not
// listed, and what it holds for the core file's medium comes after the core file's rows.
TEST(PrintersMediaRels, TakesPrintersFromTheCoreFileAndMediaFromEveryFileInOrder) {
  const std::string core = settings(R"sql(
INSERT INTO t_Printer VALUES (1, 'Canon PRO-300', 1);
INSERT INTO v_app_SupportedMedia VALUES (1, 1, 10, 'Core Matte', '1', '1', NULL);
INSERT INTO v_app_LocalizedMediaName VALUES (10, 'en', 'en_US', 'Matte');
INSERT INTO t_PrinterMediaRequirement VALUES (1, 10, 3, 'MediaType', 'Core'),
                                             (1, 10, 3, 'Quality', 'High');
)sql");
  const std::string extra = settings(R"sql(
INSERT INTO t_Printer VALUES (9, 'Extra Printer', 2);
INSERT INTO v_app_SupportedMedia VALUES (9, 3, 90, 'Extra Only', '2', '1', NULL),
                                        (1, 3, 20, 'Extra Rag', '4', '0', 2);
INSERT INTO v_app_LocalizedMediaName VALUES (10, 'de', 'de_DE', 'Matt');
INSERT INTO t_AlternativeMedia VALUES (1, 10, 20);
INSERT INTO t_PrinterMediaRequirement VALUES (1, 10, 1, 'MediaType', 'Extra');
INSERT INTO v_app_LocalizedICCProfile VALUES (20, 1, 3, 'en_US', 'PRO-300 Extra Rag');
)sql");
  testing::TempDataRoot root;
  testing::installSettings(root, {{kCore, core}, {kExtra, extra}});

  const CommandOutcome outcome = runGet();

  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.value(), json(R"json([{"printerID": 1, "supportedMedia": [
    {"medium": {"id": 10, "name": "Core Matte", "vendorID": "1", "simulateBlackInk": true,
                "officialPluginID": 1,
                "LocalizedName": [{"language": "en", "locale": "en_US", "string": "Matte"},
                                  {"language": "de", "locale": "de_DE", "string": "Matt"}]},
     "alternativeMediaID": 20, "profileDescriptions": null,
     "requirements": {"MediaType": "Extra", "Quality": "High"}},
    {"medium": {"id": 20, "name": "Extra Rag", "vendorID": "4", "simulateBlackInk": false,
                "officialPluginID": 2, "LocalizedName": null},
     "profileDescriptions": [{"locale": "en_US", "description": "PRO-300 Extra Rag",
                              "exists": false}],
     "requirements": null}]}])json"))
      << outcome.text;
}

// Every core medium has its alternative in the core file, so only running the alternative
// statement on every file reaches the second file's missing table.
TEST(PrintersMediaRels, AnswersNullOrUnknownErrorWhenTheFilesFail) {
  const std::string core = settings(R"sql(
INSERT INTO t_Printer VALUES (1, 'Canon PRO-300', 1);
INSERT INTO v_app_SupportedMedia VALUES (1, 3, 10, 'Matte', '1', '1', NULL);
INSERT INTO t_AlternativeMedia VALUES (1, 10, 11);
)sql");
  const std::string withoutAlternatives = settings("DROP TABLE t_AlternativeMedia;\n");
  struct Case {
    const char* name;
    std::string coreSql;
    std::string extraSql;  // empty: the second file holds plain text
    bool removeExtra;      // after Setup, so the list names a file that is gone
    int status;
    const char* envelope;
  };
  const char* const kUnknown =
      R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null})";
  const char* const kNull = R"({"error":null,"value":null})";
  const Case cases[] = {
      {"second file without t_AlternativeMedia", core, withoutAlternatives, false, 500, kUnknown},
      {"second file is no database", core, "", false, 500, kUnknown},
      {"second file cannot be opened", core, settings(""), true, 200, kNull},
      {"no printer", settings(""), settings(""), false, 200, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDataRoot root;
    const std::string folder =
        testing::installSettings(root, {{kCore, c.coreSql}, {kExtra, c.extraSql}});
    if (c.extraSql.empty()) writeFile(folder + "/" + kExtra, "not a database, only text\n");
    if (c.removeExtra) fs::remove(folder + "/" + kExtra);

    const CommandOutcome outcome = runGet();

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.text, c.envelope);
  }
}

TEST(PrintersMediaRels, AnswersOnlyGet) {
  testing::TempDataRoot root;
  testing::installSettings(root, {{kCore, settings(kShapeRows)}});
  for (const char* method : {"put", "post", "delete"}) {
    const CommandOutcome outcome = runCommand(::PrintersMediaRels, testing::methodInfo(method));
    EXPECT_EQ(outcome.status, 405) << method;
    EXPECT_EQ(outcome.error().get("name"), Value("MethodError")) << method;
  }
}

int64_t modificationTime(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return static_cast<int64_t>(status.st_mtime);
}

// Installed: a localized profile read in the current locale (de_DE), and a file whose
// description only the cache knows (it is no readable profile), which shows that the command
// hands the cache file's path over.
TEST(PrintersMediaRels, MarksDescriptionsOfInstalledProfilesExactly) {
  testing::TempDataRoot root;
  writeFile(root.path() + "/vosk.json", R"({"languages": ["de"], "localeName": "en_DE"})");
  const std::string colour = colourFolder();
  fs::create_directories(colour);
  ASSERT_TRUE(testing::writeFixtureProfile(
      colour + "Lustre.icc", 4.3,
      {{"en", "US", L"PRO-1000 Lustre EN"}, {"de", "DE", L"PRO-1000 Lustre DE"}}));
  const std::string cachedOnly = colour + "Cached.icc";
  writeFile(cachedOnly, "not a profile\n");
  Value cache;
  cache[cachedOnly]["description"] = "PRO-1000 Baryta";
  cache[cachedOnly]["locale"] = localeIdentifier();  // entries hold the locale they were read for
  cache[cachedOnly]["updateTime"] = modificationTime(cachedOnly);
  writeFile(profileCachePath(), kestrajson::toText(cache));

  testing::installSettings(root, {{kCore, settings(R"sql(
INSERT INTO t_Printer VALUES (1, 'Canon PRO-1000', 1);
INSERT INTO v_app_SupportedMedia VALUES (1, 3, 10, 'Lustre', '1', '0', NULL),
                                        (1, 3, 11, 'Baryta', '1', '0', NULL);
INSERT INTO v_app_LocalizedICCProfile VALUES
  (10, 1, 3, 'de_DE', 'PRO-1000 Lustre DE'),
  (10, 1, 3, 'en_US', 'PRO-1000 Lustre EN'),
  (10, 1, 3, 'ja_JP', 'pro-1000 lustre de'),
  (10, 1, 3, 'fr_FR', 'PRO-1000 Lustre DE '),
  (11, 1, 3, 'en_US', 'PRO-1000 Baryta');
)sql")}});

  const CommandOutcome outcome = runGet();

  ASSERT_EQ(outcome.status, 200) << outcome.text;
  const Value& media = outcome.value().at(0).get("supportedMedia");
  EXPECT_EQ(media.at(0).get("profileDescriptions"), json(R"json([
    {"locale": "de_DE", "description": "PRO-1000 Lustre DE", "exists": true},
    {"locale": "en_US", "description": "PRO-1000 Lustre EN", "exists": false},
    {"locale": "ja_JP", "description": "pro-1000 lustre de", "exists": false},
    {"locale": "fr_FR", "description": "PRO-1000 Lustre DE ", "exists": false}])json"))
      << outcome.text;
  EXPECT_EQ(media.at(1).get("profileDescriptions"), json(R"json([
    {"locale": "en_US", "description": "PRO-1000 Baryta", "exists": true}])json"))
      << outcome.text;
}

// ---- The grouped reading against the single statements ---------------------------------------

// Rows in shuffled order with ids of their own, so that row order, index order and key order all
// differ: OsIDs 1, 2 and 3, a Type under two OsIDs, several alternatives and profiles of a pair,
// names and descriptions of locales the file lacks, negative ids, a printer listed twice and one
// without media. The same rows go into the product's schema (with its indexes and views) and
// into the tests' one (plain tables, no index).
std::string shuffledRows(unsigned seed, bool productSchema, int mediaBase) {
  std::mt19937 random(seed);
  auto below = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
  std::vector<std::string> rows;
  int rowId = 1000;
  auto id = [&] { return std::to_string(rowId += 1 + below(5)); };
  const int media[] = {mediaBase + 5, mediaBase + 1, mediaBase - 4, mediaBase + 9, mediaBase + 2};
  for (const int m : media) {
    const std::string medium = std::to_string(m);
    if (productSchema) {
      rows.push_back("INSERT INTO t_Media VALUES (" + medium + ", 'Medium " + medium + "', " +
                     std::to_string(1 + below(3)) + ", 1, 1, 's', 'b', 0, " +
                     std::to_string(below(2)) + ", 1, 1)");
    }
    for (const int locale : {3, 1, 9, 2}) {
      if (below(4) == 0) continue;
      const std::string text = "'name " + medium + " " + std::to_string(locale) + "'";
      rows.push_back(productSchema ? "INSERT INTO t_LocalizedMediaName VALUES (" + id() + ", " +
                                         medium + ", " + std::to_string(locale) + ", " + text + ")"
                                   : "INSERT INTO v_app_LocalizedMediaName VALUES (" + medium +
                                         ", 'l" + std::to_string(locale) + "', 'loc" +
                                         std::to_string(locale) + "', " + text + ")");
    }
  }
  // Only the tests' schema can list a printer twice; its id is no key there.
  if (mediaBase == 0 && !productSchema) rows.push_back("INSERT INTO t_Printer VALUES (1, 'Q', 2)");
  for (const int p : {3, 1, -2, 7}) {
    if (mediaBase == 0) {
      rows.push_back("INSERT INTO t_Printer VALUES (" + std::to_string(p) + ", 'P', " +
                     std::to_string(1 + below(2)) +
                     (productSchema ? ", 'M', 1, 'dye', 1, 0)" : ")"));
    }
    if (p == 7) continue;
    for (const int m : media) {
      const std::string pair = std::to_string(p) + ", " + std::to_string(m);
      for (const int os : {3, 2, 1}) {
        if (below(3) == 0) continue;
        const std::string plugin = below(3) == 0 ? "NULL" : std::to_string(below(4));
        rows.push_back(productSchema
                           ? "INSERT INTO t_SupportedMedia VALUES (" + id() + ", " + pair + ", " +
                                 std::to_string(os) + ", " + plugin + ")"
                           : "INSERT INTO v_app_SupportedMedia VALUES (" + std::to_string(p) +
                                 ", " + std::to_string(os) + ", " + std::to_string(m) + ", 'M" +
                                 std::to_string(m) + "', '" + std::to_string(below(3)) + "', '" +
                                 std::to_string(below(2)) + "', " + plugin + ")");
        for (const char* type : {"Quality", "MediaType"}) {
          if (below(2) == 0) continue;
          rows.push_back(std::string("INSERT INTO t_PrinterMediaRequirement ") +
                         (productSchema ? "VALUES (" + id() + ", " : "VALUES (") + pair + ", " +
                         std::to_string(os) + ", '" + type + "', '" + type + " " + id() + "')");
        }
        for (int profile = below(3); profile > 0; --profile) {
          const std::string profileId = id();
          for (const int locale : {2, 9, 1}) {
            const std::string text = "'d" + profileId + " " + std::to_string(locale) + "'";
            rows.push_back(productSchema
                               ? "INSERT INTO t_LocalizedICCProfile VALUES (" + id() + ", " +
                                     profileId + ", " + std::to_string(locale) + ", " + text + ")"
                               : "INSERT INTO v_app_LocalizedICCProfile VALUES (" +
                                     std::to_string(m) + ", " + std::to_string(p) + ", " +
                                     std::to_string(os) + ", 'loc" + std::to_string(locale) +
                                     "', " + text + ")");
          }
          if (productSchema) {
            rows.push_back("INSERT INTO t_ICCProfile VALUES (" + profileId + ", " + pair + ", " +
                           std::to_string(os) + ", 'f.icc', '', 1, 1)");
          }
        }
      }
      for (int alternative = below(3); alternative > 0; --alternative) {
        rows.push_back(std::string("INSERT INTO t_AlternativeMedia VALUES (") +
                       (productSchema ? id() + ", " : "") + pair + ", " + id() + ")");
      }
    }
  }
  std::shuffle(rows.begin(), rows.end(), random);
  std::string sql = "BEGIN;\n";
  for (const std::string& row : rows)
    sql += row + ";\n";
  return sql + "COMMIT;\n";
}

std::string productSchema() {
  std::ifstream file(std::string(VLM_SOURCE_DIR) + "/data/schema.sql", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(PrintersMediaRels, ReadsGroupedExactlyAsStatementByStatement) {
  for (const bool product : {true, false}) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE((product ? "product schema, seed " : "tests' schema, seed ") +
                   std::to_string(seed));
      const std::string schema = product ? productSchema() : std::string(testing::kSettingsSchema);
      testing::TempDataRoot root;
      testing::installSettings(root, {{kCore, schema + shuffledRows(seed, product, 0)},
                                      {kExtra, schema + shuffledRows(seed + 100, product, 3)}});
      MediaDatabase database;
      ASSERT_TRUE(database.openSettings());
      const Value defined = getPrintersMediaRelsStatementByStatement(database);
      const Value grouped = getPrintersMediaRelsGrouped(database);
      ASSERT_TRUE(defined.isArray());
      EXPECT_EQ(kestrajson::toText(grouped), kestrajson::toText(defined));
      // Read again after the grouped reading, the single statements answer as before.
      EXPECT_EQ(kestrajson::toText(getPrintersMediaRelsStatementByStatement(database)),
                kestrajson::toText(defined));
      database.close();
      // The command's envelope, written one printer at a time, is the defined answer's text.
      Value marked = defined;
      markInstalledProfiles(marked, {});
      EXPECT_EQ(runGet().text, "{\"error\":null,\"value\":" + kestrajson::toText(marked) + "}");
    }
  }
}

}  // namespace
}  // namespace vlm
