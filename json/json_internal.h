// Private to kestrajson: shared by json.cpp, json_parse.cpp and json_write.cpp and included by
// nothing outside the library. Holds the one door to Value's representation and the helpers
// more than one of those files needs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

// The word-at-a-time scans read eight bytes as one little-endian number.
static_assert(std::endian::native == std::endian::little);

namespace kestrajson {

using StringContainer = Value::Container<std::string>;
using ObjectContainer = Value::Container<Value::ObjectMap>;
using ArrayContainer = Value::Container<Value::ArrayVec>;

namespace detail {

inline bool holdsContainer(Kind kind) {
  return (static_cast<uint32_t>(kind) & kContainerMask) != 0;
}

// The C library's floating-point reader over the whole text; false when it stops early or reads
// nothing at all.
bool readWholeDouble(const std::string& text, double& out);

// Text of a Real as asText spells it (json_write.cpp, beside the writer's number formatting).
std::string realText(double number);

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

}  // namespace detail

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
    auto* container = new StringContainer();
    try {
      container->value.assign(text.data(), text.size());
    } catch (...) {
      delete container;
      throw;
    }
    value.payload_.container = container;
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
    if (!detail::holdsContainer(following[0].kind_) ||
        !detail::holdsContainer(following[1].kind_)) {
      return;
    }
    auto from = reinterpret_cast<uintptr_t>(following[0].payload_.container);
    auto to = reinterpret_cast<uintptr_t>(following[1].payload_.container);
    constexpr uintptr_t kLine = 64;
    constexpr uintptr_t kLongestSpan = 8192;
    if (to <= from || to - from > kLongestSpan) return;
    for (uintptr_t line = from & ~(kLine - 1); line < to; line += kLine) {
      detail::prefetchLine(reinterpret_cast<const void*>(line));
    }
  }

  // Deletes a container whose count reached 0. The walk goes down through the unshared
  // containers inside it with an explicit stack (inline for ordinary depths) and deletes each on
  // the way back up, so the depth of a value never becomes depth of the call stack. Texts and
  // shared containers are left to their holders' destructors, which do not nest.
  static void destroy(Kind kind, AbstractContainer* container) noexcept;

 private:
  // The pieces of the release walk, defined with destroy in json.cpp.
  struct DetachedBlock;
  struct ReleaseFrame;
  static void deleteContainer(Kind kind, AbstractContainer* container) noexcept;
  static ReleaseFrame frameOf(Kind kind, AbstractContainer* container);
  static bool detach(ArrayVec& elements, ReleaseFrame& frame) noexcept;
};

}  // namespace kestrajson
