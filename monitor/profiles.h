// Monitor ICC profiles: creating the monitor's display profile in the colour folder (with
// rotation over candidate names) and associating it with its screen, and listing profiles by
// their descriptions, the installed ones through a description cache file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/framework.h"
#include "monitor/monitor_id.h"

namespace vlm {

// Result codes of CreateAndApplyMonitorIccProfile.
enum class ProfileResult : int32_t {
  Applied = 0,        // created and associated
  NoProfileData = 1,  // the monitor gave no profile data
  NotSaved = 2,       // the profile could not be saved (or its description is no file name)
  NoScreen = 3,       // no screen could be chosen
  NotAssociated = 4,  // the association failed
  Mirrored = 5,       // the chosen screen is mirrored
};

inline constexpr int32_t kDefaultRotationCount = 50;
// The most names a profile rotates through: a counter file may claim any number, and every
// name tried costs a file call, so millions would hold a creation up for hours.
inline constexpr int32_t kMaxRotationCount = 1000;
inline constexpr uint32_t kDisplayProfileVersion = 0x02020000;  // ICC version 2.2
inline constexpr uint32_t kProfileDataWaitMilliseconds = 1000;

// %SystemRoot% + "/System32/spool/drivers/color/" (with its trailing separator).
std::string colourFolder();
// machine data folder + "/Orvane/VelMora/iccprof-rotation-count.txt".
std::string rotationCountPath();
// cache folder + "/IccProfileCache.json".
std::string profileCachePath();

// The rotation count as the counter file says now: the leading decimal number of its text
// (leading blanks skipped, anything after the number ignored, held at kMaxRotationCount and
// inside the 32-bit range); kDefaultRotationCount when the file cannot be read, holds no number,
// or holds 0.
int32_t readRotationCount();
// The rotation count of this process: readRotationCount() on first use, then kept. Thread-safe.
int32_t rotationCount();
// Forgets the kept count so the next rotationCount() reads the file again. For tests.
void forgetRotationCount();

// Candidate i of a profile path ending in ".icc": i = 0 the path itself, else the path without
// its last four characters, "-", i, ".icc".
std::string candidateName(const std::string& path, int32_t index);

// Saves the profile (a Praviel handle) on the first candidate of path (0 .. count - 1) that
// PravSave does not refuse with 1. Once it is saved, every later candidate file is removed
// (absent files are no error). Answers the path saved, or nothing: every candidate refused, a
// PravSave failure other than 1 (candidates are then left as they are, so earlier rotations,
// one of which a screen may still use, survive a failed save), or a count of 0 or less (nothing
// tried).
std::optional<std::string> saveWithRotation(uint32_t handle, const std::string& path,
                                            int32_t count);

// Whether a description can be one file-name component: no '\\', '/', ':' or zero byte.
bool isFileNameComponent(const std::string& description);

// The language-country code of an ICC localized entry ("en_US"): letters from the high and the
// low byte of each 16-bit code; empty when the language or the country is not in its table.
std::string languageCountryCode(uint16_t language, uint16_t country);

// The description of the profile file at path: its version-2 description when it has one;
// otherwise the localized entry whose code equals localeIdentifier (given as the Locale text,
// "de-US", or in the underscore form "de_US"), else the en_US entry's text when not empty, else
// entry 0's text. Empty when the file is no readable profile or has no description.
std::string profileDescription(const std::string& path, const std::string& localeIdentifier);

// The creation steps behind CreateAndApplyMonitorIccProfile: builds the profile from the
// monitor's data, saves it with rotation in the colour folder and associates it with the
// monitor's screen. Waits kProfileDataWaitMilliseconds through sys::pause first.
ProfileResult createAndApplyMonitorIccProfile(const MonitorId& monitor,
                                              const std::string& copyright,
                                              const std::string& description);

// The entries of folder ("." and ".." left out) as folder + "/" + name, in name order.
std::vector<std::string> listFolder(const std::string& folder);

// The installed profiles' paths as the profile enumeration library reports them, in its order.
std::vector<std::string> installedProfilePaths();

// The description cache: a profile path -> {"description": text, "locale": the locale
// identifier it was read for, "updateTime": the file's modification time (seconds since 1970)}
// Object, kept in a file as compact JSON. The locale is part of the entry because a localized
// profile describes itself differently in each language.
class ProfileDescriptionCache {
 public:
  // Starts empty with path; then reads the file when it opens: a leading UTF-8 byte-order mark
  // is skipped and only a text that parses to an Object is taken, keeping just the members
  // whose keys are among installedPaths. A damaged or foreign file leaves the cache empty.
  void load(const std::string& path, const std::vector<std::string>& installedPaths);
  // The cached description of profilePath when its entry is valid: the file's modification
  // time (modificationTime, 0 when unknown) is not 0 and equals the entry's "updateTime", and,
  // when a locale is given, the entry's "locale" is exactly that one.
  std::optional<std::string> validDescription(const std::string& profilePath,
                                              int64_t modificationTime,
                                              const std::string* localeIdentifier) const;
  // Stores (or replaces) the entry of profilePath.
  void store(const std::string& profilePath, const std::string& description,
             const std::string& localeIdentifier, int64_t modificationTime);
  // Creates or truncates the file and writes the cache compactly; nothing when the path is
  // empty or the file, as load read it, already holds exactly that text. A file that cannot be
  // opened stays unchanged.
  void write() const;

 private:
  std::string path_;
  Value entries_;
  std::optional<std::string> fileText_;  // the file's text as load read it
};

// The descriptions of the installed profiles for the locale, in the enumeration library's order
// (empty ones left out), taken from the cache at cachePath where valid for that locale and read
// (and cached) otherwise. The cache file is rewritten. Logs "START  GetSystemICCProfiles".
std::vector<std::string> GetSystemICCProfiles(const std::string& cachePath,
                                              const std::string& localeIdentifier);
// The first installed profile whose valid cache entry (read for any locale: a description in
// any language names its file) has exactly this description; empty when none. Reads no
// profile: profiles without a valid entry are passed over. Rewrites the cache.
std::string findSystemProfileByDescription(const std::string& cachePath,
                                           const std::string& description);

namespace bridge {

// PUT body {"serial", "product", "copyright", "description"}: the result code (ProfileResult).
class CreateAndApplyMonitorIccProfile : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// GET params {"targetDirPath"}: the descriptions of the folder's profiles, or null for none.
class GetIccProfileDescriptions : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET params {"targetDirPath"}: the paths of the folder's profiles that have a description, or
// null for none.
class GetIccProfileFilePaths : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET: the installed profiles' descriptions (GetSystemICCProfiles with the cache file), or null
// for none.
class GetSystemIccProfileDescriptions : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
