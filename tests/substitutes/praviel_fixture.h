// What the ICC profile library's tests share: a temporary folder, the monitor's profile data
// block they build profiles from, and reading profiles back with LittleCMS.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Praviel_x64.h"

namespace vlm::testing {

namespace fs = std::filesystem;

// The ICC header keeps the major version in the top byte and the minor version in the high half of
// the next, so these two are 2.2 and 4.3.
constexpr uint32_t kVersion2 = 0x02020000;
constexpr uint32_t kVersion4 = 0x04030000;

class TempFolder {
 public:
  // mkdtemp replaces the X's in place, so it needs a writable string, and the path is taken only
  // after it succeeds. If it throws, the destructor does not run and nothing is removed.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "praviel-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Owner rights come back first, because a folder without write permission could not be
    // emptied. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The monitor's profile data block, laid out as the monitor hands it out.
struct DisplayValues {
  double primaries[8];  // rx ry gx gy bx by wx wy
  double luminance;
  double blackLuminance;
  double gammas[3];  // one per channel, so a swapped channel shows
};

inline const DisplayValues kDisplay = {
    {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.31271, 0.32902}, 160.0, 0.25, {2.2, 1.8, 2.4}};

// Maps an input of 0..1023 to the full 16-bit range: 0 gives 0 and 1023 gives 65535 for any
// positive gamma.
inline uint16_t curveValue(double gamma, size_t input) {
  return static_cast<uint16_t>(std::lround(65535.0 * std::pow(input / 1023.0, gamma)));
}

// Writes the lowest byte first: 1024 in 4 bytes becomes 00 04 00 00. The block must already reach
// `at + bytes`, and `bytes` may not exceed 8, the width of the value.
inline void putLittle(std::vector<uint8_t>& block, size_t at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void putDouble(std::vector<uint8_t>& block, size_t at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putLittle(block, at, bits, 8);
}

inline std::vector<uint8_t> makeBlock(const DisplayValues& values) {
  // 752 bytes before the curves plus 3 channels of 1024 two-byte entries make 6896. Whatever is
  // not written below stays zero.
  std::vector<uint8_t> block(6896, 0);
  std::memcpy(block.data(), "VMPD", 4);
  putLittle(block, 4, 1, 4);
  putLittle(block, 8, 1024, 4);
  for (int i = 0; i < 8; ++i)
    putDouble(block, 16 + 8 * i, values.primaries[i]);
  putDouble(block, 80, values.luminance);
  putDouble(block, 88, values.blackLuminance);
  for (size_t channel = 0; channel < 3; ++channel) {
    for (size_t i = 0; i < 1024; ++i) {
      // The channels follow one another, not interleaved: they start at 752, 2800 and 4848, and
      // the last entry ends the block.
      putLittle(block, 752 + 2 * (channel * 1024 + i), curveValue(values.gammas[channel], i), 2);
    }
  }
  return block;
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// A tag's data begins with its type signature, big-endian. A tag that is absent or shorter than
// four bytes gives 0.
inline cmsTagTypeSignature rawType(cmsHPROFILE profile, cmsTagSignature tag) {
  uint8_t head[4] = {};
  if (cmsReadRawTag(profile, tag, head, 4) != 4) return static_cast<cmsTagTypeSignature>(0);
  return static_cast<cmsTagTypeSignature>((uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                                          (uint32_t{head[2]} << 8) | head[3]);
}

inline std::string asciiText(cmsHPROFILE profile, cmsTagSignature tag) {
  // The profile owns the returned object, so it is not freed here.
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, tag));
  if (!mlu) return "<missing>";
  char text[256] = {};
  cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, text, sizeof text);
  return text;
}

// Builds a profile from `block` and saves it at `path`; false when either step fails.
inline bool createAndSave(uint32_t version, const char* description,
                          const std::vector<uint8_t>& block, const std::string& path) {
  const uint32_t handle =
      PravExtCreateDisplayProfile(version, description, "Copyright Orvane", block.data(), 0, 0);
  if (handle == 0) return false;
  // The handle is closed whether or not the save worked. A failing close fails the test but leaves
  // the returned value alone.
  const bool saved = PravSave(handle, path.c_str()) == 0;
  EXPECT_EQ(PravClose(handle), 0);
  return saved;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncating matters because tests write files of different lengths to one name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vlm::testing
