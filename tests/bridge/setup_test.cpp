// The settings database list, Setup, preferredLanguage and Config.
#include "bridge/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/libModra_x64.h"
#include "platform/libQuintFix_x64.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/special_files.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

// Creates the missing parent folders and replaces any earlier content. Binary mode keeps the bytes
// as given, and the temporary stream closes at the end of its statement, so the file is complete
// on return.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
  std::string content;
  sys::readFile(path.string(), content);
  return content;
}

// One folder's content and the list it must give, in order.
struct ListCase {
  const char* title;
  std::vector<const char*> files;
  std::vector<const char*> expected;  // names below the folder
  // False leaves the folder itself missing, which differs from an empty one.
  bool createFolder = true;
};

// Names count when they start with "vlm-settings-" in either case. The core comes first and is
// listed in lower case even when the file is in capitals, while other names keep their spelling. A
// folder with only an extra database lists just that one; with no database at all the core is
// listed anyway, though no such file exists.
TEST(SettingsDatabaseListTest, Cases) {
  const ListCase cases[] = {
      {"core and extra",
       {"vlm-settings-extra", "vlm-settings-core"},
       {"vlm-settings-core", "vlm-settings-extra"}},
      {"core in capitals",
       {"VLM-SETTINGS-CORE", "vlm-settings-extra"},
       {"vlm-settings-core", "vlm-settings-extra"}},
      {"only extra", {"vlm-settings-extra"}, {"vlm-settings-extra"}},
      {"others in name order",
       {"vlm-settings-b", "vlm-settings-core", "Vlm-Settings-a"},
       {"vlm-settings-core", "Vlm-Settings-a", "vlm-settings-b"}},
      {"unrelated files", {"settings-core", "vlm-settings", "readme"}, {"vlm-settings-core"}},
      {"SQLite's side files left out",
       {"vlm-settings-core", "vlm-settings-core-wal", "vlm-settings-core-shm",
        "VLM-SETTINGS-EXTRA-JOURNAL", "vlm-settings-extra"},
       {"vlm-settings-core", "vlm-settings-extra"}},
      {"only side files", {"vlm-settings-core-wal", "vlm-settings-x-shm"}, {"vlm-settings-core"}},
      {"empty folder", {}, {"vlm-settings-core"}},
      {"missing folder", {}, {"vlm-settings-core"}, false},
  };
  for (const ListCase& c : cases) {
    testing::TempDataRoot root;
    const std::string folder = root.path() + "/db";
    if (c.createFolder) fs::create_directories(folder);
    for (const char* name : c.files)
      writeText(fs::path(folder) / name, "");
    // The list is process-wide, so each case also shows that building replaces the previous case's
    // entries.
    buildSettingsDatabaseList(folder);
    std::vector<std::string> expected;
    for (const char* name : c.expected)
      expected.push_back(folder + "/" + name);
    EXPECT_EQ(settingsDatabaseList(), expected) << c.title;
  }
}

// A plug-ins folder in the data root holding the staged libraries that the test names.
std::string stagePlugins(const testing::TempDataRoot& root, bool withMiltra) {
  const fs::path plugins = fs::path(root.path()) / "ProgramData/Orvane/VelMora/plugins";
  fs::create_directories(plugins / "db");
  fs::create_directories(plugins / "com.orvane.vlm2.core/correction_data");
  // The line end is deliberate: SetupTest expects the version back as "7.1.3" without it.
  writeText(plugins / "com.orvane.vlm2.core/correction_data/version.txt", "7.1.3\n");
  if (withMiltra) {
    const fs::path miltra = "com.orvane.framework.miltra/linux.x86_64";
    fs::create_directories(plugins / miltra);
    fs::copy_file(fs::path(VLM_STAGE_DIR) / "plugins" / miltra / "libmiltra.so",
                  plugins / miltra / "libmiltra.so");
  }
  return plugins.string();
}

TEST(SetupTest, RecordsTheRegistryPathAndBuildsTheList) {
  testing::TempDataRoot root;
  const std::string plugins = stagePlugins(root, false);
  writeText(plugins + "/db/vlm-settings-core", "");
  writeText(plugins + "/db/vlm-settings-more", "");
  // The path is set before Setup runs and ends in a slash. registryPath() must keep that slash,
  // while the list entries must not double it.
  Mdr_SetRegistryPath((plugins + "/").c_str());
  ::Setup();
  EXPECT_EQ(registryPath(), plugins + "/");
  EXPECT_EQ(settingsDatabaseList(), (std::vector<std::string>{plugins + "/db/vlm-settings-core",
                                                              plugins + "/db/vlm-settings-more"}));
  EXPECT_TRUE(fs::is_directory(cacheFolder()));
  EXPECT_STREQ(QntGetCorrectionDataVersionStr(), "7.1.3");

  // Running it again rebuilds from what the folder holds now.
  fs::remove(plugins + "/db/vlm-settings-more");
  ::Setup();
  EXPECT_EQ(settingsDatabaseList(), std::vector<std::string>{plugins + "/db/vlm-settings-core"});
}

TEST(PreferredLanguageTest, WithoutTheLibraryIsEnglish) {
  testing::TempDataRoot root;
  stagePlugins(root, false);
  EXPECT_EQ(preferredLanguage(), "en");
}

TEST(PreferredLanguageTest, AsksTheLocalisationLibrary) {
  testing::TempDataRoot root;
  stagePlugins(root, true);
  // The pointer belongs to the environment and may go stale once setenv runs, so the value is
  // copied. Afterwards saved serves only to tell whether the variable was set.
  const char* saved = std::getenv("LANGUAGE");
  const std::string previous = saved ? saved : "";
  // Entries are tried in order and a language that is not offered is passed over: "pt_BR:ja" gives
  // "ja", and "pt_BR" alone falls back to "en".
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE:en", "de"}, {"pt_BR:ja", "ja"}, {"pt_BR", "en"}};
  for (const auto& [language, expected] : cases) {
    setenv("LANGUAGE", language, 1);
    EXPECT_EQ(preferredLanguage(), expected) << language;
  }
  // Later tests in this process share the environment. An unset variable is removed again, not
  // left as an empty one.
  if (saved) {
    setenv("LANGUAGE", previous.c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
}

TEST(ConfigTest, AnswersTheSettingsFile) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* text;
  };
  // Reading is lenient: a byte order mark is skipped, a cut-off object keeps its complete members,
  // so {"a":1,"b": gives {"a":1}, and only the first of several values counts, so "3 4" gives 3.
  // Where no value can be read the answer is null, still with status 200.
  const Case cases[] = {
      {nullptr, R"({"error":null,"value":null})"},
      {R"({"a":1})", R"({"error":null,"value":{"a":1}})"},
      {"\xEF\xBB\xBF[true]", R"({"error":null,"value":[true]})"},
      {R"({"a":1,"b":)", R"({"error":null,"value":{"a":1}})"},
      {"", R"({"error":null,"value":null})"},
      {"garbage", R"({"error":null,"value":null})"},
      {"3 4", R"({"error":null,"value":3})"},
      // Numbers beyond the double range cannot be written back: null, the rest kept.
      {R"({"a":1e400,"b":[1,-1e400,"x"],"c":{"d":1e400,"e":2.5}})",
       R"({"error":null,"value":{"a":null,"b":[1,null,"x"],"c":{"d":null,"e":2.5}}})"},
      {"1e400", R"({"error":null,"value":null})"},
  };
  for (const Case& c : cases) {
    // A fresh root for each case, so the nullptr case finds no file left by another.
    testing::TempDataRoot root;
    const fs::path file = fs::path(userDataFolder()) / "Orvane/Vel Mora/config.json";
    if (c.content) writeText(file, c.content);
    const auto outcome = runCommand(::Config, "");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.text, c.text) << (c.content ? c.content : "(none)");
    if (c.content) {
      EXPECT_EQ(readText(file), c.content) << "Config never changes the file";
    }
  }
}

// A FIFO would hang the read and /dev/zero would fill the memory; a file past the limit is as
// good as either. Each answers as a missing file.
TEST(ConfigTest, SpecialOrOversizedFilesAnswerNull) {
  testing::TempDataRoot root;
  const std::string file = configFile();
  for (const testing::SpecialFile kind : testing::kSpecialFiles) {
    testing::placeSpecialFile(file, kind);
    // The call runs under a time bound, so a read that blocks or never ends fails the test instead
    // of stalling it.
    testing::finishesQuickly(testing::describe(kind), [] {
      EXPECT_EQ(runCommand(::Config, "").text, R"({"error":null,"value":null})");
    });
  }
  // The last special file must go first, or writeText would open it instead of creating a regular
  // file.
  fs::remove(file);
  // 9 MiB of spaces between brackets is valid JSON for an empty array. Read in full it would
  // answer [], so null shows that the size limit applied and not a parse error.
  writeText(file, "[" + std::string(9 << 20, ' ') + "]");
  EXPECT_EQ(runCommand(::Config, "").text, R"({"error":null,"value":null})");
}

TEST(ConfigTest, OtherMethodsAnswer405) {
  testing::TempDataRoot root;
  // No settings file exists here, so the 405 depends on the method alone; a get in the same state
  // answers 200 with null.
  for (const char* method : {"put", "post", "delete"}) {
    EXPECT_EQ(runCommand(::Config, testing::methodInfo(method)).status, 405) << method;
  }
}

}  // namespace
}  // namespace vlm
