// The localisation library: loaded from the staged plug-in folder as the core loads it, it
// answers through the shared PontelHelper store; the table checks which language it selects.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PontelHelper.h"
#include "platform/libmiltra.h"

namespace {

// The tests load the staged shared library, set the locale variables, call SystemPreferredLanguage
// and read its answer back from the PontelHelper store under the id the call returned. The fixture
// opens the library before each test and closes it afterwards, so the function pointer is good
// only while a test runs. The environment is shared by the whole process; each test therefore
// clears it first and restores it on leaving.
constexpr const char* kStagedLibrary =
    VLM_STAGE_DIR "/plugins/com.orvane.framework.miltra/linux.x86_64/libmiltra.so";
constexpr const char* kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the locale variables for one case and puts the previous values back afterwards.
class LocaleEnvironment {
 public:
  // Every variable is cleared as well as saved, so the locale of the machine running the tests
  // cannot decide a case.
  LocaleEnvironment() {
    for (const char* name : kLocaleVariables) {
      const char* value = std::getenv(name);
      // An unset variable and an empty one are kept apart, so the destructor can restore each as
      // it was. The value is copied because later changes to the environment may invalidate
      // getenv's pointer.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      if (!value) unsetenv(name.c_str());
    }
  }
  // A null value does nothing, which leaves the variable unset since the constructor cleared it.
  void set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Reply {
  int32_t status = 0;
  std::string text;
};

// Asks twice: the first call, without a buffer, yields the status and the length, and the second
// fetches the text. Reading uses the response up, so a second take of the same id gives status 0
// and no text.
Reply takeResponse(uint32_t id) {
  Reply reply;
  uint64_t length = 0;
  reply.status = PontelHelperGetResponse(id, nullptr, &length);
  if (length == 0) return reply;
  std::string buffer(length, '\0');
  PontelHelperGetResponse(id, buffer.data(), &length);
  // Assigning through c_str() ends the text at the first NUL, so a terminator counted in length
  // does not become part of the reply.
  reply.text = buffer.c_str();
  return reply;
}

class MiltraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves all functions at once, so a missing dependency fails here with dlerror's
    // message and not in the middle of a test.
    library_ = dlopen(kStagedLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    call_ =
        reinterpret_cast<SystemPreferredLanguage_fn>(dlsym(library_, "SystemPreferredLanguage"));
    ASSERT_NE(call_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp's assertion has failed, and then there is no handle to close.
    if (library_) dlclose(library_);
  }

  void* library_ = nullptr;
  SystemPreferredLanguage_fn call_ = nullptr;
};

struct SelectionCase {
  const char* label;
  const char* language;  // LANGUAGE; null: unset
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  const char* params;
  const char* answer;
};

// The order of resources gives no preference: LC_MESSAGES=de@euro with LANG=ja_JP answers "de"
// although "ja" is listed first.
constexpr const char* kCoreParams = R"({"fallback":"en","resources":"ja,de,en"})";

// In the second row "fr" is not offered, "ja_JP" reduces to "ja", which is, and the later "de" and
// LANG no longer count. In the row with " JA , DE " matching ignores case and blanks, but the
// answer keeps the spelling of the list, "DE".
const SelectionCase kSelections[] = {
    {"LangWithTerritoryAndCodeset", nullptr, nullptr, nullptr, "de_DE.UTF-8", kCoreParams, "de"},
    {"LanguageListFirstMatchWins", "fr:ja_JP:de", nullptr, nullptr, "de_DE", kCoreParams, "ja"},
    {"LanguageListBeforeLcAll", "en", "de_DE.UTF-8", nullptr, nullptr, kCoreParams, "en"},
    {"EmptyLanguageEntriesSkipped", "::de_AT", nullptr, nullptr, nullptr, kCoreParams, "de"},
    {"LcAllBeforeLcMessages", nullptr, "ja_JP.eucJP", "de_DE", "en_US", kCoreParams, "ja"},
    {"LcMessagesBeforeLang", nullptr, nullptr, "de@euro", "ja_JP", kCoreParams, "de"},
    {"CAndPosixSkipped", "C", "POSIX", "C.UTF-8", "ja_JP.UTF-8", kCoreParams, "ja"},
    {"DashSeparatesTheLanguage", nullptr, nullptr, nullptr, "de-CH", kCoreParams, "de"},
    {"NothingSetGivesFallback", nullptr, nullptr, nullptr, nullptr, kCoreParams, "en"},
    {"UnofferedGivesFallback", "fr:it", nullptr, nullptr, "fr_FR.UTF-8", kCoreParams, "en"},
    {"ResourcesSpellTheAnswer", nullptr, nullptr, nullptr, "de_DE",
     R"({"fallback":"en","resources":" JA , DE "})", "DE"},
    {"MissingResourcesGiveFallback", nullptr, nullptr, nullptr, "de_DE", R"({"fallback":"ja"})",
     "ja"},
    {"MissingFallbackIsEmpty", nullptr, nullptr, nullptr, "fr_FR", R"({"resources":"ja"})", ""},
    {"DamagedParamsGiveEmpty", nullptr, nullptr, nullptr, "de_DE", R"({"resources":"de",)", ""},
};

class MiltraSelection : public MiltraTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(MiltraSelection, AnswersTheFirstPreferredOfferedLanguage) {
  const SelectionCase& row = GetParam();
  LocaleEnvironment environment;
  environment.set("LANGUAGE", row.language);
  environment.set("LC_ALL", row.lcAll);
  environment.set("LC_MESSAGES", row.lcMessages);
  environment.set("LANG", row.lang);

  // The other three arguments are the JSON text null; null pointers have a test of their own
  // below.
  const uint32_t id = call_("null", "null", row.params, "null");
  const Reply reply = takeResponse(id);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.text, std::string("{\"error\":null,\"value\":\"") + row.answer + "\"}");
}

// The labels become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Locales, MiltraSelection, ::testing::ValuesIn(kSelections),
                         [](const auto& info) { return info.param.label; });

// Without params nothing is offered and no fallback is known, so LANG has no effect and the answer
// is an empty string, still with status 200.
TEST_F(MiltraTest, NullTextsAnswerTheEmptyFallback) {
  LocaleEnvironment environment;
  environment.set("LANG", "de_DE");
  const Reply reply = takeResponse(call_(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.text, "{\"error\":null,\"value\":\"\"}");
}

TEST_F(MiltraTest, EachCallSetsItsOwnResponseOnce) {
  LocaleEnvironment environment;
  environment.set("LANG", "ja_JP");
  // Both responses are outstanding at once, so the ids must differ and taking the first must not
  // disturb the second.
  const uint32_t first = call_("null", "null", kCoreParams, "null");
  const uint32_t second = call_("null", "null", kCoreParams, "null");
  EXPECT_NE(first, second);
  EXPECT_EQ(takeResponse(first).text, "{\"error\":null,\"value\":\"ja\"}");
  EXPECT_EQ(takeResponse(second).text, "{\"error\":null,\"value\":\"ja\"}");
  EXPECT_EQ(takeResponse(first).status, 0) << "a response was left behind";
}

}  // namespace
