// The 6896-byte display profile data that TarnProfGetData writes and the profile library reads.
// Little-endian, no padding beyond what is listed:
//   0    char     magic[4]        "VMPD"
//   4    uint32   layoutVersion   1
//   8    uint32   curveEntries    1024
//   12   uint32   reserved        0
//   16   double   primaries[8]    red x, red y, green x, green y, blue x, blue y, white x, white y;
//                                 the white is the one the monitor shows now (from its gains)
//   80   double   luminance       cd/m² of that white
//   88   double   blackLuminance  cd/m² of black
//   96   ...      reserved        zero up to 751
//   752  uint16   curves[3][1024] red, green, blue: output 0..65535 for inputs evenly spaced
//                                 over 0..1023 (input i stands for i / 1023)
//   6896 end
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kVlmProfileDataSize = 6896;
inline constexpr char kVlmProfileMagic[4] = {'V', 'M', 'P', 'D'};
inline constexpr uint32_t kVlmProfileLayoutVersion = 1;
inline constexpr uint32_t kVlmProfileCurveEntries = 1024;

struct VlmProfileData {
  char magic[4];
  uint32_t layoutVersion;
  uint32_t curveEntries;
  uint32_t reserved;
  double primaries[8];
  double luminance;
  double blackLuminance;
  uint8_t reservedZero[656];
  uint16_t curves[3][kVlmProfileCurveEntries];
};

static_assert(std::endian::native == std::endian::little, "the layout is little-endian");
static_assert(sizeof(VlmProfileData) == kVlmProfileDataSize);
static_assert(offsetof(VlmProfileData, magic) == 0);
static_assert(offsetof(VlmProfileData, layoutVersion) == 4);
static_assert(offsetof(VlmProfileData, curveEntries) == 8);
static_assert(offsetof(VlmProfileData, reserved) == 12);
static_assert(offsetof(VlmProfileData, primaries) == 16);
static_assert(offsetof(VlmProfileData, luminance) == 80);
static_assert(offsetof(VlmProfileData, blackLuminance) == 88);
static_assert(offsetof(VlmProfileData, reservedZero) == 96);
static_assert(offsetof(VlmProfileData, curves) == 752);
