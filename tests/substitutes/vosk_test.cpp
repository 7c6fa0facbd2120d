// The system-information library: this machine's answers, the locale forms, and the
// vosk.json overrides of a test's data root (damaged files and mistyped members ignored).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/libVosk_x64.h"

namespace fs = std::filesystem;

namespace {

// The cases set locale variables or write a vosk.json, then call the Vosk functions and compare
// their answers. VoskTest points VELMORA_ROOT at an empty temporary directory, so without
// writeOverrides a case sees what the machine and the variables give. The parameterised suites
// derive from the same fixture and feed it tables of locale settings and damaged files. A case may
// change only the variables listed here, because the fixture saves, clears and restores exactly
// these names.
constexpr const char* kVariables[] = {"VELMORA_ROOT", "LANGUAGE",   "LC_ALL",
                                      "LC_MESSAGES",  "LC_NUMERIC", "LANG"};

// Gives each case its own data root and clean locale variables; restores both afterwards.
class VoskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // The text is copied before unsetenv, which may invalidate the pointer from getenv. An unset
      // variable is kept as nullopt, so TearDown can tell it from one that was set but empty.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    // The process id keeps test processes running side by side apart. Cases in one process reuse
    // the same path, hence the removal before it is created.
    root_ = fs::temp_directory_path() / ("vlm-vosk-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("VELMORA_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(root_);
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      if (!value) unsetenv(name.c_str());
    }
  }
  // A null value unsets the variable, while "" sets it to empty; the locale cases need both.
  void set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    if (!value) unsetenv(name);
  }
  void writeOverrides(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next library call. A second call replaces the earlier text.
    std::ofstream(root_ / "vosk.json", std::ios::binary) << text;
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(VoskTest, ThisMachineAnswersLinux) {
  EXPECT_EQ(VoskGetOSKind(), 3);
  EXPECT_EQ(VoskGetOSArchitecture(), 64);
  EXPECT_STRNE(VoskGetOSName(), "");
  EXPECT_STRNE(VoskGetOSNameShort(), "");
  EXPECT_STREQ(VoskGetOSSPVersion(), "");
  set("LC_ALL", "C");
  EXPECT_STREQ(VoskGetLocaleDecimalSeparator(), ".");
  set("LC_ALL", "xx_YY.UTF-8");
  EXPECT_STREQ(VoskGetLocaleDecimalSeparator(), ".") << "a locale that is not installed";
}

// Null in lcAll or lang leaves that variable unset. The label becomes the end of the test's name,
// so it must be unique and alphanumeric.
struct LocaleCase {
  const char* label;
  const char* lcAll;
  const char* lang;
  const char* name;
};

class VoskLocaleNames : public VoskTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(VoskLocaleNames, TakeTheLanguageTerritoryForm) {
  set("LC_ALL", GetParam().lcAll);
  set("LANG", GetParam().lang);
  const std::string name = VoskGetLocaleName();
  EXPECT_EQ(name, GetParam().name);
  EXPECT_GE(name.size(), 2u) << "the core reads the language from the first two characters";
}

// An accepted value loses its codeset or modifier and gets a dash: "ja_JP.eucJP" gives "ja-JP". An
// empty LC_ALL falls through to LANG, but "C" there settles the answer, giving "en-US" although
// LANG is "de_DE.UTF-8". Malformed values such as "de_" also end at "en-US".
INSTANTIATE_TEST_SUITE_P(
    Settings, VoskLocaleNames,
    ::testing::Values(LocaleCase{"LcAll", "de_DE.UTF-8", "ja_JP.UTF-8", "de-DE"},
                      LocaleCase{"Lang", nullptr, "ja_JP.eucJP", "ja-JP"},
                      LocaleCase{"EmptyLcAll", "", "fr_FR@euro", "fr-FR"},
                      LocaleCase{"Modifier", nullptr, "sr_RS@latin", "sr-RS"},
                      LocaleCase{"DashForm", nullptr, "en-GB", "en-GB"},
                      LocaleCase{"LanguageOnly", nullptr, "de", "de"},
                      LocaleCase{"LcAllC", "C", "de_DE.UTF-8", "en-US"},
                      LocaleCase{"Posix", nullptr, "POSIX", "en-US"},
                      LocaleCase{"CUtf8", nullptr, "C.UTF-8", "en-US"},
                      LocaleCase{"Unset", nullptr, nullptr, "en-US"},
                      LocaleCase{"DigitsAsLanguage", nullptr, "12_34", "en-US"},
                      LocaleCase{"EmptyTerritory", nullptr, "de_", "en-US"},
                      LocaleCase{"NoLanguage", nullptr, "_DE", "en-US"}),
    [](const auto& info) { return info.param.label; });

TEST_F(VoskTest, PreferredLanguagesComeInOrderOnce) {
  set("LANGUAGE", "fr:de_AT:fr_CA");
  set("LC_MESSAGES", "C");
  set("LANG", "en_US.UTF-8");
  // LANGUAGE yields "fr" and "de"; "fr_CA" reduces to "fr" again and is dropped. LC_MESSAGES "C"
  // adds nothing and does not stop LANG from adding "en".
  const std::vector<std::string> expected = {"fr", "de", "en"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(VoskEnumLocaleLanguage(static_cast<int32_t>(i)), expected[i]) << i;
  }
  // An index past the end or below zero gives an empty string, not null; EXPECT_STREQ tells the
  // two apart.
  EXPECT_STREQ(VoskEnumLocaleLanguage(3), "");
  EXPECT_STREQ(VoskEnumLocaleLanguage(-1), "");
  set("LANGUAGE", nullptr);
  set("LANG", nullptr);
  // Unlike the locale name, which falls back to "en-US", the language list has no default entry.
  EXPECT_STREQ(VoskEnumLocaleLanguage(0), "") << "no language set at all";
}

TEST_F(VoskTest, OverridesReplaceWhatTheyName) {
  writeOverrides(R"({"kind":1,"name":"Windows 11 Pro","nameShort":"Windows","edition":"Pro",
                     "spVersion":"SP1","architecture":32,"localeName":"ja-JP",
                     "languages":["ja","de"],"decimalSeparator":","})");
  EXPECT_EQ(VoskGetOSKind(), 1);
  // Both pointers are fetched before either is compared; with one shared buffer the second call
  // would overwrite the first text.
  const char* name = VoskGetOSName();
  const char* shortName = VoskGetOSNameShort();
  EXPECT_STREQ(name, "Windows 11 Pro") << "each function keeps its own text";
  EXPECT_STREQ(shortName, "Windows");
  EXPECT_STREQ(VoskGetOSEdition(), "Pro");
  EXPECT_STREQ(VoskGetOSSPVersion(), "SP1");
  EXPECT_EQ(VoskGetOSArchitecture(), 32);
  EXPECT_STREQ(VoskGetLocaleName(), "ja-JP");
  EXPECT_STREQ(VoskEnumLocaleLanguage(1), "de");
  // The file's array replaces the list: it holds two entries, so index 2 is already past the end.
  EXPECT_STREQ(VoskEnumLocaleLanguage(2), "");
  EXPECT_STREQ(VoskGetLocaleDecimalSeparator(), ",");
}

TEST_F(VoskTest, OverridesAreReadOnEveryCallAndMistypedMembersIgnored) {
  set("LANG", "de_DE.UTF-8");
  writeOverrides(R"({"kind":2})");
  EXPECT_EQ(VoskGetOSKind(), 2);
  // Each member is judged alone: 2.5 is no whole number, "32" is a string, and "ja" is not an
  // array. Each answer therefore returns to the machine's or LANG's value, and the earlier kind 2
  // must not linger.
  writeOverrides(R"({"kind":2.5,"architecture":"32","localeName":7,"languages":"ja",
                     "name":null})");
  EXPECT_EQ(VoskGetOSKind(), 3);
  EXPECT_EQ(VoskGetOSArchitecture(), 64);
  EXPECT_STREQ(VoskGetLocaleName(), "de-DE");
  EXPECT_STREQ(VoskEnumLocaleLanguage(0), "de");
  EXPECT_STRNE(VoskGetOSName(), "");
}

struct DamagedCase {
  const char* label;
  const char* text;
};

class VoskDamagedOverrides : public VoskTest, public ::testing::WithParamInterface<DamagedCase> {};

// Nothing readable before the damage may be used: the truncated text starts with kind 2 and
// "ja-JP", yet the answers stay 3 and "de-DE".
TEST_P(VoskDamagedOverrides, AreIgnoredWhole) {
  set("LANG", "de_DE.UTF-8");
  writeOverrides(GetParam().text);
  EXPECT_EQ(VoskGetOSKind(), 3);
  EXPECT_EQ(VoskGetOSArchitecture(), 64);
  EXPECT_STREQ(VoskGetLocaleName(), "de-DE");
  EXPECT_STREQ(VoskEnumLocaleLanguage(0), "de");
}

INSTANTIATE_TEST_SUITE_P(
    Files, VoskDamagedOverrides,
    ::testing::Values(DamagedCase{"Truncated", R"({"kind":2,"localeName":"ja-JP","architecture)"},
                      DamagedCase{"NotAnObject", R"([{"kind":2}])"}, DamagedCase{"Empty", ""},
                      DamagedCase{"Binary", "\x01\xff\xfe{"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
