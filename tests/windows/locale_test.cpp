// The number readers' locale rule under msvcrt, which has neither newlocale nor strtod_l: in a
// locale whose decimal point is a comma, JSON text and catalogue numbers still read with '.',
// and a text value's "1,5" reads as the locale's own way of writing 1.5.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "json/json.h"

namespace {

class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"German_Germany.1252", "de-DE", "German", "de_DE.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point == std::string(","))
        return;
    }
    std::setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "no locale with a decimal comma in this system";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

TEST_F(CommaLocale, ClassicReadsTakeTheDotOnly) {
  // clang-format off
  const struct { const char* text; double value; size_t used; } rows[] = {
      {"1.5", 1.5, 3}, {"-2.25e1x", -22.5, 7}, {"7", 7.0, 1}, {"1,5", 1.0, 1}, {"x", 0.0, 0},
      {"0.125;", 0.125, 5},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const char* stop = nullptr;
    EXPECT_EQ(kestrajson::readClassicNumber(row.text, &stop), row.value);
    EXPECT_EQ(static_cast<size_t>(stop - row.text), row.used);
  }
}

TEST_F(CommaLocale, TextValuesReadBothSeparatorsAndJsonOnlyTheDot) {
  EXPECT_EQ(kestrajson::Value("1.5").asDouble(-1), 1.5);
  EXPECT_EQ(kestrajson::Value("1,5").asDouble(-1), 1.5);
  EXPECT_EQ(kestrajson::Value("1,5.3").asDouble(-1), -1);
  kestrajson::Value parsed;
  std::string error;
  ASSERT_TRUE(kestrajson::parse("0.25", parsed, error)) << error;
  EXPECT_EQ(parsed.realValue(), 0.25);
}

}  // namespace
