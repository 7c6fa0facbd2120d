// The plug-in library: locations below the registry path, name and version, and texts that
// stay readable while another thread sets a new path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/libModra_x64.h"

namespace {

// The tests set a registry path and check the texts the library derives from it, first one path at
// a time and then while the path changes. The path is state shared by the whole process, so each
// test that depends on it sets its own first. Pointers handed out earlier must keep their old text
// after a new path is set.
struct LocationCase {
  const char* label;
  const char* path;
  const char* registry;
  const char* exports;
  const char* html;
};

class ModraLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ModraLocations, FollowTheRegistryPath) {
  const LocationCase& row = GetParam();
  Mdr_SetRegistryPath(row.path);
  EXPECT_STREQ(Mdr_GetRegistryPath(), row.registry);
  EXPECT_STREQ(Mdr_GetRegistryExportsPath(), row.exports);
  EXPECT_STREQ(Mdr_GetRegistryHtmlPath(), row.html);
}

// A null path counts as an empty one. EXPECT_STREQ tells a null pointer from "", so the getter
// must return an empty text and not null.
INSTANTIATE_TEST_SUITE_P(
    Paths, ModraLocations,
    ::testing::Values(LocationCase{"Plugins", "/r/ProgramData/Orvane/VelMora/plugins",
                                   "/r/ProgramData/Orvane/VelMora/plugins",
                                   "/r/ProgramData/Orvane/VelMora/plugins/exports/linux.x86_64",
                                   "/r/ProgramData/Orvane/VelMora/plugins/html/index.html"},
                      LocationCase{"Relative", "plugins", "plugins", "plugins/exports/linux.x86_64",
                                   "plugins/html/index.html"},
                      LocationCase{"Null", nullptr, "", "/exports/linux.x86_64",
                                   "/html/index.html"}),
    [](const auto& info) { return info.param.label; });

TEST(Modra, NamesTheApplicationAndItsVersion) {
  EXPECT_STREQ(Mdr_GetApplicationName(), "Vel Mora");
  // regex_match covers the whole text: 12.0.3 would pass, 12.0 or 12.0.3-beta would not.
  EXPECT_TRUE(std::regex_match(Mdr_GetApplicationVersion(), std::regex(R"(\d+\.\d+\.\d+)")))
      << Mdr_GetApplicationVersion();
}

TEST(Modra, InitAcceptsTheTwoModes) {
  EXPECT_EQ(Mdr_Init(0), 0);
  Mdr_Terminate();
  EXPECT_EQ(Mdr_Init(1), 0);
  Mdr_Terminate();
  EXPECT_EQ(Mdr_Init(2), -1);
  EXPECT_EQ(Mdr_Init(-1), -1);
  Mdr_Terminate();
}

TEST(Modra, HandedOutTextsSurviveNewPaths) {
  Mdr_SetRegistryPath("/first");
  const char* registry = Mdr_GetRegistryPath();
  const char* exports = Mdr_GetRegistryExportsPath();
  Mdr_SetRegistryPath("/second");
  // If the library reused one buffer for its answers, this would read "/second".
  EXPECT_STREQ(registry, "/first");
  EXPECT_STREQ(exports, "/first/exports/linux.x86_64");
  EXPECT_STREQ(Mdr_GetRegistryPath(), "/second");
}

// Readers on other threads keep reading what they were handed while the path changes.
TEST(Modra, ConcurrentReadersSeeWholeTexts) {
  Mdr_SetRegistryPath("/root/start");
  std::atomic<bool> done{false};
  std::atomic<int> broken{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::string registry = Mdr_GetRegistryPath();
        const std::string html = Mdr_GetRegistryHtmlPath();
        // rfind with position 0 tests only the beginning. The two texts are not compared with each
        // other, because the path may change between the calls.
        if (registry.rfind("/root", 0) != 0 || html.rfind("/root", 0) != 0) ++broken;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    Mdr_SetRegistryPath(("/root/" + std::to_string(i % 7)).c_str());
  }
  // The readers loop until they see this, so it must come before the joins.
  done = true;
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(broken.load(), 0);
}

}  // namespace
