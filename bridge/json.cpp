// kestrajson: the value type with shared copy-on-write containers, the single-pass parser and the
// compact writer.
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
#include "bridge/json.h"

#include <locale.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

// The word-at-a-time scans read eight bytes as one little-endian number.
static_assert(std::endian::native == std::endian::little);

namespace kestrajson {

using StringContainer = Value::Container<std::string>;
using ObjectContainer = Value::Container<Value::ObjectMap>;
using ArrayContainer = Value::Container<Value::ArrayVec>;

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
constexpr const char* kNanOrInf = "Floating point is nan or inf.";

bool holdsContainer(Kind kind) {
  return (static_cast<uint32_t>(kind) & kContainerMask) != 0;
}

bool isKnownKind(Kind kind) {
  switch (kind) {
    case Kind::Null:
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Real:
    case Kind::String:
    case Kind::Object:
    case Kind::Array:
      return true;
  }
  return false;
}

// The "C" locale for the C library's readers, so '.' is the decimal point whatever the process
// locale is. Created once; newlocale cannot fail for "C" short of memory, and then the global
// locale is the best remaining answer.
locale_t cLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return made ? made : LC_GLOBAL_LOCALE;
  }();
  return locale;
}

// The C library's floating-point reader over the whole text; false when it stops early or reads
// nothing at all.
bool readWholeDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* stop = nullptr;
  double value = strtod_l(begin, &stop, cLocale());
  if (stop == begin || stop != begin + text.size()) return false;
  out = value;
  return true;
}

// The C library's 64-bit integer reader with automatic base over the whole text.
bool readWholeInt64(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* stop = nullptr;
  errno = 0;
  long long value = strtoll_l(begin, &stop, 0, cLocale());
  if (stop == begin || stop != begin + text.size() || errno == ERANGE) return false;
  out = value;
  return true;
}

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

// Text of a Real as asText spells it.
std::string realText(double number) {
  if (number == 0) return "0.0";
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  char buffer[kRealBuffer];
  return std::string(buffer, formatReal(number, buffer));
}

// Rounds half away from zero and checks [low, high]; NaN fails every comparison.
bool roundInto(double number, double low, double high, double& out) {
  double rounded = std::round(number);
  if (!(rounded >= low && rounded <= high)) return false;
  out = rounded;
  return true;
}

// A hint to load the cache line at address. The empty volatile statement keeps the optimiser
// from deleting a loop of hints as if it did nothing.
inline void prefetchLine(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
  asm volatile("");
#else
  (void)address;
#endif
}

// A stack whose first N entries live in the object itself (on the call stack), the rest on the
// heap: the walks over nested values allocate nothing at ordinary depths. T must be trivially
// copyable and destructible.
template <typename T, size_t N>
class SmallStack {
 public:
  SmallStack() = default;
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T& top() { return size_ <= N ? slot(size_ - 1) : more_.back(); }
  void push(const T& item) {
    if (size_ < N) {
      new (&storage_[size_ * sizeof(T)]) T(item);
    } else {
      more_.push_back(item);
    }
    ++size_;
  }
  // Makes sure the next push cannot throw; false when memory ran out.
  bool makeRoom() noexcept {
    if (size_ < N || more_.size() < more_.capacity()) return true;
    try {
      more_.reserve(std::max<size_t>(16, more_.capacity() * 2));
    } catch (...) {
      return false;
    }
    return true;
  }
  void pop() {
    if (size_ > N) more_.pop_back();
    --size_;
  }

 private:
  T& slot(size_t index) {
    return *std::launder(reinterpret_cast<T*>(&storage_[index * sizeof(T)]));
  }

  alignas(T) unsigned char storage_[N * sizeof(T)];
  std::vector<T> more_;
  size_t size_ = 0;
};

}  // namespace

// The one door to Value's representation for the parser, the writer and the release walk.
class ValueAccess {
 public:
  using AbstractContainer = Value::AbstractContainer;
  using ObjectMap = Value::ObjectMap;
  using ArrayVec = Value::ArrayVec;

  static Kind kind(const Value& value) { return value.kind_; }
  static bool flag(const Value& value) { return value.payload_.flag; }
  static int64_t integer(const Value& value) { return value.payload_.integer; }
  static double real(const Value& value) { return value.payload_.real; }
  static AbstractContainer* container(const Value& value) { return value.payload_.container; }
  static const std::string& text(const Value& value) {
    return static_cast<const StringContainer*>(value.payload_.container)->value;
  }
  static std::string& text(Value& value) {
    return static_cast<StringContainer*>(value.payload_.container)->value;
  }
  static const ObjectMap& map(const Value& value) {
    return static_cast<const ObjectContainer*>(value.payload_.container)->value;
  }
  static ObjectMap& map(Value& value) {
    return static_cast<ObjectContainer*>(value.payload_.container)->value;
  }
  static const ArrayVec& vec(const Value& value) {
    return static_cast<const ArrayContainer*>(value.payload_.container)->value;
  }
  static ArrayVec& vec(Value& value) {
    return static_cast<ArrayContainer*>(value.payload_.container)->value;
  }

  // Setters for a value that holds nothing yet (Null, no container): the parser's slots.
  static void setFlag(Value& value, bool flag) {
    value.kind_ = Kind::Boolean;
    value.payload_.integer = 0;
    value.payload_.flag = flag;
  }
  static void setInteger(Value& value, int64_t number) {
    value.kind_ = Kind::Integer;
    value.payload_.integer = number;
  }
  static void setReal(Value& value, double number) {
    value.kind_ = Kind::Real;
    value.payload_.real = number;
  }
  static void setString(Value& value, std::string_view text) {
    value.payload_.container = new StringContainer(std::string(text));
    value.kind_ = Kind::String;
  }
  static ArrayVec& makeArray(Value& value) {
    auto* container = new ArrayContainer();
    value.payload_.container = container;
    value.kind_ = Kind::Array;
    return container->value;
  }
  static ObjectMap& makeObject(Value& value) {
    auto* container = new ObjectContainer();
    value.payload_.container = container;
    value.kind_ = Kind::Object;
    return container->value;
  }

  // A new empty container of a container kind.
  static AbstractContainer* newContainer(Kind kind) {
    if (kind == Kind::String) return new StringContainer();
    if (kind == Kind::Object) return new ObjectContainer();
    return new ArrayContainer();
  }

  // A copy of a container; the copied members share their own containers with the source's.
  static AbstractContainer* copyContainer(Kind kind, const AbstractContainer* source) {
    if (kind == Kind::String) {
      return new StringContainer(static_cast<const StringContainer*>(source)->value);
    }
    if (kind == Kind::Object) {
      return new ObjectContainer(static_cast<const ObjectContainer*>(source)->value);
    }
    return new ArrayContainer(static_cast<const ArrayContainer*>(source)->value);
  }

  // Containers made one after the other (as parsing makes them) lie one after the other in
  // memory, but their contents are visited in key order, which the hardware cannot foresee.
  // Walking an array, the memory from the next element's container to the one after it is asked
  // for while the current element is handled, when that span is plausibly the next element's.
  static void prefetchNext(const Value* following, const Value* end) {
    if (end - following < 2) return;
    if (!holdsContainer(following[0].kind_) || !holdsContainer(following[1].kind_)) return;
    auto from = reinterpret_cast<uintptr_t>(following[0].payload_.container);
    auto to = reinterpret_cast<uintptr_t>(following[1].payload_.container);
    constexpr uintptr_t kLine = 64;
    constexpr uintptr_t kLongestSpan = 8192;
    if (to <= from || to - from > kLongestSpan) return;
    for (uintptr_t line = from & ~(kLine - 1); line < to; line += kLine) {
      prefetchLine(reinterpret_cast<const void*>(line));
    }
  }

  // Deletes a container whose count reached 0. The walk goes down through the unshared
  // containers inside it with an explicit stack (inline for ordinary depths) and deletes each on
  // the way back up, so the depth of a value never becomes depth of the call stack. Texts and
  // shared containers are left to their holders' destructors, which do not nest.
  static void destroy(Kind kind, AbstractContainer* container) noexcept {
    if (kind == Kind::String) {
      delete static_cast<StringContainer*>(container);
      return;
    }
    SmallStack<ReleaseFrame, 32> stack;
    stack.push(frameOf(kind, container));  // an inline slot: cannot throw
    while (!stack.empty()) {
      Value* child = stack.top().nextToDescend();
      if (!child) {
        if (stack.top().container) deleteContainer(stack.top().kind, stack.top().container);
        stack.pop();
        continue;
      }
      // Without room on the stack the child stays attached and its own destructor releases it.
      if (!stack.makeRoom()) continue;
      stack.push(frameOf(child->kind_, child->payload_.container));
      child->kind_ = Kind::Null;
      child->payload_.integer = 0;
    }
  }

 private:
  static void deleteContainer(Kind kind, AbstractContainer* container) noexcept {
    if (kind == Kind::Object) {
      delete static_cast<ObjectContainer*>(container);
    } else {
      delete static_cast<ArrayContainer*>(container);
    }
  }

  // The elements of a large array moved out of it, in blocks small enough for the allocator to
  // keep among its small sizes.
  struct DetachedBlock {
    static constexpr size_t kCapacity = 48;
    DetachedBlock* next = nullptr;
    size_t count = 0;
    Value values[kCapacity];
  };
  // From this many elements an array's storage is a large block for the allocator (64 KiB).
  static constexpr size_t kDetachFrom = 4096;

  // One Object or Array being released, and how far its children have been looked at. A large
  // array's frame walks its detached blocks instead, its container being gone already.
  struct ReleaseFrame {
    Kind kind;
    AbstractContainer* container;
    Value* element;
    Value* elementsEnd;
    ObjectMap::iterator member;
    ObjectMap::iterator membersEnd;
    DetachedBlock* block;

    static bool mustDescend(const Value& child) {
      return (child.kind_ == Kind::Object || child.kind_ == Kind::Array) &&
             child.payload_.container->count == 1;
    }
    // The next child whose container dies with this one, or nullptr when none is left.
    Value* nextToDescend() {
      if (kind == Kind::Object) {
        while (member != membersEnd) {
          Value* child = &(member++)->second;
          if (mustDescend(*child)) return child;
        }
        return nullptr;
      }
      for (;;) {
        while (element != elementsEnd) {
          Value* child = element++;
          if (!mustDescend(*child)) continue;
          prefetchNext(element, elementsEnd);
          return child;
        }
        if (!block) return nullptr;
        // What is left in a finished block (texts, shared containers) releases without nesting.
        DetachedBlock* done = block;
        block = block->next;
        delete done;
        if (!block) return nullptr;
        element = block->values;
        elementsEnd = block->values + block->count;
      }
    }
  };

  static ReleaseFrame frameOf(Kind kind, AbstractContainer* container) {
    ReleaseFrame frame{kind, container, nullptr, nullptr, {}, {}, nullptr};
    if (kind == Kind::Array) {
      ArrayVec& elements = static_cast<ArrayContainer*>(container)->value;
      if (elements.size() >= kDetachFrom && detach(elements, frame)) {
        delete static_cast<ArrayContainer*>(container);
        frame.container = nullptr;
        return frame;
      }
      frame.element = elements.data();
      frame.elementsEnd = elements.data() + elements.size();
      return frame;
    }
    ObjectMap& members = static_cast<ObjectContainer*>(container)->value;
    frame.member = members.begin();
    frame.membersEnd = members.end();
    return frame;
  }

  // Moves the elements that hold containers out of a large array, so its storage can be freed
  // before everything inside it: a large block freed after a great many small ones makes the
  // C library's allocator merge all of them at once, and may hand the memory back to the
  // system, only for the next large value to fault it in again. False (nothing moved) when the
  // blocks cannot be had.
  static bool detach(ArrayVec& elements, ReleaseFrame& frame) noexcept {
    size_t holders = 0;
    for (const Value& element : elements)
      holders += holdsContainer(element.kind_) ? 1 : 0;
    DetachedBlock* head = nullptr;
    for (size_t made = 0; made * DetachedBlock::kCapacity < holders; ++made) {
      auto* block = new (std::nothrow) DetachedBlock();
      if (!block) {
        while (head)
          delete std::exchange(head, head->next);
        return false;
      }
      block->next = head;
      head = block;
    }
    DetachedBlock* filling = head;
    for (Value& element : elements) {
      if (!holdsContainer(element.kind_)) continue;
      if (filling->count == DetachedBlock::kCapacity) filling = filling->next;
      filling->values[filling->count++] = std::move(element);
    }
    frame.block = head;
    if (head) {
      frame.element = head->values;
      frame.elementsEnd = head->values + head->count;
    }
    return true;
  }
};

// ---- Value ----------------------------------------------------------------------------------

Value::Value(bool flag) noexcept : kind_(Kind::Boolean) {
  payload_.flag = flag;
}
Value::Value(int32_t number) noexcept : kind_(Kind::Integer) {
  payload_.integer = number;
}
Value::Value(int64_t number) noexcept : kind_(Kind::Integer) {
  payload_.integer = number;
}
Value::Value(uint32_t number) noexcept : kind_(Kind::Integer) {
  payload_.integer = number;
}
Value::Value(double number) noexcept : kind_(Kind::Real) {
  payload_.real = number;
}
// A null pointer is taken as the empty text rather than read.
Value::Value(const char* text) : Value(text ? std::string_view(text) : std::string_view()) {}
Value::Value(std::string_view text) {
  ValueAccess::setString(*this, text);
}
Value::Value(const std::string& text) : Value(std::string_view(text)) {}

Value::Value(const Value& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
  if (holdsContainer(kind_)) ++payload_.container->count;
}

Value::Value(Value&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
  other.kind_ = Kind::Null;
  other.payload_.integer = 0;
}

Value::~Value() {
  release();
}

void Value::release() noexcept {
  Kind kind = kind_;
  kind_ = Kind::Null;
  if (!holdsContainer(kind)) {
    payload_.integer = 0;
    return;
  }
  AbstractContainer* container = payload_.container;
  payload_.integer = 0;
  if (--container->count != 0) return;
  ValueAccess::destroy(kind, container);
}

Value& Value::operator=(const Value& other) noexcept {
  if (this == &other) return *this;
  // Take the new share before dropping the old one: other may live inside this value.
  if (holdsContainer(other.kind_)) ++other.payload_.container->count;
  Kind kind = other.kind_;
  Payload payload = other.payload_;
  release();
  kind_ = kind;
  payload_ = payload;
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  Kind kind = other.kind_;
  Payload payload = other.payload_;
  other.kind_ = Kind::Null;
  other.payload_.integer = 0;
  release();
  kind_ = kind;
  payload_ = payload;
  return *this;
}

Value& Value::operator=(std::string_view text) {
  if (kind_ == Kind::String && payload_.container->count < 2) {
    ValueAccess::text(*this).assign(text.data(), text.size());
    return *this;
  }
  // Build first: text may be the content about to be released.
  auto* container = new StringContainer(std::string(text));
  release();
  kind_ = Kind::String;
  payload_.container = container;
  return *this;
}

Value& Value::operator=(const char* text) {
  return *this = (text ? std::string_view(text) : std::string_view());
}

Value& Value::operator=(const std::string& text) {
  return *this = std::string_view(text);
}

Value& Value::operator=(bool flag) {
  release();
  kind_ = Kind::Boolean;
  payload_.flag = flag;
  return *this;
}

Value& Value::operator=(int32_t number) {
  return *this = static_cast<int64_t>(number);
}
Value& Value::operator=(uint32_t number) {
  return *this = static_cast<int64_t>(number);
}

Value& Value::operator=(int64_t number) {
  release();
  kind_ = Kind::Integer;
  payload_.integer = number;
  return *this;
}

Value& Value::operator=(double number) {
  release();
  kind_ = Kind::Real;
  payload_.real = number;
  return *this;
}

void Value::setKind(Kind kind) {
  if (!isKnownKind(kind)) kind = Kind::Null;
  if (kind == kind_) return;
  AbstractContainer* container = holdsContainer(kind) ? ValueAccess::newContainer(kind) : nullptr;
  release();
  kind_ = kind;
  if (container) payload_.container = container;
}

void Value::makeUnique() {
  if (!holdsContainer(kind_) || payload_.container->count < 2) return;
  AbstractContainer* copy = ValueAccess::copyContainer(kind_, payload_.container);
  --payload_.container->count;
  payload_.container = copy;
}

Value::ObjectMap& Value::objectMap() {
  setKind(Kind::Object);
  makeUnique();
  return ValueAccess::map(*this);
}

Value::ArrayVec& Value::arrayVec() {
  setKind(Kind::Array);
  makeUnique();
  return ValueAccess::vec(*this);
}

Value& Value::operator[](std::string_view key) {
  return objectMap().try_emplace(std::string(key)).first->second;
}

Value& Value::operator[](size_t index) {
  ArrayVec& elements = arrayVec();
  if (index >= elements.max_size()) throw std::length_error("kestrajson: array index too large");
  if (index >= elements.size()) elements.resize(index + 1);
  return elements[index];
}

Value& Value::append(Value element) {
  ArrayVec& elements = arrayVec();
  elements.push_back(std::move(element));
  return elements.back();
}

const Value& Value::get(std::string_view key) const noexcept {
  if (kind_ != Kind::Object) return null();
  const ObjectMap& members = ValueAccess::map(*this);
  try {
    auto found = members.find(std::string(key));
    return found == members.end() ? null() : found->second;
  } catch (...) {
    return null();  // no memory for a long key's copy: nothing can be found
  }
}

const Value& Value::at(size_t index) const noexcept {
  if (kind_ != Kind::Array) return null();
  const ArrayVec& elements = ValueAccess::vec(*this);
  return index < elements.size() ? elements[index] : null();
}

bool Value::has(std::string_view key) const noexcept {
  return &get(key) != &null();
}

size_t Value::size() const noexcept {
  switch (kind_) {
    case Kind::String:
      return ValueAccess::text(*this).size();
    case Kind::Object:
      return ValueAccess::map(*this).size();
    case Kind::Array:
      return ValueAccess::vec(*this).size();
    default:
      return 0;
  }
}

const Value::ObjectMap& Value::members() const noexcept {
  static const ObjectMap kNoMembers;
  return kind_ == Kind::Object ? ValueAccess::map(*this) : kNoMembers;
}

const Value::ArrayVec& Value::elements() const noexcept {
  static const ArrayVec kNoElements;
  return kind_ == Kind::Array ? ValueAccess::vec(*this) : kNoElements;
}

const std::string& Value::textValue() const noexcept {
  static const std::string kNoText;
  return kind_ == Kind::String ? ValueAccess::text(*this) : kNoText;
}

bool Value::erase(std::string_view key) {
  if (kind_ != Kind::Object) return false;
  std::string name(key);
  if (ValueAccess::map(*this).count(name) == 0) return false;  // no copy for a miss
  return objectMap().erase(name) == 1;
}

uint32_t Value::useCount() const noexcept {
  return holdsContainer(kind_) ? payload_.container->count : 0;
}

const Value& Value::null() noexcept {
  static const Value kNull;  // function-local static: one thread-safe initialisation
  return kNull;
}

// ---- Conversions ----------------------------------------------------------------------------

std::string Value::asText(std::string_view fallback) const {
  switch (kind_) {
    case Kind::Boolean:
      return payload_.flag ? "true" : "false";
    case Kind::Integer: {
      char buffer[24];
      return std::string(buffer,
                         std::to_chars(buffer, buffer + sizeof buffer, payload_.integer).ptr);
    }
    case Kind::Real:
      return realText(payload_.real);
    case Kind::String:
      return ValueAccess::text(*this);
    default:
      return std::string(fallback);
  }
}

double Value::asDouble(double fallback) const {
  switch (kind_) {
    case Kind::Boolean:
      return payload_.flag ? 1.0 : 0.0;
    case Kind::Integer:
      return static_cast<double>(payload_.integer);
    case Kind::Real:
      return payload_.real;
    case Kind::String: {
      double number = 0;
      return readWholeDouble(ValueAccess::text(*this), number) ? number : fallback;
    }
    default:
      return fallback;
  }
}

int64_t Value::asInt64(int64_t fallback) const {
  switch (kind_) {
    case Kind::Boolean:
      return payload_.flag ? 1 : 0;
    case Kind::Integer:
      return payload_.integer;
    case Kind::Real: {
      // 2^63 is the first double past the range; -2^63 is the last one inside it.
      double rounded = std::round(payload_.real);
      if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return fallback;
      return static_cast<int64_t>(rounded);
    }
    case Kind::String: {
      int64_t number = 0;
      return readWholeInt64(ValueAccess::text(*this), number) ? number : fallback;
    }
    default:
      return fallback;
  }
}

int32_t Value::asInt(int32_t fallback) const {
  constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
  constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
  int64_t number = 0;
  switch (kind_) {
    case Kind::Boolean:
      return payload_.flag ? 1 : 0;
    case Kind::Integer:
      number = payload_.integer;
      break;
    case Kind::Real: {
      double rounded = 0;
      if (!roundInto(payload_.real, kLow, kHigh, rounded)) return fallback;
      return static_cast<int32_t>(rounded);
    }
    case Kind::String:
      if (!readWholeInt64(ValueAccess::text(*this), number)) return fallback;
      break;
    default:
      return fallback;
  }
  return number >= kLow && number <= kHigh ? static_cast<int32_t>(number) : fallback;
}

uint32_t Value::asUInt(uint32_t fallback) const {
  constexpr int64_t kHigh = std::numeric_limits<uint32_t>::max();
  int64_t number = 0;
  switch (kind_) {
    case Kind::Boolean:
      return payload_.flag ? 1 : 0;
    case Kind::Integer:
      number = payload_.integer;
      break;
    case Kind::Real: {
      double rounded = 0;
      if (!roundInto(payload_.real, 0, kHigh, rounded)) return fallback;
      return static_cast<uint32_t>(rounded);
    }
    case Kind::String:
      if (!readWholeInt64(ValueAccess::text(*this), number)) return fallback;
      break;
    default:
      return fallback;
  }
  return number >= 0 && number <= kHigh ? static_cast<uint32_t>(number) : fallback;
}

bool Value::asFlag(bool fallback) const {
  switch (kind_) {
    case Kind::Boolean:
      return payload_.flag;
    case Kind::Integer:
      return payload_.integer != 0;
    case Kind::Real:
      return payload_.real != 0;  // NaN is not 0, so it counts as true
    case Kind::String:
      return ValueAccess::text(*this) == "true";
    default:
      return fallback;
  }
}

// ---- Equality -------------------------------------------------------------------------------

namespace {

// One pair of containers being compared: arrays by position, objects by member in key order.
struct EqualFrame {
  const Value* left = nullptr;
  const Value* leftEnd = nullptr;
  const Value* right = nullptr;
  Value::ObjectMap::const_iterator leftMember, leftMembersEnd, rightMember;
  bool object = false;
};

// Compares kinds and scalars; for two non-empty containers of equal size it queues their
// members instead of descending, so nesting does not grow the call stack.
bool equalShallow(const Value& a, const Value& b, SmallStack<EqualFrame, 16>& stack) {
  Kind kind = ValueAccess::kind(a);
  if (kind != ValueAccess::kind(b)) return false;
  switch (kind) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return ValueAccess::flag(a) == ValueAccess::flag(b);
    case Kind::Integer:
      return ValueAccess::integer(a) == ValueAccess::integer(b);
    case Kind::Real:
      return ValueAccess::real(a) == ValueAccess::real(b);
    case Kind::String:
      return ValueAccess::container(a) == ValueAccess::container(b) ||
             ValueAccess::text(a) == ValueAccess::text(b);
    case Kind::Object: {
      const Value::ObjectMap& left = ValueAccess::map(a);
      const Value::ObjectMap& right = ValueAccess::map(b);
      if (left.size() != right.size()) return false;
      if (left.empty()) return true;
      EqualFrame frame;
      frame.object = true;
      frame.leftMember = left.begin();
      frame.leftMembersEnd = left.end();
      frame.rightMember = right.begin();
      stack.push(frame);
      return true;
    }
    case Kind::Array: {
      const Value::ArrayVec& left = ValueAccess::vec(a);
      const Value::ArrayVec& right = ValueAccess::vec(b);
      if (left.size() != right.size()) return false;
      if (left.empty()) return true;
      EqualFrame frame;
      frame.left = left.data();
      frame.leftEnd = left.data() + left.size();
      frame.right = right.data();
      stack.push(frame);
      return true;
    }
  }
  return false;
}

}  // namespace

bool Value::operator==(const Value& other) const noexcept {
  // A shared container is still walked: a NaN inside it equals nothing, not even itself.
  SmallStack<EqualFrame, 16> stack;
  if (!equalShallow(*this, other, stack)) return false;
  while (!stack.empty()) {
    EqualFrame& frame = stack.top();
    if (frame.object) {
      if (frame.leftMember == frame.leftMembersEnd) {
        stack.pop();
        continue;
      }
      const auto& left = *frame.leftMember++;
      const auto& right = *frame.rightMember++;
      if (left.first != right.first) return false;
      if (!equalShallow(left.second, right.second, stack)) return false;
      continue;
    }
    if (frame.left == frame.leftEnd) {
      stack.pop();
      continue;
    }
    const Value& left = *frame.left++;
    const Value& right = *frame.right++;
    if (!equalShallow(left, right, stack)) return false;
  }
  return true;
}

// ---- Parser ---------------------------------------------------------------------------------

namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* findByte(const char* from, const char* to, char byte) {
  const void* found = std::memchr(from, byte, static_cast<size_t>(to - from));
  return found ? static_cast<const char*>(found) : to;
}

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
    const char* quote = findByte(stop, end_, '"');
    const char* backslash = stop;
    scratch_.assign(start, backslash);
    p_ = backslash;
    for (;;) {
      if (!parseEscape()) return false;
      if (quote < p_) quote = findByte(p_, end_, '"');  // the escape took that quotation mark
      backslash = findByte(p_, quote, '\\');
      scratch_.append(p_, backslash);
      p_ = backslash;
      if (backslash != quote) continue;
      if (quote == end_) return fail(kUnterminated);
      ++p_;
      text = scratch_;
      return true;
    }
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
        scratch_.push_back(c);
        return true;
      case 'b':
        scratch_.push_back('\b');
        return true;
      case 'f':
        scratch_.push_back('\f');
        return true;
      case 'n':
        scratch_.push_back('\n');
        return true;
      case 'r':
        scratch_.push_back('\r');
        return true;
      case 't':
        scratch_.push_back('\t');
        return true;
      case 'u':
        return parseUnicode();
      default:
        return fail(kBadEscape);
    }
  }

  bool readHex4(uint32_t& unit) {
    if (end_ - p_ < 4) return fail(kBadHex);
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hexDigit(p_[i]);
      if (digit < 0) return fail(kBadHex);
      unit = unit << 4 | static_cast<uint32_t>(digit);
    }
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
      scratch_.push_back(static_cast<char>(point));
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
    scratch_.append(bytes, length);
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
    bool fraction = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return fail(kNoFractionDigit);
      while (p_ != end_ && isDigit(*p_))
        ++p_;
      fraction = true;
    }
    bool exponent = false;  // a non-zero exponent
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return fail(kNoExponentDigit);
      for (; p_ != end_ && isDigit(*p_); ++p_)
        exponent = exponent || *p_ != '0';
    }
    if (!fraction && !exponent && !overflow) {
      int64_t number = static_cast<int64_t>(magnitude);
      ValueAccess::setInteger(out, negative ? -number : number);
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

  // At '{'. Members are inserted as they complete; with duplicate names the first one stays.
  bool parseObject(Value& out, int depth) {
    if (depth > kMaxNestingDepth) return fail(kNestingTooDeepMessage);
    ++p_;
    Value::ObjectMap& members = ValueAccess::makeObject(out);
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
      std::string key(name);  // name may view scratch_, which the member's value reuses
      skipWhitespace();
      if (p_ == end_ || *p_ != ':') return fail(kObjectUnexpected);
      ++p_;
      // Text written by this library comes in key order: appending needs no search.
      Value::ObjectMap::iterator member;
      if (members.empty() || members.rbegin()->first < key) {
        member = members.emplace_hint(members.end(), std::move(key), Value());
      } else {
        auto [found, inserted] = members.emplace(std::move(key), Value());
        if (!inserted) {  // a duplicate: the first one stays
          Value ignored;
          if (!parseValue(ignored, depth)) return false;
          member = members.end();
        } else {
          member = found;
        }
      }
      if (member != members.end() && !parseValue(member->second, depth)) {
        members.erase(member);
        return false;
      }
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
  std::string scratch_;
  std::vector<Value> staged_;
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

bool parse(std::string_view text, Value& target, std::string& error) {
  return parse(text.data(), text.data() + text.size(), target, error);
}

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

// Eight bytes at a time: does any of them need an escape (below 0x20, '"', '\\' or 0x7F)?
bool blockNeedsEscape(uint64_t block) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto hasZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  bool control = ((block - kOnes * 0x20) & ~block & kHigh) != 0;
  return control || hasZero(block ^ (kOnes * '"')) || hasZero(block ^ (kOnes * '\\')) ||
         hasZero(block ^ (kOnes * 0x7F));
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

  // Once the first kSample children of a large top-level container are written, the whole text
  // is reserved from their size, so a big output is not copied at every doubling.
  static constexpr size_t kSample = 8;
  Cursor reserveFor(Cursor cursor, size_t children) {
    constexpr size_t kMostReserved = size_t{1} << 28;
    pos_ = static_cast<size_t>(cursor.at - out_.data());
    size_t written = pos_ - start_;
    size_t estimate = std::min(written / kSample * children + written, kMostReserved);
    if (start_ + estimate <= out_.capacity()) return cursor;
    out_.reserve(start_ + estimate);
    return Cursor{out_.data() + pos_, out_.data() + out_.size()};
  }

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
    size_t rootChildren = root.size();
    size_t rootTaken = 0;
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
          stack.push(Frame{nullptr, nullptr, members.begin(), members.end(), true, true});
          break;
        }
        case Kind::Array: {
          const Value::ArrayVec& elements = ValueAccess::vec(value);
          *cursor.at++ = '[';
          stack.push(
              Frame{elements.data(), elements.data() + elements.size(), {}, {}, false, true});
          break;
        }
      }
      if (!ok) break;
      // Close finished containers and move to the next element or member.
      next = nullptr;
      while (!next && !stack.empty()) {
        Frame& frame = stack.top();
        cursor = room(cursor, 2);
        if (stack.size() == 1 && ++rootTaken == kSample + 1 && rootChildren > 4 * kSample) {
          cursor = reserveFor(cursor, rootChildren);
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

  // The rest of a text from its first byte that may need an escape, a byte at a time with a
  // return to whole blocks after each escape.
  Cursor writeEscaped(Cursor cursor, const char* p, const char* end) {
    static constexpr char kHex[] = "0123456789abcdef";
    while (p != end) {
      if (end - p >= 8) {
        uint64_t block;
        std::memcpy(&block, p, 8);
        if (!blockNeedsEscape(block)) {
          std::memcpy(cursor.at, &block, 8);
          cursor.at += 8;
          p += 8;
          continue;
        }
      }
      unsigned char c = static_cast<unsigned char>(*p++);
      char letter = kEscapes[c];
      if (!letter) {
        *cursor.at++ = static_cast<char>(c);
        continue;
      }
      cursor = room(cursor, 6 + static_cast<size_t>(end - p) + 1);
      cursor.at[0] = '\\';
      cursor.at[1] = letter;
      if (letter != 'u') {
        cursor.at += 2;
        continue;
      }
      cursor.at[2] = '0';
      cursor.at[3] = '0';
      cursor.at[4] = kHex[c >> 4];
      cursor.at[5] = kHex[c & 0xF];
      cursor.at += 6;
    }
    *cursor.at++ = '"';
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
