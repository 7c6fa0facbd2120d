// Path helpers, data locations and the provisioning of a data root.
#include "bridge/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "bridge/exports.h"
#include "bridge/provision.h"
#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PathTest, NormalizeAndJoin) {
  const std::pair<const char*, const char*> normalized[] = {
      {"C:/a/b/", "C:/a/b"},
      {"C:\\a\\b\\", "C:/a/b"},
      {"a//", "a/"},
      {"a\\\\", "a/"},
      {"", ""},
      {"/", ""},
      {"a\\b/c", "a/b/c"},
  };
  for (const auto& [path, expected] : normalized)
    EXPECT_EQ(normalizePath(path), expected) << path;

  struct Join {
    const char* first;
    const char* second;
    const char* expected;
  };
  const Join joins[] = {
      {"C:/a", "/b", "C:/a/b"},
      {"C:\\a", "\\b", "C:/a/b"},
      {"a", "b/", "a/b"},
      {"a", "Orvane/Vel Mora/cache/", "a/Orvane/Vel Mora/cache"},
      {"a", "", "a"},
      // Without a data root the first part is empty: the result stays relative.
      {"", "b", "b"},
      {"", "/b/", "b"},
      {"", "\\b\\c", "b/c"},
  };
  for (const Join& j : joins)
    EXPECT_EQ(joinPath(j.first, j.second), j.expected) << j.first;
}

TEST(PathTest, FoldersLieUnderTheDataRoot) {
  testing::TempDataRoot root;
  const std::string r = root.path();
  const std::string user = r + "/Users/" + sys::loginName() + "/AppData/Roaming";
  EXPECT_EQ(userDataFolder(), user);
  EXPECT_EQ(machineDataFolder(), r + "/ProgramData");
  EXPECT_EQ(pluginsFolder(), r + "/ProgramData/Orvane/VelMora/plugins");
  EXPECT_EQ(cacheFolder(), user + "/Orvane/Vel Mora/cache");
  EXPECT_EQ(configFile(), user + "/Orvane/Vel Mora/config.json");
  EXPECT_EQ(logFolder(), user + "/Orvane/VelMora/log");
  EXPECT_EQ(localStorageFolder(), user + "/Orvane/VelMora/localStorage");
  EXPECT_EQ(rotationCountFile(), r + "/ProgramData/Orvane/VelMora/iccprof-rotation-count.txt");
  EXPECT_FALSE(programFolder().empty());
  EXPECT_TRUE(fileExists(programFolder()));
}

// In folder, as an account without a home and with no root variable, so the data root cannot
// be found: the locations stay relative and what Setup and StartPlugin create lands below the
// working folder. Answers the first check that failed, 0 when none did.
int runWithoutADataRoot(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) return 1;
  for (const char* name : {"VELMORA_ROOT", "XDG_DATA_HOME", "HOME"})
    unsetenv(name);
  if (setgid(54321) != 0 || setuid(54321) != 0) return 2;
  if (!sys::dataRoot().empty()) return 3;
  const std::pair<std::string, std::string> locations[] = {
      {pluginsFolder(), "Orvane/VelMora/plugins"},
      {cacheFolder(), "Orvane/Vel Mora/cache"},
      {configFile(), "Orvane/Vel Mora/config.json"},
      {logFolder(), "Orvane/VelMora/log"},
      {rotationCountFile(), "Orvane/VelMora/iccprof-rotation-count.txt"},
  };
  for (const auto& [location, expected] : locations) {
    if (location != expected) return 4;
  }
  ::Setup();
  ::StartPlugin();
  if (!fs::is_directory("Orvane/Vel Mora/cache") || !fs::is_directory("Orvane/VelMora/log"))
    return 5;
  std::string error;
  if (provisionPlugins(stagedPluginsFolder(VLM_STAGE_DIR), pluginsFolder(), error)) return 6;
  if (fs::exists("Orvane/VelMora/plugins")) return 7;
  return 0;
}

// Only root can take on an account without a home, so the case runs in a child process that
// gives root up.
TEST(PathTest, WithoutADataRootLocationsStayRelative) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to an account without a home";
  testing::TempDataRoot workFolder;
  ASSERT_EQ(chmod(workFolder.path().c_str(), 0777), 0);
  // _exit: the leak check at exit cannot inspect a process that has given up root.
  EXPECT_EXIT(_exit(runWithoutADataRoot(workFolder.path())), ::testing::ExitedWithCode(0), "");
}

TEST(PathTest, EnsureFolderStopsAtTheLastSeparator) {
  testing::TempDataRoot root;
  const std::string base = root.path();
  EXPECT_TRUE(ensureFolder(base + "/a/b/file.txt"));
  EXPECT_TRUE(fs::is_directory(base + "/a/b"));
  EXPECT_FALSE(fs::exists(base + "/a/b/file.txt"));
  EXPECT_TRUE(ensureFolder(base + "/c/d/"));
  EXPECT_TRUE(fs::is_directory(base + "/c/d"));
  writeText(base + "/blocker", "x");
  EXPECT_FALSE(ensureFolder(base + "/blocker/sub/"));
}

const fs::path kCore = fs::path("exports") / sys::kPlatformFolder / "libvlm2Core.so";

// A staged plug-ins folder: the core and one database.
fs::path stage(const fs::path& plugins, const std::string& build) {
  writeText(plugins / kCore, "core " + build);
  writeText(plugins / "db/vlm-settings-core", "db " + build);
  return plugins;
}

TEST(ProvisionTest, CopiesOnlyWhenTheRootLacksTheBuildOrHoldsAnOlderOne) {
  testing::TempDataRoot root;
  const fs::path staged = stage(fs::path(root.path()) / "stage/plugins", "1");
  const fs::path installed = pluginsFolder();
  std::string error;

  ASSERT_TRUE(provisionPlugins(staged, installed, error)) << error;
  EXPECT_EQ(readText(installed / kCore), "core 1");
  EXPECT_EQ(readText(installed / "db/vlm-settings-core"), "db 1");
  for (const auto& entry : fs::recursive_directory_iterator(installed))
    EXPECT_EQ(entry.path().string().find(".provisioning"), std::string::npos) << entry.path();

  // Current: a second start leaves the root alone.
  writeText(installed / "db/vlm-settings-core", "kept");
  ASSERT_TRUE(provisionPlugins(staged, installed, error)) << error;
  EXPECT_EQ(readText(installed / "db/vlm-settings-core"), "kept");

  // A newer build replaces it.
  stage(staged, "2");
  fs::last_write_time(staged / kCore,
                      fs::last_write_time(installed / kCore) + std::chrono::hours(1));
  ASSERT_TRUE(provisionPlugins(staged, installed, error)) << error;
  EXPECT_EQ(readText(installed / kCore), "core 2");
  EXPECT_EQ(readText(installed / "db/vlm-settings-core"), "db 2");

  // An earlier copy that stopped before the core is redone.
  fs::remove(installed / kCore);
  writeText(installed / "db/vlm-settings-core", "half");
  ASSERT_TRUE(provisionPlugins(staged, installed, error)) << error;
  EXPECT_EQ(readText(installed / "db/vlm-settings-core"), "db 2");
}

// Two starts on a fresh root provision it at the same moment, copying the same files: both
// succeed and the root holds the build, whichever copy of a file lands last.
TEST(ProvisionTest, TwoStartsAtOnceBothProvisionAFreshRoot) {
  testing::TempDataRoot root;
  const fs::path staged = stage(fs::path(root.path()) / "stage/plugins", "1");
  for (int i = 0; i < 40; ++i)
    writeText(staged / "html" / ("page" + std::to_string(i)), std::string(4096, 'p'));
  for (int round = 0; round < 20; ++round) {
    const fs::path installed = fs::path(root.path()) / ("root" + std::to_string(round));
    std::string errors[2];
    std::thread other([&] { provisionPlugins(staged, installed, errors[1]); });
    provisionPlugins(staged, installed, errors[0]);
    other.join();
    ASSERT_EQ(errors[0] + errors[1], "") << "round " << round;
    EXPECT_EQ(readText(installed / kCore), "core 1");
  }
}

TEST(ProvisionTest, RefusesWithoutAStageOrADataRoot) {
  testing::TempDataRoot root;
  const fs::path staged = stage(fs::path(root.path()) / "stage/plugins", "1");
  const struct {
    std::string staged, installed, error;
  } cases[] = {
      {(fs::path(root.path()) / "nothing").string(), pluginsFolder(), "no staged plug-ins folder"},
      {"", pluginsFolder(), "no staged plug-ins folder"},
      // What the locations are when no data root can be found.
      {staged.string(), "Orvane/VelMora/plugins", "no data root"},
      {staged.string(), "", "no data root"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(provisionPlugins(c.staged, c.installed, error)) << c.installed;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists("Orvane"));
}

TEST(ProvisionTest, FindsTheStageBesideTheProgramOrInTheInstall) {
  testing::TempDataRoot root;
  const fs::path base = root.path();
  stage(base / "build/plugins", "1");
  stage(base / "prefix/lib/velmora/plugins", "1");
  fs::create_directories(base / "prefix/bin");
  fs::create_directories(base / "elsewhere");
  EXPECT_EQ(stagedPluginsFolder((base / "build").string()), (base / "build/plugins").string());
  EXPECT_EQ(stagedPluginsFolder((base / "prefix/bin").string()),
            (base / "prefix/lib/velmora/plugins").string());
  EXPECT_EQ(stagedPluginsFolder((base / "elsewhere").string()), "");
  EXPECT_EQ(stagedPluginsFolder(""), "");
}

TEST(PathTest, ToUtf8ReplacesWhatIsNoUtf8) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"Paper 1001.icc", "Paper 1001.icc"},
      {"Papier \xC3\x9C \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "Papier \xC3\x9C \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"Caf\xE9.icc", "Caf" + bad + ".icc"},        // Latin-1
      {"\xC3", bad},                                // cut short
      {"\xC0\xAF", bad + bad},                      // overlong '/'
      {"\xED\xA0\x80", bad + bad + bad},            // a surrogate
      {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
      {"\x80x\xFF", bad + "x" + bad},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(toUtf8(text), expected) << text;
}

}  // namespace
}  // namespace vlm
