// kestrajson: the compact writer, and the number formatting it shares with Value::asText.
#include "json/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "json/json_internal.h"

namespace kestrajson {

using detail::SmallStack;

// ---- Numbers --------------------------------------------------------------------------------

namespace {

constexpr const char* kNanOrInf = "Floating point is nan or inf.";

// "%.17g" of a finite non-zero double, with '.' whatever the locale.
//
// Most doubles met in practice (magnitudes from about 1e-6 to 1e38) are converted exactly with
// 128-bit integers: the 17 significant digits are the double's exact value m * 2^e scaled by a
// power of ten, rounded to nearest with ties to even as printf does. The rest go to
// std::to_chars, which the C++ standard defines to match printf in the "C" locale but which is
// several times slower. The tests hold both paths to printf itself.
constexpr size_t kRealBuffer = 48;  // room for any number text and the pieces moved

#if defined(__SIZEOF_INT128__)
using Uint128 = unsigned __int128;

constexpr Uint128 kPowersOfTen[] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
    Uint128{10000000000000000000ull} * 10,
    Uint128{10000000000000000000ull} * 100,
    Uint128{10000000000000000000ull} * 1000,
};
constexpr int kLargestPower = 22;
constexpr uint64_t kDigits17Low = 10000000000000000ull;    // 10^16
constexpr uint64_t kDigits17High = 100000000000000000ull;  // 10^17

// The 17 significant digits of m * 2^e rounded, as an integer in [10^16, 10^17), and the
// decimal exponent of the first digit; false when the numbers leave 128 bits.
bool seventeenDigits(uint64_t m, int e, uint64_t& digits, int& exponent) {
  // log2 of the value in 20-bit fixed point, with log2(1 + f) taken as f (never above it), times
  // log10(2): the decimal exponent, or rarely one off, which the loop then corrects.
  int64_t log2Fixed = (int64_t{e + 52} << 20) + static_cast<int64_t>(m >> 32 & 0xFFFFF);
  int k = static_cast<int>((log2Fixed * 315653) >> 40);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int scale = 16 - k;
    Uint128 quotient = 0;
    bool aboveHalf = false;  // what is cut off, against half a unit of the last digit
    bool half = false;
    if (scale >= 0) {
      if (scale > kLargestPower) return false;
      Uint128 scaled = Uint128{m} * kPowersOfTen[scale];
      if (e >= 0) {
        if (e > 60) return false;
        quotient = scaled << e;
      } else {
        int shift = -e;
        if (shift > 127) return false;
        quotient = scaled >> shift;
        Uint128 remainder = scaled - (quotient << shift);
        Uint128 halfway = Uint128{1} << (shift - 1);
        aboveHalf = remainder > halfway;
        half = remainder == halfway;
      }
    } else {
      if (-scale > kLargestPower || e > 74) return false;
      Uint128 value = Uint128{m} << e;
      Uint128 divisor = kPowersOfTen[-scale];
      quotient = value / divisor;
      Uint128 twice = (value - quotient * divisor) * 2;
      aboveHalf = twice > divisor;
      half = twice == divisor;
    }
    if (quotient >= kDigits17High) {
      ++k;
      continue;
    }
    if (quotient < kDigits17Low) {
      --k;
      continue;
    }
    uint64_t result = static_cast<uint64_t>(quotient);
    result += static_cast<uint64_t>(aboveHalf | (half & (result & 1)));
    if (result == kDigits17High) {
      result = kDigits17Low;
      ++k;
    }
    digits = result;
    exponent = k;
    return true;
  }
  return false;
}

// The eight digits of a number below 10^8 as eight characters in one word, the first digit in
// the lowest byte: the number is split into halves, quarters and digits lane by lane, each
// division spelled as the multiplication that is exact in its range.
uint64_t digits8(uint32_t number) {
  uint64_t high = number / 10000;
  uint64_t halves = high | (number - high * 10000) << 32;
  uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007Full;  // / 100 per lane
  uint64_t quarters = hundreds | (halves - hundreds * 100) << 16;
  uint64_t tens = (quarters * 103 >> 10) & 0x000F000F000F000Full;  // / 10 per lane
  return (tens | (quarters - tens * 10) << 8) + 0x3030303030303030ull;
}

// How many trailing '0' characters a word of eight digits holds.
int trailingZeroDigits(uint64_t word) {
  return std::countl_zero(word ^ 0x3030303030303030ull) / 8;
}

void store8(char* out, uint64_t word) {
  std::memcpy(out, &word, 8);
}

// Writes the seventeen digits (first, then two words of eight) with a '.' after the first
// whole digits, and nothing of the fraction when it is all zeros. All in registers: reading
// back digits just stored byte-wise would stall the processor on every number.
char* writeFixed(char* out, char first, uint64_t middle, uint64_t last, int whole, int length) {
  out[0] = first;
  if (length <= whole) {
    store8(out + 1, middle);
    store8(out + 9, last);
    return out + whole;
  }
  // Splits a word after `bytes` characters and puts the '.' there; what the word loses at the
  // top moves on to the next.
  auto withPoint = [](uint64_t word, int bytes) {
    uint64_t keep = bytes ? word & ((uint64_t{1} << (8 * bytes)) - 1) : 0;
    uint64_t rest = word >> (8 * bytes);
    return keep | uint64_t{'.'} << (8 * bytes) | (rest << (8 * bytes)) << 8;
  };
  if (whole <= 8) {
    store8(out + 1, withPoint(middle, whole - 1));
    store8(out + 9, middle >> 56 | last << 8);
  } else {
    store8(out + 1, middle);
    store8(out + 9, withPoint(last, whole - 9));
  }
  out[17] = static_cast<char>(last >> 56);
  return out + length + 1;
}

// Decimal exponent of a Real's text, written after the digits.
char* writeExponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

// The caller leaves kRealBuffer bytes of room: words are stored whole, past the text's end.
char* formatReal(double number, char* out) {
  uint64_t bits = std::bit_cast<uint64_t>(number);
  int biased = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t digits = 0;
  int exponent = 0;
  // Subnormals and the far ranges take the general path.
  if (biased == 0 || !seventeenDigits((bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52,
                                      biased - 1075, digits, exponent)) {
    return std::to_chars(out, out + kRealBuffer, number, std::chars_format::general, 17).ptr;
  }
  uint64_t head = static_cast<uint64_t>(Uint128{digits} * 0xABCC77118461CEFDull >> 90);  // / 10^8
  uint64_t last = digits8(static_cast<uint32_t>(digits - head * 100000000));
  uint32_t firstDigit = static_cast<uint32_t>(head * 0x55E63B89ull >> 57);  // / 10^8
  uint64_t middle = digits8(static_cast<uint32_t>(head - uint64_t{firstDigit} * 100000000));
  char first = static_cast<char>('0' + firstDigit);
  int zeros = trailingZeroDigits(last);
  if (zeros == 8) zeros += trailingZeroDigits(middle);
  int length = 17 - zeros;
  if (bits >> 63) *out++ = '-';
  if (exponent < -4 || exponent >= 17) {
    out[0] = first;
    out[1] = '.';
    store8(out + 2, middle);
    store8(out + 10, last);
    return writeExponent(out + (length > 1 ? length + 1 : 1), exponent);
  }
  if (exponent < 0) {
    std::memcpy(out, "0.000", 5);
    out += 1 - exponent;  // "0." and the zeros before the first digit
    out[0] = first;
    store8(out + 1, middle);
    store8(out + 9, last);
    return out + length;
  }
  return writeFixed(out, first, middle, last, exponent + 1, length);
}
#else
char* formatReal(double number, char* out) {
  return std::to_chars(out, out + kRealBuffer, number, std::chars_format::general, 17).ptr;
}
#endif

}  // namespace

namespace detail {

std::string realText(double number) {
  if (number == 0) return "0.0";
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  char buffer[kRealBuffer];
  return std::string(buffer, formatReal(number, buffer));
}

}  // namespace detail

// ---- Writer ---------------------------------------------------------------------------------

namespace {

// For each byte: 0 when written as it is, the letter after the backslash, or 'u' for \u00XX.
constexpr auto kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table[0x7F] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Eight bytes at a time: the bytes that need an escape (below 0x20, '"', '\\' or 0x7F), as a
// mask whose lowest set bit is the high bit of the first such byte (bits above it may be set
// spuriously by the borrows of the subtraction: only the lowest one is exact).
uint64_t escapeMask(uint64_t block) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto zeros = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  uint64_t control = (block - kOnes * 0x20) & ~block & kHigh;
  return control | zeros(block ^ (kOnes * '"')) | zeros(block ^ (kOnes * '\\')) |
         zeros(block ^ (kOnes * 0x7F));
}

bool blockNeedsEscape(uint64_t block) {
  return escapeMask(block) != 0;
}

// Where the writer stands in the output's buffer and where the room ends. Kept in locals and
// passed by value, so stores of text bytes cannot be taken to alter them.
struct Cursor {
  char* at;
  char* end;
};

// Writes straight into the output's own buffer; the output ends up holding what was written
// (a prefix of it if memory runs out).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), start_(out.size()), pos_(out.size()) {}
  ~Writer() { out_.resize(pos_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool write(const Value& root) {
    Cursor cursor{out_.data() + pos_, out_.data() + out_.size()};
    bool ok = writeAll(root, cursor);
    pos_ = static_cast<size_t>(cursor.at - out_.data());
    return ok;
  }

 private:
  // One open container: its elements or members and whether one has been written yet.
  struct Frame {
    const Value* element;
    const Value* elementsEnd;
    Value::ObjectMap::const_iterator member;
    Value::ObjectMap::const_iterator membersEnd;
    bool object;
    bool first;
    size_t opened;    // where its text begins, from the output's start
    size_t children;  // its elements or members
    size_t taken;     // how often the walk came back to it
  };

  Cursor room(Cursor cursor, size_t bytes) {
    if (static_cast<size_t>(cursor.end - cursor.at) >= bytes) return cursor;
    return grow(cursor, bytes);
  }

  // The capacity doubles, but the text is lengthened (and so zero-filled) only a step at a time:
  // filling the whole new capacity would touch twice the memory the output needs.
  [[gnu::noinline]] Cursor grow(Cursor cursor, size_t bytes) {
    constexpr size_t kStep = 16384;
    pos_ = static_cast<size_t>(cursor.at - out_.data());
    size_t needed = pos_ + bytes;
    if (needed > out_.capacity()) out_.reserve(std::max(needed, out_.capacity() * 2));
    out_.resize(std::min(out_.capacity(), std::max(needed, pos_ + kStep)));
    return Cursor{out_.data() + pos_, out_.data() + out_.size()};
  }

  // Once the first kSample children of a large container (at any depth) are written, the whole
  // text is estimated from their size, what came before the container and its count, and
  // reserved when the output cannot hold it yet; so a big output is not copied at every
  // doubling, wherever in the document its bulk lies.
  static constexpr size_t kSample = 8;
  Cursor reserveFor(Cursor cursor, const Frame& frame) {
    constexpr size_t kMostReserved = size_t{1} << 28;
    pos_ = static_cast<size_t>(cursor.at - out_.data());
    size_t inside = pos_ - frame.opened;
    size_t estimate =
        std::min(frame.opened - start_ + inside / kSample * frame.children + inside, kMostReserved);
    if (start_ + estimate <= out_.capacity()) return cursor;
    out_.reserve(start_ + estimate);
    return Cursor{out_.data() + pos_, out_.data() + out_.size()};
  }

  size_t offset(Cursor cursor) const { return static_cast<size_t>(cursor.at - out_.data()); }

  static Cursor putRaw(Cursor cursor, const char* text, size_t length) {
    std::memcpy(cursor.at, text, length);
    cursor.at += length;
    return cursor;
  }

  // Values are written in order with one call site for each kind; containers open a frame and
  // the loop below walks their contents, so nesting does not grow the call stack.
  bool writeAll(const Value& root, Cursor& out) {
    Cursor cursor = out;
    SmallStack<Frame, 16> stack;
    const Value* next = &root;
    bool ok = true;
    for (;;) {
      const Value& value = *next;
      cursor = room(cursor, kRealBuffer);  // enough for any scalar and any opening
      switch (ValueAccess::kind(value)) {
        case Kind::Null:
          cursor = putRaw(cursor, "null", 4);
          break;
        case Kind::Boolean:
          cursor =
              ValueAccess::flag(value) ? putRaw(cursor, "true", 4) : putRaw(cursor, "false", 5);
          break;
        case Kind::Integer:
          cursor.at = std::to_chars(cursor.at, cursor.end, ValueAccess::integer(value)).ptr;
          break;
        case Kind::Real: {
          double number = ValueAccess::real(value);
          if (number == 0) {
            cursor = putRaw(cursor, "0.0", 3);
            break;
          }
          if (!std::isfinite(number)) {
            ok = false;
            break;
          }
          cursor.at = formatReal(number, cursor.at);
          break;
        }
        case Kind::String:
          cursor = writeString(cursor, ValueAccess::text(value));
          break;
        case Kind::Object: {
          const Value::ObjectMap& members = ValueAccess::map(value);
          *cursor.at++ = '{';
          stack.push(Frame{nullptr, nullptr, members.begin(), members.end(), true, true,
                           offset(cursor), members.size(), 0});
          break;
        }
        case Kind::Array: {
          const Value::ArrayVec& elements = ValueAccess::vec(value);
          *cursor.at++ = '[';
          stack.push(Frame{elements.data(),
                           elements.data() + elements.size(),
                           {},
                           {},
                           false,
                           true,
                           offset(cursor),
                           elements.size(),
                           0});
          break;
        }
      }
      if (!ok) break;
      // Close finished containers and move to the next element or member.
      next = nullptr;
      while (!next && !stack.empty()) {
        Frame& frame = stack.top();
        cursor = room(cursor, 2);
        if (frame.children > 4 * kSample && ++frame.taken == kSample + 1) {
          cursor = reserveFor(cursor, frame);
        }
        if (frame.object) {
          if (frame.member == frame.membersEnd) {
            *cursor.at++ = '}';
            stack.pop();
            continue;
          }
          if (!frame.first) *cursor.at++ = ',';
          frame.first = false;
          cursor = writeString(cursor, frame.member->first);
          cursor = room(cursor, 1);
          *cursor.at++ = ':';
          next = &frame.member->second;
          ++frame.member;
          continue;
        }
        if (frame.element == frame.elementsEnd) {
          *cursor.at++ = ']';
          stack.pop();
          continue;
        }
        if (!frame.first) *cursor.at++ = ',';
        frame.first = false;
        next = frame.element++;
        ValueAccess::prefetchNext(frame.element, frame.elementsEnd);
      }
      if (!next) break;
    }
    out = cursor;
    return ok;
  }

  // Clean eight-byte blocks are copied as they are scanned, and a clean short text or tail in
  // one or two overlapping loads; room is always kept for the rest of the bytes unescaped and
  // the closing quotation mark, so only an escape asks for more.
  Cursor writeString(Cursor cursor, const std::string& text) {
    const char* p = text.data();
    size_t size = text.size();
    const char* end = p + size;
    cursor = room(cursor, size + 2);
    *cursor.at++ = '"';
    char* first = cursor.at;
    if (size >= 4 && size < 8) {
      uint32_t head;
      uint32_t tail;
      std::memcpy(&head, p, 4);
      std::memcpy(&tail, end - 4, 4);
      if (!blockNeedsEscape(head | uint64_t{tail} << 32)) {
        std::memcpy(first, &head, 4);
        std::memcpy(first + size - 4, &tail, 4);
        cursor.at = first + size;
        *cursor.at++ = '"';
        return cursor;
      }
    }
    while (end - p >= 8) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      if (blockNeedsEscape(block)) break;
      std::memcpy(cursor.at, &block, 8);
      cursor.at += 8;
      p += 8;
    }
    // A clean tail of a long text: its last eight bytes, overlapping what is written already.
    if (p != end && end - p < 8 && size >= 8 && cursor.at - first == p - text.data()) {
      uint64_t block;
      std::memcpy(&block, end - 8, 8);
      if (!blockNeedsEscape(block)) {
        std::memcpy(first + size - 8, &block, 8);
        cursor.at = first + size;
        *cursor.at++ = '"';
        return cursor;
      }
    }
    return writeEscaped(cursor, p, end);
  }

  // The rest of a text from its first byte that may need an escape: the clean run before each
  // escape is copied as one block, and bytes go one at a time only in a tail under eight.
  Cursor writeEscaped(Cursor cursor, const char* p, const char* end) {
    while (p != end) {
      if (end - p >= 8) {
        uint64_t block;
        std::memcpy(&block, p, 8);
        uint64_t mask = escapeMask(block);
        // Room is kept for every byte left, so the whole block may be stored.
        std::memcpy(cursor.at, &block, 8);
        if (!mask) {
          cursor.at += 8;
          p += 8;
          continue;
        }
        size_t clean = static_cast<size_t>(std::countr_zero(mask)) / 8;
        cursor.at += clean;
        p += clean;
        unsigned char c = static_cast<unsigned char>(*p++);
        cursor = writeEscape(cursor, c, end - p);
        continue;
      }
      unsigned char c = static_cast<unsigned char>(*p++);
      if (!kEscapes[c]) {
        *cursor.at++ = static_cast<char>(c);
        continue;
      }
      cursor = writeEscape(cursor, c, end - p);
    }
    *cursor.at++ = '"';
    return cursor;
  }

  // One escaped byte, keeping room for the rest bytes after it and the closing quotation mark.
  Cursor writeEscape(Cursor cursor, unsigned char c, ptrdiff_t rest) {
    static constexpr char kHex[] = "0123456789abcdef";
    char letter = kEscapes[c];
    cursor = room(cursor, 6 + static_cast<size_t>(rest) + 1);
    cursor.at[0] = '\\';
    cursor.at[1] = letter;
    if (letter != 'u') {
      cursor.at += 2;
      return cursor;
    }
    cursor.at[2] = '0';
    cursor.at[3] = '0';
    cursor.at[4] = kHex[c >> 4];
    cursor.at[5] = kHex[c & 0xF];
    cursor.at += 6;
    return cursor;
  }

  std::string& out_;
  size_t start_;  // where this value's text begins
  size_t pos_;
};

}  // namespace

bool serialize(const Value& value, std::string& out, std::string& error) {
  Writer writer(out);
  if (writer.write(value)) return true;
  error = kNanOrInf;
  return false;
}

std::string toText(const Value& value) {
  std::string out;
  std::string error;
  if (!serialize(value, out, error)) return {};
  return out;
}

}  // namespace kestrajson
