// Helpers the kestrajson tests share: NaN and infinity, a parse that must succeed, and an
// array built from a list of elements.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>

#include "json/json.h"

namespace kestrajson::jsontest {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline Value parsed(const std::string& text) {
  Value value;
  std::string error;
  EXPECT_TRUE(parse(text, value, error)) << text << ": " << error;
  return value;
}

inline Value arrayOf(std::initializer_list<Value> elements) {
  Value array;
  array.setKind(Kind::Array);
  for (const Value& element : elements)
    array.append(element);
  return array;
}

}  // namespace kestrajson::jsontest
