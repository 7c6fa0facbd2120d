// The substitutes' rename on Windows (substitutes/common/windows): msvcrt's rename fails over an
// existing file, which the substitutes' atomic writes (the devices' state, saved profiles, the
// update download) rely on; MoveFileExW replaces it, with UTF-8 names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/system.h"
#include "support/temp_root.h"

namespace {

std::string content(const std::string& path) {
  std::string text;
  vlm::sys::readFile(path, text);
  return text;
}

TEST(SubstituteRename, ReplacesAnExistingFile) {
  vlm::testing::TempDataRoot root;
  for (const char* name : {"state.json", "profil é.icc"}) {
    SCOPED_TRACE(name);
    const std::string target = root.path() + "/" + name;
    const std::string temporary = target + ".tmp";
    ASSERT_TRUE(vlm::sys::writeFile(target, "old"));
    ASSERT_TRUE(vlm::sys::writeFile(temporary, "new"));
    EXPECT_EQ(std::rename(temporary.c_str(), target.c_str()), 0);
    EXPECT_EQ(content(target), "new");
    EXPECT_FALSE(vlm::sys::fileExists(temporary));
  }
  EXPECT_NE(std::rename((root.path() + "/absent").c_str(), (root.path() + "/x").c_str()), 0);
}

}  // namespace
