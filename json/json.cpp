// kestrajson: the value type with shared copy-on-write containers, its conversions and its
// equality. The parser lives in json_parse.cpp, the writer in json_write.cpp.
#include "json/json.h"

#include <langinfo.h>
#include <locale.h>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "json/json_internal.h"

namespace kestrajson {

using detail::holdsContainer;
using detail::readWholeDouble;
using detail::realText;
using detail::SmallStack;

namespace {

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

}  // namespace

namespace detail {

bool readWholeDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* stop = nullptr;
  double value = strtod_l(begin, &stop, cLocale());
  if (stop == begin || stop != begin + text.size()) return false;
  out = value;
  return true;
}

}  // namespace detail

namespace {

// asDouble's reading of a text: the first '.' becomes the current locale's decimal point and
// the C library's reader, in that locale, must take the whole text. So 1.5 reads as 1.5 in
// every locale, and a comma locale reads 1,5 as well.
bool readWholeLocaleDouble(std::string text, double& out) {
  if (text.empty()) return false;
  const char* point = nl_langinfo(RADIXCHAR);
  const size_t dot = text.find('.');
  if (dot != std::string::npos && point && *point) text.replace(dot, 1, point);
  const char* begin = text.c_str();
  char* stop = nullptr;
  const double value = std::strtod(begin, &stop);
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

// Rounds half away from zero and checks [low, high]; NaN fails every comparison.
bool roundInto(double number, double low, double high, double& out) {
  double rounded = std::round(number);
  if (!(rounded >= low && rounded <= high)) return false;
  out = rounded;
  return true;
}

// From this many elements an array's storage is a large block for the allocator (64 KiB).
constexpr size_t kDetachFrom = 4096;

}  // namespace

// ---- Release walk ---------------------------------------------------------------------------

// The elements of a large array moved out of it, in blocks small enough for the allocator to
// keep among its small sizes.
struct ValueAccess::DetachedBlock {
  static constexpr size_t kCapacity = 48;
  DetachedBlock* next = nullptr;
  size_t count = 0;
  Value values[kCapacity];
};

// One Object or Array being released, and how far its children have been looked at. A large
// array's frame walks its detached blocks instead, its container being gone already.
struct ValueAccess::ReleaseFrame {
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

void ValueAccess::deleteContainer(Kind kind, AbstractContainer* container) noexcept {
  if (kind == Kind::Object) {
    delete static_cast<ObjectContainer*>(container);
  } else {
    delete static_cast<ArrayContainer*>(container);
  }
}

ValueAccess::ReleaseFrame ValueAccess::frameOf(Kind kind, AbstractContainer* container) {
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
// system, only for the next large value to fault it in again. An array of texts and numbers
// only is left as it is: its elements release in place without nesting, and moving them out
// costs more than the merge (measured on arrays of a million short texts). False (nothing
// moved) then, and when the blocks cannot be had.
bool ValueAccess::detach(ArrayVec& elements, ReleaseFrame& frame) noexcept {
  size_t holders = 0;
  bool nested = false;
  for (const Value& element : elements) {
    holders += holdsContainer(element.kind_) ? 1 : 0;
    nested = nested || element.kind_ == Kind::Object || element.kind_ == Kind::Array;
  }
  if (!nested) return false;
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

void ValueAccess::destroy(Kind kind, AbstractContainer* container) noexcept {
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

// ---- Members --------------------------------------------------------------------------------

void MemberList::adopt(Items&& members) {
  auto byKey = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  // Text written by this library comes in key order: one pass finds that nothing is to do.
  bool sorted = true;
  for (size_t i = 1; i < members.size() && sorted; ++i)
    sorted = members[i - 1].first < members[i].first;
  if (!sorted) {
    std::stable_sort(members.begin(), members.end(), byKey);
    auto same = [](const value_type& a, const value_type& b) { return a.first == b.first; };
    members.erase(std::unique(members.begin(), members.end(), same), members.end());
  }
  items_ = std::move(members);
}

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

void Value::releaseContainer() noexcept {
  Kind kind = kind_;
  kind_ = Kind::Null;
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
  return objectMap().try_emplace(key).first->second;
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
  auto found = members.find(key);
  return found == members.end() ? null() : found->second;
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
  if (ValueAccess::map(*this).count(key) == 0) return false;  // no copy for a miss
  return objectMap().erase(key) == 1;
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
      return readWholeLocaleDouble(ValueAccess::text(*this), number) ? number : fallback;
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

}  // namespace kestrajson
