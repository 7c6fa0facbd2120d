// The one way from the product's UTF-8 texts to paths and back: through char8_t, which both
// platforms' std::filesystem read as UTF-8 (a narrow text is read in the ANSI code page on
// Windows, so "café" would become another folder).
#include <string>

#include "platform/system.h"

namespace vlm::sys {

std::filesystem::path utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vlm::sys
