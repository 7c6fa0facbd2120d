// Monitor ICC profiles: creation read back with LittleCMS, rotation, screen choice, localized
// descriptions of fixture profiles made here and folder listings (the installed profiles are in
// profiles_installed_test.cpp).
#include "monitor/profiles.h"

#include "support/monitor_profiles.h"

namespace vlm {
namespace {

// The returned code 0 is not taken on trust: the saved file is opened again with LittleCMS, so a
// profile that another ICC reader would reject fails here. The single recorded pause of 1000 is
// part of the expected behaviour.
TEST_F(ProfilesTest, CreatedProfileReadsBackAsVersion22DisplayProfile) {
  loadDevices(kOneMonitor);
  const testing::CommandOutcome outcome = create(createBody("Paper"));
  ASSERT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.text, "{\"error\":null,\"value\":0}");
  EXPECT_EQ(clock.pauses(), std::vector<uint32_t>{1000});

  const std::string path = profilePath("Paper");
  // The association has to name the file just written, so the path that the screen reports and the
  // path opened below are the same string.
  EXPECT_EQ(associations()["DISPLAY1"], path);
  ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
  ASSERT_TRUE(profile) << path;
  // ICC versions are encoded with the major number in the top byte and the minor number in the
  // next nibble, so 2.2 reads as 0x02200000. A version 4 profile would start with 0x04.
  EXPECT_EQ(cmsGetEncodedICCversion(profile.get()), 0x02200000u);
  EXPECT_EQ(cmsGetDeviceClass(profile.get()), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(profile.get()), cmsSigRgbData);
  char text[256] = {};
  cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "Paper");
  cmsGetProfileInfoASCII(profile.get(), cmsInfoCopyright, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "Copyright Orvane");

  // The colorants are the monitor's primaries around its present white, adapted to D50: what
  // LittleCMS builds from the same chromaticities.
  VlmProfileData data{};
  // The same device data that the command worked from is fetched again, so the expected colorants
  // follow the simulated monitor and no numbers are copied into the test.
  ASSERT_GE(TarnProfGetData(kSerial, kProduct, reinterpret_cast<uint8_t*>(&data)), 0);
  const double* p = data.primaries;
  // The array holds x,y pairs: red at 0 and 1, green at 2 and 3, blue at 4 and 5, white at 6 and
  // 7. Chromaticities carry no luminance, so Y is set to 1.0 for each of them.
  const cmsCIExyY white{p[6], p[7], 1.0};
  const cmsCIExyYTRIPLE primaries{{p[0], p[1], 1.0}, {p[2], p[3], 1.0}, {p[4], p[5], 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // One curve object serves all three channels, so it is freed once. Freeing it after the profile
  // is built is fine because LittleCMS stores its own copies in the tags. The curve's shape has no
  // influence on the colorants compared below.
  cmsToneCurve* curves[3] = {linear, linear, linear};
  ProfilePtr reference(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(linear);
  ASSERT_TRUE(reference);
  const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                       cmsSigBlueColorantTag};
  for (cmsTagSignature tag : colorants) {
    // cmsReadTag returns a pointer that belongs to the profile: it must not be freed and is valid
    // only while the profile stays open. A missing tag gives null, hence the assertion before the
    // members are read.
    const auto* got = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), tag));
    const auto* want = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference.get(), tag));
    ASSERT_TRUE(got && want);
    // The tolerance leaves room for differences in the adaptation arithmetic and for the file's
    // fixed-point numbers, whose step of 1/65536 is far below 1e-3.
    EXPECT_NEAR(got->X, want->X, 1e-3);
    EXPECT_NEAR(got->Y, want->Y, 1e-3);
    EXPECT_NEAR(got->Z, want->Z, 1e-3);
  }
}

// One run of the create command and the code it must answer. In the table, 0 means saved and
// associated, 1 no profile data, 2 a name that could not be saved, 3 no screen to use, 4 an
// association refused and 5 a mirrored screen.
struct CreateCase {
  const char* title;
  // Borrowed from a string in the test body, which has to outlive the table.
  const char* devices;
  // A std::string and not a pointer, because one case carries a zero byte inside the text.
  std::string descriptionText;
  const char* failFunction;  // made to fail on its failNth call, or null
  int32_t failCode;
  int32_t failNth;
  int32_t expected;
  const char* associatedScreen;  // the screen that ends up with the profile, or null
};

// Walks through the choice of the screen: the monitor's own screen first, then a single screen
// without EDID, then the primary among several such screens. A screen that belongs to another
// monitor is never taken.
TEST_F(ProfilesTest, ResultCodesFollowTheMonitorAndItsScreens) {
  const std::string monitors =
      R"("monitors":[{"serial":"12345678","product":"KV272W"},
                     {"serial":"23456789","product":"KT271W"}])";
  const std::string other = R"({"name":"DISPLAY1","monitor":{"serial":"23456789",
                                "product":"KT271W"}})";
  // Each device text lists the same two monitors and differs in its screens, so a change in the
  // result can come only from the screens or from an armed failure.
  auto devices = [&](const std::string& screens) {
    return "{" + monitors + ",\"screens\":[" + screens + "]}";
  };
  const std::string mine = devices(R"({"name":"DISPLAY1","monitor":{"serial":"12345678",
                                       "product":"KV272W"}})");
  // DISPLAY1 belongs to the other monitor, which leaves DISPLAY2 as the one candidate although two
  // screens are present.
  const std::string oneCandidate = devices(other + R"(,{"name":"DISPLAY2","edid":false})");
  const std::string threeCandidates = devices(R"({"name":"DISPLAY2","edid":false},
      {"name":"DISPLAY3","edid":false,"primary":true},{"name":"DISPLAY4","edid":false})");
  // With DISPLAY2 and DISPLAY4 both marked primary, the expected answer is DISPLAY4: a later
  // primary replaces an earlier one.
  const std::string twoPrimaries = devices(R"({"name":"DISPLAY2","edid":false,"primary":true},
      {"name":"DISPLAY3","edid":false},{"name":"DISPLAY4","edid":false,"primary":true})");
  const std::string noPrimary =
      devices(R"({"name":"DISPLAY2","edid":false},{"name":"DISPLAY3","edid":false})");
  const std::string otherOnly = devices(other);
  const std::string mirrored = devices(R"({"name":"DISPLAY1","mirroring":true,
      "monitor":{"serial":"12345678","product":"KV272W"}})");
  const std::string noScreens = devices("");

  // The refused association arms the second ScvSetScreenProfile call, so the first one still goes
  // through. The zero byte case gives the length 6 explicitly, because building the string from
  // the literal alone would stop after "Pa".
  const CreateCase cases[] = {
      {"the monitor's own screen", mine.c_str(), "Paper", nullptr, 0, 0, 0, "DISPLAY1"},
      {"the one screen without EDID", oneCandidate.c_str(), "Paper", nullptr, 0, 0, 0, "DISPLAY2"},
      {"several without EDID: the primary", threeCandidates.c_str(), "Paper", nullptr, 0, 0, 0,
       "DISPLAY3"},
      {"several primaries: the last", twoPrimaries.c_str(), "Paper", nullptr, 0, 0, 0, "DISPLAY4"},
      {"several without a primary", noPrimary.c_str(), "Paper", nullptr, 0, 0, 3, nullptr},
      {"only other monitors' screens", otherOnly.c_str(), "Paper", nullptr, 0, 0, 3, nullptr},
      {"no screens", noScreens.c_str(), "Paper", nullptr, 0, 0, 3, nullptr},
      {"mirrored", mirrored.c_str(), "Paper", nullptr, 0, 0, 5, nullptr},
      {"association refused", mine.c_str(), "Paper", "ScvSetScreenProfile", 0, 2, 4, nullptr},
      {"no profile data", mine.c_str(), "Paper", "TarnProfGetData", -1, 1, 1, nullptr},
      {"a backslash", mine.c_str(), "a\\b", nullptr, 0, 0, 2, nullptr},
      {"a slash", mine.c_str(), "../../Paper", nullptr, 0, 0, 2, nullptr},
      {"a colon", mine.c_str(), "C:Paper", nullptr, 0, 0, 2, nullptr},
      {"a zero byte", mine.c_str(), std::string("Pa\0per", 6), nullptr, 0, 0, 2, nullptr},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case gets its own data root, so the checks on the colour folder see no files left by
    // the case before it.
    testing::TempDataRoot caseRoot;
    testing::RecordingClock caseClock;
    loadDevices(c.devices);
    if (c.failFunction) VlmDevicesFailCall(c.failFunction, c.failCode, c.failNth);

    const testing::CommandOutcome outcome = create(createBody(c.descriptionText));
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.value(), Value(c.expected));
    // The pause is expected whatever the code, so a failing request takes the same 1000 as a
    // successful one.
    EXPECT_EQ(caseClock.pauses(), std::vector<uint32_t>{1000});
    // Also holds on the paths that end early: each must give back the screen list it took.
    EXPECT_EQ(VlmDevicesScreenUses(), 0) << "the screen list was not released";
    EXPECT_TRUE(fs::is_directory(colourFolder()));
    // The file stays in the colour folder whenever it was saved, associated or not.
    const bool saved = c.expected == 0 || c.expected >= 3;
    EXPECT_EQ(fs::exists(profilePath(c.descriptionText)), saved);
    // Checking the whole folder also catches a file written under some other name than the
    // expected one.
    if (!saved) {
      EXPECT_TRUE(fs::is_empty(colourFolder()));
    }
    const std::map<std::string, std::string> byScreen = associations();
    // Without this count, a screen missing from the map would go unnoticed, since the loop below
    // visits only the screens that are there.
    if (c.associatedScreen) {
      EXPECT_EQ(byScreen.count(c.associatedScreen), 1u);
    }
    for (const auto& [screen, profile] : byScreen) {
      // This flag hides the device text of the same name declared above the loop. Screens other
      // than the chosen one must report an empty profile path.
      const bool mine = c.associatedScreen && screen == c.associatedScreen;
      EXPECT_EQ(profile, mine ? profilePath(c.descriptionText) : "") << screen;
    }
    // The failure is disarmed by hand, so that one a case did not reach cannot strike a later
    // case.
    VlmDevicesFailCall(nullptr, 0, 0);
    VlmDevicesReset();
  }
}

// Malformed input is answered with status 200 and a code in the value, never with an HTTP error. A
// body that yields no monitor ends in code 1, the same as unreadable profile data.
TEST_F(ProfilesTest, RequestMembersOfTheWrongKindAnswerACode) {
  loadDevices(kOneMonitor);
  const std::pair<const char*, int32_t> bodies[] = {
      {"hello", 1},    // a String body: no monitor
      {"[1,2,3]", 1},  // an Array body
      {"", 1},         // no body
      {R"({"serial":12345678,"product":"KV272W","description":7})", 0},  // numbers as text
      {R"({"serial":"12345678","product":"KV272W","description":["x"]})", 0},
  };
  for (const auto& [body, expected] : bodies) {
    const testing::CommandOutcome outcome =
        runCommand(CreateAndApplyMonitorIccProfile, methodInfo("put"), "", body);
    EXPECT_EQ(outcome.status, 200) << body;
    EXPECT_EQ(outcome.value(), Value(expected)) << body;
  }
  // The number 7 was taken as the text "7", while the array counted as an empty description, which
  // still gives a profile with a file name of its own.
  EXPECT_TRUE(fs::exists(profilePath("7")));
  EXPECT_TRUE(fs::exists(profilePath("")));
}

TEST_F(ProfilesTest, BlockedFirstNameRotatesToTheNextAndRemovesLaterOnes) {
  loadDevices(kOneMonitor);
  const std::string path = profilePath("Paper");
  fs::create_directories(path);  // a folder in the way: that name cannot be written
  // A file inside makes the folder non-empty, so a plain remove cannot take it away, and a
  // recursive one would show in the check on its content below.
  writeText(path + "/inside.txt", "untouched");
  for (int i : {2, 17, 49, 50})
    writeText(candidateName(path, i), "old rotation");

  const testing::CommandOutcome outcome = create(createBody("Paper"));
  EXPECT_EQ(outcome.value(), Value(0));
  // Candidate 0 is the plain name, taken by the folder, so the save moves on to candidate 1. After
  // that success the old files 2, 17 and 49 are removed.
  const std::string rotated = candidateName(path, 1);
  EXPECT_EQ(associations()["DISPLAY1"], rotated);
  EXPECT_EQ(description(rotated), "Paper");
  for (int i : {2, 17, 49})
    EXPECT_FALSE(fs::exists(candidateName(path, i))) << i;
  EXPECT_EQ(readText(candidateName(path, 50)), "old rotation");  // beyond the 50 names
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(readText(path + "/inside.txt"), "untouched");
}

TEST_F(ProfilesTest, RotationCountFileBoundsTheCandidates) {
  writeText(rotationCountPath(), "3\n");
  // The count is cached per process, so the file just written takes effect only once the cached
  // value is dropped.
  forgetRotationCount();
  loadDevices(kOneMonitor);
  const std::string path = profilePath("Paper");
  fs::create_directories(path);
  // A count of 3 covers the candidates 0, 1 and 2. Number 2 is therefore cleared after the save
  // into 1, while number 3 lies just outside and must survive.
  for (int i : {2, 3})
    writeText(candidateName(path, i), "old rotation");

  EXPECT_EQ(create(createBody("Paper")).value(), Value(0));
  EXPECT_TRUE(fs::is_regular_file(candidateName(path, 1)));
  EXPECT_FALSE(fs::exists(candidateName(path, 2)));
  EXPECT_EQ(readText(candidateName(path, 3)), "old rotation");

  // Every name of the rotation blocked: nothing saved.
  fs::remove(candidateName(path, 1));
  for (int i : {1, 2})
    fs::create_directories(candidateName(path, i));
  EXPECT_EQ(create(createBody("Paper")).value(), Value(2));
}

TEST_F(ProfilesTest, HugeRotationCountTriesAtMostTheBound) {
  writeText(rotationCountPath(), "3000000");
  forgetRotationCount();
  loadDevices(kOneMonitor);
  const std::string path = profilePath("Paper");
  // These two files sit on either side of the bound: the first is the last name that belongs to
  // the rotation, the second the first one beyond it.
  for (int i : {kMaxRotationCount - 1, kMaxRotationCount})
    writeText(candidateName(path, i), "old rotation");
  EXPECT_EQ(create(createBody("Paper")).value(), Value(0));
  EXPECT_FALSE(fs::exists(candidateName(path, kMaxRotationCount - 1)));
  EXPECT_EQ(readText(candidateName(path, kMaxRotationCount)), "old rotation") << "never tried";
}

TEST(RotationCountTest, ReadsTheLeadingNumberWithFiftyForNoneOrZero) {
  // Leading blanks and a plus sign are accepted and text after the digits is ignored. A negative
  // number is passed on as it is and not replaced by 50. The lowest 32-bit value is written as a
  // subtraction because 2147483648 does not fit an int.
  const std::pair<const char*, int32_t> cases[] = {
      {"3", 3},
      {" \t3\n", 3},
      {"3 profiles", 3},
      {"+7", 7},
      {"0", 50},
      {"text", 50},
      {"", 50},
      {"-4", -4},
      {"00012", 12},
      // Counts beyond kMaxRotationCount are held there: each name tried costs a file call.
      {"1000", 1000},
      {"1001", kMaxRotationCount},
      {"3000000", kMaxRotationCount},
      {"99999999999", kMaxRotationCount},
      {"-99999999999", -2147483647 - 1},
  };
  testing::TempDataRoot root;
  // Has to come before the loop, which creates the file.
  EXPECT_EQ(readRotationCount(), 50) << "no file";
  for (const auto& [text, expected] : cases) {
    writeText(rotationCountPath(), text);
    // This function reads the file anew on each call, so the loop needs no forgetRotationCount;
    // the caching belongs to rotationCount.
    EXPECT_EQ(readRotationCount(), expected) << '"' << text << '"';
  }
  EXPECT_EQ(rotationCountPath(),
            root.path() + "/ProgramData/Orvane/VelMora/iccprof-rotation-count.txt");
}

TEST(RotationCountTest, IsReadOncePerProcess) {
  testing::TempDataRoot root;
  writeText(rotationCountPath(), "3");
  forgetRotationCount();
  EXPECT_EQ(rotationCount(), 3);
  writeText(rotationCountPath(), "7");
  // The file already says 7, but the cached 3 stays in force until it is forgotten.
  EXPECT_EQ(rotationCount(), 3);
  forgetRotationCount();
  EXPECT_EQ(rotationCount(), 7);
  // Drops the cached 7 so that it does not reach later tests in the same process.
  forgetRotationCount();
}

// A count file that is not an ordinary small file must neither stall the reader nor supply a
// number. The time check matters because a special file such as a pipe can block whoever opens it.
TEST(RotationCountTest, SpecialOrOversizedFilesCountAsMissing) {
  testing::TempDataRoot root;
  for (const testing::SpecialFile kind : testing::kSpecialFiles) {
    testing::placeSpecialFile(rotationCountPath(), kind);
    testing::finishesQuickly(testing::describe(kind),
                             [] { EXPECT_EQ(readRotationCount(), kDefaultRotationCount); });
  }
  // The last special file is removed first, so that the text below goes into a new regular file
  // and not into whatever stands there.
  fs::remove(rotationCountPath());
  // The content would parse as 7, so the default can come only from the size of 10001 bytes.
  writeText(rotationCountPath(), "7" + std::string(10000, ' '));
  EXPECT_EQ(readRotationCount(), kDefaultRotationCount);
}

TEST(CandidateNameTest, NumbersBeforeTheExtension) {
  EXPECT_EQ(candidateName("/c/Paper 1001.icc", 0), "/c/Paper 1001.icc");
  EXPECT_EQ(candidateName("/c/Paper 1001.icc", 1), "/c/Paper 1001-1.icc");
  EXPECT_EQ(candidateName("/c/Paper 1001.icc", 49), "/c/Paper 1001-49.icc");
}

// The numbers are candidate indexes: 0 is the plain path and n the path with "-n" before its
// extension.
struct RotationCase {
  const char* title;
  // The number of names that may be tried, so a count of 3 allows the indexes 0 to 2.
  int32_t count;
  bool validHandle;
  std::vector<int> existing;  // candidates present as files before
  std::vector<int> blocked;   // candidates with a folder in the way
  int saved;                  // the candidate saved, or -1
  std::vector<int> present;   // candidate files present after
};

TEST_F(ProfilesTest, SaveWithRotation) {
  loadDevices(kOneMonitor);
  std::vector<uint8_t> data(kTarnProfileDataSize);
  ASSERT_GE(TarnProfGetData(kSerial, kProduct, data.data()), 0);

  // Traced for the first case: index 0 is free and gets the profile, 1 and 2 are removed as later
  // names of the rotation, and 3 lies beyond the count and stays, which leaves 0 and 3.
  const RotationCase cases[] = {
      {"a free first name", 3, true, {1, 2, 3}, {}, 0, {0, 3}},
      {"the first name blocked", 3, true, {2}, {0}, 1, {1}},
      {"two names blocked", 3, true, {}, {0, 1}, 2, {2}},
      {"every name blocked", 3, true, {}, {0, 1, 2}, -1, {}},
      {"one name", 1, true, {1}, {}, 0, {0, 1}},
      {"a count of 0 tries nothing", 0, true, {0, 1}, {}, -1, {0, 1}},
      {"a negative count tries nothing", -2, true, {0, 1}, {}, -1, {0, 1}},
      // A failure other than "this name" keeps the earlier rotations a screen may still use.
      {"a failed save removes nothing", 3, false, {1, 2}, {}, -1, {1, 2}},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string folder = root.path() + "/rotation/";
    fs::remove_all(folder);
    const std::string path = folder + "Paper 1001.icc";
    for (int i : c.existing)
      writeText(candidateName(path, i), "old");
    for (int i : c.blocked)
      fs::create_directories(candidateName(path, i));
    // Handle 0 stands for a profile that cannot be saved under any name, which is a different
    // failure from a blocked name.
    const uint32_t handle =
        c.validHandle
            ? PravExtCreateDisplayProfile(kDisplayProfileVersion, "Paper", "", data.data(), 0, 0)
            : 0;
    ASSERT_EQ(handle != 0, c.validHandle);

    const std::optional<std::string> saved = saveWithRotation(handle, path, c.count);
    PravClose(handle);
    if (c.saved < 0) {
      EXPECT_FALSE(saved);
    } else {
      EXPECT_EQ(saved, candidateName(path, c.saved));
      EXPECT_EQ(description(*saved), "Paper");
    }
    // The table uses indexes up to 3, so five rounds also look one name past them. Folders in the
    // way must still be folders afterwards.
    for (int i = 0; i < 5; ++i) {
      const bool blocked = std::count(c.blocked.begin(), c.blocked.end(), i) > 0;
      const bool present = std::count(c.present.begin(), c.present.end(), i) > 0;
      EXPECT_EQ(fs::is_regular_file(candidateName(path, i)), present) << i;
      EXPECT_EQ(fs::is_directory(candidateName(path, i)), blocked) << i;
    }
  }
}

TEST(LanguageCountryCodeTest, OnlyCodesOfTheTables) {
  auto code = [](const char* letters) {
    // Packs two letters with the first in the high byte, so "en" becomes 0x656E. The casts keep a
    // char above 127 from being sign-extended into the other byte.
    return static_cast<uint16_t>((static_cast<uint8_t>(letters[0]) << 8) |
                                 static_cast<uint8_t>(letters[1]));
  };
  // Language and country are looked up separately: "de" with "US" passes although no such pair is
  // listed anywhere, while one unknown half, as in "pt" with "US", empties the whole answer.
  // Letter case counts.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"en", "US", "en_US"}, {"de", "DE", "de_DE"}, {"zh", "TW", "zh_TW"}, {"no", "NO", "no_NO"},
      {"en", "UK", "en_UK"}, {"fr", "FR", "fr_FR"}, {"de", "US", "de_US"}, {"pt", "BR", ""},
      {"en", "BR", ""},      {"pt", "US", ""},      {"EN", "US", ""},      {"en", "us", ""},
  };
  for (const auto& [language, country, expected] : cases) {
    EXPECT_EQ(languageCountryCode(code(language), code(country)), expected)
        << language << "_" << country;
  }
  EXPECT_EQ(languageCountryCode(0, 0), "");
}

struct DescriptionCase {
  const char* title;
  double version;
  std::vector<Entry> entries;
  const char* locale;
  const char* expected;
};

TEST_F(ProfilesTest, DescriptionFollowsTheLocale) {
  // German stands first on purpose: a fallback to the English entry then gives "Paper" and a
  // fallback to entry 0 gives "Papier", so the two cannot be confused.
  const std::vector<Entry> germanEnglish = {{"de", "DE", L"Papier"}, {"en", "US", L"Paper"}};
  // clang-format off
  const DescriptionCase cases[] = {
      {"version 2 under de-DE", 2.1, {{"en", "US", L"Paper v2"}}, "de-DE", "Paper v2"},
      {"version 2 without a locale", 2.1, {{"en", "US", L"Paper v2"}}, "", "Paper v2"},
      {"the Locale text's hyphen form", 4.3, germanEnglish, "de-DE", "Papier"},
      {"the underscore form", 4.3, germanEnglish, "de_DE", "Papier"},
      {"the English entry for another locale", 4.3, germanEnglish, "fr-FR", "Paper"},
      {"the English entry for en-US", 4.3, germanEnglish, "en-US", "Paper"},
      {"a language with another country", 4.3, {{"en", "US", L"Paper"}, {"de", "US", L"Papier US"}},
       "de-US", "Papier US"},
      {"entry 0 without English", 4.3, {{"de", "DE", L"Papier"}, {"it", "IT", L"Carta"}}, "fr-FR",
       "Papier"},
      {"pt_BR never matches", 4.3, {{"pt", "BR", L"Papel"}, {"en", "US", L"Paper"}}, "pt-BR",
       "Paper"},
      {"an unknown code never matches an empty locale", 4.3,
       {{"it", "IT", L"Carta"}, {"pt", "BR", L"Papel"}}, "", "Carta"},
      {"text beyond ASCII", 4.3, {{"de", "DE", L"Fotopapier gl\u00e4nzend"}}, "de-DE",
       "Fotopapier gl\xC3\xA4" "nzend"},
  };
  // clang-format on
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string path = root.path() + "/fixture.icc";
    writeProfile(path, c.version, c.entries);
    // The order expected is the entry matching the locale, then English, then entry 0. An unknown
    // code turns into an empty text, which must not be taken as a match for an empty locale.
    EXPECT_EQ(profileDescription(path, c.locale), c.expected);
  }
}

TEST_F(ProfilesTest, DamagedAndForeignFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {"truncated", ""},
      {"tag outside", ""},
      {"foreign", ""},
      {"noise", ""},
      {"empty", ""},
      {"folder", ""},
      {"no description", ""},
      // Sizes beyond the tags read what the tags say.
      {"oversized", "Oversized"},
      {"trailing", "Trailing"},
  };
  for (const auto& [kind, expected] : cases) {
    const std::string path = root.path() + "/bad/" + kind + ".icc";
    writeBadFile(path, kind);
    // Whatever the damage, the answer is an empty text and not an error. The two files with wrong
    // sizes but intact tags still give their description.
    EXPECT_EQ(description(path), expected) << kind;
  }
  EXPECT_EQ(description(root.path() + "/missing.icc"), "");
  EXPECT_EQ(description(""), "");
}

TEST_F(ProfilesTest, FolderCommandsListProfilesInNameOrder) {
  setLocale("de-DE", "de");
  // Stops here if the locale did not take effect, since "Beta DE" below depends on it.
  ASSERT_EQ(localeIdentifier(), "de-DE");
  const std::string folder = root.path() + "/profiles";
  writeV2(folder + "/a-v2.icc", L"Alpha");
  writeProfile(folder + "/b-v4.icm", 4.3, {{"de", "DE", L"Beta DE"}, {"en", "US", L"Beta"}});
  writeBadFile(folder + "/c-broken.icc", "truncated");
  // A profile in a subfolder must not be listed, which shows that the search stays on one level.
  fs::create_directories(folder + "/d-sub");
  writeV2(folder + "/d-sub/nested.icc", L"Nested");
  writeBadFile(folder + "/e-note.txt", "foreign");
  // Repeats the description of the first file: equal descriptions are both kept.
  writeV2(folder + "/f-same.icc", L"Alpha");

  Value params;
  params["targetDirPath"] = folder;
  const std::string text = kestrajson::toText(params);
  EXPECT_EQ(runCommand(GetIccProfileDescriptions, methodInfo("get"), text).value(),
            json(R"(["Alpha","Beta DE","Alpha"])"));
  Value paths;
  for (const char* name : {"a-v2.icc", "b-v4.icm", "f-same.icc"}) {
    paths.append(Value(folder + "/" + name));
  }
  // The paths come in the same order and number as the descriptions, so entry n of one answer
  // belongs to entry n of the other.
  EXPECT_EQ(runCommand(GetIccProfileFilePaths, methodInfo("get"), text).value(), paths);
}

// Nothing to list is answered with null and status 200, not with an empty array. That holds
// equally for a missing folder, a folder without readable profiles, a parameter of the wrong kind
// and text that is not JSON.
TEST_F(ProfilesTest, FolderCommandsAnswerNullForNothing) {
  fs::create_directories(root.path() + "/empty");
  writeBadFile(root.path() + "/junk/broken.icc", "noise");
  const std::string folders[] = {
      R"({"targetDirPath":")" + root.path() + R"(/missing"})",
      R"({"targetDirPath":")" + root.path() + R"(/empty"})",
      R"({"targetDirPath":")" + root.path() + R"(/junk"})",
      R"({"targetDirPath":5})",
      R"({"targetDirPath":["/"]})",
      R"({})",
      "not json",
  };
  for (const std::string& params : folders) {
    for (auto command : {GetIccProfileDescriptions, GetIccProfileFilePaths}) {
      const testing::CommandOutcome outcome = runCommand(command, methodInfo("get"), params);
      EXPECT_EQ(outcome.status, 200) << params;
      EXPECT_TRUE(outcome.value().isNull()) << params << " " << outcome.text;
    }
  }
}

}  // namespace
}  // namespace vlm
