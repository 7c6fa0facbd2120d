// Reading and writing the devices description. Strict on purpose: a member this reader does not
// know would be lost when the state is written back, so such a file is refused instead.
//
// Each record's members are written down once, in a field list (kMonitorFields and the rest
// below), which drives everything: the members an object may hold, how each is checked and
// read, how it is written, and the leaves the tests go over. A member added to a list is
// therefore known, read, written and tested at once; none can be read but not written back.
#include "substitutes/devices/description.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.h"
#include "substitutes/devices/physics.h"

namespace vlm::devices {

namespace {

using kestrajson::Value;
using Keys = std::initializer_list<std::string_view>;

// Joins a path and a key for error messages and leaf names: "monitors[0]" and "serial" give
// "monitors[0].serial". At the root the path is empty and the key stands alone, without a leading
// dot.
std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string element(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// Formats a range limit for a message. std::to_string gives six decimals, so 0.01 starts as
// "0.010000" and ends as "0.01".
std::string number(double value) {
  std::string text = std::to_string(value);
  // Stripping stops at the decimal point, so the zeros of a whole number survive: "10000.000000"
  // becomes "10000." here and "10000" below.
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Collects the first error; every reading function is a no-op once one occurred.
class Reader {
 public:
  // An empty error text means success. This holds because fail puts ": " into each text it stores,
  // even when both path and message are empty.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void fail(const std::string& path, std::string_view message) {
    // Later failures are often consequences of the first one, so the first is kept and names the
    // place to look at.
    if (error_.empty()) error_ = path + ": " + std::string(message);
  }

  bool object(const Value& v, const std::string& path, Keys keys) {
    return objectOf(v, path, keys);
  }
  bool object(const Value& v, const std::string& path, const std::vector<std::string_view>& keys) {
    return objectOf(v, path, keys);
  }

  // Shared by both object overloads: K is a fixed key list in braces or the vector a KeyList
  // collected. True means that v is an object holding no key outside keys; keys that are missing
  // are not reported here.
  template <typename K>
  bool objectOf(const Value& v, const std::string& path, const K& keys) {
    if (!ok()) return false;
    if (!v.isObject()) {
      fail(path, "expected an object");
      return false;
    }
    for (const auto& entry : v.members()) {
      if (std::find(keys.begin(), keys.end(), entry.first) == keys.end()) {
        fail(member(path, entry.first), "unknown member");
        return false;
      }
    }
    return true;
  }

  // Present and not null.
  static bool given(const Value& o, std::string_view key) { return !o.get(key).isNull(); }

  // An absent member leaves out as it was, which is how the record's initial value survives. A
  // null is present, so it goes on to the type check and is refused.
  void flag(const Value& o, std::string_view key, const std::string& path, bool& out) {
    if (!ok() || !o.has(key)) return;
    const Value& v = o.get(key);
    if (!v.isBoolean()) return fail(member(path, key), "expected true or false");
    out = v.flagValue();
  }

  // Without explicit limits the range is that of T, so a uint16_t member takes 0 to 65535 and the
  // cast at the end loses nothing. Absent members keep their value; a real number is refused, even
  // a whole one that the parser holds as real.
  template <typename T>
  void integer(const Value& o, std::string_view key, const std::string& path, T& out,
               int64_t low = std::numeric_limits<T>::min(),
               int64_t high = std::numeric_limits<T>::max()) {
    if (!ok() || !o.has(key)) return;
    const Value& v = o.get(key);
    if (!v.isInteger() || v.intValue() < low || v.intValue() > high) {
      return fail(member(path, key), "expected an integer from " + std::to_string(low) + " to " +
                                         std::to_string(high));
    }
    out = static_cast<T>(v.intValue());
  }

  // Takes integers as well as reals, so 1 and 1.0 are both good for a luminance. Both limits are
  // inclusive.
  void real(const Value& o, std::string_view key, const std::string& path, double& out, double low,
            double high) {
    if (!ok() || !o.has(key)) return;
    const Value& v = o.get(key);
    // NaN stands for "not a number at all": a text, a null or an object leaves it in place and
    // fails the isfinite test below.
    double d = std::numeric_limits<double>::quiet_NaN();
    if (v.isInteger()) d = static_cast<double>(v.intValue());
    if (v.isReal()) d = v.realValue();
    if (!std::isfinite(d) || d < low || d > high) {
      return fail(member(path, key),
                  "expected a number from " + number(low) + " to " + number(high));
    }
    out = d;
  }

  // The limit counts bytes, not characters, so UTF-8 text with accents reaches it sooner. An empty
  // text is refused, which leaves the empty string free to mean "none" in the record.
  void text(const Value& o, std::string_view key, const std::string& path, std::string& out,
            size_t maxBytes, bool required) {
    if (!ok()) return;
    if (!o.has(key)) {
      if (required) fail(member(path, key), "required");
      return;
    }
    const Value& v = o.get(key);
    const std::string& t = v.textValue();
    if (!v.isString() || t.empty() || t.size() > maxBytes || t.find('\0') != std::string::npos) {
      return fail(member(path, key), "expected a text of 1 to " + std::to_string(maxBytes) +
                                         " bytes without a zero byte");
    }
    out = t;
  }

  // Returns the shared null value when an error is already set or the member is absent, so the
  // result can be bound without a copy. A present member of another type, null included, sets the
  // error but is still returned; callers therefore test isArray or ok before they use the
  // elements.
  const Value& array(const Value& o, std::string_view key, const std::string& path, bool required) {
    if (!ok()) return Value::null();
    if (!o.has(key)) {
      if (required) fail(member(path, key), "required");
      return Value::null();
    }
    const Value& v = o.get(key);
    if (!v.isArray()) fail(member(path, key), "expected an array");
    return v;
  }

 private:
  std::string error_;
};

// Default treats null like an absent member, and the record keeps what it has. Refused lets null
// through to the type check, where it fails as "expected an object"; an absent member is accepted
// in both cases.
enum class Null { Default, Refused };        // what null means for a nested object
enum class Presence { Required, Nullable };  // a text: required, or null and absent as empty

// The field lists: one line a member (name in the text, record member, kind, range), in reading
// order, with the checks across members where they apply. A member the text leaves out keeps
// the record's initial value (state.h) unless a defaultTo line gives it another member's.
constexpr double kBig = 1e9;

// The ranges alone are not enough: x 0.7 with y 0.4 passes both, but their sum 1.1 is no
// chromaticity. y must be above 0 because the conversion to XYZ divides by it.
constexpr auto kXyFields = [](auto& io, auto& c) {
  io.real("x", c.x, 0.0, 1.0);
  io.real("y", c.y, 0.0, 1.0);
  io.check(
      "", [&] { return c.y > 0.0 && c.x + c.y <= 1.0; }, "not a chromaticity (y > 0, x + y <= 1)");
};

// Every primary must add light to the white, so the white lies inside the triangle.
bool holdsWhite(const Primaries& p) {
  // No matrix counts as not holding the white. The comparisons are strict, so a white on an edge
  // of the triangle, where one primary adds nothing, is refused too.
  const std::optional<Matrix3> n = primaryMatrix(p);
  return n && (*n)[1][0] > 0.0 && (*n)[1][1] > 0.0 && (*n)[1][2] > 0.0;
}

// A primary that is left out keeps the record's value, so the final check judges the combination
// of given and initial values. It runs last because it needs all four points, each already tested
// on its own.
constexpr auto kPrimariesFields = [](auto& io, auto& p) {
  io.object("red", p.red, kXyFields, Null::Refused);
  io.object("green", p.green, kXyFields, Null::Refused);
  io.object("blue", p.blue, kXyFields, Null::Refused);
  io.object("white", p.white, kXyFields, Null::Refused);
  io.check(
      "", [&] { return holdsWhite(p); }, "the primaries must span a triangle that holds the white");
};

constexpr auto kFeatureFields = [](auto& io, auto& f) {
  io.flag("flavor", f.flavor);
  io.flag("mode", f.mode);
  io.flag("fineContrast", f.fineContrast);
  io.flag("maxCandela", f.maxCandela);
  io.flag("systemChromaticity", f.systemChromaticity);
  io.flag("standardModeSelfCorrectionGain", f.standardModeSelfCorrectionGain);
  io.flag("standardModeSelfCorrectionTargetFactory", f.standardModeSelfCorrectionTargetFactory);
  io.flag("colorPatchFixed", f.colorPatchFixed);
};

constexpr auto kTargetFields = [](auto& io, auto& t) {
  io.integer("kind", t.kind);
  io.real("p", t.p, -kBig, kBig);
  io.real("q", t.q, -kBig, kBig);
  io.real("r", t.r, -kBig, kBig);
};

constexpr auto kSelfCorrectionFields = [](auto& io, auto& s) {
  io.channels("gains", s.gains, 0.0, 10.0);
  io.object("factoryTarget", s.factoryTarget, kTargetFields);
  // Must stand between the two objects. The target starts as a copy of the factory target just
  // read, and the next line replaces only the members the text gives: a target with only "p" keeps
  // the factory's kind, q and r.
  io.defaultTo(s.target, s.factoryTarget);
  io.object("target", s.target, kTargetFields);
  io.integer("targetIndex", s.targetIndex);
  io.integer("busyPolls", s.busyPolls, 0);
  io.channels("resultGains", s.resultGains, 0.0, 10.0);
};

// gainRange and nativeResolution group members of the monitor itself.
constexpr auto kGainRangeFields = [](auto& io, auto& m) {
  io.integer("min", m.gainMin, 0);
  io.integer("max", m.gainMax, 0);
  io.check(
      "", [&] { return m.gainMin < m.gainMax; }, "min must be below max");
};

// Also fed with the monitor itself. A resolution of 0 is refused here, whereas the sensor
// rectangle below may have no width or height.
constexpr auto kResolutionFields = [](auto& io, auto& m) {
  io.integer("width", m.width, 1, 65535);
  io.integer("height", m.height, 1, 65535);
};

constexpr auto kRectFields = [](auto& io, auto& r) {
  io.integer("x", r.x, 0, 65535);
  io.integer("y", r.y, 0, 65535);
  io.integer("width", r.width, 0, 65535);
  io.integer("height", r.height, 0, 65535);
};

constexpr auto kPointFields = [](auto& io, auto& p) {
  io.integer("x", p.x);
  io.integer("y", p.y);
};

// The order of the lines matters: a check or a default may use only members read above it. New
// members that others depend on must go before them.
constexpr auto kMonitorFields = [](auto& io, auto& m) {
  io.text("serial", m.serial, 8, Presence::Required);
  io.text("product", m.product, 16, Presence::Required);
  io.check(
      "product", [&] { return m.product != "Unknown"; }, "\"Unknown\" stands for no monitor");
  io.flag("connected", m.connected);
  io.object("supported", m.supported, kFeatureFields);
  io.integer("flavor", m.flavor);
  io.integer("mode", m.mode);
  io.names("modeNames", m.modeNames);
  // Placed after both members because it compares them. An empty name map sets no restriction;
  // with names for 1 and 2, a mode of 3 is refused.
  io.check(
      "mode", [&] { return m.modeNames.empty() || m.modeNames.count(m.mode); },
      "not one of the modeNames");
  io.integer("fineContrast", m.fineContrast);
  io.names("fineContrastNames", m.fineContrastNames);
  io.check(
      "fineContrast",
      [&] { return m.fineContrastNames.empty() || m.fineContrastNames.count(m.fineContrast); },
      "not one of the fineContrastNames");
  io.object("gainRange", m, kGainRangeFields);
  // Needs gainRange to be read first. With a maximum of 255 the channels start at 255, 255, 255,
  // and a text that gives only red as 200 ends at 200, 255, 255.
  io.defaultTo(m.gains, std::array<uint32_t, 3>{static_cast<uint32_t>(m.gainMax),
                                                static_cast<uint32_t>(m.gainMax),
                                                static_cast<uint32_t>(m.gainMax)});
  // The limits are the monitor's own range, read a few lines above, not constants. Moving this
  // line before gainRange would test the gains against the initial range.
  io.channels("gains", m.gains, m.gainMin, m.gainMax);
  io.object("primaries", m.native, kPrimariesFields);
  io.toneCurve("toneCurve", m.toneCurve);
  io.channels("drift", m.drift, 0.1, 2.0);
  io.real("luminance", m.luminance, 0.01, 10000.0);
  io.real("blackLuminance", m.blackLuminance, 0.0, 10000.0);
  // Strictly below: equal values would leave no contrast between black and white.
  io.check(
      "blackLuminance", [&] { return m.blackLuminance < m.luminance; }, "must be below luminance");
  io.real("maxCandela", m.maxCandela, 0.01, 10000.0);
  // Follows maxCandela so that the default is the value from the text, not the record's initial
  // one.
  io.defaultTo(m.factoryMaxCandela, m.maxCandela);
  io.real("factoryMaxCandela", m.factoryMaxCandela, 0.01, 10000.0);
  io.optional("systemChromaticity", m.systemChromaticity, kPrimariesFields);
  io.object("selfCorrection", m.selfCorrection, kSelfCorrectionFields);
  io.integer("usageTime", m.usageTime);
  io.integer("panelRevision", m.panelRevision);
  io.object("nativeResolution", m, kResolutionFields);
  io.optional("sensorRect", m.sensorRect, kRectFields);
  io.optional("sensorPosition", m.sensorPosition, kPointFields);
};

constexpr auto kScreenFields = [](auto& io, auto& s) {
  io.text("name", s.name, 64, Presence::Required);
  // The reference is stored as serial and product rather than as a pointer or index. Reading it
  // requires that the monitors are already in the state.
  io.monitor("monitor", s.monitorSerial, s.monitorProduct);
  io.flag("edid", s.edid);
  io.flag("primary", s.primary);
  io.flag("mirroring", s.mirroring);
  // Null and an absent member both leave the profile empty; an empty text is refused. The writer
  // turns an empty profile back into null, so the round trip holds.
  io.text("profile", s.profile, 4096, Presence::Nullable);
};

constexpr auto kCorrectionMarkFields = [](auto& io, auto& c) {
  io.text("product", c.product, 16, Presence::Required);
  io.integer("panelRevision", c.panelRevision);
};

constexpr auto kSensorFields = [](auto& io, auto& s) {
  io.text("deviceId", s.deviceId, 64, Presence::Required);
  io.integer("kind", s.kind);
  io.flag("hid", s.hid);
  io.flag("swing", s.swing);
  io.monitor("monitor", s.monitorSerial, s.monitorProduct);
  io.real("noise", s.noise, 0.0, 0.1);
  io.integer("measureResult", s.measureResult);
  io.list("failCorrections", s.failCorrections, kCorrectionMarkFields);
};

// The walkers over the field lists above. Each list is a generic lambda (io, record) calling one
// walker function a member, so the key list, the reader, the writer and the leaf list go over
// the same lines. Lister is what the two listers share: each member reported as a leaf or as a
// nested object, its value left alone.
template <typename Self>
class Lister {
 public:
  void flag(std::string_view name, const bool&) { self().leaf(name, FieldKind::Flag, 0, 1); }
  template <typename T>
  void integer(std::string_view name, const T&, int64_t low = std::numeric_limits<T>::min(),
               int64_t high = std::numeric_limits<T>::max()) {
    // Limits travel as double so that one leaf signature serves integers and reals. A double holds
    // integers up to 2^53 exactly, which covers the full range of 32-bit types.
    self().leaf(name, FieldKind::Integer, static_cast<double>(low), static_cast<double>(high));
  }
  void real(std::string_view name, const double&, double low, double high) {
    self().leaf(name, FieldKind::Real, low, high);
  }
  void text(std::string_view name, const std::string&, size_t maxBytes, Presence presence) {
    self().leaf(name, FieldKind::Text, 1, static_cast<double>(maxBytes),
                presence == Presence::Nullable);
  }
  // A is an array of three or an optional one. The channels are presented as a nested object with
  // the leaves red, green and blue, although no field list exists for them.
  template <typename A>
  void channels(std::string_view name, const A& values, double low, double high) {
    self().nested(name, values, [&](auto& io, const auto&) {
      using T = std::decay_t<decltype(channelsOf(values)[0])>;
      // The element type decides the kind of the leaf, so integer gains and real factors come out
      // differently from the same line of code.
      for (std::string_view channel : kChannels) {
        if constexpr (std::is_integral_v<T>)
          io.leaf(channel, FieldKind::Integer, low, high);
        else
          io.leaf(channel, FieldKind::Real, low, high);
      }
    });
  }
  template <typename S, typename F>
  void object(std::string_view name, const S& record, F fields, Null = Null::Default) {
    self().nested(name, record, fields);
  }
  template <typename S, typename F>
  void optional(std::string_view name, const std::optional<S>&, F fields) {
    // Lists the members of a default S, whether or not the optional holds a value; otherwise the
    // leaves would depend on the record's contents.
    self().nested(name, S{}, fields);
  }
  template <typename S, typename F>
  void list(std::string_view name, const std::vector<S>&, F fields) {
    // One default element stands for the whole list, so an empty vector still shows what its
    // elements may hold.
    self().elements(name, S{}, fields);
  }
  // Name maps, tone curves and monitor references have no single kind and range, so each is
  // reported as one leaf of kind Other.
  void names(std::string_view name, const std::map<uint32_t, std::string>&) { other(name); }
  void toneCurve(std::string_view name, const ToneCurve&) { other(name); }
  void monitor(std::string_view name, const std::string&, const std::string&) { other(name); }
  template <typename F>
  void check(std::string_view, F, std::string_view) {}
  template <typename T, typename V>
  void defaultTo(const T&, const V&) {}

  // The order is that of the array indices: 0 is red, 1 green, 2 blue. The reader and the writer
  // index this same table, so a change here changes the file format for both.
  static constexpr std::string_view kChannels[] = {"red", "green", "blue"};
  template <typename T>
  static const std::array<T, 3>& channelsOf(const std::array<T, 3>& a) {
    return a;
  }
  template <typename T>
  static const std::array<T, 3>& channelsOf(const std::optional<std::array<T, 3>>&) {
    // Serves only to name the element type inside decltype; its zeros are not read as values.
    static const std::array<T, 3> none{};
    return none;
  }

 private:
  // The cast is valid because each derived class passes itself as Self. Calls to leaf, nested and
  // elements are thus resolved at compile time, without virtual functions.
  Self& self() { return static_cast<Self&>(*this); }
  void other(std::string_view name) { self().leaf(name, FieldKind::Other, 0, 0); }
};

// The members an object may hold.
class KeyList : public Lister<KeyList> {
 public:
  void leaf(std::string_view name, FieldKind, double, double, bool = false) { add(name); }
  // Only the name is recorded, without going into the object. The nested keys get their own check
  // when FieldReader::read reaches that object.
  template <typename S, typename F>
  void nested(std::string_view name, const S&, F) {
    add(name);
  }
  template <typename S, typename F>
  void elements(std::string_view name, const S&, F) {
    add(name);
  }
  const std::vector<std::string_view>& keys() const { return keys_; }

 private:
  void add(std::string_view name) { keys_.push_back(name); }
  // Views, not copies: they stay valid because the names in the field lists are string literals. A
  // name built at run time would dangle here.
  std::vector<std::string_view> keys_;
};

// Every leaf below a path, with its kind and range.
class LeafList : public Lister<LeafList> {
 public:
  // Nested lists share the caller's vector by reference and differ only in the path, so the result
  // is one flat sequence in the order of the field lists. The vector must outlive them.
  LeafList(std::vector<DescriptionField>& out, std::string path)
      : out_(out), path_(std::move(path)) {}
  void leaf(std::string_view name, FieldKind kind, double low, double high, bool nullable = false) {
    out_.push_back({member(path_, name), kind, low, high, nullable});
  }
  template <typename S, typename F>
  void nested(std::string_view name, const S& record, F fields) {
    LeafList inner(out_, member(path_, name));
    fields(inner, record);
  }
  // The members of a list's elements, named as in the list's first element.
  template <typename S, typename F>
  void elements(std::string_view name, const S& record, F fields) {
    LeafList inner(out_, element(member(path_, name), 0));
    fields(inner, record);
  }

 private:
  std::vector<DescriptionField>& out_;
  std::string path_;
};

// Reads the members of one object (already checked for unknown members) into a record.
class FieldReader {
 public:
  FieldReader(Reader& r, const Value& v, std::string path, const State* state)
      : r_(r), v_(v), path_(std::move(path)), state_(state) {}

  // Checks v's members against the list, then reads them.
  template <typename S, typename F>
  static void read(Reader& r, const Value& v, const std::string& path, const State* state,
                   S& record, F fields) {
    // The list runs twice: first over a KeyList to gather the permitted names, then over the
    // reader to take the values. Unknown members are thus found before the record is changed.
    KeyList keys;
    fields(keys, record);
    if (!r.object(v, path, keys.keys())) return;
    FieldReader reader(r, v, path, state);
    fields(reader, record);
  }

  void flag(std::string_view name, bool& out) { r_.flag(v_, name, path_, out); }
  template <typename T>
  void integer(std::string_view name, T& out, int64_t low = std::numeric_limits<T>::min(),
               int64_t high = std::numeric_limits<T>::max()) {
    r_.integer(v_, name, path_, out, low, high);
  }
  void real(std::string_view name, double& out, double low, double high) {
    r_.real(v_, name, path_, out, low, high);
  }
  void text(std::string_view name, std::string& out, size_t maxBytes, Presence presence) {
    // Null and absent are settled here, so the call below can demand a text in both cases. For a
    // required member, null fails there as the wrong type.
    if (presence == Presence::Nullable && !Reader::given(v_, name)) return;
    r_.text(v_, name, path_, out, maxBytes, true);
  }
  template <typename T>
  void channels(std::string_view name, std::array<T, 3>& out, double low, double high) {
    if (!Reader::given(v_, name)) return;
    const std::string here = member(path_, name);
    const Value& v = v_.get(name);
    // A channel that is left out is not an error; it keeps the value already in out, which may
    // come from a defaultTo line.
    if (!r_.object(v, here, {"red", "green", "blue"})) return;
    for (size_t i = 0; i < 3; ++i) {
      if constexpr (std::is_integral_v<T>) {
        r_.integer(v, Lister<KeyList>::kChannels[i], here, out[i], static_cast<int64_t>(low),
                   static_cast<int64_t>(high));
      } else {
        r_.real(v, Lister<KeyList>::kChannels[i], here, out[i], low, high);
      }
    }
  }
  template <typename T>
  void channels(std::string_view name, std::optional<std::array<T, 3>>& out, double low,
                double high) {
    // emplace makes an array of zeros, so in an object that gives only some channels the others
    // become 0. Absent or null leaves the optional as it was.
    if (Reader::given(v_, name)) channels(name, out.emplace(), low, high);
  }
  template <typename S, typename F>
  void object(std::string_view name, S& record, F fields, Null null = Null::Default) {
    // Default skips both null and absent; Refused skips only absent, so that a null reaches read
    // and fails there.
    if (null == Null::Default ? !Reader::given(v_, name) : !v_.has(name)) return;
    read(r_, v_.get(name), member(path_, name), state_, record, fields);
  }
  template <typename S, typename F>
  void optional(std::string_view name, std::optional<S>& out, F fields) {
    // The new S starts with its own initial values, and members left out of the text keep those. A
    // failure may leave it half filled, which is why parseDescription works on a state of its own.
    if (Reader::given(v_, name))
      read(r_, v_.get(name), member(path_, name), state_, out.emplace(), fields);
  }
  template <typename S, typename F>
  void list(std::string_view name, std::vector<S>& out, F fields) {
    const Value& elements = r_.array(v_, name, path_, false);
    const std::string here = member(path_, name);
    // elements may be the null value or, after an error, something that is no array; the
    // conditions end the loop in both cases and after the first bad element.
    for (size_t i = 0; i < elements.size() && r_.ok() && elements.isArray(); ++i) {
      read(r_, elements.at(i), element(here, i), state_, out.emplace_back(), fields);
    }
  }
  void names(std::string_view name, std::map<uint32_t, std::string>& out);
  void toneCurve(std::string_view name, ToneCurve& out);
  void monitor(std::string_view name, std::string& serial, std::string& product);
  // Fails at the member `at` (the object itself when empty) unless holds() after the members
  // read so far.
  template <typename F>
  void check(std::string_view at, F holds, std::string_view message) {
    // ok is tested first so that holds never judges members whose reading failed and which still
    // have their old values.
    if (r_.ok() && !holds()) r_.fail(at.empty() ? path_ : member(path_, at), message);
  }
  // A member whose default is another member's value (or one derived from it).
  template <typename T, typename V>
  void defaultTo(T& out, const V& value) {
    // Runs whether or not the text gives the member; the reading line that follows then overwrites
    // it if it does.
    out = value;
  }

 private:
  // The reader and the value are borrowed, so this object must not outlive the read call that made
  // it. The state is the one being built, consulted for monitor references.
  Reader& r_;
  const Value& v_;
  const std::string path_;
  const State* state_;
};

void FieldReader::names(std::string_view key, std::map<uint32_t, std::string>& out) {
  if (!r_.ok() || !v_.has(key)) return;
  const std::string here = member(path_, key);
  const Value& v = v_.get(key);
  if (!v.isObject()) return r_.fail(here, "expected an object");
  std::map<uint32_t, std::string> names;
  for (const auto& [number, name] : v.members()) {
    // Ten digits are enough for 4294967295, the largest uint32_t, and the bound keeps std::stoull
    // from throwing on a longer key.
    const bool digits =
        !number.empty() && number.size() <= 10 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Leading zeros are refused so that "1" and "01" cannot both name mode 1 and each key is
    // written back as it was read; "0" alone is fine. 4294967296 has ten digits but fails the last
    // test.
    if (!digits || (number.size() > 1 && number[0] == '0') || std::stoull(number) > UINT32_MAX) {
      return r_.fail(member(here, number), "the key must be a mode number in decimal");
    }
    // The caller's buffer holds 40 bytes with the terminating zero.
    r_.text(v, number, here, names[static_cast<uint32_t>(std::stoul(number))], 39, true);
  }
  // The names replace the old map as a whole, and only after all were read. An empty object
  // therefore clears it.
  if (r_.ok()) out = std::move(names);
}

void FieldReader::toneCurve(std::string_view key, ToneCurve& out) {
  if (!Reader::given(v_, key)) return;
  const std::string path = member(path_, key);
  const Value& v = v_.get(key);
  if (!r_.object(v, path, {"gamma", "table"})) return;
  r_.real(v, "gamma", path, out.gamma, 0.1, 10.0);
  const Value& table = r_.array(v, "table", path, false);
  // Without a table the curve keeps the gamma read above, or its initial one if that was left out
  // too.
  if (!r_.ok() || !table.isArray()) return;
  const std::string here = member(path, "table");
  if (table.size() < 2 || table.size() > 4096) return r_.fail(here, "expected 2 to 4096 values");
  std::vector<double> values;
  for (size_t i = 0; i < table.size(); ++i) {
    const Value& e = table.at(i);
    // -1.0 marks an element that is no number and falls outside the range tested next.
    const double d = e.isInteger() ? static_cast<double>(e.intValue())
                     : e.isReal()  ? e.realValue()
                                   : -1.0;
    // Written as a negated range so that NaN, for which each comparison is false, is refused as
    // well.
    if (!(d >= 0.0 && d <= 1.0)) return r_.fail(element(here, i), "expected a number from 0 to 1");
    // Equal neighbours are allowed: 0, 0.5, 0.5, 1 passes, while 0, 0.5, 0.4 fails at element 2.
    if (!values.empty() && d < values.back())
      return r_.fail(element(here, i), "the table must not fall");
    values.push_back(d);
  }
  out.table = std::move(values);
}

// Null, or the serial and product of a monitor of this description.
void FieldReader::monitor(std::string_view key, std::string& serial, std::string& product) {
  if (!Reader::given(v_, key)) return;
  const std::string here = member(path_, key);
  const Value& m = v_.get(key);
  if (r_.object(m, here, {"serial", "product"})) {
    r_.text(m, "serial", here, serial, 8, true);
    r_.text(m, "product", here, product, 16, true);
  }
  // Both parts must match one monitor; a known serial with another product is refused. The search
  // sees the monitors read so far, which is all of them, since parseDescription reads screens and
  // sensors afterwards.
  const bool known =
      std::any_of(state_->monitors.begin(), state_->monitors.end(),
                  [&](const Monitor& x) { return x.serial == serial && x.product == product; });
  if (r_.ok() && !known) r_.fail(here, "names no monitor of this description");
}

// Writes a record's members into one object.
class FieldWriter {
 public:
  explicit FieldWriter(Value& v) : v_(v) {}

  // Builds the object by running the same field list the reader uses, so names and order cannot
  // drift apart. Nested records come back through here.
  template <typename S, typename F>
  static Value write(const S& record, F fields) {
    Value v;
    v.setKind(kestrajson::Kind::Object);
    FieldWriter writer(v);
    fields(writer, record);
    return v;
  }

  void flag(std::string_view name, const bool& value) { v_[name] = Value(value); }
  template <typename T>
  void integer(std::string_view name, const T& value, int64_t = 0, int64_t = 0) {
    // uint16_t goes through int32_t, which holds each of its values; other integer types are
    // passed on as they are.
    if constexpr (std::is_same_v<T, uint16_t>)
      v_[name] = Value(static_cast<int32_t>(value));
    else
      v_[name] = Value(value);
  }
  void real(std::string_view name, const double& value, double, double) { v_[name] = Value(value); }
  void text(std::string_view name, const std::string& value, size_t, Presence presence) {
    // An empty nullable text becomes null, since the reader would refuse "" as too short.
    v_[name] = presence == Presence::Nullable && value.empty() ? Value() : Value(value);
  }
  template <typename T>
  void channels(std::string_view name, const std::array<T, 3>& values, double, double) {
    Value& v = v_[name];
    for (size_t i = 0; i < 3; ++i)
      v[Lister<KeyList>::kChannels[i]] = Value(values[i]);
  }
  template <typename T>
  void channels(std::string_view name, const std::optional<std::array<T, 3>>& values, double low,
                double high) {
    if (values)
      channels(name, *values, low, high);
    else
      v_[name] = Value();
  }
  template <typename S, typename F>
  void object(std::string_view name, const S& record, F fields, Null = Null::Default) {
    v_[name] = write(record, fields);
  }
  template <typename S, typename F>
  void optional(std::string_view name, const std::optional<S>& value, F fields) {
    v_[name] = value ? write(*value, fields) : Value();
  }
  template <typename S, typename F>
  void list(std::string_view name, const std::vector<S>& values, F fields) {
    Value& v = v_[name];
    // Set before the loop so that an empty vector is still written as an array; the reader accepts
    // no null in its place.
    v.setKind(kestrajson::Kind::Array);
    for (const S& value : values)
      v.append(write(value, fields));
  }
  void names(std::string_view name, const std::map<uint32_t, std::string>& names) {
    Value& v = v_[name];
    // As with lists, an empty map must come out as an empty object, because the reader refuses
    // null for names.
    v.setKind(kestrajson::Kind::Object);
    for (const auto& [number, text] : names)
      v[std::to_string(number)] = Value(text);
  }
  void toneCurve(std::string_view name, const ToneCurve& curve) {
    // A table wins over the gamma, so the gamma is left out beside one.
    if (curve.table.empty()) {
      v_[name]["gamma"] = Value(curve.gamma);
      return;
    }
    Value& table = v_[name]["table"];
    table.setKind(kestrajson::Kind::Array);
    for (double d : curve.table)
      table.append(Value(d));
  }
  void monitor(std::string_view name, const std::string& serial, const std::string& product) {
    // An empty serial means no monitor and is written as null. It cannot be confused with a real
    // reference, whose serial has at least one byte.
    if (serial.empty()) {
      v_[name] = Value();
      return;
    }
    v_[name]["serial"] = Value(serial);
    v_[name]["product"] = Value(product);
  }
  template <typename F>
  void check(std::string_view, F, std::string_view) {}
  // Nothing to do when writing: a member with a default is written with its own value, even where
  // the two are equal.
  template <typename T, typename V>
  void defaultTo(const T&, const V&) {}

 private:
  Value& v_;
};

}  // namespace

// Parses the text, then reads monitors, screens and sensors into a local state and hands it over
// only when all went well. On false, target is unchanged and error names the first problem with
// its path; on true, error is not touched.
bool parseDescription(std::string_view text, State& target, std::string& error) {
  Value root;
  std::string parseError;
  if (!kestrajson::parse(text, root, parseError)) {
    error = "not JSON: " + parseError;
    return false;
  }
  Reader r;
  // Tested ahead of the strict reading, so JSON of some other sort gets this plain message instead
  // of a complaint about its first unknown member.
  if (!root.isObject() || !root.get("monitors").isArray()) {
    error = "not a devices description: it has no \"monitors\" array";
    return false;
  }
  State state;
  if (r.object(root, "", {"monitors", "screens", "sensors"})) {
    const Value& monitors = root.get("monitors");
    // The pair is the identity: two monitors may share a serial if their products differ, but a
    // second equal pair would make references from screens and sensors ambiguous.
    std::set<std::pair<std::string, std::string>> identities;
    for (size_t i = 0; i < monitors.size() && r.ok(); ++i) {
      Monitor m;
      FieldReader::read(r, monitors.at(i), element("monitors", i), &state, m, kMonitorFields);
      if (r.ok() && !identities.insert({m.serial, m.product}).second) {
        r.fail(element("monitors", i), "a second monitor with this serial and product");
      }
      // Also reached after a failure, when m is incomplete; the loop then ends and the whole state
      // is dropped below.
      state.monitors.push_back(std::move(m));
    }
    // Screens and sensors may be left out, which gives empty lists, but null in their place is an
    // error.
    const Value& screens = r.array(root, "screens", "", false);
    std::set<std::string> names;
    for (size_t i = 0; i < screens.size() && r.ok() && screens.isArray(); ++i) {
      Screen s;
      FieldReader::read(r, screens.at(i), element("screens", i), &state, s, kScreenFields);
      if (r.ok() && !names.insert(s.name).second)
        r.fail(element("screens", i), "a second screen with this name");
      state.screens.push_back(std::move(s));
    }
    const Value& sensors = r.array(root, "sensors", "", false);
    std::set<std::string> ids;
    for (size_t i = 0; i < sensors.size() && r.ok() && sensors.isArray(); ++i) {
      Sensor s;
      FieldReader::read(r, sensors.at(i), element("sensors", i), &state, s, kSensorFields);
      if (r.ok() && !ids.insert(s.deviceId).second)
        r.fail(element("sensors", i), "a second sensor with this deviceId");
      state.sensors.push_back(std::move(s));
    }
  }
  if (!r.ok()) {
    error = r.error();
    return false;
  }
  // The one place where target changes, and it is replaced as a whole: nothing of its earlier
  // contents is merged in.
  target = std::move(state);
  return true;
}

// The reverse of parseDescription, driven by the same field lists. The three arrays are written
// even when empty; the parser insists on "monitors" being one.
std::string describe(const State& state) {
  Value root;
  Value& monitors = root["monitors"];
  monitors.setKind(kestrajson::Kind::Array);
  for (const Monitor& m : state.monitors)
    monitors.append(FieldWriter::write(m, kMonitorFields));
  Value& screens = root["screens"];
  screens.setKind(kestrajson::Kind::Array);
  for (const Screen& s : state.screens)
    screens.append(FieldWriter::write(s, kScreenFields));
  Value& sensors = root["sensors"];
  sensors.setKind(kestrajson::Kind::Array);
  for (const Sensor& s : state.sensors)
    sensors.append(FieldWriter::write(s, kSensorFields));
  return kestrajson::toText(root);
}

// Walks the lists over default records, so the result does not depend on a loaded description.
// Paths use index 0, as in "monitors[0].gains.red", and the gain limits are those of a default
// monitor's range.
std::vector<DescriptionField> descriptionFields() {
  std::vector<DescriptionField> fields;
  const Monitor monitor;
  const Screen screen;
  const Sensor sensor;
  LeafList monitors(fields, element("monitors", 0));
  kMonitorFields(monitors, monitor);
  LeafList screens(fields, element("screens", 0));
  kScreenFields(screens, screen);
  LeafList sensors(fields, element("sensors", 0));
  kSensorFields(sensors, sensor);
  return fields;
}

}  // namespace vlm::devices
