// The installed profiles of the colour folder: their descriptions through the cache file, per
// locale, the answer kept in memory behind the folder's watch, file names that are no UTF-8, and
// the lookup by description.
#include "support/monitor_profiles.h"

namespace vlm {
namespace {

TEST_F(InstalledProfilesTest, ColdCallReadsAndCachesAndWarmCallUsesTheCache) {
  EXPECT_EQ(cachePath, cacheFolder() + "/IccProfileCache.json");
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(cacheOnDisk(), freshCache()) << "the broken profile is never cached";
  EXPECT_EQ(readText(cachePath), kestrajson::toText(freshCache())) << "written compactly";

  // A valid entry is believed without reading the profile.
  Value cache = freshCache();
  cache[alpha]["description"] = "Cached";
  writeText(cachePath, kestrajson::toText(cache));
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{"Cached", "Beta"}));

  testing::LogCapture log;
  const testing::CommandOutcome outcome =
      runCommand(GetSystemIccProfileDescriptions, methodInfo("get"));
  EXPECT_EQ(outcome.value(), json(R"(["Cached","Beta"])"));
  EXPECT_TRUE(log.contains("START  GetSystemICCProfiles"));
}

// Entries are read for one locale: another locale reads the profiles again, so a localized
// profile answers in the language asked, and a lookup by description finds it in either.
TEST_F(InstalledProfilesTest, DescriptionsFollowTheLocaleAsked) {
  const struct {
    const char* localeName;
    const char* language;
    const char* answer;
  } steps[] = {
      {"en-US", "en", R"(["Alpha","Beta"])"},
      {"de-DE", "de", R"(["Alpha","Beta DE"])"},
      {"de-DE", "de", R"(["Alpha","Beta DE"])"},
      {"en-US", "en", R"(["Alpha","Beta"])"},
  };
  for (const auto& step : steps) {
    setLocale(step.localeName, step.language);
    EXPECT_EQ(runCommand(GetSystemIccProfileDescriptions, methodInfo("get")).value(),
              json(step.answer))
        << step.localeName;
    EXPECT_EQ(cacheOnDisk().get(beta).get("locale"), Value(step.localeName));
  }
  setLocale("de-DE", "de");
  runCommand(GetSystemIccProfileDescriptions, methodInfo("get"));
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Beta DE"), beta);
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Alpha"), alpha);

  // An entry of an older cache, without a locale, is read again.
  Value cache = freshCache();
  cache[alpha].erase("locale");
  cache[alpha]["description"] = "Old";
  writeText(cachePath, kestrajson::toText(cache));
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{"Alpha", "Beta"}));
}

// File names are any bytes; answers and the cache file hold only UTF-8. Such a profile is still
// listed, its path answered with U+FFFD in place of the bad bytes, never cached, never renamed.
TEST_F(InstalledProfilesTest, FileNamesThatAreNoUtf8StayOutOfAnswersAndTheCache) {
  const std::string latin1 = colourFolder() + "caf\xE9.icc";
  writeV2(latin1, L"Caf\x00E9");
  const std::string folder = root.path() +
                             "/b\xFF"
                             "d";
  writeV2(folder + "/p\xE9.icc", L"Paper");

  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"),
              (std::vector<std::string>{"Alpha", "Beta", "Caf\xC3\xA9"}))
        << call;
    EXPECT_EQ(cacheOnDisk(), freshCache()) << "no entry for the file name that is no UTF-8";
  }
  EXPECT_TRUE(fs::exists(latin1));

  Value params;
  params["targetDirPath"] = folder;
  const std::string text = kestrajson::toText(params);
  const testing::CommandOutcome paths = runCommand(GetIccProfileFilePaths, methodInfo("get"), text);
  EXPECT_EQ(paths.value(), json(R"([")" + root.path() + R"(/b\ufffdd/p\ufffd.icc"])"));
  EXPECT_EQ(runCommand(GetIccProfileDescriptions, methodInfo("get"), text).value(),
            json(R"(["Paper"])"));
  EXPECT_TRUE(fs::exists(folder + "/p\xE9.icc"));
}

// Repeated calls in one process answer from memory while the colour folder is unchanged; every
// kind of change to it shows in the next answer, also when the folder goes and comes back.
TEST_F(InstalledProfilesTest, RepeatedCallsFollowChangesOfTheColourFolder) {
  const std::string gamma = colourFolder() + "gamma.icc";
  const std::string zeta = colourFolder() + "zeta.icm";
  const struct {
    const char* change;
    std::function<void()> act;
    std::vector<std::string> answer;
  } steps[] = {
      {"none", [] {}, {"Alpha", "Beta"}},
      {"still none", [] {}, {"Alpha", "Beta"}},
      {"a profile added", [&] { writeV2(gamma, L"Gamma"); }, {"Alpha", "Beta", "Gamma"}},
      {"a profile rewritten",
       [&] {
         const int64_t before = sys::modificationTime(alpha);
         writeV2(alpha, L"Alpha 2");
         const utimbuf later{before + 10, before + 10};
         utime(alpha.c_str(), &later);
       },
       {"Alpha 2", "Beta", "Gamma"}},
      {"a profile renamed", [&] { fs::rename(beta, zeta); }, {"Alpha 2", "Gamma", "Beta"}},
      {"a profile removed", [&] { fs::remove(gamma); }, {"Alpha 2", "Beta"}},
      {"the folder removed", [&] { fs::remove_all(colourFolder()); }, {}},
      {"the folder back", [&] { writeV2(alpha, L"Alpha 3"); }, {"Alpha 3"}},
      {"a profile added to it", [&] { writeV2(gamma, L"Gamma"); }, {"Alpha 3", "Gamma"}},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), step.answer) << step.change;
  }
}

// A profile installed as a link changes in its target's folder, which the colour folder's watch
// does not see: with such a profile every call looks again.
TEST_F(InstalledProfilesTest, ProfilesReachedThroughLinksAreLookedAtEveryCall) {
  const std::string target = root.path() + "/elsewhere/gamma.icc";
  writeV2(target, L"Gamma");
  fs::create_symlink(target, colourFolder() + "gamma.icc");
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"),
            (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  const int64_t before = sys::modificationTime(target);
  writeV2(target, L"Gamma 2");
  const utimbuf later{before + 10, before + 10};
  utime(target.c_str(), &later);
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"),
            (std::vector<std::string>{"Alpha", "Beta", "Gamma 2"}));
}

// The host calls exports on several threads: each answer is the list before or after a change
// made meanwhile, and the next call after it sees the change.
TEST_F(InstalledProfilesTest, CallsOnSeveralThreadsShareTheKeptAnswer) {
  const std::vector<std::string> before = {"Alpha", "Beta"};
  const std::vector<std::string> after = {"Alpha", "Beta", "Gamma"};
  std::vector<std::thread> threads;
  std::atomic<int> odd{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        const std::vector<std::string> answer = GetSystemICCProfiles(cachePath, "en-US");
        if (answer != before && answer != after) ++odd;
      }
    });
  }
  writeV2(colourFolder() + "gamma.icc", L"Gamma");
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), after);
}

TEST_F(InstalledProfilesTest, InvalidEntriesAreReplacedAndStaleOnesRemoved) {
  Value cache;
  cache[alpha] = entry("Old", sys::modificationTime(alpha) + 1);  // changed since
  cache[beta] = Value(5);                                         // not an entry
  cache[broken] = entry("Broken", sys::modificationTime(broken) - 1);
  cache[colourFolder() + "removed.icc"] = entry("Removed", 1);
  writeText(cachePath, kestrajson::toText(cache));

  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{"Alpha", "Beta"}));
  Value expected = freshCache();
  expected[broken] = cache[broken];  // installed, unreadable: left as it was
  EXPECT_EQ(cacheOnDisk(), expected);
}

TEST_F(InstalledProfilesTest, ModificationTimeZeroIsNeverValid) {
  const utimbuf epoch{0, 0};
  ASSERT_EQ(utime(alpha.c_str(), &epoch), 0);
  Value cache;
  cache[alpha] = entry("Cached", 0);
  writeText(cachePath, kestrajson::toText(cache));
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(cacheOnDisk().get(alpha), entry("Alpha", 0));
}

TEST_F(InstalledProfilesTest, DamagedCacheFilesCountAsEmptyAndAreOverwritten) {
  Value cached = freshCache();
  cached[alpha]["description"] = "Cached";
  const std::pair<std::string, const char*> files[] = {
      {"not json at all", "Alpha"},
      {kestrajson::toText(freshCache()).substr(0, 40), "Alpha"},  // truncated
      {"[1,2,3]", "Alpha"},
      {"\"text\"", "Alpha"},
      {"", "Alpha"},
      {std::string("\0\0\0\0", 4), "Alpha"},
      {"\xEF\xBB\xBF" + kestrajson::toText(cached), "Cached"},  // a byte-order mark is skipped
      {"\xEF\xBB\xBF", "Alpha"},
  };
  for (const auto& [text, first] : files) {
    writeText(cachePath, text);
    EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{first, "Beta"}))
        << text;
    Value expected = freshCache();
    expected[alpha]["description"] = first;
    EXPECT_EQ(cacheOnDisk(), expected) << text;
  }
}

// A special file in the cache's place counts as no cache and is replaced by a regular file; so
// is a symlink, whose target outside the cache folder is never written.
TEST_F(InstalledProfilesTest, SpecialOrLinkedCacheFilesAreReplacedNotFollowed) {
  const std::string outside = root.path() + "/outside.json";
  writeText(outside, "outside");
  const std::vector<std::pair<std::string, std::function<void()>>> places = {
      {testing::describe(testing::SpecialFile::Fifo),
       [&] { testing::placeSpecialFile(cachePath, testing::SpecialFile::Fifo); }},
      {testing::describe(testing::SpecialFile::EndlessDevice),
       [&] { testing::placeSpecialFile(cachePath, testing::SpecialFile::EndlessDevice); }},
      {"a symlink out of the folder",
       [&] {
         fs::remove(cachePath);
         fs::create_symlink(outside, cachePath);
       }},
  };
  for (const auto& [titleText, place] : places) {
    const std::string title = titleText;  // clang 14 lambdas cannot capture a structured binding
    place();
    testing::finishesQuickly(title, [&] {
      EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"),
                (std::vector<std::string>{"Alpha", "Beta"}))
          << title;
    });
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cachePath))) << title;
    EXPECT_EQ(cacheOnDisk(), freshCache()) << title;
  }
  EXPECT_EQ(readText(outside), "outside");
}

TEST_F(InstalledProfilesTest, CacheThatCannotBeWrittenStaysAsItIs) {
  fs::create_directories(cachePath);  // a folder where the file belongs
  EXPECT_EQ(GetSystemICCProfiles(cachePath, "en-US"), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(fs::is_directory(cachePath));
  EXPECT_EQ(GetSystemICCProfiles("", "en-US"), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(InstalledProfilesTest, NoColourFolderMeansNoProfiles) {
  fs::remove_all(colourFolder());
  EXPECT_TRUE(GetSystemICCProfiles(cachePath, "en-US").empty());
  EXPECT_EQ(readText(cachePath), "{}");
  EXPECT_TRUE(runCommand(GetSystemIccProfileDescriptions, methodInfo("get")).value().isNull());
}

TEST_F(InstalledProfilesTest, FindByDescriptionUsesOnlyValidCacheEntries) {
  testing::LogCapture log;
  writeText(cachePath, "{}");
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Alpha"), "") << "profiles are not read";
  EXPECT_TRUE(log.contains("START  GetSystemICCProfiles"));

  GetSystemICCProfiles(cachePath, "en-US");
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Alpha"), alpha);
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Beta"), beta);
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "alpha"), "") << "compared byte-wise";
  EXPECT_EQ(findSystemProfileByDescription(cachePath, ""), "");

  Value cache = freshCache();
  cache[alpha]["updateTime"] = sys::modificationTime(alpha) + 1;
  cache[colourFolder() + "removed.icc"] = entry("Removed", 1);
  writeText(cachePath, kestrajson::toText(cache));
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Alpha"), "") << "a stale entry";
  EXPECT_EQ(findSystemProfileByDescription(cachePath, "Removed"), "");
  EXPECT_FALSE(cacheOnDisk().has(colourFolder() + "removed.icc"));
}

TEST_F(InstalledProfilesTest, WritesNothingOutsideTheColourFolderAndTheCache) {
  loadDevices(kOneMonitor);
  writeText(cachePath, "not json");
  writeText(root.path() + "/elsewhere/Paper.icc", "keep");
  const std::map<std::string, std::string> before = snapshot(root.path());

  for (const char* text : {"Paper", "../../elsewhere/Paper", "/tmp/Paper", "C:Paper", ""}) {
    create(createBody(text));
  }
  const std::string listing = R"({"targetDirPath":")" + colourFolder() + R"("})";
  runCommand(GetIccProfileDescriptions, methodInfo("get"), listing);
  runCommand(GetIccProfileFilePaths, methodInfo("get"), listing);
  runCommand(GetSystemIccProfileDescriptions, methodInfo("get"));

  for (const auto& [path, content] : snapshot(root.path())) {
    const auto old = before.find(path);
    if (old != before.end() && old->second == content) continue;
    const bool allowed = path.rfind(colourFolder(), 0) == 0 || path == cachePath;
    EXPECT_TRUE(allowed) << path;
  }
  EXPECT_EQ(readText(root.path() + "/elsewhere/Paper.icc"), "keep");
  EXPECT_EQ(cacheOnDisk().get(profilePath("Paper")).get("description"), Value("Paper"));
}

}  // namespace
}  // namespace vlm
