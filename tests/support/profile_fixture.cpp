// Fixture profiles through LittleCMS.
#include "support/profile_fixture.h"

#include <lcms2.h>

#include <filesystem>
#include <memory>

namespace vlm::testing {

namespace {

// Lets unique_ptr release the profile on each early return as well as after saving.
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct MluFree {
  void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};

}  // namespace

bool writeFixtureProfile(const std::string& path, double version,
                         const std::vector<DescriptionEntry>& entries) {
  std::error_code error;
  // A folder that cannot be made is not reported here; the save at the end then fails and returns
  // false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::unique_ptr<void, ProfileCloser> profile(cmsCreate_sRGBProfile());
  if (!profile) return false;
  // Set before the description is written, because LittleCMS picks the tag's type from the
  // profile's version at that moment.
  cmsSetProfileVersion(profile.get(), version);
  if (entries.empty()) {
    // Writing a null pointer deletes the description that the built-in sRGB profile came with.
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, nullptr);
  } else {
    std::unique_ptr<cmsMLU, MluFree> mlu(
        cmsMLUalloc(nullptr, static_cast<cmsUInt32Number>(entries.size())));
    if (!mlu) return false;
    for (const DescriptionEntry& entry : entries) {
      if (!cmsMLUsetWide(mlu.get(), entry.language, entry.country, entry.text)) return false;
    }
    // LittleCMS stores its own copy of the text, so mlu may be freed before the profile is saved.
    if (!cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, mlu.get())) return false;
  }
  return cmsSaveProfileToFile(profile.get(), path.c_str());
}

}  // namespace vlm::testing
