// The monitor's profile data block and the ICC display profile built from it.
#pragma once

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "substitutes/devices/profile_data.h"

namespace vlm::praviel {

constexpr size_t kCurveEntries = kVlmProfileCurveEntries;

// The parts of the block (VlmProfileData) that go into a profile.
struct ProfileData {
  cmsCIExyYTRIPLE primaries;
  cmsCIExyY white;
  double luminance;                                           // cd/m² of the white
  double blackLuminance;                                      // cd/m² of the black
  std::array<std::array<uint16_t, kCurveEntries>, 3> curves;  // red, green, blue
};

// The contents of a kVlmProfileDataSize-byte block, or nothing when the magic, layout version or
// curve size is wrong, a value is not finite, or the primaries span no triangle that holds their
// white.
std::optional<ProfileData> parseProfileData(const uint8_t* block);

// The ICC version a profile version code asks for: 0x0M0m.... gives M.m for M 2 or 4, m 0..4.
std::optional<double> iccVersionOf(uint32_t code);

// A display profile of that ICC version with the given texts; null when LittleCMS fails. The
// caller owns the profile (cmsCloseProfile).
cmsHPROFILE buildDisplayProfile(const ProfileData& data, double iccVersion,
                                const std::string& description, const std::string& copyright);

}  // namespace vlm::praviel
