// Tests of kestrajson's writer: texts, every byte escaped or not, large outputs, NaN and
// infinity, round trips, and number text against the C library in every locale.
#include "json/json.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json/json_test_support.h"

namespace kestrajson {
namespace {

using namespace std::string_literals;
using jsontest::arrayOf;
using jsontest::kInf;
using jsontest::kNan;
using jsontest::parsed;

// ---- Writer ---------------------------------------------------------------------------------

TEST(JsonWrite, Texts) {
  Value object;
  object["b"] = 1;
  object["a"]["y"] = arrayOf({});
  object["a"]["x"].setKind(Kind::Object);
  struct Row {
    Value value;
    std::string text;
  };
  const std::vector<Row> rows = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(int64_t{0}), "0"},
      {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {Value(std::numeric_limits<uint32_t>::max()), "4294967295"},
      {Value(0.1), "0.10000000000000001"},
      {Value(-0.0), "0.0"},
      {Value(0.0), "0.0"},
      {Value(3.0), "3"},
      {Value(-2.5), "-2.5"},
      {Value(1e300), "1.0000000000000001e+300"},
      {Value(1e21), "1e+21"},
      {Value(5e-324), "4.9406564584124654e-324"},
      {Value(""), R"("")"},
      {Value("\x01\x7f"), R"("\u0001\u007f")"},
      {Value("a/b"), R"("a/b")"},
      {Value("\b\t\n\f\r\"\\"), R"("\b\t\n\f\r\"\\")"},
      {Value("\x0b\x1f\x1b\x00x"s), R"("\u000b\u001f\u001b\u0000x")"},
      {Value("\x80\xC3\xA9\xff"), "\"\x80\xC3\xA9\xff\""},
      {Value("0123456\"89abcdef\\hijklmn\x7fpqrstuvw\x1f"),
       R"("0123456\"89abcdef\\hijklmn\u007fpqrstuvw\u001f")"},
      {arrayOf({}), "[]"},
      {arrayOf({Value(1), Value("x"), Value(), arrayOf({Value(true)})}), R"([1,"x",null,[true]])"},
      {object, R"({"a":{"x":{},"y":[]},"b":1})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string out = "<";
    std::string error;
    EXPECT_TRUE(serialize(row.value, out, error));
    EXPECT_EQ("<" + row.text, out);
    EXPECT_EQ(row.text, toText(row.value));
  }
}

// Every byte at every position of texts of every length up to three blocks, so neither the
// eight-byte scan nor the overlapping loads of short texts and tails miss one.
TEST(JsonWrite, EveryByteAtEveryPosition) {
  auto escaped = [](unsigned char c) -> std::string {
    switch (c) {
      case '\b':
        return "\\b";
      case '\t':
        return "\\t";
      case '\n':
        return "\\n";
      case '\f':
        return "\\f";
      case '\r':
        return "\\r";
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
    }
    if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      return buffer;
    }
    return std::string(1, static_cast<char>(c));
  };
  for (size_t length = 1; length <= 24; ++length) {
    ASSERT_EQ("\"" + std::string(length, 'x') + "\"", toText(Value(std::string(length, 'x'))));
    for (int c = 0; c < 256; ++c) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(c);
        std::string expected = "\"" + std::string(at, 'x') +
                               escaped(static_cast<unsigned char>(c)) +
                               std::string(length - 1 - at, 'x') + "\"";
        ASSERT_EQ(expected, toText(Value(text)))
            << "byte " << c << " at " << at << " of " << length;
      }
    }
  }
}

// Escapes close together, in every phase of the eight-byte blocks: each clean run between them
// is copied whole, and nothing is lost or repeated at the seams.
TEST(JsonWrite, RunsBetweenEscapes) {
  const std::string specials = "\"\\\n\x01\x7f";
  const std::map<char, std::string> written = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x7f', "\\u007f"}};
  for (size_t gap = 0; gap <= 9; ++gap) {
    for (size_t length = 1; length <= 40; ++length) {
      std::string text;
      std::string expected = "\"";
      for (size_t i = 0; i < length; ++i) {
        if (i % (gap + 1) == gap) {
          char c = specials[i % specials.size()];
          text += c;
          expected += written.at(c);
        } else {
          text += static_cast<char>('a' + i % 26);
          expected += text.back();
        }
      }
      ASSERT_EQ(expected + "\"", toText(Value(text))) << "gap " << gap << " length " << length;
    }
  }
}

// Large top-level containers reserve their whole text from the first few children; the text
// must come out the same whether that guess is far too small or far too large.
TEST(JsonWrite, LargeOutputsWhateverTheSizeGuess) {
  struct Row {
    const char* what;
    size_t firstSize;
    size_t restSize;
  };
  const std::vector<Row> rows = {
      {"small first", 1, 5000},
      {"large first", 20000, 1},
      {"even", 300, 300},
  };
  for (const Row& row : rows) {
    Value array;
    Value object;
    std::string expectedArray = "[";
    std::string expectedObject = "{";
    for (int i = 0; i < 100; ++i) {
      std::string text(i < 8 ? row.firstSize : row.restSize, static_cast<char>('a' + i % 26));
      array.append(text);
      char key[8];
      std::snprintf(key, sizeof key, "k%03d", i);
      object[key] = text;
      expectedArray += (i ? ",\"" : "\"") + text + "\"";
      expectedObject += std::string(i ? "," : "") + "\"" + key + "\":\"" + text + "\"";
    }
    std::string out = "prefix";
    std::string error;
    ASSERT_TRUE(serialize(array, out, error)) << row.what;
    EXPECT_EQ("prefix" + expectedArray + "]", out) << row.what;
    EXPECT_EQ(expectedObject + "}", toText(object)) << row.what;
    // The same bulk below a small root, where the guess is made deeper down.
    Value nested;
    nested["a"] = 1;
    nested["list"] = array;
    nested["z"][0]["object"] = object;
    EXPECT_EQ(
        "{\"a\":1,\"list\":" + expectedArray + "],\"z\":[{\"object\":" + expectedObject + "}}]}",
        toText(nested))
        << row.what;
  }
}

TEST(JsonWrite, NanAndInfinityStopTheWriterAndKeepWhatWasWritten) {
  Value object;
  object["a"] = 1;
  object["b"] = kInf;
  object["c"] = 2;
  struct Row {
    Value value;
    std::string kept;
  };
  const std::vector<Row> rows = {
      {Value(kNan), ""},
      {Value(-kInf), ""},
      {arrayOf({Value(1), Value(kNan), Value(2)}), "[1,"},
      {arrayOf({arrayOf({Value("x")}), arrayOf({Value(-kInf)})}), R"([["x"],[)"},
      {object, R"({"a":1,"b":)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kept);
    std::string out = "prefix";
    std::string error;
    EXPECT_FALSE(serialize(row.value, out, error));
    EXPECT_EQ("Floating point is nan or inf.", error);
    EXPECT_EQ("prefix" + row.kept, out);
    EXPECT_EQ("", toText(row.value));
  }
}

TEST(JsonWrite, RoundTrips) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"( { "b" : [ 1 , -2.5 , "x\u00e9\n" ] , "a" : { } , "c" : null } )",
       R"({"a":{},"b":[1,-2.5,"xé\n"],"c":null})"},
      {R"([0.1,1e300,-1e-300,5e-324,true,false])",
       R"([0.10000000000000001,1.0000000000000001e+300,-1e-300,4.9406564584124654e-324,true,false])"},
      {R"(["\u007f\u0001/"])", R"(["\u007f\u0001/"])"},
  };
  for (const auto& [input, canonical] : rows) {
    SCOPED_TRACE(input);
    Value first = parsed(input);
    EXPECT_EQ(canonical, toText(first));
    Value second = parsed(toText(first));
    EXPECT_EQ(first, second);
    EXPECT_EQ(canonical, toText(second));
  }
  // A whole-number Real reads back as an Integer.
  Value whole = parsed(toText(Value(3.0)));
  EXPECT_TRUE(whole.isInteger());
  EXPECT_EQ(3, whole.intValue());
}

// ---- Number text against the C library ------------------------------------------------------

locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

TEST(JsonNumbers, ReadAndWrittenAsTheCLibraryDoes) {
  const std::vector<std::string> texts = {
      "0.1",
      "1e300",
      "-1e-300",
      "5e-324",
      "4.9406564584124654e-324",
      "2.2250738585072009e-308",  // largest subnormal
      "2.2250738585072014e-308",  // smallest normal
      "1e-320",
      "-3.5e-310",
      "9007199254740993.0",  // 2^53 + 1
      "9.007199254740993e15",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "0.30000000000000004",
      "3.141592653589793",
      "1e23",
      "8.98846567431158e307",
      "123.456e-7",
      "0.1000000000000000055511151231257827021181583404541015625",
      "2.5",
      "-1234.5599999999999",
      "1E+22",
      "7.2057594037927933e16",
      "18446744073709551616",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    double expected = strtod_l(text.c_str(), nullptr, cLocale());
    Value value = parsed(text);
    ASSERT_TRUE(value.isReal());
    double got = value.realValue();
    EXPECT_EQ(std::bit_cast<uint64_t>(expected), std::bit_cast<uint64_t>(got));

    char printed[64];
    std::snprintf(printed, sizeof printed, "%.17g", expected);
    EXPECT_EQ(printed, toText(value));
    EXPECT_EQ(printed, value.asText());
    EXPECT_EQ(std::bit_cast<uint64_t>(expected),
              std::bit_cast<uint64_t>(Value(std::string(printed)).asDouble()));
  }
}

// The writer's own conversion against printf over many doubles: every exponent, decimal-looking
// values, exact ties at the 17th digit (which printf rounds to even) and values near powers of
// ten, where the number of digits before the point changes.
TEST(JsonNumbers, WrittenAsPrintfForManyDoubles) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<double> values;
  for (int i = 0; i < 60000; ++i) {
    double random = std::bit_cast<double>(next());
    if (std::isfinite(random) && random != 0) values.push_back(random);
  }
  for (int i = 0; i < 30000; ++i) {
    double scale = std::pow(10.0, static_cast<double>(next() % 30) - 10);
    values.push_back(static_cast<double>(next() % 10000000) / scale);
  }
  for (int i = 0; i < 10000; ++i) {
    double whole = static_cast<double>(100000 + next() % 900000);
    values.push_back(whole + static_cast<double>(next() % 2048 * 2 + 1) / 4096.0);
  }
  for (int power = -330; power <= 310; ++power) {
    double near = std::pow(10.0, power);
    values.push_back(near);
    values.push_back(std::nextafter(near, 0.0));
    values.push_back(-std::nextafter(near, kInf));
  }
  for (double value : values) {
    if (value == 0 || !std::isfinite(value)) continue;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g", value);
    ASSERT_EQ(expected, Value(value).asText()) << std::bit_cast<uint64_t>(value);
  }
}

// With a locale whose decimal point is ',' the texts still use '.'. Needs such a locale on the
// machine; the C locale alone cannot show the difference.
TEST(JsonNumbers, DecimalPointIsDotInEveryLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  std::string restore = saved ? saved : "C";
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  const char* chosen = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(',', *std::localeconv()->decimal_point);
  EXPECT_EQ("1.5", Value(1.5).asText());
  EXPECT_EQ("[1.5,0.10000000000000001]", toText(arrayOf({Value(1.5), Value(0.1)})));
  EXPECT_EQ(1.5, Value("1.5").asDouble(-1));
  EXPECT_EQ(0.25, parsed("0.25").realValue());
  std::setlocale(LC_NUMERIC, restore.c_str());
}

}  // namespace
}  // namespace kestrajson
