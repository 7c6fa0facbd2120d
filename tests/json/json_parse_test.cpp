// Tests of kestrajson's parser: results and messages, exact numbers, bytes kept, the nesting
// limit, and a target that holds the text being parsed.
#include "json/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/json_test_support.h"

namespace kestrajson {
namespace {

using namespace std::string_literals;
using jsontest::kInf;
using jsontest::parsed;

// Lets a failed comparison show a name instead of a number. The switch has no default, so a
// compiler can warn when a new Kind lacks a case; the final return serves values outside the
// enumeration.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "Null";
    case Kind::Boolean:
      return "Boolean";
    case Kind::Integer:
      return "Integer";
    case Kind::Real:
      return "Real";
    case Kind::String:
      return "String";
    case Kind::Object:
      return "Object";
    case Kind::Array:
      return "Array";
  }
  return "?";
}

// One parse: the input, the message ("" for success), and the target afterwards (its kind and
// its written text), which for a failure is what was built before the error.
struct ParseCase {
  // A std::string and not a C string, because some inputs contain zero bytes. Those rows use the s
  // suffix, which keeps the literal's full length.
  std::string input;
  std::string message;
  // Checked apart from the text, since two kinds can be written alike: the Integer 1 and the Real
  // read from 1.0 both give "1".
  Kind kind;
  std::string text;
};

// The messages are compared whole, so any change of wording in the parser, down to one letter, has
// to be made here as well.
const std::string kUnexpected = "Unexpected character exists while parsing.";
const std::string kBoolean = "Invalid boolean type string exists.";
const std::string kNull = "Invalid null type string exists.";
const std::string kGarbage = "Gabage string exists after json string.";
const std::string kEscape = "Unexpected escape character is found while parsing string.";
const std::string kUnterminated = "Expected string ending character '\"' is not found.";
const std::string kHex = "Invalid unicode hex string is found while parsing string.";
const std::string kSurrogate = "Invalid unicode surrogate pair is found while parsing string.";
const std::string kZero = "Unexpected '0' character is found while parsing number.";
const std::string kDigit = "Digit is not found while parsing number.";
const std::string kFraction = "Digit is not found after the decimal point while parsing number.";
const std::string kExponent = "Digit is not found after exponent keyword while parsing number.";
const std::string kArray = "Unexpected string exists while parsing array.";
const std::string kArrayComma = "Unexpected comma exists while parsing array.";
const std::string kObject = "Unexpected string exists while parsing object.";
const std::string kObjectComma = "Unexpected comma exists while parsing object.";

// For numbers, a decimal point or a nonzero exponent gives a Real, while 1e0 stays Integer. The
// Integer range is symmetric: -9223372036854775807 is the lowest, and one less becomes a Real
// although 64 bits could hold it. A Real zero is written as 0.0, whatever its sign.
TEST(JsonParse, ResultsAndMessages) {
  // For containers, keys are written in byte order and the first of two equal keys wins, though
  // the later value must still parse. After an error, finished elements stay and the unfinished
  // one is dropped: [1,[2,x]] leaves [1]. A zero byte after a complete value ends the text, so
  // what follows is not garbage. Before any value, or inside an array, it is an unexpected
  // character.
  const std::vector<ParseCase> cases = {
      // Scalars and whitespace.
      {"null", "", Kind::Null, "null"},
      {"true", "", Kind::Boolean, "true"},
      {"false", "", Kind::Boolean, "false"},
      {" \t\r\n 17 \t\r\n", "", Kind::Integer, "17"},
      {"0", "", Kind::Integer, "0"},
      {"-0", "", Kind::Integer, "0"},
      {"9223372036854775807", "", Kind::Integer, "9223372036854775807"},
      {"-9223372036854775807", "", Kind::Integer, "-9223372036854775807"},
      {"9223372036854775808", "", Kind::Real, "9.2233720368547758e+18"},
      {"-9223372036854775808", "", Kind::Real, "-9.2233720368547758e+18"},
      {"123456789012345678901234567890", "", Kind::Real, "1.2345678901234568e+29"},
      {"1e2", "", Kind::Real, "100"},
      {"1e0", "", Kind::Integer, "1"},
      {"1E+00", "", Kind::Integer, "1"},
      {"-5e-0", "", Kind::Integer, "-5"},
      {"0e5", "", Kind::Real, "0.0"},
      {"1.0", "", Kind::Real, "1"},
      {"-0.0", "", Kind::Real, "0.0"},
      {"0.1", "", Kind::Real, "0.10000000000000001"},
      {"-1.5E-3", "", Kind::Real, "-0.0015"},
      // Strings.
      {R"("")", "", Kind::String, R"("")"},
      {R"("\"\\\/\b\f\n\r\t")", "", Kind::String, R"("\"\\/\b\f\n\r\t")"},
      {R"("\ud83d\ude00")", "", Kind::String, "\"\xF0\x9F\x98\x80\""},
      {R"("\u0041\u00e9\u20AC\uFFFF")", "", Kind::String, "\"A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF\""},
      {R"("a\u0000b")", "", Kind::String, R"("a\u0000b")"},
      {"\"a\x01\x7f\xff\"", "", Kind::String, "\"a\\u0001\\u007f\xff\""},
      {"\"a\0b\""s, "", Kind::String, R"("a\u0000b")"},
      // Containers, key order, duplicates.
      {" [ 1 , [ ] , { } ] ", "", Kind::Array, "[1,[],{}]"},
      {R"({"b":1,"a":[true,null]})", "", Kind::Object, R"({"a":[true,null],"b":1})"},
      {R"({"a":1,"a":2})", "", Kind::Object, R"({"a":1})"},
      {R"({"b":{"x":1},"a":0,"b":[2]})", "", Kind::Object, R"({"a":0,"b":{"x":1}})"},
      {"{\"z\":1,\"\xC3\xA9\":2,\"Z\":3,\"\":4,\"ab\":5,\"a\":6}", "", Kind::Object,
       "{\"\":4,\"Z\":3,\"a\":6,\"ab\":5,\"z\":1,\"\xC3\xA9\":2}"},
      // Byte-order mark, trailing whitespace, a zero byte ending the text.
      {"\xEF\xBB\xBF{\"a\":1}", "", Kind::Object, R"({"a":1})"},
      {"\xEF\xBB\xBF  7", "", Kind::Integer, "7"},
      {"{} \r\n\t \n", "", Kind::Object, "{}"},
      {"{}\0garbage"s, "", Kind::Object, "{}"},
      {"[1] \0x"s, "", Kind::Array, "[1]"},
      // Literals.
      {"nul", kNull, Kind::Null, "null"},
      {"nULL", kNull, Kind::Null, "null"},
      {"tru", kBoolean, Kind::Null, "null"},
      {"fals", kBoolean, Kind::Null, "null"},
      {"truex", kGarbage, Kind::Boolean, "true"},
      {"true false", kGarbage, Kind::Boolean, "true"},
      {"", kUnexpected, Kind::Null, "null"},
      {"   ", kUnexpected, Kind::Null, "null"},
      {"x", kUnexpected, Kind::Null, "null"},
      {"\xEF\xBB", kUnexpected, Kind::Null, "null"},
      {"+1", kUnexpected, Kind::Null, "null"},
      {"\0{}"s, kUnexpected, Kind::Null, "null"},
      // Numbers.
      {"01", kZero, Kind::Null, "null"},
      {"-01", kZero, Kind::Null, "null"},
      {"-", kDigit, Kind::Null, "null"},
      {"-a", kDigit, Kind::Null, "null"},
      {"1.", kFraction, Kind::Null, "null"},
      {"1.e5", kFraction, Kind::Null, "null"},
      {"1e", kExponent, Kind::Null, "null"},
      {"1e+", kExponent, Kind::Null, "null"},
      {"1E-x", kExponent, Kind::Null, "null"},
      {"1.5x", kGarbage, Kind::Real, "1.5"},
      // Strings.
      {R"("\ud83dx")", kSurrogate, Kind::Null, "null"},
      {R"("\ud83d\u0041")", kSurrogate, Kind::Null, "null"},
      {R"("\ud83d\ud83d")", kSurrogate, Kind::Null, "null"},
      {R"("\ud83d")", kSurrogate, Kind::Null, "null"},
      {R"("\ude00")", kSurrogate, Kind::Null, "null"},
      {R"("\ud83d\uzzzz")", kHex, Kind::Null, "null"},
      {R"("\u12")", kHex, Kind::Null, "null"},
      {R"("\u12g4")", kHex, Kind::Null, "null"},
      {R"("\u12)", kHex, Kind::Null, "null"},
      {R"("\q")", kEscape, Kind::Null, "null"},
      {R"("\q)", kEscape, Kind::Null, "null"},
      {R"("abc)", kUnterminated, Kind::Null, "null"},
      {R"("abc\")", kUnterminated, Kind::Null, "null"},
      {R"("abc\)", kUnterminated, Kind::Null, "null"},
      {R"("a\nb)", kUnterminated, Kind::Null, "null"},
      // Arrays: what was completed stays.
      {"[1,]", kArrayComma, Kind::Array, "[1]"},
      {"[1 2]", kArray, Kind::Array, "[1]"},
      {"[1,2", kArray, Kind::Array, "[1,2]"},
      {"[", kArray, Kind::Array, "[]"},
      {"[ \n", kArray, Kind::Array, "[]"},
      {"[1,", kArray, Kind::Array, "[1]"},
      {"[1, ", kArray, Kind::Array, "[1]"},
      {"[,1]", kUnexpected, Kind::Array, "[]"},
      {"[1,[2,x]]", kUnexpected, Kind::Array, "[1]"},
      {"[[1,2,x]]", kUnexpected, Kind::Array, "[]"},
      {"[\0]"s, kUnexpected, Kind::Array, "[]"},
      {"[1]]", kGarbage, Kind::Array, "[1]"},
      // Objects.
      {R"({"a":1,})", kObjectComma, Kind::Object, R"({"a":1})"},
      {"{", kObject, Kind::Object, "{}"},
      {"{ ", kObject, Kind::Object, "{}"},
      {R"({"a":1,)", kObject, Kind::Object, R"({"a":1})"},
      {R"({x"a":1})", kObject, Kind::Object, "{}"},
      {R"({"a":1,x"b":2})", kObject, Kind::Object, R"({"a":1})"},
      {R"({"a" 1})", kObject, Kind::Object, "{}"},
      {R"({"a")", kObject, Kind::Object, "{}"},
      {R"({"a":)", kUnexpected, Kind::Object, "{}"},
      {R"({"a":1 "b":2})", kObject, Kind::Object, R"({"a":1})"},
      {R"({"a":1]})", kObject, Kind::Object, R"({"a":1})"},
      {R"({"a":[1],"b":x})", kUnexpected, Kind::Object, R"({"a":[1]})"},
      {R"({"a":1,"a":x})", kUnexpected, Kind::Object, R"({"a":1})"},
      {R"({"a\q":1})", kEscape, Kind::Object, "{}"},
      {"{} x", kGarbage, Kind::Object, "{}"},
  };
  for (const ParseCase& row : cases) {
    SCOPED_TRACE("input: " + row.input);
    // Made anew for each row, so a null after a failure is this parse's own result and not left
    // over from the row before.
    Value target;
    // A marker: a successful parse must leave the caller's error string as it was, not empty it.
    // The expected message below is therefore this word for the rows that succeed.
    std::string error = "untouched";
    bool ok = parse(row.input, target, error);
    EXPECT_EQ(ok, row.message.empty());
    EXPECT_EQ(row.message.empty() ? "untouched" : row.message, error);
    EXPECT_STREQ(kindName(row.kind), kindName(target.kind()));
    EXPECT_EQ(row.text, toText(target));
  }
}

// Covers the ends of the number range, where a value may change its kind, lose its sign or leave
// what a double can hold.
TEST(JsonParse, NumbersAreExact) {
  Value value = parsed("-9223372036854775807");
  EXPECT_EQ(-9223372036854775807, value.intValue());
  value = parsed("-0");
  EXPECT_TRUE(value.isInteger());
  EXPECT_EQ(0, value.intValue());
  value = parsed("-0.0");
  EXPECT_TRUE(value.isReal());
  // The sign bit has to be read, since -0.0 == 0.0 is true. Unlike -0, which is an Integer and has
  // no signed zero, -0.0 keeps its sign.
  EXPECT_TRUE(std::signbit(value.realValue()));
  // Out of the double's range: the C reader's answer, infinity or the rounded tiny value.
  const std::vector<std::pair<std::string, double>> limits = {
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2.4703282292062327e-324", 0.0},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
  };
  for (const auto& [text, expected] : limits) {
    SCOPED_TRACE(text);
    value = parsed(text);
    ASSERT_TRUE(value.isReal());
    EXPECT_EQ(expected, value.realValue());
    // Equality alone would accept 0.0 where -0.0 is expected.
    EXPECT_EQ(std::signbit(expected), std::signbit(value.realValue()));
  }
}

// Every real reads as the correctly rounded double, whichever way the parser takes to it: short
// decimals near the edges of the exact reading (53-bit significands, powers of ten up to 22,
// nineteen digits and more) and random ones, compared bit for bit with the C++ library's reader.
TEST(JsonParse, RealsAreCorrectlyRounded) {
  // Values where rounding is easy to get wrong. 9007199254740992 is 2 to the 53rd; the next
  // integer, ending in 3, has no double of its own and rounds back to it. 1e22 is the last power
  // of ten a double holds exactly, and 1e23 is the first it doesn't. The list also has the largest
  // double and the smallest normal one.
  std::vector<std::string> texts = {"9007199254740992.0",
                                    "9007199254740993.0",
                                    "9007199254740993e1",
                                    "1e22",
                                    "1e23",
                                    "4.35e-22",
                                    "1.7976931348623157e308",
                                    "0.1",
                                    "123456789012345678.9",
                                    "1234567890123456789.0",
                                    "0.000000000000000000001",
                                    "-0.5e-22",
                                    "5e-23",
                                    "2.2250738585072014e-308",
                                    "3.0e+21",
                                    "1.00000000000000000000000000001",
                                    "8.98846567431158e307"};
  // The seed is fixed and the standard defines this generator's sequence, so every run tests the
  // same texts and a failure can be repeated.
  std::mt19937_64 random(7);
  char buffer[64];
  for (int i = 0; i < 20000; ++i) {
    // The remainder is taken first, giving at most nineteen digits, and then shifted right by 0 to
    // 63 bits. Without the shift nearly all numbers would have eighteen or nineteen digits, and
    // short ones would hardly be tested.
    const uint64_t digits = random() % 10000000000000000000ull >> (random() % 64);
    // The number of digits to stand after the decimal point, 0 to 20. It is used only when smaller
    // than the count of digits: 12345 with 2 becomes 123.45, while 17 with 5 stays without a
    // point.
    const int point = static_cast<int>(random() % 21);
    // 61 remainders less 30 give exponents from -30 to 30, on both sides of the 22 where powers of
    // ten stop being exact.
    const int power = static_cast<int>(random() % 61) - 30;
    std::string text = std::to_string(digits);
    if (point > 0 && point < static_cast<int>(text.size())) text.insert(text.size() - point, ".");
    if (text.front() == '.') text.insert(0, "0");
    // Without a point the text could be read as an Integer and fail the isReal check, even with an
    // exponent if that is e0. So 17 becomes 17.5.
    if (text.find('.') == std::string::npos) text += ".5";
    // Two texts in three get an exponent and the third stays a plain decimal. Every second text is
    // negative, so both signs occur with and without one.
    if (i % 3) {
      std::snprintf(buffer, sizeof buffer, "e%d", power);
      text += buffer;
    }
    texts.push_back(i % 2 ? "-" + text : text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    double expected = 0;
    // The library's reader gives the reference value. Its error code is checked too, so a text
    // outside the double's range would stop the test here instead of being compared with the
    // initial 0.
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc());
    const Value value = parsed(text);
    ASSERT_TRUE(value.isReal());
    const double read = value.realValue();
    uint64_t left = 0;
    uint64_t right = 0;
    // The bits are compared because equality of doubles cannot tell 0.0 from -0.0. Copying with
    // memcpy is the defined way to get at them; reading through a cast pointer is not.
    std::memcpy(&left, &read, 8);
    std::memcpy(&right, &expected, 8);
    EXPECT_EQ(left, right);
  }
}

TEST(JsonParse, EmbeddedZeroBytesAndEscapesKeepEveryByte) {
  Value value = parsed(R"({"k\u0000ey":"\u0000\u0000x"})");
  // Stops the test before begin() is dereferenced on what could be an empty object.
  ASSERT_EQ(1u, value.size());
  EXPECT_EQ("k\0ey"s, value.members().begin()->first);
  // The key needs the s suffix: a plain literal would be cut at its zero byte and look up "k".
  EXPECT_EQ("\0\0x"s, value.get("k\0ey"s).textValue());
  // For a string, size counts bytes: two zero bytes and the x make 3.
  EXPECT_EQ(3u, value.get("k\0ey"s).size());
}

TEST(JsonParse, NestingLimit) {
  // Exactly the permitted depth must still parse, which fixes the limit from below. The first row
  // fixes it from above with one bracket more.
  const std::string deepest(kMaxNestingDepth, '[');
  EXPECT_TRUE(parsed(deepest + std::string(kMaxNestingDepth, ']')).isArray());

  struct Row {
    std::string input;
    std::string message;
  };
  std::string objects;
  // Far past the limit and never closed. The message must be the one for depth, which shows that
  // the parser gives up on the way down and not at the end of the text, nor by running out of
  // stack.
  for (int i = 0; i < 100000; ++i)
    objects += R"({"a":)";
  std::string mixed;
  // Starts with an array and alternates, so arrays and objects have to share one count. With a
  // count for each, neither would reach the limit here.
  for (int i = 0; i < kMaxNestingDepth; ++i)
    mixed += i % 2 ? R"({"a":)" : "[";
  // In the last row the text ends inside the innermost container. The object message is right only
  // while kMaxNestingDepth is even: the last opener is then an object. With an odd limit it would
  // be an array, and the row would need kArray.
  const std::vector<Row> rows = {
      {std::string(kMaxNestingDepth + 1, '[') + std::string(kMaxNestingDepth + 1, ']'),
       kNestingTooDeepMessage},
      {std::string(100000, '['), kNestingTooDeepMessage},
      {objects, kNestingTooDeepMessage},
      {mixed + "[]", kNestingTooDeepMessage},
      {mixed + "1", kObject},  // as deep as allowed, then cut short
  };
  for (const Row& row : rows) {
    // Cut short because the rows run to hundreds of thousands of characters.
    SCOPED_TRACE(row.input.substr(0, 20));
    Value target;
    std::string error;
    EXPECT_FALSE(parse(row.input, target, error));
    EXPECT_EQ(row.message, error);
  }
}

TEST(JsonParse, TargetIsReplacedEvenWhenTheTextLivesInIt) {
  Value target;
  // Gives the target contents of its own, so the result must be [1]. An append to the old array
  // would show as [9,1].
  target.append(9);
  std::string error;
  ASSERT_TRUE(parse("[1]", target, error));
  EXPECT_EQ("[1]", toText(target));

  // Parsing a text held by the target itself: the text stays valid until the parse is done.
  target = "[1,{\"a\":\"b\"}]";
  // Clearing the target before reading would destroy the very characters being parsed. The old
  // contents may go only once the result is complete.
  ASSERT_TRUE(parse(target.textValue(), target, error));
  EXPECT_EQ(R"([1,{"a":"b"}])", toText(target));

  // Null and reversed ranges are empty texts.
  EXPECT_FALSE(parse(nullptr, nullptr, target, error));
  EXPECT_EQ(kUnexpected, error);
  // The target held an array before this call, so a failed parse replaces the old value too and
  // doesn't leave it standing.
  EXPECT_TRUE(target.isNull());
}

// The depth scan that readers run before parsing: brackets inside texts don't count, escaped
// quotation marks don't end a text, and the scan stops once past the limit.
TEST(JsonNestingDepth, CountsOnlyBracketsOutsideTexts) {
  // The limit is given per row, so the stop can be tested with a few brackets instead of a text as
  // deep as the parser's own limit.
  struct Case {
    const char* text;
    int limit;
    int depth;
  };
  // The answer is the greatest depth reached, not the depth at the end. Closing brackets with
  // nothing open don't count below zero: "]]][" gives 1, not -2. Eight openers with a limit of 3
  // give 4, one past the limit, which is enough for a caller to see that the text is too deep.
  const Case cases[] = {
      {"", 10, 0},          {"42", 10, 0},
      {"[]", 10, 1},        {"{\"a\":[1,{\"b\":[]}]}", 10, 4},
      {"\"[[[{{\"", 10, 0}, {"[\"\\\"[[\"]", 10, 1},
      {"]]][", 10, 1},      {"[[[[[[[[", 3, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nestingDepth(c.text, c.limit), c.depth) << c.text;
}

}  // namespace
}  // namespace kestrajson
