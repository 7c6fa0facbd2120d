// The devices description over its own list of fields: every leaf member is written and read
// back, a value of the wrong kind or out of its range is refused with a message naming it and
// leaves the state as it was, and the members that default to another member's value do so.
#include "substitutes/devices/description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "json/json.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices_fixture.h"

namespace vlm::devices {
namespace {

using kestrajson::Value;

class DescriptionTest : public vlm::testing::DevicesFixture {};

Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(kestrajson::parse(text, v, error)) << error;
  return v;
}

// The member at a path of the reader's messages ("monitors[0].gains.red"); null when absent.
Value* at(Value& root, const std::string& path) {
  Value* v = &root;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') ++i;
    if (path[i] == '[') {
      const size_t end = path.find(']', i);
      const size_t index = std::stoul(path.substr(i + 1, end - i - 1));
      if (!v->isArray() || index >= v->size()) return nullptr;
      v = &(*v)[index];
      i = end + 1;
      continue;
    }
    const size_t end = std::min(path.find_first_of(".[", i), path.size());
    const std::string key = path.substr(i, end - i);
    if (!v->isObject() || !v->has(key)) return nullptr;
    v = &(*v)[key];
    i = end;
  }
  return v;
}

// The default devices with every optional member present, no screen or sensor naming a
// monitor (so a monitor's serial and product may change freely), and one correction mark.
std::string fullDescription() {
  Value v = parsed(VlmDevicesDescription());
  Value& m = v["monitors"][size_t{0}];
  m["systemChromaticity"] = m.get("primaries");
  m["sensorRect"] = parsed(R"({"x":1,"y":2,"width":3,"height":4})");
  m["selfCorrection"]["resultGains"] = parsed(R"({"red":0.5,"green":0.6,"blue":0.7})");
  for (size_t i = 0; i < v.get("screens").size(); ++i)
    v["screens"][i]["monitor"] = Value();
  v["screens"][size_t{0}]["profile"] = Value("/p.icc");
  v["sensors"][size_t{0}]["monitor"] = Value();
  v["sensors"][size_t{0}]["failCorrections"].append(
      parsed(R"({"product":"KV1","panelRevision":2})"));
  return kestrajson::toText(v);
}

double number(const Value& v) {
  return v.isReal() ? v.realValue() : static_cast<double>(v.intValue());
}

std::vector<DescriptionField> leaves() {
  std::vector<DescriptionField> fields = descriptionFields();
  std::erase_if(fields, [](const DescriptionField& f) { return f.kind == FieldKind::Other; });
  return fields;
}

// Valid values to try for a field, the first ones at its range's ends.
std::vector<Value> candidates(const DescriptionField& f, const Value& current) {
  switch (f.kind) {
    case FieldKind::Flag:
      return {Value(!current.flagValue())};
    case FieldKind::Integer: {
      const auto low = static_cast<int64_t>(f.low), high = static_cast<int64_t>(f.high);
      const int64_t now = current.intValue();
      return {Value(low), Value(high), Value(std::max(low, now - 1)),
              Value(std::min(high, now + 1))};
    }
    case FieldKind::Real: {
      const double now = number(current);
      return {Value(f.low), Value(f.high), Value((f.low + f.high) / 2), Value(now * 0.999),
              Value(std::min(f.high, now * 1.001 + 0.0001))};
    }
    case FieldKind::Text:
      return {Value(std::string(static_cast<size_t>(f.high), 'a')), Value("b")};
    case FieldKind::Other:
      break;
  }
  return {};
}

TEST_F(DescriptionTest, EveryFieldIsWrittenAndReadBack) {
  const std::string full = fullDescription();
  ASSERT_EQ(VlmDevicesLoad(full.c_str()), 0) << VlmDevicesLoadError();
  const Value written = parsed(VlmDevicesDescription());
  for (const DescriptionField& f : leaves()) {
    Value doc = written;
    const Value* current = at(doc, f.path);
    ASSERT_NE(current, nullptr) << f.path << " is not written";
    // Some values fail a check across members (a gain above the range's maximum); one of the
    // candidates that differs from the present value must come back as it went in.
    int readBack = 0;
    for (const Value& value : candidates(f, *current)) {
      if (value == *current || (value.isReal() && number(value) == number(*current))) continue;
      *at(doc, f.path) = value;
      if (VlmDevicesLoad(kestrajson::toText(doc).c_str()) != 0) continue;
      Value again = parsed(VlmDevicesDescription());
      const Value* back = at(again, f.path);
      ASSERT_NE(back, nullptr) << f.path;
      // A whole real is written without a point and reads back as an integer.
      const bool same =
          value.isReal() || back->isReal() ? number(*back) == number(value) : *back == value;
      EXPECT_TRUE(same) << f.path << ": " << kestrajson::toText(value) << " came back as "
                        << kestrajson::toText(*back);
      ++readBack;
    }
    EXPECT_GT(readBack, 0) << f.path << ": no other value was read back";
  }
}

// Values of the wrong kind and just out of range, each with the start of the message it gets.
std::vector<std::pair<Value, std::string>> refused(const DescriptionField& f) {
  const Value null;
  switch (f.kind) {
    case FieldKind::Flag:
      return {{Value(1), "expected true or false"},
              {Value("true"), "expected true or false"},
              {null, "expected true or false"}};
    case FieldKind::Integer: {
      const std::string message = "expected an integer from";
      const auto low = static_cast<int64_t>(f.low), high = static_cast<int64_t>(f.high);
      return {{Value(1.5), message}, {Value("1"), message},     {Value(true), message},
              {null, message},       {Value(low - 1), message}, {Value(high + 1), message}};
    }
    case FieldKind::Real: {
      const std::string message = "expected a number from";
      return {{Value("1"), message},
              {Value(true), message},
              {null, message},
              {Value(f.low - std::max(1.0, std::fabs(f.low))), message},
              {Value(f.high + std::max(1.0, std::fabs(f.high))), message}};
    }
    case FieldKind::Text: {
      const std::string message = "expected a text of 1 to";
      std::vector<std::pair<Value, std::string>> values = {
          {Value(1), message},
          {Value(""), message},
          {Value(std::string(static_cast<size_t>(f.high) + 1, 'a')), message},
          {Value(std::string("a\0b", 3)), message}};
      if (!f.nullable) values.push_back({null, message});
      return values;
    }
    case FieldKind::Other:
      break;
  }
  return {};
}

TEST_F(DescriptionTest, EveryFieldRefusesWrongKindsAndValuesOutOfRange) {
  const std::string full = fullDescription();
  ASSERT_EQ(VlmDevicesLoad(full.c_str()), 0) << VlmDevicesLoadError();
  const std::string before = VlmDevicesDescription();
  const Value written = parsed(before);
  for (const DescriptionField& f : leaves()) {
    for (const auto& [value, message] : refused(f)) {
      Value doc = written;
      *at(doc, f.path) = value;
      const std::string text = kestrajson::toText(doc);
      EXPECT_EQ(VlmDevicesLoad(text.c_str()), 1) << f.path << " = " << kestrajson::toText(value);
      EXPECT_EQ(std::string(VlmDevicesLoadError()).rfind(f.path + ": " + message, 0), 0u)
          << VlmDevicesLoadError();
      EXPECT_EQ(VlmDevicesDescription(), before) << f.path;
    }
    if (f.nullable) {
      // Null stands for absent: the member keeps its default.
      Value doc = written;
      *at(doc, f.path) = Value();
      ASSERT_EQ(VlmDevicesLoad(kestrajson::toText(doc).c_str()), 0) << VlmDevicesLoadError();
      Value back = parsed(VlmDevicesDescription());
      EXPECT_TRUE(at(back, f.path)->isNull()) << f.path;
      ASSERT_EQ(VlmDevicesLoad(full.c_str()), 0);
    }
  }
}

// Members whose default is another member's value when the text leaves them out.
TEST_F(DescriptionTest, MembersDefaultToTheMemberTheyFollow) {
  struct Case {
    const char* monitor;  // members besides serial and product
    const char* path;     // below the monitor
    double value;
  };
  // clang-format off
  const Case cases[] = {
      {R"("maxCandela":200)",                                     "factoryMaxCandela",          200},
      {R"("maxCandela":200,"factoryMaxCandela":250)",             "factoryMaxCandela",          250},
      {R"("selfCorrection":{"factoryTarget":{"p":0.3}})",         "selfCorrection.target.p",    0.3},
      {R"("selfCorrection":{"factoryTarget":{"p":0.3},"target":{"p":0.2}})",
                                                                  "selfCorrection.target.p",    0.2},
      {R"("gainRange":{"min":10,"max":500})",                     "gains.green",                500},
      {R"("gainRange":{"min":10,"max":500},"gains":{"green":20})", "gains.green",               20},
      {R"("gainRange":{"min":10,"max":500},"gains":{"green":20})", "gains.red",                 500},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string text =
        std::string(R"({"monitors":[{"serial":"1","product":"P",)") + c.monitor + "}]}";
    ASSERT_EQ(VlmDevicesLoad(text.c_str()), 0) << text << ": " << VlmDevicesLoadError();
    Value back = parsed(VlmDevicesDescription());
    const Value* v = at(back, std::string("monitors[0].") + c.path);
    ASSERT_NE(v, nullptr) << c.path;
    EXPECT_EQ(number(*v), c.value) << c.monitor;
  }
}

}  // namespace
}  // namespace vlm::devices
