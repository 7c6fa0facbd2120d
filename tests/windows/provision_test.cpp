// Provisioning a data root whose path holds non-ASCII characters, under wine: the staged
// plug-ins folder lands in that very folder (a narrow path would be read in the ANSI code page
// and make a second, misspelt one), and vlm2-call.exe answers from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/provision.h"
#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

TEST(Provision, ANonAsciiRootIsProvisionedInPlace) {
  testing::TempDataRoot root;
  const std::string staged = stagedPluginsFolder(VLM_STAGE_DIR);
  ASSERT_FALSE(staged.empty());
  for (const char* name : {"café-root", "日本語", "Ünïcødé folder"}) {
    SCOPED_TRACE(name);
    const std::string installed = root.path() + "/" + name + "/ProgramData/plugins";
    std::string error;
    ASSERT_TRUE(provisionPlugins(staged, installed, error)) << error;
    EXPECT_TRUE(fs::is_regular_file(sys::utf8Path(installed) / "exports" / sys::kPlatformFolder /
                                    "libvlm2Core.dll"));
  }
  // Nothing but the three folders asked for.
  EXPECT_EQ(sys::findFiles(root.path(), "*").size(), 2u + 3u);
}

}  // namespace
}  // namespace vlm
