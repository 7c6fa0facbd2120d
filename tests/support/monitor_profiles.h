// The fixtures of the monitor profile tests: files and fixture profiles written in a fresh data
// root, the damaged files every reader must survive, and the test classes for creation and for
// the installed profiles with their description cache.
#pragma once

#include "monitor/profiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <utime.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/exports.h"
#include "bridge/information.h"
#include "bridge/setup.h"
#include "platform/Praviel_x64.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices/profile_data.h"
#include "support/command_fixture.h"
#include "support/profile_fixture.h"
#include "support/recording_clock.h"
#include "support/special_files.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using kestrajson::Value;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

constexpr const char* kSerial = "12345678";
constexpr const char* kProduct = "KV272W";

inline void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
  std::string content;
  sys::readFile(path, content);
  return content;
}

using Entry = testing::DescriptionEntry;

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

inline void writeProfile(const std::string& path, double version,
                         const std::vector<Entry>& entries) {
  ASSERT_TRUE(testing::writeFixtureProfile(path, version, entries)) << path;
}

inline void writeV2(const std::string& path, const wchar_t* description) {
  writeProfile(path, 2.1, {{"en", "US", description}});
}

// The damaged and foreign files every reader must answer with an empty description.
inline void writeBadFile(const std::string& path, const std::string& kind) {
  if (kind == "truncated") {
    writeV2(path, L"Truncated");
    fs::resize_file(path, 200);
  } else if (kind == "oversized") {
    // The header claims 64 MiB the file does not hold.
    writeV2(path, L"Oversized");
    std::string bytes = readText(path);
    bytes.replace(0, 4, std::string("\x04\x00\x00\x00", 4));
    writeText(path, bytes);
  } else if (kind == "trailing") {
    writeV2(path, L"Trailing");
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(4 << 20, 'x');
  } else if (kind == "tag outside") {
    // The description tag's offset points far beyond the end of the file.
    writeV2(path, L"Outside");
    std::string bytes = readText(path);
    const uint32_t tags = (uint8_t(bytes[128]) << 24) | (uint8_t(bytes[129]) << 16) |
                          (uint8_t(bytes[130]) << 8) | uint8_t(bytes[131]);
    for (uint32_t i = 0; i < tags; ++i) {
      const size_t at = 132 + 12 * i;
      if (bytes.compare(at, 4, "desc") == 0) bytes.replace(at + 4, 4, "\x7f\xff\xff\x00");
    }
    writeText(path, bytes);
  } else if (kind == "foreign") {
    writeText(path, "{\"not\": \"a profile\"}\n");
  } else if (kind == "noise") {
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 7919) % 251);
    writeText(path, bytes);
  } else if (kind == "empty") {
    writeText(path, "");
  } else if (kind == "folder") {
    fs::create_directories(path);
  } else if (kind == "no description") {
    writeProfile(path, 2.1, {});
  }
}

inline std::string description(const std::string& path, const std::string& locale = "en-US") {
  return profileDescription(path, locale);
}

// Each test gets its own data root, devices in memory, a fixed locale and a fresh rotation
// count, and never sleeps: every pause lands on the recording clock.
class ProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLocale("en-US", "en");
    forgetRotationCount();
    ensureFolder(cacheFolder() + "/");
  }
  void TearDown() override {
    VlmDevicesFailCall(nullptr, 0, 0);
    VlmDevicesReset();
    forgetRotationCount();
  }

  void setLocale(const std::string& localeName, const std::string& language) {
    Value overrides;
    overrides["localeName"] = localeName;
    overrides["languages"].append(Value(language));
    writeText(root.path() + "/vosk.json", kestrajson::toText(overrides));
  }

  void loadDevices(const std::string& description) {
    ASSERT_EQ(VlmDevicesLoad(description.c_str()), 0) << VlmDevicesLoadError();
  }

  // The name a profile of this description gets: colour folder, description, blank, user
  // number, ".icc".
  std::string profilePath(const std::string& description) const {
    return colourFolder() + description + " " + std::to_string(sys::userNumber()) + ".icc";
  }

  testing::CommandOutcome create(const Value& body) {
    return runCommand(CreateAndApplyMonitorIccProfile, methodInfo("put"), "",
                      kestrajson::toText(body));
  }

  static Value createBody(const std::string& description) {
    Value body;
    body["serial"] = kSerial;
    body["product"] = kProduct;
    body["copyright"] = "Copyright Orvane";
    body["description"] = description;
    return body;
  }

  // The profile path each screen of the devices is associated with ("" for none).
  static std::map<std::string, std::string> associations() {
    std::map<std::string, std::string> byScreen;
    const Value devices = json(VlmDevicesDescription());
    for (const Value& screen : devices.get("screens").elements()) {
      byScreen[screen.get("name").asText()] = screen.get("profile").asText("");
    }
    return byScreen;
  }

  testing::TempDataRoot root;
  testing::RecordingClock clock;
};

constexpr const char* kOneMonitor = R"({"monitors":[{"serial":"12345678","product":"KV272W"}],
  "screens":[{"name":"DISPLAY1","monitor":{"serial":"12345678","product":"KV272W"}}]})";

// The installed profiles of the colour folder, their cache, and the lookup by description.
class InstalledProfilesTest : public ProfilesTest {
 protected:
  void SetUp() override {
    ProfilesTest::SetUp();
    alpha = colourFolder() + "alpha.icc";
    beta = colourFolder() + "beta.icm";
    broken = colourFolder() + "broken.icc";
    writeV2(alpha, L"Alpha");
    writeProfile(beta, 4.3, {{"de", "DE", L"Beta DE"}, {"en", "US", L"Beta"}});
    writeBadFile(broken, "truncated");
    writeBadFile(colourFolder() + "readme.txt", "foreign");
    cachePath = profileCachePath();
  }

  Value entry(const std::string& text, int64_t time, const char* locale = "en-US") const {
    Value value;
    value["description"] = text;
    value["locale"] = locale;
    value["updateTime"] = time;
    return value;
  }
  // The cache a fresh read of alpha and beta leaves.
  Value freshCache() const {
    Value cache;
    cache[alpha] = entry("Alpha", sys::modificationTime(alpha));
    cache[beta] = entry("Beta", sys::modificationTime(beta));
    return cache;
  }
  Value cacheOnDisk() const { return json(readText(cachePath)); }

  std::string alpha, beta, broken, cachePath;
};

// Every file of the data root with its content.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files[item.path().string()] = readText(item.path().string());
  }
  return files;
}

}  // namespace
}  // namespace vlm
