// kestrajson: the core's JSON value, parser and compact writer.
// Values share their text, object and array contents by a plain (non-atomic) reference count and
// copy them on the first change, so a Value and its copies belong to one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrajson {

// Kind tags are bit values; kContainerMask matches exactly the three shared container kinds.
enum class Kind : uint32_t {
  Null = 0,
  Boolean = 1,
  Integer = 2,
  Real = 4,
  String = 0x10,
  Object = 0x20,
  Array = 0x40,
};
inline constexpr uint32_t kContainerMask = 0x70;

// Deepest nesting of arrays and objects that parse accepts; deeper input fails with
// kNestingTooDeepMessage instead of exhausting the stack.
inline constexpr int kMaxNestingDepth = 512;
inline constexpr const char* kNestingTooDeepMessage = "Nesting of arrays and objects is too deep.";

class MemberList;

class Value {
 public:
  // Object members are ordered by unsigned byte-wise key comparison (std::string's own order).
  using ObjectMap = MemberList;
  using ArrayVec = std::vector<Value>;

  class AbstractContainer {
   public:
    virtual ~AbstractContainer() = default;
    // Containers are small and made and freed by the million: they come from a pool of equal
    // blocks kept per thread (json_pool.cpp), not one allocator call each.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;
    uint32_t count = 1;
  };
  template <typename T>
  class Container : public AbstractContainer {
   public:
    Container() = default;
    explicit Container(T v) : value(std::move(v)) {}
    T value;
  };

  Value() noexcept = default;
  Value(bool flag) noexcept;
  Value(int32_t number) noexcept;
  Value(int64_t number) noexcept;
  Value(uint32_t number) noexcept;
  Value(double number) noexcept;
  Value(const char* text);
  Value(std::string_view text);
  Value(const std::string& text);
  // Copies, moves and the end of a value are inline: arrays and parses do them by the million.
  Value(const Value& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    if (sharesContainer(kind_)) ++payload_.container->count;
  }
  Value(Value&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = Kind::Null;
    other.payload_.integer = 0;
  }
  ~Value() {
    if (sharesContainer(kind_)) releaseContainer();
  }

  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  Value& operator=(std::string_view text);
  Value& operator=(const char* text);
  Value& operator=(const std::string& text);
  Value& operator=(bool flag);
  // Numbers assign as numbers; without these an int would take the flag assignment above.
  Value& operator=(int32_t number);
  Value& operator=(int64_t number);
  Value& operator=(uint32_t number);
  Value& operator=(double number);

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind_ == Kind::Null; }
  bool isBoolean() const noexcept { return kind_ == Kind::Boolean; }
  bool isInteger() const noexcept { return kind_ == Kind::Integer; }
  bool isReal() const noexcept { return kind_ == Kind::Real; }
  bool isString() const noexcept { return kind_ == Kind::String; }
  bool isObject() const noexcept { return kind_ == Kind::Object; }
  bool isArray() const noexcept { return kind_ == Kind::Array; }

  // Changes the kind: a different kind releases the content and starts empty (or zero).
  void setKind(Kind kind);

  // Changing access: the value becomes an Object (or Array) first, the container is made
  // unshared, and the member (element) is found or inserted as Null.
  Value& operator[](std::string_view key);
  Value& operator[](size_t index);
  // Appends to an Array (the value becomes one first).
  Value& append(Value element);

  // Read-only lookups: the constant null when the member or element is not there.
  const Value& get(std::string_view key) const noexcept;
  const Value& at(size_t index) const noexcept;
  bool has(std::string_view key) const noexcept;

  // Byte length of a String, members of an Object, elements of an Array, else 0.
  size_t size() const noexcept;
  // Read-only iteration; empty ranges for other kinds.
  const ObjectMap& members() const noexcept;
  const ArrayVec& elements() const noexcept;
  // Removes an Object member (making the map unshared first); false when absent.
  bool erase(std::string_view key);

  // Conversions with a default for what cannot be converted.
  std::string asText(std::string_view fallback = {}) const;
  int32_t asInt(int32_t fallback = 0) const;
  uint32_t asUInt(uint32_t fallback = 0) const;
  int64_t asInt64(int64_t fallback = 0) const;  // asInt's rules over the signed 64-bit range
  double asDouble(double fallback = 0.0) const;
  bool asFlag(bool fallback = false) const;

  // Raw payload access, meaningful only for the matching kind.
  bool flagValue() const noexcept { return payload_.flag; }
  int64_t intValue() const noexcept { return payload_.integer; }
  double realValue() const noexcept { return payload_.real; }
  const std::string& textValue() const noexcept;  // empty text for other kinds

  // Kinds must match (an Integer never equals a Real); a NaN equals nothing.
  bool operator==(const Value& other) const noexcept;
  bool operator!=(const Value& other) const noexcept { return !(*this == other); }

  // Reference count of the shared container; 0 for scalars. For tests of copy on write.
  uint32_t useCount() const noexcept;

  // The process-wide constant null, created once; never changed.
  static const Value& null() noexcept;

 private:
  friend class ValueAccess;  // the parser, writer and release walk in json.cpp

  static bool sharesContainer(Kind kind) noexcept {
    return (static_cast<uint32_t>(kind) & kContainerMask) != 0;
  }
  void release() noexcept {
    if (sharesContainer(kind_)) return releaseContainer();
    kind_ = Kind::Null;
    payload_.integer = 0;
  }
  // release for a value that holds a container: drops its share, frees it when it was the last.
  void releaseContainer() noexcept;
  void makeUnique();
  ObjectMap& objectMap();
  ArrayVec& arrayVec();

  Kind kind_ = Kind::Null;
  union Payload {
    bool flag;
    int64_t integer;
    double real;
    AbstractContainer* container;
  } payload_{.integer = 0};
};

// An Object's members: (key, value) pairs in one sorted vector, so an object is one allocation
// and its members lie together, rather than a tree node for each. Keys are unique; lookups are
// binary searches. Iterators and references are those of a vector: an insertion or erasure
// invalidates them.
class MemberList {
 public:
  using value_type = std::pair<std::string, Value>;
  using Items = std::vector<value_type>;
  using iterator = Items::iterator;
  using const_iterator = Items::const_iterator;

  MemberList() = default;

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  Items::const_reverse_iterator rbegin() const noexcept { return items_.rbegin(); }
  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }

  const_iterator find(std::string_view key) const noexcept {
    auto found = lowerBound(key);
    return found != items_.end() && found->first == key ? found : items_.end();
  }
  iterator find(std::string_view key) noexcept {
    auto found = lowerBoundMutable(key);
    return found != items_.end() && found->first == key ? found : items_.end();
  }
  size_t count(std::string_view key) const noexcept { return find(key) == end() ? 0 : 1; }
  // The member named key, inserted as Null in its place when absent.
  std::pair<iterator, bool> try_emplace(std::string_view key) {
    auto found = lowerBoundMutable(key);
    if (found != items_.end() && found->first == key) return {found, false};
    return {items_.emplace(found, std::string(key), Value()), true};
  }
  iterator erase(const_iterator member) { return items_.erase(member); }
  size_t erase(std::string_view key) {
    auto found = find(key);
    if (found == items_.end()) return 0;
    items_.erase(found);
    return 1;
  }

  // For the parser: the members as they were read, in any order and possibly named twice,
  // become the list (sorted; of a repeated name the first stays).
  void adopt(Items&& members);
  // For the parser: members already in strictly increasing key order become the list.
  void adoptSorted(Items&& members) noexcept { items_ = std::move(members); }

 private:
  const_iterator lowerBound(std::string_view key) const noexcept {
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& member, std::string_view name) {
                              return std::string_view(member.first) < name;
                            });
  }
  iterator lowerBoundMutable(std::string_view key) noexcept {
    return items_.begin() + (lowerBound(key) - items_.cbegin());
  }

  Items items_;
};

// Parses [begin, end). On failure returns false, sets error to the first error's message and
// leaves in target what was built up to the failure. A zero byte after the value ends the text.
// target's previous content is replaced in either case (the range may lie inside it); error is
// left alone on success.
bool parse(const char* begin, const char* end, Value& target, std::string& error);
bool parse(std::string_view text, Value& target, std::string& error);

// The deepest nesting of arrays and objects in a JSON text, found by a scan that skips texts and
// builds nothing, for readers that refuse deep input before parsing it; the scan stops once the
// depth passes limit (and answers that depth).
int nestingDepth(std::string_view text, int limit = INT32_MAX);

// Bytes the container pool holds from the allocator, over all threads: what live values use,
// plus at most one chunk per thread. 0 where the pool is off (the sanitizer builds).
size_t poolBytes() noexcept;

// Appends the compact text of value to out. Fails, with error "Floating point is nan or inf.",
// on a NaN or infinite Real; what was written up to there stays in out.
bool serialize(const Value& value, std::string& out, std::string& error);
// Convenience: the compact text, or empty text when the value cannot be written.
std::string toText(const Value& value);

}  // namespace kestrajson
