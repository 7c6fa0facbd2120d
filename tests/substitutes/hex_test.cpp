// The substitutes' hex text: two lower-case digits a byte, high nibble first, nothing for none.
#include "substitutes/common/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HexTest, WritesTwoLowerCaseDigitsAByte) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {{},                       ""},
      {{0x00},                   "00"},
      {{0x0f, 0xf0},             "0ff0"},
      {{0x01, 0x23, 0x45, 0x67}, "01234567"},
      {{0x89, 0xab, 0xcd, 0xef}, "89abcdef"},
      {{0xff, 0x00, 0xff},       "ff00ff"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(vlm::substitute::lowerHex(c.bytes), c.text) << c.text;
}

}  // namespace
