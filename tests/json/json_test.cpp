// Tests of kestrajson's values: conversions, sharing and copy on write, kind changes, access,
// equality, the release of large arrays, and values nested deeper than any parse allows.
#include "json/json.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <limits>
#include <string>
#include <string_view>
#include <thread>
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

// ---- Conversions ----------------------------------------------------------------------------

Value objectWithOne() {
  Value object;
  object["a"] = 1;
  return object;
}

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

template <typename T>
struct ConvertRow {
  Value value;
  T expected;
};

TEST(JsonConvert, AsInt) {
  const int32_t d = -77;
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
    EXPECT_EQ(row.expected, row.value.asDouble(d)) << toText(row.value) << row.value.textValue();
  }
}

// asDouble reads a text in the current locale after its first '.' became the locale's decimal
// point: in a comma locale 1.5 and 1,5 both read, and the other separator still ends the number.
TEST(JsonConvert, AsDoubleInACommaLocale) {
  locale_t comma = static_cast<locale_t>(nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (comma) break;
  }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed";
  const locale_t previous = uselocale(comma);
  const double d = -77.5;
  const std::vector<ConvertRow<double>> rows = {
      {Value("1.5"), 1.5}, {Value("1,5"), 1.5}, {Value("-2,5e1"), -25.0}, {Value("0.125"), 0.125},
      {Value("7"), 7.0},   {Value("1.5.3"), d}, {Value("1.5,3"), d},      {Value("1,5.3"), d},
      {Value("1,5,3"), d}, {Value("1 5"), d},   {Value(","), d},          {Value("."), d},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.expected, row.value.asDouble(d)) << row.value.textValue();
  // Numbers in JSON text stay locale-independent.
  EXPECT_EQ(0.25, parsed("0.25").realValue());
  uselocale(previous);
  freelocale(comma);
}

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
  ASSERT_EQ(1u, source.useCount());

  Value copy = source;
  EXPECT_EQ(2u, source.useCount());
  EXPECT_EQ(2u, copy.useCount());
  // Reading does not unshare.
  EXPECT_EQ(1, copy.get("x").asInt());
  EXPECT_EQ(2u, source.useCount());

  copy["x"] = 2;
  EXPECT_EQ(1u, source.useCount());
  EXPECT_EQ(1u, copy.useCount());
  EXPECT_EQ(1, source.get("x").asInt());
  EXPECT_EQ(2, copy.get("x").asInt());
  // The members of the copy share their containers with the source's members.
  EXPECT_EQ(2u, source.get("y").useCount());
  EXPECT_EQ(2u, source.get("list").useCount());

  copy["y"]["z"] = "u";
  EXPECT_EQ("t", source.get("y").get("z").textValue());
  EXPECT_EQ("u", copy.get("y").get("z").textValue());
  EXPECT_EQ(1u, source.get("y").useCount());

  copy["list"][3] = true;
  EXPECT_EQ("[1]", toText(source.get("list")));
  EXPECT_EQ("[1,null,null,true]", toText(copy.get("list")));

  Value another = source;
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
  shared = "xyz";
  EXPECT_EQ("abc", text.textValue());
  EXPECT_EQ("xyz", shared.textValue());
  EXPECT_EQ(1u, text.useCount());
  EXPECT_EQ(1u, shared.useCount());

  // An unshared text is replaced in place.
  const std::string* before = &text.textValue();
  text = "a much longer text than before";
  EXPECT_EQ(before, &text.textValue());
  // Assigning a value's own text to it, shared or not.
  text = text.textValue();
  EXPECT_EQ("a much longer text than before", text.textValue());
  Value sharer = text;
  text = std::string_view(text.textValue()).substr(2, 4);
  EXPECT_EQ("much", text.textValue());
  EXPECT_EQ("a much longer text than before", sharer.textValue());
}

TEST(JsonShare, AssigningAValueItsOwnPart) {
  Value value;
  value["inner"]["deep"] = 5;
  const Value& itself = value;
  value = itself;
  value = std::move(value["missing"]);  // moving a member over the object that holds it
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
  EXPECT_EQ(2u, value.useCount());
}

TEST(JsonShare, CopyingABigObjectCostsOneCount) {
  Value big;
  for (int i = 0; i < 1000; ++i)
    big["key" + std::to_string(i)] = i;
  const Value* firstMember = &big.members().begin()->second;
  std::vector<Value> copies(50, big);
  EXPECT_EQ(51u, big.useCount());
  EXPECT_EQ(firstMember, &copies.back().members().begin()->second);  // same container
  copies.clear();
  EXPECT_EQ(1u, big.useCount());
}

// ---- Kinds, access, equality ----------------------------------------------------------------

TEST(JsonAccess, ChangingAccessSwitchesTheKind) {
  struct Row {
    const char* what;
    Value start;
    void (*change)(Value&);
    std::string text;
  };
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
    Value value = row.start;
    row.change(value);
    EXPECT_EQ(row.text, toText(value)) << row.what;
  }
}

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
  EXPECT_EQ(&Value::null(), &object.at(0));
  EXPECT_TRUE(Value::null().isNull());
  EXPECT_EQ(1u, object.members().size());
  EXPECT_TRUE(text.members().empty());
  EXPECT_TRUE(text.elements().empty());
  EXPECT_EQ("", array.textValue());

  const std::vector<std::pair<Value, size_t>> sizes = {
      {Value("a\0b"s), 3}, {objectWithOne(), 1}, {arrayOf({Value(), Value()}), 2},
      {Value(), 0},        {Value(7), 0},        {Value(true), 0},
  };
  for (const auto& [value, size] : sizes)
    EXPECT_EQ(size, value.size()) << toText(value);
}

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
    for (int i = 0; i < 9000; ++i) {
      switch (i % 6) {
        case 0:
          big.append(shared);
          break;
        case 1:
          big.append(sharedText);
          break;
        case 2:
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
    big[9000]["inner"] = inner;  // a large array inside an element, shared with inner
    big[9001]["own"] = arrayOf({});
    for (int i = 0; i < 5000; ++i)
      big[9001]["own"].append(Value("e"));
    EXPECT_EQ(1501u, shared.useCount());
    EXPECT_EQ(1501u, sharedText.useCount());
    EXPECT_EQ(2u, inner.useCount());

    Value copy = big;  // a shared large array is not released by the first owner to go
    big = Value();
    EXPECT_EQ(1501u, shared.useCount());
    EXPECT_EQ(9002u, copy.size());
  }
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
    text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
            R"(,"name":"n","list":[1,2.5,null],"sub":{"b":true,"a":"x"}})";
  }
  text += "]";
  Value records = parsed(text);
  ASSERT_EQ(6000u, records.size());
  EXPECT_EQ(records, parsed(toText(records)));
}

// ---- The container pool ---------------------------------------------------------------------

// A tree of about 200,000 containers (some 10 MB of chunks), in objects of small arrays.
Value largeTree() {
  Value tree;
  for (int i = 0; i < 20000; ++i) {
    Value& record = tree[static_cast<size_t>(i)];
    record["name"] = "record " + std::to_string(i);
    for (int k = 0; k < 8; ++k)
      record["list"].append("e" + std::to_string(k));
  }
  return tree;
}

// What a thread's calls used goes back to the allocator when the values go: a thread that built
// and freed a large tree keeps at most one chunk (64 KiB), whichever thread frees the tree and
// whether or not its own thread is still running. (0 throughout where the pool is off.)
TEST(JsonPool, FreedTreesGiveTheirChunksBack) {
  constexpr size_t kOneChunk = 65536;
  const size_t before = poolBytes();
  std::thread([&] {
    Value tree = largeTree();
    EXPECT_LT(before, poolBytes() + 1);
    tree = Value();
    EXPECT_LE(poolBytes(), before + kOneChunk);
  }).join();
  EXPECT_LE(poolBytes(), before + kOneChunk);

  // Built on a thread that ends while the tree lives on; freed here, it goes back as well.
  Value moved;
  std::thread([&] { moved = largeTree(); }).join();
  EXPECT_EQ(20000u, moved.size());
  EXPECT_EQ("e7", moved.at(19999).get("list").at(7).textValue());
  moved = Value();
  EXPECT_LE(poolBytes(), before + kOneChunk);

  // Built here and freed by another thread while this one still runs: those blocks are counted
  // free, and the chunks they fill go back once this thread frees what else they held.
  Value here = largeTree();
  Value keep = here.at(0);
  std::thread([&] { here = Value(); }).join();
  keep = Value();
  Value small = largeTree().at(1);  // a free in this thread's chunks, after the others'
  EXPECT_EQ("record 1", small.get("name").textValue());
}

// ---- Values nested deeper than any parse allows ---------------------------------------------

// Built by code, far deeper than the call stack could follow: releasing, copying, comparing and
// writing must all work without recursion.
TEST(JsonDeep, BuiltValuesDeeperThanTheStack) {
  constexpr int kDepth = 200000;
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
  EXPECT_TRUE(deep == same);
  EXPECT_TRUE(deep == copy);
  EXPECT_FALSE(deep == other);

  std::string text = toText(deep);
  EXPECT_EQ(size_t{kDepth / 2 * 2 + kDepth / 2 * 6 + 1}, text.size());
  EXPECT_EQ(R"([{"a":[{"a":)", text.substr(0, 12));
  EXPECT_EQ("1}]}]", text.substr(text.size() - kDepth - 1, 5));

  Value back;
  std::string error;
  EXPECT_FALSE(parse(text, back, error));
  EXPECT_EQ(kNestingTooDeepMessage, error);

  // Changing the innermost value of a copy unshares the whole path and leaves the source alone.
  Value* at = &copy;
  for (int i = 0; i < kDepth; ++i)
    at = i % 2 ? &(*at)["a"] : &(*at)[0];
  *at = 2;
  EXPECT_TRUE(copy == other);
  EXPECT_TRUE(deep == same);
  EXPECT_EQ(1u, deep.useCount());
}

}  // namespace
}  // namespace kestrajson
