// kestrajson: the single-pass parser, building values in place through ValueAccess.
//
// Choices made here where the parser could have been lenient, and why:
// - The end of the text right after '[' or '{', or right after a ',' inside a container, fails with
//   that container's "Unexpected string exists while parsing ..." message, and so does any byte
//   other than '"' and '}' where a member name is expected. Truncated or malformed requests are
//   reported instead of being half-accepted; nothing in the product sends such text on purpose.
// - A lone low surrogate (\uDC00..\uDFFF without a high one before it) fails with the message of a
//   broken surrogate pair, the same as a high surrogate without its low half.
// - Arrays and objects nest at most kMaxNestingDepth deep, so hostile text cannot exhaust the
//   stack. Releasing, writing and comparing values walk nested containers with an explicit stack,
//   so values built deeper than that by code are safe too.
// - parse builds into a fresh value and moves it into the target at the end, so a reused target
//   never mixes old and new content and the parsed range may live inside the target itself.
#include "json/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "json/json_internal.h"

namespace kestrajson {

using detail::readWholeDouble;

namespace {

constexpr const char* kUnexpectedCharacter = "Unexpected character exists while parsing.";
constexpr const char* kInvalidBoolean = "Invalid boolean type string exists.";
constexpr const char* kInvalidNull = "Invalid null type string exists.";
constexpr const char* kGarbage = "Gabage string exists after json string.";
constexpr const char* kBadEscape = "Unexpected escape character is found while parsing string.";
constexpr const char* kUnterminated = "Expected string ending character '\"' is not found.";
constexpr const char* kBadHex = "Invalid unicode hex string is found while parsing string.";
constexpr const char* kBadSurrogate =
    "Invalid unicode surrogate pair is found while parsing string.";
constexpr const char* kLeadingZero = "Unexpected '0' character is found while parsing number.";
constexpr const char* kNoDigit = "Digit is not found while parsing number.";
constexpr const char* kNoFractionDigit =
    "Digit is not found after the decimal point while parsing number.";
constexpr const char* kNoExponentDigit =
    "Digit is not found after exponent keyword while parsing number.";
constexpr const char* kBadReal = "Failed to parse floating point.";
constexpr const char* kArrayUnexpected = "Unexpected string exists while parsing array.";
constexpr const char* kArrayComma = "Unexpected comma exists while parsing array.";
constexpr const char* kObjectUnexpected = "Unexpected string exists while parsing object.";
constexpr const char* kObjectComma = "Unexpected comma exists while parsing object.";

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// The value of every byte as a hexadecimal digit, 0xFF for the bytes that are none.
constexpr auto kHexDigits = [] {
  std::array<uint8_t, 256> digits{};
  for (auto& digit : digits)
    digit = 0xFF;
  for (int c = 0; c < 10; ++c)
    digits['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    digits['a' + c] = static_cast<uint8_t>(10 + c);
    digits['A' + c] = static_cast<uint8_t>(10 + c);
  }
  return digits;
}();

// The first '"' or '\\' in [p, end), or end; eight bytes at a time, as most strings are short
// and a library call per string would cost more than the scan.
const char* findQuoteOrBackslash(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t block;
    std::memcpy(&block, p, 8);
    uint64_t quotes = block ^ (kOnes * '"');
    uint64_t backslashes = block ^ (kOnes * '\\');
    // The lowest flagged byte of each mask is exact, so the lowest of both is the first hit.
    uint64_t hits =
        ((quotes - kOnes) & ~quotes & kHigh) | ((backslashes - kOnes) & ~backslashes & kHigh);
    if (hits) return p + std::countr_zero(hits) / 8;
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\')
    ++p;
  return p;
}

// Byte-wise unsigned order of two keys (std::string's own), eight bytes at a time: keys are
// short, and a library call per comparison would cost more than the comparison.
bool keyLess(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  const char* x = a.data();
  const char* y = b.data();
  size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    uint64_t left;
    uint64_t right;
    std::memcpy(&left, x + i, 8);
    std::memcpy(&right, y + i, 8);
    if (left != right) return __builtin_bswap64(left) < __builtin_bswap64(right);
  }
  for (; i < common; ++i) {
    if (x[i] != y[i]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
  }
  return a.size() < b.size();
}

// Below this a significand takes one more digit without overflow.
constexpr uint64_t kExactDigitsBelow = 1000000000000000000ull;
// The powers of ten a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Recursive descent over the bytes, once, building values in place; the first error stops it.
class Parser {
 public:
  Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool run(Value& out) {
    if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
        static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF) {
      p_ += 3;
    }
    if (!parseValue(out, 0)) return false;
    skipWhitespace();
    if (p_ != end_ && *p_ != '\0') return fail(kGarbage);
    return true;
  }

  const char* error() const { return error_; }

 private:
  bool fail(const char* message) {
    error_ = message;
    return false;
  }

  void skipWhitespace() {
    while (p_ != end_ && isWhitespace(*p_))
      ++p_;
  }

  bool matchWord(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size()) return false;
    if (std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // out holds nothing yet; depth counts the containers around the value.
  bool parseValue(Value& out, int depth) {
    skipWhitespace();
    if (p_ == end_) return fail(kUnexpectedCharacter);
    switch (*p_) {
      case '"': {
        ++p_;
        std::string_view text;
        if (!parseString(text)) return false;
        ValueAccess::setString(out, text);
        return true;
      }
      case '{':
        return parseObject(out, depth + 1);
      case '[':
        return parseArray(out, depth + 1);
      case 't':
        if (!matchWord("true")) return fail(kInvalidBoolean);
        ValueAccess::setFlag(out, true);
        return true;
      case 'f':
        if (!matchWord("false")) return fail(kInvalidBoolean);
        ValueAccess::setFlag(out, false);
        return true;
      case 'n':
        if (!matchWord("null")) return fail(kInvalidNull);
        return true;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return parseNumber(out);
      default:
        return fail(kUnexpectedCharacter);
    }
  }

  // After the opening quotation mark. text views the input when the string holds no escape,
  // else scratch_, and is valid until the next string is read.
  bool parseString(std::string_view& text) {
    const char* start = p_;
    const char* stop = findQuoteOrBackslash(p_, end_);
    if (stop != end_ && *stop == '"') {
      text = std::string_view(start, static_cast<size_t>(stop - start));
      p_ = stop + 1;
      return true;
    }
    if (stop == end_) return fail(kUnterminated);
    // Runs without escapes are found eight bytes at a time and copied whole.
    scratchLength_ = 0;
    appendScratch(start, stop);
    p_ = stop;
    for (;;) {
      if (!parseEscape()) return false;
      const char* next = findQuoteOrBackslash(p_, end_);
      if (next == end_) return fail(kUnterminated);
      appendScratch(p_, next);
      p_ = next;
      if (*next != '"') continue;
      ++p_;
      text = std::string_view(scratch_.data(), scratchLength_);
      return true;
    }
  }

  // Room for count more bytes in scratch_.
  char* scratchRoom(size_t count) {
    if (scratch_.size() - scratchLength_ < count) {
      scratch_.resize(std::max(scratch_.size() * 2, scratchLength_ + count + 64));
    }
    return scratch_.data() + scratchLength_;
  }
  void appendScratch(const char* from, const char* to) {
    const auto count = static_cast<size_t>(to - from);
    std::memcpy(scratchRoom(count), from, count);
    scratchLength_ += count;
  }
  void pushScratch(char c) {
    *scratchRoom(1) = c;
    ++scratchLength_;
  }

  // At a backslash; appends what the escape stands for to scratch_.
  bool parseEscape() {
    ++p_;
    if (p_ == end_) return fail(kUnterminated);
    char c = *p_++;
    switch (c) {
      case '"':
      case '/':
      case '\\':
        pushScratch(c);
        return true;
      case 'b':
        pushScratch('\b');
        return true;
      case 'f':
        pushScratch('\f');
        return true;
      case 'n':
        pushScratch('\n');
        return true;
      case 'r':
        pushScratch('\r');
        return true;
      case 't':
        pushScratch('\t');
        return true;
      case 'u':
        return parseUnicode();
      default:
        return fail(kBadEscape);
    }
  }

  bool readHex4(uint32_t& unit) {
    if (end_ - p_ < 4) return fail(kBadHex);
    const uint32_t d0 = kHexDigits[static_cast<unsigned char>(p_[0])];
    const uint32_t d1 = kHexDigits[static_cast<unsigned char>(p_[1])];
    const uint32_t d2 = kHexDigits[static_cast<unsigned char>(p_[2])];
    const uint32_t d3 = kHexDigits[static_cast<unsigned char>(p_[3])];
    if ((d0 | d1 | d2 | d3) == 0xFF) return fail(kBadHex);
    unit = d0 << 12 | d1 << 8 | d2 << 4 | d3;
    p_ += 4;
    return true;
  }

  // After "\u": one code unit, or a surrogate pair, appended as UTF-8.
  bool parseUnicode() {
    uint32_t unit = 0;
    if (!readHex4(unit)) return false;
    uint32_t point = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(kBadSurrogate);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail(kBadSurrogate);
      p_ += 2;
      uint32_t low = 0;
      if (!readHex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(kBadSurrogate);
      point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(point);
    return true;
  }

  void appendUtf8(uint32_t point) {
    if (point < 0x80) {
      pushScratch(static_cast<char>(point));
      return;
    }
    char bytes[4];
    size_t length = 0;
    if (point < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | point >> 6);
      length = 2;
    } else if (point < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | point >> 12);
      bytes[1] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
      length = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | point >> 18);
      bytes[1] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
      length = 4;
    }
    bytes[length - 1] = static_cast<char>(0x80 | (point & 0x3F));
    std::memcpy(scratchRoom(length), bytes, length);
    scratchLength_ += length;
  }

  // At '-' or a digit. An Integer unless there are fraction digits, a non-zero exponent or more
  // magnitude than a signed 64-bit integer holds; otherwise the C-locale reading of the text.
  bool parseNumber(Value& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return fail(kNoDigit);
    uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && isDigit(*p_)) return fail(kLeadingZero);
    } else {
      // Eighteen digits cannot pass the range; only the digits after them are checked.
      const char* unchecked = p_ + std::min<std::ptrdiff_t>(end_ - p_, 18);
      for (; p_ != unchecked && isDigit(*p_); ++p_)
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p_ - '0');
      constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      for (; p_ != end_ && isDigit(*p_); ++p_) {
        if (overflow) continue;
        uint64_t digit = static_cast<uint64_t>(*p_ - '0');
        if (magnitude > (kMax - digit) / 10) {
          overflow = true;
          continue;
        }
        magnitude = magnitude * 10 + digit;
      }
    }
    // The digits as one integer scaled by a power of ten, while that is exact.
    uint64_t significand = magnitude;
    bool exact = !overflow;
    int scale = 0;
    bool fraction = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return fail(kNoFractionDigit);
      for (; p_ != end_ && isDigit(*p_); ++p_) {
        if (!exact) continue;
        if (significand >= kExactDigitsBelow) {
          exact = false;
          continue;
        }
        significand = significand * 10 + static_cast<uint64_t>(*p_ - '0');
        --scale;
      }
      fraction = true;
    }
    bool exponent = false;  // a non-zero exponent
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool below = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) below = *p_++ == '-';
      if (p_ == end_ || !isDigit(*p_)) return fail(kNoExponentDigit);
      int power = 0;
      for (; p_ != end_ && isDigit(*p_); ++p_) {
        exponent = exponent || *p_ != '0';
        if (power < 100000) power = power * 10 + (*p_ - '0');
      }
      scale += below ? -power : power;
    }
    if (!fraction && !exponent && !overflow) {
      int64_t number = static_cast<int64_t>(magnitude);
      ValueAccess::setInteger(out, negative ? -number : number);
      return true;
    }
    // An exact integer of at most 53 bits and an exact power of ten give the correctly rounded
    // double in one division or multiplication, which is what the full reading gives.
    if (exact && significand <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      double number = static_cast<double>(significand);
      number = scale < 0 ? number / kPowersOfTen[-scale] : number * kPowersOfTen[scale];
      ValueAccess::setReal(out, negative ? -number : number);
      return true;
    }
    double number = 0;
    auto [stop, code] = std::from_chars(start, p_, number);
    if (code == std::errc() && stop == p_) {
      ValueAccess::setReal(out, number);
      return true;
    }
    // Out of range: from_chars leaves the value alone, the C reader gives the infinity or the
    // rounded tiny value that the text stands for.
    if (code == std::errc::result_out_of_range && readWholeDouble(std::string(start, p_), number)) {
      ValueAccess::setReal(out, number);
      return true;
    }
    return fail(kBadReal);
  }

  // At '['. The elements are staged on a stack that all open arrays share and moved into a
  // vector of the exact size at the end, one allocation per array; what completed before an
  // error is kept the same way.
  bool parseArray(Value& out, int depth) {
    if (depth > kMaxNestingDepth) return fail(kNestingTooDeepMessage);
    ++p_;
    Value::ArrayVec& elements = ValueAccess::makeArray(out);
    skipWhitespace();
    if (p_ == end_) return fail(kArrayUnexpected);
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    size_t mark = staged_.size();
    bool ok = parseElements(depth);
    elements.reserve(staged_.size() - mark);
    for (size_t i = mark; i < staged_.size(); ++i)
      elements.push_back(std::move(staged_[i]));
    staged_.resize(mark);
    return ok;
  }

  bool parseElements(int depth) {
    for (;;) {
      Value element;
      if (!parseValue(element, depth)) return false;
      staged_.push_back(std::move(element));
      skipWhitespace();
      if (p_ == end_) return fail(kArrayUnexpected);
      char c = *p_++;
      if (c == ']') return true;
      if (c != ',') return fail(kArrayUnexpected);
      skipWhitespace();
      if (p_ == end_) return fail(kArrayUnexpected);
      if (*p_ == ']') return fail(kArrayComma);
    }
  }

  // At '{'. Members are staged like array elements, on a stack that all open objects share, and
  // moved into the object's one vector at the end; of a repeated name the first stays. What
  // completed before an error is kept.
  bool parseObject(Value& out, int depth) {
    if (depth > kMaxNestingDepth) return fail(kNestingTooDeepMessage);
    ++p_;
    Value::ObjectMap& members = ValueAccess::makeObject(out);
    size_t mark = stagedMembers_.size();
    bool ok = parseMembers(depth);
    Value::ObjectMap::Items items;
    items.reserve(stagedMembers_.size() - mark);
    moveInKeyOrder(stagedMembers_.data() + mark, stagedMembers_.size() - mark, items);
    stagedMembers_.erase(stagedMembers_.begin() + static_cast<std::ptrdiff_t>(mark),
                         stagedMembers_.end());
    members.adoptSorted(std::move(items));
    return ok;
  }

  // Moves the staged members into items in key order, the first of a repeated name only. Text
  // written by this library comes in key order, which one pass finds; otherwise only the
  // members' places are sorted (by insertion while there are few, as most objects have), so
  // every member is moved once.
  void moveInKeyOrder(Value::ObjectMap::value_type* staged, size_t count,
                      Value::ObjectMap::Items& items) {
    size_t ordered = 1;
    while (ordered < count && keyLess(staged[ordered - 1].first, staged[ordered].first))
      ++ordered;
    if (ordered >= count) {
      for (size_t i = 0; i < count; ++i)
        items.push_back(std::move(staged[i]));
      return;
    }
    order_.resize(count);
    for (size_t i = 0; i < count; ++i)
      order_[i] = static_cast<uint32_t>(i);
    auto before = [staged](uint32_t a, uint32_t b) {
      return keyLess(staged[a].first, staged[b].first);
    };
    constexpr size_t kInsertionSortUpTo = 24;
    if (count <= kInsertionSortUpTo) {
      for (size_t i = ordered; i < count; ++i) {
        const uint32_t moving = order_[i];
        size_t at = i;
        for (; at > 0 && before(moving, order_[at - 1]); --at)
          order_[at] = order_[at - 1];
        order_[at] = moving;
      }
    } else {
      std::stable_sort(order_.begin(), order_.end(), before);
    }
    for (const uint32_t place : order_) {
      if (!items.empty() && items.back().first == staged[place].first) continue;
      items.push_back(std::move(staged[place]));
    }
  }

  bool parseMembers(int depth) {
    bool afterComma = false;
    for (;;) {
      skipWhitespace();
      if (p_ == end_) return fail(kObjectUnexpected);
      if (*p_ == '}') {
        if (afterComma) return fail(kObjectComma);
        ++p_;
        return true;
      }
      if (*p_ != '"') return fail(kObjectUnexpected);
      ++p_;
      std::string_view name;
      if (!parseString(name)) return false;
      // A name with escapes views scratch_, which the member's value may reuse: it is kept
      // aside; one without views the input, which stays.
      std::string escapedName;
      if (name.data() == scratch_.data()) {
        escapedName.assign(name);
        name = escapedName;
      }
      skipWhitespace();
      if (p_ == end_ || *p_ != ':') return fail(kObjectUnexpected);
      ++p_;
      // Parsed aside: a nested object grows the staging stack, which would move this slot.
      Value member;
      if (!parseValue(member, depth)) return false;
      stagedMembers_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                                  std::forward_as_tuple(std::move(member)));
      skipWhitespace();
      if (p_ == end_) return fail(kObjectUnexpected);
      char c = *p_++;
      if (c == '}') return true;
      if (c != ',') return fail(kObjectUnexpected);
      afterComma = true;
    }
  }

  const char* p_;
  const char* end_;
  const char* error_ = nullptr;
  std::vector<char> scratch_;  // an escaped text's bytes, the first scratchLength_ of them
  size_t scratchLength_ = 0;
  std::vector<Value> staged_;
  Value::ObjectMap::Items stagedMembers_;
  std::vector<uint32_t> order_;  // the places of an object's members being sorted
};

}  // namespace

bool parse(const char* begin, const char* end, Value& target, std::string& error) {
  if (!begin || !end || end < begin) end = begin;
  Value built;
  Parser parser(begin, end);
  bool ok = parser.run(built);
  target = std::move(built);
  if (!ok) error = parser.error();
  return ok;
}

int nestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool parse(std::string_view text, Value& target, std::string& error) {
  return parse(text.data(), text.data() + text.size(), target, error);
}

}  // namespace kestrajson
