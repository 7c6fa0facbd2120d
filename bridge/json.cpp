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
// std::to_chars, which is specified to match printf in the "C" locale but is several times
// slower, and which is the reference the fast path is tested against.
constexpr size_t kRealBuffer = 32;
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
  // floor(log10(2^(e+52))) is the exponent or one below it.
  int k = ((e + 52) * 78913) >> 18;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int scale = 16 - k;
    Uint128 quotient = 0;
    int rounding = 0;  // -1 below half, 0 exact or exactly half, 1 above half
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
        rounding = remainder > halfway ? 1 : remainder < halfway ? -1 : 0;
        half = remainder == halfway;
      }
    } else {
      if (-scale > kLargestPower || e > 74) return false;
      Uint128 value = Uint128{m} << e;
      Uint128 divisor = kPowersOfTen[-scale];
      quotient = value / divisor;
      Uint128 twice = (value - quotient * divisor) * 2;
      rounding = twice > divisor ? 1 : twice < divisor ? -1 : 0;
      half = twice == divisor && twice != 0;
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
    if (rounding > 0 || (half && (result & 1))) ++result;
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

// Two decimal digits at a time: "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Exactly eight digits of a number below 10^8.
void writeDigits8(uint32_t number, char* out) {
  uint32_t high = number / 10000;
  uint32_t low = number % 10000;
  std::memcpy(out, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(out + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(out + 6, &kDigitPairs[2 * (low % 100)], 2);
}

// The seventeen digits of a number in [10^16, 10^17).
void writeDigits17(uint64_t number, char* out) {
  uint64_t head = number / 100000000;  // nine digits
  writeDigits8(static_cast<uint32_t>(number % 100000000), out + 9);
  writeDigits8(static_cast<uint32_t>(head % 100000000), out + 1);
  out[0] = static_cast<char>('0' + head / 100000000);
}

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
  char text[17];
  writeDigits17(digits, text);
  int length = 17;
  while (text[length - 1] == '0')
    --length;
  if (bits >> 63) *out++ = '-';
  if (exponent < -4 || exponent >= 17) {
    *out++ = text[0];
    if (length > 1) {
      *out++ = '.';
      std::memcpy(out, text + 1, static_cast<size_t>(length - 1));
      out += length - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i)
      *out++ = '0';
    std::memcpy(out, text, static_cast<size_t>(length));
    return out + length;
  }
  int whole = exponent + 1;
  std::memcpy(out, text, static_cast<size_t>(whole));
  out += whole;
  if (length > whole) {
    *out++ = '.';
    std::memcpy(out, text + whole, static_cast<size_t>(length - whole));
    out += length - whole;
  }
  return out;
}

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
  T& top() { return size_ <= N ? slot(size_ - 1) : more_.back(); }
  void push(const T& item) {
    if (size_ < N) {
      new (&storage_[size_ * sizeof(T)]) T(item);
    } else {
      more_.push_back(item);
    }
    ++size_;
  }
  // push without throwing; false when memory ran out.
  bool tryPush(const T& item) noexcept {
    try {
      push(item);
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
    if (!stack.tryPush(frameOf(kind, container))) return;  // the inline slots cannot run out
    while (!stack.empty()) {
      Value* child = stack.top().nextToDescend();
      if (!child) {
        deleteContainer(stack.top().kind, stack.top().container);
        stack.pop();
        continue;
      }
      // Without room on the stack the child stays attached and its own destructor releases it.
      if (!stack.tryPush(frameOf(child->kind_, child->payload_.container))) continue;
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

  // One Object or Array being released, and how far its children have been looked at.
  struct ReleaseFrame {
    Kind kind;
    AbstractContainer* container;
    Value* element;
    Value* elementsEnd;
    ObjectMap::iterator member;
    ObjectMap::iterator membersEnd;

    static bool mustDescend(const Value& child) {
      return (child.kind_ == Kind::Object || child.kind_ == Kind::Array) &&
             child.payload_.container->count == 1;
    }
    // The next child whose container dies with this one, or nullptr when none is left.
    Value* nextToDescend() {
      if (kind == Kind::Array) {
        while (element != elementsEnd) {
          Value* child = element++;
          if (mustDescend(*child)) return child;
        }
        return nullptr;
      }
      while (member != membersEnd) {
        Value* child = &(member++)->second;
        if (mustDescend(*child)) return child;
      }
      return nullptr;
    }
  };

  static ReleaseFrame frameOf(Kind kind, AbstractContainer* container) {
    ReleaseFrame frame{kind, container, nullptr, nullptr, {}, {}};
    if (kind == Kind::Array) {
      ArrayVec& elements = static_cast<ArrayContainer*>(container)->value;
      frame.element = elements.data();
      frame.elementsEnd = elements.data() + elements.size();
      return frame;
    }
    ObjectMap& members = static_cast<ObjectContainer*>(container)->value;
    frame.member = members.begin();
    frame.membersEnd = members.end();
    return frame;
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
    const char* quote = findByte(p_, end_, '"');
    const char* backslash = findByte(p_, quote, '\\');
    if (backslash == quote) {
      if (quote == end_) return fail(kUnterminated);
      text = std::string_view(start, static_cast<size_t>(quote - start));
      p_ = quote + 1;
      return true;
    }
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
      auto position = members.end();
      bool duplicate = false;
      if (!members.empty() && !(members.rbegin()->first < key)) {
        position = members.lower_bound(key);
        duplicate = position != members.end() && position->first == key;
      }
      if (duplicate) {
        Value ignored;
        if (!parseValue(ignored, depth)) return false;
      } else {
        auto member = members.emplace_hint(position, std::move(key), Value());
        if (!parseValue(member->second, depth)) {
          members.erase(member);
          return false;
        }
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
  explicit Writer(std::string& out) : out_(out), pos_(out.size()) {}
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
      }
      if (!next) break;
    }
    out = cursor;
    return ok;
  }

  // Clean eight-byte blocks are copied as they are scanned; room is always kept for the rest of
  // the bytes unescaped and the closing quotation mark, so only an escape asks for more.
  Cursor writeString(Cursor cursor, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* p = text.data();
    const char* end = p + text.size();
    cursor = room(cursor, text.size() + 2);
    *cursor.at++ = '"';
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
