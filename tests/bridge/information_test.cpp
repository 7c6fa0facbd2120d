// Version and SystemInformation through their exports, the combined version text and the
// locale identifier, with the system-information library steered by the data root's vosk.json.
#include "bridge/information.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/exports.h"
#include "platform/libModra_x64.h"
#include "support/command_fixture.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutcome;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

// Creates missing parent folders and replaces an existing file. The stream is a temporary that
// closes at the end of the statement, so the text is complete on disk before the next call reads
// it.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The text joins application version, settings property and correction version with " - ". A
// missing property or correction leaves its place empty but keeps the separators, as in "app -  -
// 7.1.3", while missing settings make the whole text empty. Property rows count with 3 or 1 in
// their first column, not with 2.
TEST(VersionTest, JoinsTheThreeVersions) {
  const std::string app = Mdr_GetApplicationVersion();
  // With an empty application version the rows could not tell a missing part from a present one.
  ASSERT_FALSE(app.empty());
  struct Case {
    const char* title;
    const char* properties;  // rows of t_PropertyList, or null for no settings file
    const char* correction;  // version.txt, or null for none
    std::string expected;
  };
  const Case cases[] = {
      {"all three", "(3,'version','2024.05'),(3,'url','x')", "7.1.3", app + " - 2024.05 - 7.1.3"},
      {"no version property", "(3,'url','x')", "7.1.3", app + " -  - 7.1.3"},
      {"version for another OS only", "(2,'version','9')", "7.1.3", app + " -  - 7.1.3"},
      {"no properties at all", "", "7.1.3", app + " -  - 7.1.3"},
      {"no correction data", "(1,'version','2024.05')", nullptr, app + " - 2024.05 - "},
      {"no settings database", nullptr, "7.1.3", ""},
  };
  for (const Case& c : cases) {
    // A new root for each row keeps the files of one row from being seen by the next.
    testing::TempDataRoot root;
    const std::string plugins = testing::pluginsFolderOf(root);
    if (c.correction) {
      writeText(plugins + "/com.orvane.vlm2.core/correction_data/version.txt", c.correction);
    }
    if (c.properties) {
      std::string sql = testing::kSettingsSchema;
      // An empty text still installs a database with its tables, but INSERT needs at least one row
      // of values, so the statement is left out. This is a different case from null, which
      // installs no database.
      if (*c.properties)
        sql += std::string("INSERT INTO t_PropertyList VALUES ") + c.properties + ";";
      testing::installSettings(root, {{"vlm-settings-core", sql}});
    } else {
      testing::installSettings(root, {});
    }
    EXPECT_EQ(currentVersionText(), c.expected) << c.title;
    const CommandOutcome outcome = runCommand(::Version, methodInfo("GET"));
    EXPECT_EQ(outcome.status, 200) << c.title;
    kestrajson::Value expected;
    expected["applicationName"] = Mdr_GetApplicationName();
    expected["currentVersion"] = c.expected;
    // Compares the whole object, so an additional member would fail as well as a wrong one.
    EXPECT_EQ(outcome.value(), expected) << c.title << ": " << outcome.text;
  }
}

// The version property is read again whenever a settings file was replaced (as an update
// replaces it: a new file renamed over the old), went away, or the list of files changed.
TEST(VersionTest, SeesEverySettingsFileReplacedOrGone) {
  const std::string app = Mdr_GetApplicationVersion();
  testing::TempDataRoot root;
  const std::string plugins = testing::pluginsFolderOf(root);
  writeText(plugins + "/com.orvane.vlm2.core/correction_data/version.txt", "7.1.3");
  // The versions passed for the core file have the same length, which lets two databases differ in
  // content but not in size.
  auto withVersion = [](const char* version) {
    return std::string(testing::kSettingsSchema) + "INSERT INTO t_PropertyList VALUES (3, " +
           "'version', '" + version + "');";
  };
  const std::string folder =
      testing::installSettings(root, {{"vlm-settings-core", withVersion("2024.05")}});
  const std::string core = folder + "/vlm-settings-core";
  EXPECT_EQ(currentVersionText(), app + " - 2024.05 - 7.1.3");
  // With nothing changed in between, the answer must be the same, whether it is read again or
  // remembered.
  EXPECT_EQ(currentVersionText(), app + " - 2024.05 - 7.1.3");

  // Of the same size, renamed over the old one between two calls.
  ASSERT_TRUE(testing::buildDatabase(core + ".new", withVersion("2024.06")));
  // Guards the point of this step: with equal sizes, a check of the file size alone could not
  // notice the replacement.
  ASSERT_EQ(fs::file_size(core + ".new"), fs::file_size(core));
  // The rename puts a different file under the old name in one step, so there is no moment at
  // which the name is missing.
  fs::rename(core + ".new", core);
  EXPECT_EQ(currentVersionText(), app + " - 2024.06 - 7.1.3");

  // A second file in the list; then the list names a file that is gone.
  testing::installSettings(root, {{"vlm-settings-core", withVersion("2024.07")},
                                  {"vlm-settings-extra", withVersion("9")}});
  // Both files carry a version, and the one in vlm-settings-core is used, not the 9 of the second
  // file.
  EXPECT_EQ(currentVersionText(), app + " - 2024.07 - 7.1.3");
  fs::remove(folder + "/vlm-settings-extra");
  // One listed file that cannot be found empties the whole text, even though vlm-settings-core is
  // still there and holds a version.
  EXPECT_EQ(currentVersionText(), "");
  // The command still answers, with an empty text in the member instead of an error.
  EXPECT_EQ(runCommand(::Version, methodInfo("GET")).value().get("currentVersion"),
            kestrajson::Value(""));
}

TEST(VersionTest, OtherMethodsAreRefused) {
  const CommandOutcome outcome = runCommand(::Version, methodInfo("post"));
  EXPECT_EQ(outcome.status, 405);
  EXPECT_EQ(
      outcome.text,
      R"({"error":{"message":"POST method is not allowed.","name":"MethodError"},"value":null})");
  EXPECT_EQ(runCommand(::SystemInformation, methodInfo("PUT")).status, 405);
}

// The kind number decides both OSKind and which members appear: 1 gives win, 2 mac and 3 lin,
// while 7 leaves OSKind out. OSEdition and OSSPVersion are given for Windows only, which is why
// the mac row supplies both as "unused" and expects neither.
TEST(SystemInformationTest, MembersPerOsKind) {
  struct Case {
    const char* title;
    const char* vosk;
    const char* expected;
  };
  // Locale combines the first preferred language with the country part of the locale name: "de"
  // and "en-US" give "de-US". Without a preferred language, the Linux row keeps "de-DE".
  const Case cases[] = {
      {"windows",
       R"({"kind":1,"name":"Windows 11 Pro","nameShort":"Windows","edition":"Professional",
           "spVersion":"SP1","architecture":64,"localeName":"en-US","languages":["de","en"],
           "decimalSeparator":","})",
       R"({"DecimalPoint":",","Lang":"en","Locale":"de-US","OSArchitecture":64,
           "OSEdition":"Professional","OSKind":"win","OSName":"Windows 11 Pro",
           "OSNameShort":"Windows","OSSPVersion":"SP1"})"},
      {"mac",
       R"({"kind":2,"name":"macOS 14.4","nameShort":"macOS","edition":"unused",
           "spVersion":"unused","architecture":64,"localeName":"ja-JP","languages":["ja"],
           "decimalSeparator":"."})",
       R"({"DecimalPoint":".","Lang":"en","Locale":"ja-JP","OSArchitecture":64,"OSKind":"mac",
           "OSName":"macOS 14.4","OSNameShort":"macOS"})"},
      {"linux",
       R"({"kind":3,"name":"Debian GNU/Linux 12","nameShort":"Debian GNU/Linux",
           "edition":"server","architecture":32,"localeName":"de-DE","languages":[],
           "decimalSeparator":","})",
       R"({"DecimalPoint":",","Lang":"en","Locale":"de-DE","OSArchitecture":32,"OSKind":"lin",
           "OSName":"Debian GNU/Linux 12","OSNameShort":"Debian GNU/Linux"})"},
      {"unknown kind",
       R"({"kind":7,"name":"n","nameShort":"s","architecture":64,"localeName":"fr-FR",
           "languages":["fr"],"decimalSeparator":","})",
       R"({"DecimalPoint":",","Lang":"en","Locale":"fr-FR","OSArchitecture":64,"OSName":"n",
           "OSNameShort":"s"})"},
  };
  for (const Case& c : cases) {
    testing::TempDataRoot root;  // no localisation library in it: Lang is "en"
    writeText(root.path() + "/vosk.json", c.vosk);
    const CommandOutcome outcome = runCommand(::SystemInformation, methodInfo("GET"));
    EXPECT_EQ(outcome.status, 200) << c.title;
    // Both sides are parsed trees, so blanks, line breaks and member order in the expected text do
    // not matter.
    EXPECT_EQ(outcome.value(), json(c.expected)) << c.title << ": " << outcome.text;
  }
}

// Without a vosk.json the answers describe the machine the test runs on. The checks therefore ask
// only for what differs little between Linux machines: a kind, a plausible word size and texts
// that are not empty.
TEST(SystemInformationTest, ThisMachine) {
  testing::TempDataRoot root;
  const CommandOutcome outcome = runCommand(::SystemInformation, methodInfo("GET"));
  ASSERT_EQ(outcome.status, 200);
  const kestrajson::Value& value = outcome.value();
  EXPECT_EQ(value.get("OSKind").asText(), "lin");
  EXPECT_FALSE(value.has("OSEdition"));
  EXPECT_FALSE(value.has("OSSPVersion"));
  const int32_t bits = value.get("OSArchitecture").asInt();
  EXPECT_TRUE(bits == 32 || bits == 64) << bits;
  EXPECT_TRUE(value.get("OSName").isString());
  EXPECT_FALSE(value.get("Locale").asText().empty());
  EXPECT_FALSE(value.get("DecimalPoint").asText().empty());
  EXPECT_EQ(value.get("Lang").asText(), "en");
}

// The identifier is the first preferred language followed by up to five characters of the locale
// name from its third one on: "pt" and "pt-BR-extra" give "pt" + "-BR-e". An empty or missing
// language gives the locale name unchanged, and a name shorter than two characters adds nothing.
TEST(LocaleTest, LanguageWithTheCountryPart) {
  struct Case {
    const char* languages;
    const char* localeName;
    const char* expected;
  };
  const Case cases[] = {
      {R"(["de"])", "en-US", "de-US"},
      {R"([])", "en-US", "en-US"},  // no preferred language: the locale name
      {R"([""])", "en-GB", "en-GB"},
      {R"(["pt"])", "pt-BR-extra", "pt-BR-e"},  // at most five characters from the third on
      {R"(["fr"])", "fr", "fr"},
      {R"(["ja"])", "x", "ja"},  // too short for a country part: the language alone
      {R"(["ja"])", "", "ja"},
      {R"([])", "", ""},
  };
  for (const Case& c : cases) {
    testing::TempDataRoot root;
    // The JSON is put together by hand without escaping, so the locale names in the rows must not
    // contain quotes or backslashes.
    writeText(root.path() + "/vosk.json", std::string(R"({"languages":)") + c.languages +
                                              R"(,"localeName":")" + c.localeName + "\"}");
    EXPECT_EQ(localeIdentifier(), c.expected) << c.languages << " " << c.localeName;
    // The same root serves the direct call and the export, so both must arrive at the same
    // identifier.
    const CommandOutcome outcome = runCommand(::SystemInformation, methodInfo("GET"));
    EXPECT_EQ(outcome.status, 200) << c.languages << " " << c.localeName;
    EXPECT_EQ(outcome.value().get("Locale").asText(), c.expected) << outcome.text;
  }
}

}  // namespace
}  // namespace vlm
