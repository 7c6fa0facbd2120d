// Tests of kestrajson: parser results and messages, writer output, conversions, sharing and copy
// on write, kind changes, equality, number text against the C library, and deeply nested values.
#include "bridge/json.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kestrajson {
namespace {

using namespace std::string_literals;

// NaN is not equal to itself, so the tests check it through its text, its conversions or an
// expected inequality, never by comparing for equality.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Turns a kind into a name so that a failed comparison prints something readable. The switch has
// no default, which lets the compiler point out an enumerator without a case; the final return
// serves numbers outside the enumeration.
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

// For texts that are expected to parse. A failure is recorded but does not stop the test, since
// the fatal assertions need a function returning void; the caller then goes on with whatever was
// built before the error.
Value parsed(const std::string& text) {
  Value value;
  std::string error;
  EXPECT_TRUE(parse(text, value, error)) << text << ": " << error;
  return value;
}

// One parse: the input, the message ("" for success), and the target afterwards (its kind and
// its written text), which for a failure is what was built before the error.
struct ParseCase {
  std::string input;
  std::string message;
  Kind kind;
  std::string text;
};

// The messages are compared in full, so their wording and spelling are part of what the parser
// promises.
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

// A number without fraction or exponent is an Integer up to 9223372036854775807 in either
// direction; one more, even with a minus sign, makes it a Real. A zero exponent keeps the Integer,
// so 1e0 is the Integer 1, whereas 1e2 and 0e5 are Reals. A zero byte ends the text when it
// follows a finished value but is ordinary content inside a string.
TEST(JsonParse, ResultsAndMessages) {
  // Of duplicate keys the first one stays, even when the later value is of another kind. After an
  // error, a container keeps the elements that were complete: "[1,[2,x]]" leaves [1], because the
  // inner array never finished. A scalar that fails leaves null, but one followed by garbage keeps
  // its value, since the error comes after it.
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
    Value target;
    // A marker that a successful parse must leave as it is; the comparison below expects it for
    // rows without a message.
    std::string error = "untouched";
    bool ok = parse(row.input, target, error);
    EXPECT_EQ(ok, row.message.empty());
    EXPECT_EQ(row.message.empty() ? "untouched" : row.message, error);
    // The kind is checked apart from the text because different kinds can be written alike: the
    // Real from 1.0 comes out as 1, just as an Integer would.
    EXPECT_STREQ(kindName(row.kind), kindName(target.kind()));
    EXPECT_EQ(row.text, toText(target));
  }
}

// An Integer has no negative zero, so -0 becomes plain 0, while the Real -0.0 keeps its sign even
// though it is written as 0.0.
TEST(JsonParse, NumbersAreExact) {
  Value value = parsed("-9223372036854775807");
  EXPECT_EQ(-9223372036854775807, value.intValue());
  value = parsed("-0");
  EXPECT_TRUE(value.isInteger());
  EXPECT_EQ(0, value.intValue());
  value = parsed("-0.0");
  EXPECT_TRUE(value.isReal());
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
  // The last two rows lie just below and just above half of the smallest positive double, so one
  // rounds to zero and the other to 4.9406564584124654e-324.
  for (const auto& [text, expected] : limits) {
    SCOPED_TRACE(text);
    value = parsed(text);
    ASSERT_TRUE(value.isReal());
    EXPECT_EQ(expected, value.realValue());
    // The equality above treats 0.0 and -0.0 as the same, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(expected), std::signbit(value.realValue()));
  }
}

// An escaped zero must not cut off a key or a text. The s suffix on the expected literals matters
// for the same reason: without it they would end at the zero byte.
TEST(JsonParse, EmbeddedZeroBytesAndEscapesKeepEveryByte) {
  Value value = parsed(R"({"k\u0000ey":"\u0000\u0000x"})");
  ASSERT_EQ(1u, value.size());
  EXPECT_EQ("k\0ey"s, value.members().begin()->first);
  EXPECT_EQ("\0\0x"s, value.get("k\0ey"s).textValue());
  // Two zero bytes and the x.
  EXPECT_EQ(3u, value.get("k\0ey"s).size());
}

TEST(JsonParse, NestingLimit) {
  // Exactly as many arrays as allowed still parse; the first row below adds one more and must
  // fail.
  const std::string deepest(kMaxNestingDepth, '[');
  EXPECT_TRUE(parsed(deepest + std::string(kMaxNestingDepth, ']')).isArray());

  struct Row {
    std::string input;
    std::string message;
  };
  std::string objects;
  for (int i = 0; i < 100000; ++i)
    objects += R"({"a":)";
  // Alternates arrays and objects up to the limit, which shows that both kinds count towards the
  // same depth. Even positions open an array and odd ones an object. The last row of the table
  // expects the object message, so the limit has to be even for the innermost container to be an
  // object.
  std::string mixed;
  for (int i = 0; i < kMaxNestingDepth; ++i)
    mixed += i % 2 ? R"({"a":)" : "[";
  const std::vector<Row> rows = {
      {std::string(kMaxNestingDepth + 1, '[') + std::string(kMaxNestingDepth + 1, ']'),
       kNestingTooDeepMessage},
      {std::string(100000, '['), kNestingTooDeepMessage},
      {objects, kNestingTooDeepMessage},
      {mixed + "[]", kNestingTooDeepMessage},
      {mixed + "1", kObject},  // as deep as allowed, then cut short
  };
  for (const Row& row : rows) {
    // Some of these inputs are hundreds of thousands of characters long, so only their beginning
    // goes into the trace.
    SCOPED_TRACE(row.input.substr(0, 20));
    Value target;
    std::string error;
    EXPECT_FALSE(parse(row.input, target, error));
    EXPECT_EQ(row.message, error);
  }
}

TEST(JsonParse, TargetIsReplacedEvenWhenTheTextLivesInIt) {
  Value target;
  // Gives the target some earlier content, so the parse has to replace the array and not add to
  // it.
  target.append(9);
  std::string error;
  ASSERT_TRUE(parse("[1]", target, error));
  EXPECT_EQ("[1]", toText(target));

  // Parsing a text held by the target itself: the text stays valid until the parse is done.
  target = "[1,{\"a\":\"b\"}]";
  ASSERT_TRUE(parse(target.textValue(), target, error));
  EXPECT_EQ(R"([1,{"a":"b"}])", toText(target));

  // Null and reversed ranges are empty texts.
  EXPECT_FALSE(parse(nullptr, nullptr, target, error));
  EXPECT_EQ(kUnexpected, error);
  // The target held an array before the call, so a failed parse also clears what was there.
  EXPECT_TRUE(target.isNull());
}

// ---- Writer ---------------------------------------------------------------------------------

Value arrayOf(std::initializer_list<Value> elements) {
  Value array;
  // Makes the kind explicit for an empty list: without any append the value would stay null
  // instead of becoming an empty array.
  array.setKind(Kind::Array);
  for (const Value& element : elements)
    array.append(element);
  return array;
}

TEST(JsonWrite, Texts) {
  // The keys are added with b before a and y before x, and the expected text has them sorted.
  // Setting the kind alone is enough to create the empty object under x.
  Value object;
  object["b"] = 1;
  object["a"]["y"] = arrayOf({});
  object["a"]["x"].setKind(Kind::Object);
  struct Row {
    Value value;
    std::string text;
  };
  // Whole Reals are written without a decimal point, except zero, which is 0.0 with either sign.
  // The slash is not escaped, and bytes from 0x80 on pass through unchanged even if they form no
  // valid UTF-8, whereas 0x7F is escaped like the control characters.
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
    // Text already in the output shows that serialize appends to it and does not clear it.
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
      // The escape takes six characters and the terminating zero, so eight bytes are enough.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      return buffer;
    }
    return std::string(1, static_cast<char>(c));
  };
  // The lengths 1 to 24 have 300 positions in all, and 256 byte values at each of them make 76800
  // texts.
  for (size_t length = 1; length <= 24; ++length) {
    ASSERT_EQ("\"" + std::string(length, 'x') + "\"", toText(Value(std::string(length, 'x'))));
    for (int c = 0; c < 256; ++c) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(c);
        // Rebuilds the whole line around the tested byte, so damage to a neighbouring character is
        // noticed as well as a wrong escape.
        std::string expected = "\"" + std::string(at, 'x') +
                               escaped(static_cast<unsigned char>(c)) +
                               std::string(length - 1 - at, 'x') + "\"";
        ASSERT_EQ(expected, toText(Value(text)))
            << "byte " << c << " at " << at << " of " << length;
      }
    }
  }
}

// Large top-level containers reserve their whole text from the first few children; the text
// must come out the same whether that guess is far too small or far too large.
TEST(JsonWrite, LargeOutputsWhateverTheSizeGuess) {
  // The first eight texts have firstSize characters and the other 92 have restSize. In the first
  // row a guess from the beginning sees single characters, while the whole holds about 460000; in
  // the second row it sees 20000 characters each, while the rest are single ones.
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
      // The fixed width makes the sorted order of the keys equal to the order of the loop, which
      // expectedObject depends on: k002 comes before k010, whereas k2 would come after k10.
      std::snprintf(key, sizeof key, "k%03d", i);
      object[key] = text;
      expectedArray += (i ? ",\"" : "\"") + text + "\"";
      expectedObject += std::string(i ? "," : "") + "\"" + key + "\":\"" + text + "\"";
    }
    // With text already present, the reserved space must come on top of the prefix and must not
    // overwrite it.
    std::string out = "prefix";
    std::string error;
    ASSERT_TRUE(serialize(array, out, error)) << row.what;
    EXPECT_EQ("prefix" + expectedArray + "]", out) << row.what;
    EXPECT_EQ(expectedObject + "}", toText(object)) << row.what;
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
  // The kept text ends right where the bad number would have started, with the brackets still
  // open. In the object row c never appears, because b comes first in key order and stops the
  // writer.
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
    // toText has no way to report an error, so it answers an empty text and not the truncated one.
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
  // The canonical text has sorted keys, no blanks and 17-digit numbers. Writing the value read
  // from it must give the same text again.
  for (const auto& [input, canonical] : rows) {
    SCOPED_TRACE(input);
    Value first = parsed(input);
    EXPECT_EQ(canonical, toText(first));
    Value second = parsed(toText(first));
    // Equality includes the kind, so the rows contain no whole Real such as 3.0, which would come
    // back as an Integer.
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
  // Created once and kept until the program ends. With it, strtod_l reads '.' as the decimal point
  // whatever locale the process has set.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Takes the C library's strtod and printf as the reference for both directions. The texts include
// ties such as 9007199254740993.0, which lies halfway between two doubles and rounds to the even
// 9007199254740992, as well as values around the smallest normal number and the largest finite
// one.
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
    // Each text has a fraction, a nonzero exponent or a size beyond the Integer range, so none may
    // come back as an Integer.
    ASSERT_TRUE(value.isReal());
    double got = value.realValue();
    // Comparing bit patterns demands the very same double, including the sign of a zero.
    EXPECT_EQ(std::bit_cast<uint64_t>(expected), std::bit_cast<uint64_t>(got));

    char printed[64];
    // Follows the locale of the process, unlike strtod_l above, so it relies on '.' being the
    // decimal point there.
    std::snprintf(printed, sizeof printed, "%.17g", expected);
    EXPECT_EQ(printed, toText(value));
    EXPECT_EQ(printed, value.asText());
    // Seventeen significant digits identify a double uniquely, so reading the printed text through
    // asDouble must give back the same bits.
    EXPECT_EQ(std::bit_cast<uint64_t>(expected),
              std::bit_cast<uint64_t>(Value(std::string(printed)).asDouble()));
  }
}

// The writer's own conversion against printf over many doubles: every exponent, decimal-looking
// values, exact ties at the 17th digit (which printf rounds to even) and values near powers of
// ten, where the number of digits before the point changes.
TEST(JsonNumbers, WrittenAsPrintfForManyDoubles) {
  // A fixed start makes each run test the same numbers, so a failure can be repeated. It must not
  // be zero, because shifts and exclusive-ors would then yield nothing but zeros.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<double> values;
  for (int i = 0; i < 60000; ++i) {
    // Taking 64 random bits as a double spreads the values over all exponents, which random
    // decimal numbers would not do. Patterns for NaN, infinity and zero are dropped.
    double random = std::bit_cast<double>(next());
    if (std::isfinite(random) && random != 0) values.push_back(random);
  }
  for (int i = 0; i < 30000; ++i) {
    // The powers run from -10 to 19, so numbers of up to seven digits are moved to widely
    // different sizes.
    double scale = std::pow(10.0, static_cast<double>(next() % 30) - 10);
    values.push_back(static_cast<double>(next() % 10000000) / scale);
  }
  for (int i = 0; i < 10000; ++i) {
    // Six digits before the point and an odd multiple of 1/4096 behind it, which has exactly
    // twelve decimals ending in 5, make 18 digits. The 17th is therefore an exact tie:
    // 100000.000244140625 must become 100000.00024414062, with the even last digit.
    double whole = static_cast<double>(100000 + next() % 900000);
    values.push_back(whole + static_cast<double>(next() % 2048 * 2 + 1) / 4096.0);
  }
  // The range goes beyond both ends of the double on purpose, where the power becomes zero or
  // infinity. Its neighbours can still be usable numbers, such as the largest finite double just
  // below infinity.
  for (int power = -330; power <= 310; ++power) {
    double near = std::pow(10.0, power);
    values.push_back(near);
    values.push_back(std::nextafter(near, 0.0));
    values.push_back(-std::nextafter(near, kInf));
  }
  for (double value : values) {
    // Zero is left out because the two differ there by design: printf writes 0 and the value
    // writes 0.0. Powers that became infinite are left out here as well.
    if (value == 0 || !std::isfinite(value)) continue;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g", value);
    // The message shows the bits, since the decimal text is the very thing in question.
    ASSERT_EQ(expected, Value(value).asText()) << std::bit_cast<uint64_t>(value);
  }
}

// With a locale whose decimal point is ',' the texts still use '.'. Needs such a locale on the
// machine; the C locale alone cannot show the difference.
TEST(JsonNumbers, DecimalPointIsDotInEveryLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copies the name at once, because the text returned by setlocale may be overwritten by the next
  // call to it.
  std::string restore = saved ? saved : "C";
  // Systems spell the same locale differently, so several names are tried until one is accepted.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  const char* chosen = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  }
  // A failed setlocale changes nothing, so there is nothing to restore before skipping.
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
  // Confirms that the chosen locale really uses the comma; otherwise the following checks would
  // prove nothing.
  EXPECT_EQ(',', *std::localeconv()->decimal_point);
  EXPECT_EQ("1.5", Value(1.5).asText());
  EXPECT_EQ("[1.5,0.10000000000000001]", toText(arrayOf({Value(1.5), Value(0.1)})));
  // The fallback -1 would show up if the text were read with the comma as decimal point and
  // rejected.
  EXPECT_EQ(1.5, Value("1.5").asDouble(-1));
  EXPECT_EQ(0.25, parsed("0.25").realValue());
  // The locale belongs to the whole process, and other tests in this file use printf with '.', so
  // it must be put back. The checks above are not fatal, so this line is reached even if one
  // fails.
  std::setlocale(LC_NUMERIC, restore.c_str());
}

// ---- Conversions ----------------------------------------------------------------------------

Value objectWithOne() {
  Value object;
  object["a"] = 1;
  return object;
}

// Only null and the containers give the fallback; an empty string is a text of its own and stays
// empty. NaN is written without a sign, while infinity keeps its sign.
TEST(JsonConvert, AsText) {
  const std::vector<std::pair<Value, std::string>> rows = {
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(-5), "-5"},
      {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value(0.0), "0.0"},
      {Value(-0.0), "0.0"},
      {Value(kNan), "nan"},
      {Value(-kNan), "nan"},
      {Value(kInf), "inf"},
      {Value(-kInf), "-inf"},
      {Value(0.1), "0.10000000000000001"},
      {Value(2.5), "2.5"},
      {Value(100.0), "100"},
      {Value(1e21), "1e+21"},
      {Value("abc"), "abc"},
      {Value(""), ""},
      {Value(), "fallback"},
      {objectWithOne(), "fallback"},
      {arrayOf({Value(1)}), "fallback"},
  };
  for (const auto& [value, expected] : rows) {
    EXPECT_EQ(expected, value.asText("fallback")) << toText(value);
  }
}

// Templated on the result type, so that the expected numbers are stored in exactly the type the
// conversion returns.
template <typename T>
struct ConvertRow {
  Value value;
  T expected;
};

// Reals are rounded to the nearest whole number, with halves going away from zero, and the range
// is checked after that: 2147483647.4 rounds down and fits, while 2147483647.5 becomes 2147483648
// and gives the fallback.
TEST(JsonConvert, AsInt) {
  const int32_t d = -77;
  // Texts follow the C prefixes, so 0x10 is 16 and 010 is 8. Blanks may come before the number but
  // nothing may follow it, not even a zero byte. The smallest value is written as a difference
  // because 2147483648 does not fit an int.
  const std::vector<ConvertRow<int32_t>> rows = {
      {Value(true), 1},
      {Value(false), 0},
      {Value(int64_t{2147483647}), 2147483647},
      {Value(int64_t{2147483648}), d},
      {Value(int64_t{-2147483648}), -2147483647 - 1},
      {Value(int64_t{-2147483649}), d},
      {Value(2.5), 3},
      {Value(-2.5), -3},
      {Value(2.4999), 2},
      {Value(-0.4), 0},
      {Value(2147483647.4), 2147483647},
      {Value(2147483647.5), d},
      {Value(-2147483648.5), d},
      {Value(kNan), d},
      {Value(kInf), d},
      {Value("0x10"), 16},
      {Value("010"), 8},
      {Value(" 5"), 5},
      {Value("\t\n5"), 5},
      {Value("+7"), 7},
      {Value("-0x10"), -16},
      {Value("5 "), d},
      {Value(""), d},
      {Value(" "), d},
      {Value("-"), d},
      {Value("0x"), d},
      {Value("abc"), d},
      {Value("1.5"), d},
      {Value("2147483648"), d},
      {Value("99999999999999999999"), d},
      {Value("5\0"s), d},
      {Value(), d},
      {objectWithOne(), d},
      {arrayOf({Value(1)}), d},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.expected, row.value.asInt(d)) << toText(row.value);
}

// Negative numbers give the fallback and do not wrap around, also when given as text. Rounding
// comes first here too: -0.4 becomes 0 and is accepted, while -0.5 becomes -1 and is refused.
TEST(JsonConvert, AsUInt) {
  const uint32_t d = 77;
  const std::vector<ConvertRow<uint32_t>> rows = {
      {Value(true), 1},
      {Value(int64_t{4294967295}), 4294967295u},
      {Value(int64_t{4294967296}), d},
      {Value(-1), d},
      {Value(-0.4), 0},
      {Value(-0.5), d},
      {Value(4294967295.4), 4294967295u},
      {Value(4294967295.5), d},
      {Value(1.5), 2},
      {Value(kNan), d},
      {Value("0xFFFFFFFF"), 4294967295u},
      {Value("4294967296"), d},
      {Value("-1"), d},
      {Value("12"), 12},
      {Value(), d},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.expected, row.value.asUInt(d)) << toText(row.value);
}

// The largest int64_t has no exact double, so the limit for Reals is 2^63 itself, which is already
// too large. The smallest is exactly -2^63 and is accepted; the next double below it, 2048 further
// down, is not.
TEST(JsonConvert, AsInt64) {
  const int64_t d = -77;
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<ConvertRow<int64_t>> rows = {
      {Value(true), 1},
      {Value(kMin), kMin},
      {Value(kMax), kMax},
      {Value(-2.5), -3},
      {Value(1700000000123.5), 1700000000124},
      {Value(9223372036854775808.0), d},
      {Value(-9223372036854775808.0), kMin},
      {Value(-9223372036854777856.0), d},
      {Value(kNan), d},
      {Value("9223372036854775807"), kMax},
      {Value("-9223372036854775808"), kMin},
      {Value("9223372036854775808"), d},
      {Value("-9223372036854775809"), d},
      {Value("0x7fffffffffffffff"), kMax},
      {Value("1700000000"), 1700000000},
      {Value("17 "), d},
      {Value(arrayOf({})), d},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.expected, row.value.asInt64(d)) << toText(row.value);
}

// The whole text must be a number, so a trailing blank, a comma or a zero byte gives the fallback.
// A number too large for a double is not refused but becomes infinity, and the largest Integer is
// rounded to the nearest double.
TEST(JsonConvert, AsDouble) {
  const double d = -77.5;
  const std::vector<ConvertRow<double>> rows = {
      {Value(true), 1.0},    {Value(false), 0.0},
      {Value(3), 3.0},       {Value(std::numeric_limits<int64_t>::max()), 9223372036854775807.0},
      {Value(0.1), 0.1},     {Value("1.5"), 1.5},
      {Value(" 1.5"), 1.5},  {Value("-2e3"), -2000.0},
      {Value("0x10"), 16.0}, {Value("1e400"), kInf},
      {Value("1.5 "), d},    {Value("1,5"), d},
      {Value("1.5.3"), d},   {Value(""), d},
      {Value("abc"), d},     {Value("1\0"s), d},
      {Value(), d},          {objectWithOne(), d},
  };
  for (const auto& row : rows) {
    // Also prints the raw text, because the written form alone may hide which row failed.
    EXPECT_EQ(row.expected, row.value.asDouble(d)) << toText(row.value) << row.value.textValue();
  }
}

// The two columns differ only for null and the containers, the only kinds that use the fallback.
// Numbers are true unless they are zero, which makes NaN true, and a text is true only if it is
// exactly "true"; other texts are false even when the fallback is true.
TEST(JsonConvert, AsFlag) {
  struct Row {
    Value value;
    bool whenFalse;  // with fallback false
    bool whenTrue;   // with fallback true
  };
  const std::vector<Row> rows = {
      {Value(true), true, true},      {Value(false), false, false},
      {Value(0), false, false},       {Value(2), true, true},
      {Value(-1), true, true},        {Value(0.0), false, false},
      {Value(-0.0), false, false},    {Value(0.5), true, true},
      {Value(kNan), true, true},      {Value("true"), true, true},
      {Value("True"), false, false},  {Value("1"), false, false},
      {Value("true "), false, false}, {Value(), false, true},
      {objectWithOne(), false, true}, {arrayOf({Value(true)}), false, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.whenFalse, row.value.asFlag(false)) << toText(row.value);
    EXPECT_EQ(row.whenTrue, row.value.asFlag(true)) << toText(row.value);
  }
}

// ---- Sharing and copy on write --------------------------------------------------------------

TEST(JsonShare, ChangingACopyLeavesTheSourceAlone) {
  Value source;
  source["x"] = 1;
  source["y"]["z"] = "t";
  source["list"].append(1);
  // Building the value through nested access must leave no hidden share behind, or the counts
  // below would all be off.
  ASSERT_EQ(1u, source.useCount());

  Value copy = source;
  EXPECT_EQ(2u, source.useCount());
  EXPECT_EQ(2u, copy.useCount());
  // Reading does not unshare.
  EXPECT_EQ(1, copy.get("x").asInt());
  EXPECT_EQ(2u, source.useCount());

  // The first change gives the copy a container of its own, so both counts fall back to 1. Only
  // the top level is duplicated; the members inside are still shared.
  copy["x"] = 2;
  EXPECT_EQ(1u, source.useCount());
  EXPECT_EQ(1u, copy.useCount());
  EXPECT_EQ(1, source.get("x").asInt());
  EXPECT_EQ(2, copy.get("x").asInt());
  // The members of the copy share their containers with the source's members.
  EXPECT_EQ(2u, source.get("y").useCount());
  EXPECT_EQ(2u, source.get("list").useCount());

  // Now the inner object is separated too, and the source becomes the only owner of its own again.
  copy["y"]["z"] = "u";
  EXPECT_EQ("t", source.get("y").get("z").textValue());
  EXPECT_EQ("u", copy.get("y").get("z").textValue());
  EXPECT_EQ(1u, source.get("y").useCount());

  // Writing behind the end fills the gap with nulls, here at positions 1 and 2, and does so in the
  // copy only.
  copy["list"][3] = true;
  EXPECT_EQ("[1]", toText(source.get("list")));
  EXPECT_EQ("[1,null,null,true]", toText(copy.get("list")));

  Value another = source;
  // Erasing is a change like any other and must separate the shared object first. The result tells
  // whether the key was there.
  EXPECT_TRUE(another.erase("x"));
  EXPECT_FALSE(another.erase("missing"));
  EXPECT_TRUE(source.has("x"));
  EXPECT_FALSE(another.has("x"));
  EXPECT_EQ(R"({"list":[1],"x":1,"y":{"z":"t"}})", toText(source));
}

TEST(JsonShare, ArraysAndTexts) {
  Value array = arrayOf({Value("a"), Value(2)});
  Value copy = array;
  copy.append(3);
  EXPECT_EQ(R"(["a",2])", toText(array));
  EXPECT_EQ(R"(["a",2,3])", toText(copy));
  EXPECT_EQ(2u, array.at(0).useCount());  // the text is shared by both arrays

  Value text("abc");
  Value shared = text;
  EXPECT_EQ(2u, text.useCount());
  // The text has two owners, so the assignment must let go of it and make a new one and not write
  // into it.
  shared = "xyz";
  EXPECT_EQ("abc", text.textValue());
  EXPECT_EQ("xyz", shared.textValue());
  EXPECT_EQ(1u, text.useCount());
  EXPECT_EQ(1u, shared.useCount());

  // An unshared text is replaced in place.
  const std::string* before = &text.textValue();
  text = "a much longer text than before";
  // The string object is the same one as before, even though the longer text may have needed a new
  // buffer inside it.
  EXPECT_EQ(before, &text.textValue());
  // Assigning a value's own text to it, shared or not.
  text = text.textValue();
  EXPECT_EQ("a much longer text than before", text.textValue());
  Value sharer = text;
  // The view points into the very text being replaced, and sharer still owns that text too. Four
  // characters from position 2 give "much", while sharer must keep the whole sentence.
  text = std::string_view(text.textValue()).substr(2, 4);
  EXPECT_EQ("much", text.textValue());
  EXPECT_EQ("a much longer text than before", sharer.textValue());
}

// In each of these assignments the source lives inside the target or is the target. The source
// must be secured before the old content is released, or it would be destroyed before it is taken
// over.
TEST(JsonShare, AssigningAValueItsOwnPart) {
  Value value;
  value["inner"]["deep"] = 5;
  const Value& itself = value;
  value = itself;
  value = std::move(value["missing"]);  // moving a member over the object that holds it
  // After the move, value is the null that was stored under missing, so this line builds a new
  // object from nothing.
  value["inner"]["deep"] = 5;
  EXPECT_EQ(1u, value.useCount());

  value = value.get("inner");  // the only owner of inner's container is being released
  EXPECT_EQ(R"({"deep":5})", toText(value));
  EXPECT_EQ(1u, value.useCount());

  Value list = arrayOf({arrayOf({Value(1), Value(2)})});
  list = std::move(list[0]);
  EXPECT_EQ("[1,2]", toText(list));

  Value copy = value;
  const Value& same = copy;
  copy = same;
  // Still two owners, value and copy: assigning a value to itself must neither add nor lose a
  // share.
  EXPECT_EQ(2u, value.useCount());
}

TEST(JsonShare, CopyingABigObjectCostsOneCount) {
  Value big;
  for (int i = 0; i < 1000; ++i)
    big["key" + std::to_string(i)] = i;
  // The address of the first member identifies the container, so equal addresses prove that
  // nothing was copied.
  const Value* firstMember = &big.members().begin()->second;
  std::vector<Value> copies(50, big);
  // The 50 copies and the original.
  EXPECT_EQ(51u, big.useCount());
  EXPECT_EQ(firstMember, &copies.back().members().begin()->second);  // same container
  copies.clear();
  EXPECT_EQ(1u, big.useCount());
}

// ---- Kinds, access, equality ----------------------------------------------------------------

TEST(JsonAccess, ChangingAccessSwitchesTheKind) {
  // Each row changes a start value through a plain function pointer, which lambdas without
  // captures convert to.
  struct Row {
    const char* what;
    Value start;
    void (*change)(Value&);
    std::string text;
  };
  // A key turns anything but an object into an empty object, and an index turns anything but an
  // array into an empty array, so the old content is lost. Merely naming a key creates it with
  // null. Setting the same kind keeps the content, another kind starts from its zero value, and an
  // unknown kind number gives null.
  const std::vector<Row> rows = {
      {"key on array", arrayOf({Value(1), Value(2)}), [](Value& v) { v["k"] = 5; }, R"({"k":5})"},
      {"index on object", objectWithOne(), [](Value& v) { v[2] = true; }, "[null,null,true]"},
      {"key on text", Value("s"), [](Value& v) { v["a"]; }, R"({"a":null})"},
      {"index on number", Value(4), [](Value& v) { v[0] = "x"; }, R"(["x"])"},
      {"append on null", Value(), [](Value& v) { v.append(1); }, "[1]"},
      {"existing key", objectWithOne(), [](Value& v) { v["a"] = 2; }, R"({"a":2})"},
      {"index inside", arrayOf({Value(1), Value(2)}), [](Value& v) { v[0] = 0; }, "[0,2]"},
      {"same kind keeps", arrayOf({Value(1)}), [](Value& v) { v.setKind(Kind::Array); }, "[1]"},
      {"to object", Value(5), [](Value& v) { v.setKind(Kind::Object); }, "{}"},
      {"to integer", Value("9"), [](Value& v) { v.setKind(Kind::Integer); }, "0"},
      {"to string", objectWithOne(), [](Value& v) { v.setKind(Kind::String); }, R"("")"},
      {"to boolean", Value(3), [](Value& v) { v.setKind(Kind::Boolean); }, "false"},
      {"to real", Value(true), [](Value& v) { v.setKind(Kind::Real); }, "0.0"},
      {"to null", Value("x"), [](Value& v) { v.setKind(Kind::Null); }, "null"},
      {"unknown kind", Value(1), [](Value& v) { v.setKind(static_cast<Kind>(0x30)); }, "null"},
      {"flag over text", Value("x"), [](Value& v) { v = true; }, "true"},
      {"text over array", arrayOf({}), [](Value& v) { v = "t"; }, R"("t")"},
  };
  for (const Row& row : rows) {
    // The row is constant, so the change is made on a copy. That copy shares its container with
    // the row, so switching the kind is also tested while another owner exists.
    Value value = row.start;
    row.change(value);
    EXPECT_EQ(row.text, toText(value)) << row.what;
  }
}

// A failed lookup returns a reference to one shared constant, not to a temporary, which is why the
// addresses are compared. Lookups can therefore be chained without a check in between, and they
// add nothing to the value.
TEST(JsonAccess, ReadOnlyLookupsGiveTheConstantNull) {
  const Value array = arrayOf({Value(1)});
  const Value text("abc");
  const Value nothing;
  const Value object = objectWithOne();
  for (const Value* value : {&array, &text, &nothing, &object}) {
    EXPECT_EQ(&Value::null(), &value->get("missing"));
    EXPECT_EQ(&Value::null(), &value->get("a").get("b").get("c"));
  }
  EXPECT_EQ(1, object.get("a").asInt());
  EXPECT_EQ(&Value::null(), &array.at(1));
  EXPECT_EQ(1, array.at(0).asInt());
  // An index finds nothing in an object, even though this one has a member.
  EXPECT_EQ(&Value::null(), &object.at(0));
  EXPECT_TRUE(Value::null().isNull());
  EXPECT_EQ(1u, object.members().size());
  // Asking a value of another kind for its members, elements or text gives an empty one and does
  // not change the value.
  EXPECT_TRUE(text.members().empty());
  EXPECT_TRUE(text.elements().empty());
  EXPECT_EQ("", array.textValue());

  // The size of a text counts bytes, including an embedded zero. Numbers and flags have size 0,
  // just as null has.
  const std::vector<std::pair<Value, size_t>> sizes = {
      {Value("a\0b"s), 3}, {objectWithOne(), 1}, {arrayOf({Value(), Value()}), 2},
      {Value(), 0},        {Value(7), 0},        {Value(true), 0},
  };
  for (const auto& [value, size] : sizes)
    EXPECT_EQ(size, value.size()) << toText(value);
}

// Kinds must match, so 1 and 1.0 differ, as do an empty array and an empty object. The order in
// which members were added does not count, but the order of array elements does.
TEST(JsonAccess, Equality) {
  Value ab;
  ab["a"] = 1;
  ab["b"] = "x";
  Value ba;
  ba["b"] = "x";
  ba["a"] = 1;
  Value abOther = ab;
  abOther["b"] = "y";
  Value ac;
  ac["a"] = 1;
  ac["c"] = "x";
  // Its row compares two values sharing one container and still expects them to differ, because
  // NaN equals nothing. Sharing alone must therefore not be taken as proof of equality.
  Value nanArray = arrayOf({Value(kNan)});
  Value emptyObject;
  emptyObject.setKind(Kind::Object);
  struct Row {
    Value left;
    Value right;
    bool equal;
  };
  const std::vector<Row> rows = {
      {Value(), Value(), true},
      {Value(1), Value(1.0), false},
      {Value(true), Value(1), false},
      {Value(true), Value(true), true},
      {Value(1), Value(2), false},
      {Value(0.0), Value(-0.0), true},
      {Value(kNan), Value(kNan), false},
      {nanArray, nanArray, false},
      {Value("a\0b"s), Value("a\0b"s), true},
      {Value("a\0b"s), Value("a\0c"s), false},
      {Value(""), Value(), false},
      {ab, ba, true},
      {ab, abOther, false},
      {ab, ac, false},
      {ab, objectWithOne(), false},
      {arrayOf({Value(1), Value(2)}), arrayOf({Value(1), Value(2)}), true},
      {arrayOf({Value(1), Value(2)}), arrayOf({Value(2), Value(1)}), false},
      {arrayOf({Value(1)}), arrayOf({Value(1), Value(1)}), false},
      {arrayOf({ab}), arrayOf({ba}), true},
      {arrayOf({}), emptyObject, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(toText(row.left) + " vs " + toText(row.right));
    EXPECT_EQ(row.equal, row.left == row.right);
    EXPECT_EQ(!row.equal, row.left != row.right);
  }
}

// Large arrays release their elements through a side list; whatever they share with other
// values must survive, and everything else must go (the sanitizer build checks the leaks).
TEST(JsonRelease, LargeArraysKeepWhatOthersShare) {
  Value shared;
  shared["kept"] = "yes";
  Value sharedText("shared text");
  Value inner;
  for (int i = 0; i < 5000; ++i)
    inner.append(arrayOf({Value(i), Value("x")}));
  {
    Value big;
    // Six kinds of element take turns, so each occurs 1500 times: shared and unshared objects,
    // shared and unshared texts, plain numbers and nested arrays.
    for (int i = 0; i < 9000; ++i) {
      switch (i % 6) {
        case 0:
          big.append(shared);
          break;
        case 1:
          big.append(sharedText);
          break;
        case 2:
          // The index equals the current size, so this adds a new null element, which then becomes
          // an object.
          big[big.size()]["own"] = i;
          break;
        case 3:
          big.append("text " + std::to_string(i));
          break;
        case 4:
          big.append(i);
          break;
        default:
          big.append(arrayOf({Value(i), objectWithOne()}));
      }
    }
    // Positions 9000 and 9001 follow directly after the loop's elements, which gives the total of
    // 9002 checked below.
    big[9000]["inner"] = inner;  // a large array inside an element, shared with inner
    big[9001]["own"] = arrayOf({});
    for (int i = 0; i < 5000; ++i)
      big[9001]["own"].append(Value("e"));
    // The 1500 elements and the variable itself.
    EXPECT_EQ(1501u, shared.useCount());
    EXPECT_EQ(1501u, sharedText.useCount());
    EXPECT_EQ(2u, inner.useCount());

    Value copy = big;  // a shared large array is not released by the first owner to go
    // Gives up one of two shares, so no element may be released yet and the counts must not move.
    big = Value();
    EXPECT_EQ(1501u, shared.useCount());
    EXPECT_EQ(9002u, copy.size());
  }
  // The last owner of the large array is gone with the block, so each variable is again the only
  // owner of its content, and that content must be intact.
  EXPECT_EQ(1u, shared.useCount());
  EXPECT_EQ(1u, sharedText.useCount());
  EXPECT_EQ(1u, inner.useCount());
  EXPECT_EQ(R"({"kept":"yes"})", toText(shared));
  EXPECT_EQ("shared text", sharedText.textValue());
  EXPECT_EQ(5000u, inner.size());
  EXPECT_EQ(R"([4999,"x"])", toText(inner.at(4999)));

  // Parsed, written and parsed again, a large array of records is the same.
  std::string text = "[";
  for (int i = 0; i < 6000; ++i) {
    // The keys of sub are given out of order and the list contains a Real with a fraction, so the
    // comparison covers sorting and kinds as well as the size.
    text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
            R"(,"name":"n","list":[1,2.5,null],"sub":{"b":true,"a":"x"}})";
  }
  text += "]";
  Value records = parsed(text);
  ASSERT_EQ(6000u, records.size());
  EXPECT_EQ(records, parsed(toText(records)));
}

// ---- Values nested deeper than any parse allows ---------------------------------------------

// Built by code, far deeper than the call stack could follow: releasing, copying, comparing and
// writing must all work without recursion.
TEST(JsonDeep, BuiltValuesDeeperThanTheStack) {
  // The depth has to be even: the text checks below count the same number of arrays and objects
  // and expect an object innermost.
  constexpr int kDepth = 200000;
  // Walks down with a pointer and turns each new null into the next container, an array at even
  // steps and an object at odd ones. The leaf is written last, at the innermost place.
  auto build = [](int leaf) {
    Value root;
    Value* at = &root;
    for (int i = 0; i < kDepth; ++i)
      at = i % 2 ? &(*at)["a"] : &(*at)[0];
    *at = leaf;
    return root;
  };
  Value deep = build(1);
  Value same = build(1);
  Value other = build(2);
  Value copy = deep;
  EXPECT_EQ(2u, deep.useCount());
  // Built separately, so nothing is shared and the comparison has to follow both values down to
  // the leaf. The unequal pair differs only there.
  EXPECT_TRUE(deep == same);
  EXPECT_TRUE(deep == copy);
  EXPECT_FALSE(deep == other);

  std::string text = toText(deep);
  // An array level adds two characters and an object level six, as in {"a": and }. With 100000 of
  // each and the one digit of the leaf that makes 800001.
  EXPECT_EQ(size_t{kDepth / 2 * 2 + kDepth / 2 * 6 + 1}, text.size());
  EXPECT_EQ(R"([{"a":[{"a":)", text.substr(0, 12));
  // Each level closes with one character, so the leaf stands just before the last kDepth
  // characters.
  EXPECT_EQ("1}]}]", text.substr(text.size() - kDepth - 1, 5));

  Value back;
  std::string error;
  // The writer has no depth limit but the parser does, so this text cannot be read back.
  EXPECT_FALSE(parse(text, back, error));
  EXPECT_EQ(kNestingTooDeepMessage, error);

  // Changing the innermost value of a copy unshares the whole path and leaves the source alone.
  Value* at = &copy;
  // Each step meets a container still shared with deep and gives copy its own before going further
  // down.
  for (int i = 0; i < kDepth; ++i)
    at = i % 2 ? &(*at)["a"] : &(*at)[0];
  *at = 2;
  EXPECT_TRUE(copy == other);
  EXPECT_TRUE(deep == same);
  // No level of copy belongs to deep any more, so deep is the sole owner of its top container
  // again.
  EXPECT_EQ(1u, deep.useCount());
}

}  // namespace
}  // namespace kestrajson
