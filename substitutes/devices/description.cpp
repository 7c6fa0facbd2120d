// Reading and writing the devices description. Strict on purpose: a member this reader does not
// know would be lost when the state is written back, so such a file is refused instead.
#include "substitutes/devices/description.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>

#include "json/json.h"
#include "substitutes/devices/physics.h"

namespace vlm::devices {

namespace {

using kestrajson::Value;
using Keys = std::initializer_list<std::string_view>;

std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string element(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string number(double value) {
  std::string text = std::to_string(value);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Collects the first error; every reading function is a no-op once one occurred.
class Reader {
 public:
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void fail(const std::string& path, std::string_view message) {
    if (error_.empty()) error_ = path + ": " + std::string(message);
  }

  bool object(const Value& v, const std::string& path, Keys keys) {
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

  void flag(const Value& o, std::string_view key, const std::string& path, bool& out) {
    if (!ok() || !o.has(key)) return;
    const Value& v = o.get(key);
    if (!v.isBoolean()) return fail(member(path, key), "expected true or false");
    out = v.flagValue();
  }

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

  void real(const Value& o, std::string_view key, const std::string& path, double& out, double low,
            double high) {
    if (!ok() || !o.has(key)) return;
    const Value& v = o.get(key);
    double d = std::numeric_limits<double>::quiet_NaN();
    if (v.isInteger()) d = static_cast<double>(v.intValue());
    if (v.isReal()) d = v.realValue();
    if (!std::isfinite(d) || d < low || d > high) {
      return fail(member(path, key),
                  "expected a number from " + number(low) + " to " + number(high));
    }
    out = d;
  }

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

void readXy(Reader& r, const Value& o, std::string_view key, const std::string& path, Xy& out) {
  if (!o.has(key)) return;
  const std::string here = member(path, key);
  const Value& v = o.get(key);
  if (!r.object(v, here, {"x", "y"})) return;
  r.real(v, "x", here, out.x, 0.0, 1.0);
  r.real(v, "y", here, out.y, 0.0, 1.0);
  if (r.ok() && (out.y <= 0.0 || out.x + out.y > 1.0))
    r.fail(here, "not a chromaticity (y > 0, x + y <= 1)");
}

void readPrimaries(Reader& r, const Value& v, const std::string& path, Primaries& out) {
  if (!r.object(v, path, {"red", "green", "blue", "white"})) return;
  readXy(r, v, "red", path, out.red);
  readXy(r, v, "green", path, out.green);
  readXy(r, v, "blue", path, out.blue);
  readXy(r, v, "white", path, out.white);
  if (!r.ok()) return;
  // Every primary must add light to the white, so the white lies inside the triangle.
  const std::optional<Matrix3> n = primaryMatrix(out);
  if (!n || !((*n)[1][0] > 0.0 && (*n)[1][1] > 0.0 && (*n)[1][2] > 0.0)) {
    r.fail(path, "the primaries must span a triangle that holds the white");
  }
}

void readNames(Reader& r, const Value& o, std::string_view key, const std::string& path,
               std::map<uint32_t, std::string>& out) {
  if (!r.ok() || !o.has(key)) return;
  const std::string here = member(path, key);
  const Value& v = o.get(key);
  if (!v.isObject()) return r.fail(here, "expected an object");
  std::map<uint32_t, std::string> names;
  for (const auto& [number, name] : v.members()) {
    const bool digits =
        !number.empty() && number.size() <= 10 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || (number.size() > 1 && number[0] == '0') || std::stoull(number) > UINT32_MAX) {
      return r.fail(member(here, number), "the key must be a mode number in decimal");
    }
    // The caller's buffer holds 40 bytes with the terminating zero.
    r.text(v, number, here, names[static_cast<uint32_t>(std::stoul(number))], 39, true);
  }
  if (r.ok()) out = std::move(names);
}

void readGains3(Reader& r, const Value& o, std::string_view key, const std::string& path,
                std::array<double, 3>& out) {
  const std::string here = member(path, key);
  const Value& v = o.get(key);
  if (!r.object(v, here, {"red", "green", "blue"})) return;
  r.real(v, "red", here, out[0], 0.0, 10.0);
  r.real(v, "green", here, out[1], 0.0, 10.0);
  r.real(v, "blue", here, out[2], 0.0, 10.0);
}

void readTarget(Reader& r, const Value& o, std::string_view key, const std::string& path,
                SelfCorrectionTarget& out) {
  const std::string here = member(path, key);
  const Value& v = o.get(key);
  if (!r.object(v, here, {"kind", "p", "q", "r"})) return;
  r.integer(v, "kind", here, out.kind);
  constexpr double kBig = 1e9;
  r.real(v, "p", here, out.p, -kBig, kBig);
  r.real(v, "q", here, out.q, -kBig, kBig);
  r.real(v, "r", here, out.r, -kBig, kBig);
}

void readSelfCorrection(Reader& r, const Value& v, const std::string& path, SelfCorrection& out) {
  if (!r.object(v, path,
                {"gains", "factoryTarget", "target", "targetIndex", "busyPolls", "resultGains"})) {
    return;
  }
  if (Reader::given(v, "gains")) readGains3(r, v, "gains", path, out.gains);
  if (Reader::given(v, "factoryTarget")) {
    readTarget(r, v, "factoryTarget", path, out.factoryTarget);
    out.target = out.factoryTarget;
  }
  if (Reader::given(v, "target")) readTarget(r, v, "target", path, out.target);
  r.integer(v, "targetIndex", path, out.targetIndex);
  r.integer(v, "busyPolls", path, out.busyPolls, 0);
  out.resultGains.reset();
  if (Reader::given(v, "resultGains")) {
    std::array<double, 3> gains{};
    readGains3(r, v, "resultGains", path, gains);
    out.resultGains = gains;
  }
}

void readToneCurve(Reader& r, const Value& v, const std::string& path, ToneCurve& out) {
  if (!r.object(v, path, {"gamma", "table"})) return;
  r.real(v, "gamma", path, out.gamma, 0.1, 10.0);
  const Value& table = r.array(v, "table", path, false);
  if (!r.ok() || !table.isArray()) return;
  const std::string here = member(path, "table");
  if (table.size() < 2 || table.size() > 4096) return r.fail(here, "expected 2 to 4096 values");
  std::vector<double> values;
  for (size_t i = 0; i < table.size(); ++i) {
    const Value& e = table.at(i);
    const double d = e.isInteger() ? static_cast<double>(e.intValue())
                     : e.isReal()  ? e.realValue()
                                   : -1.0;
    if (!(d >= 0.0 && d <= 1.0)) return r.fail(element(here, i), "expected a number from 0 to 1");
    if (!values.empty() && d < values.back())
      return r.fail(element(here, i), "the table must not fall");
    values.push_back(d);
  }
  out.table = std::move(values);
}

void readMonitor(Reader& r, const Value& v, const std::string& path, Monitor& m) {
  if (!r.object(v, path,
                {"serial",
                 "product",
                 "connected",
                 "supported",
                 "flavor",
                 "mode",
                 "modeNames",
                 "fineContrast",
                 "fineContrastNames",
                 "gainRange",
                 "gains",
                 "primaries",
                 "toneCurve",
                 "drift",
                 "luminance",
                 "blackLuminance",
                 "maxCandela",
                 "factoryMaxCandela",
                 "systemChromaticity",
                 "selfCorrection",
                 "usageTime",
                 "panelRevision",
                 "nativeResolution",
                 "sensorRect",
                 "sensorPosition"})) {
    return;
  }
  r.text(v, "serial", path, m.serial, 8, true);
  r.text(v, "product", path, m.product, 16, true);
  if (r.ok() && m.product == "Unknown")
    r.fail(member(path, "product"), "\"Unknown\" stands for no monitor");
  r.flag(v, "connected", path, m.connected);
  if (Reader::given(v, "supported")) {
    const std::string here = member(path, "supported");
    const Value& s = v.get("supported");
    if (r.object(s, here,
                 {"flavor", "mode", "fineContrast", "maxCandela", "systemChromaticity",
                  "standardModeSelfCorrectionGain", "standardModeSelfCorrectionTargetFactory",
                  "colorPatchFixed"})) {
      r.flag(s, "flavor", here, m.supported.flavor);
      r.flag(s, "mode", here, m.supported.mode);
      r.flag(s, "fineContrast", here, m.supported.fineContrast);
      r.flag(s, "maxCandela", here, m.supported.maxCandela);
      r.flag(s, "systemChromaticity", here, m.supported.systemChromaticity);
      r.flag(s, "standardModeSelfCorrectionGain", here, m.supported.standardModeSelfCorrectionGain);
      r.flag(s, "standardModeSelfCorrectionTargetFactory", here,
             m.supported.standardModeSelfCorrectionTargetFactory);
      r.flag(s, "colorPatchFixed", here, m.supported.colorPatchFixed);
    }
  }
  r.integer(v, "flavor", path, m.flavor);
  r.integer(v, "mode", path, m.mode);
  readNames(r, v, "modeNames", path, m.modeNames);
  if (r.ok() && !m.modeNames.empty() && !m.modeNames.count(m.mode)) {
    r.fail(member(path, "mode"), "not one of the modeNames");
  }
  r.integer(v, "fineContrast", path, m.fineContrast);
  readNames(r, v, "fineContrastNames", path, m.fineContrastNames);
  if (r.ok() && !m.fineContrastNames.empty() && !m.fineContrastNames.count(m.fineContrast)) {
    r.fail(member(path, "fineContrast"), "not one of the fineContrastNames");
  }
  if (Reader::given(v, "gainRange")) {
    const std::string here = member(path, "gainRange");
    const Value& g = v.get("gainRange");
    if (r.object(g, here, {"min", "max"})) {
      r.integer(g, "min", here, m.gainMin, 0);
      r.integer(g, "max", here, m.gainMax, 0);
      if (r.ok() && m.gainMin >= m.gainMax) r.fail(here, "min must be below max");
    }
    m.gains.fill(static_cast<uint32_t>(m.gainMax));
  }
  if (Reader::given(v, "gains")) {
    const std::string here = member(path, "gains");
    const Value& g = v.get("gains");
    if (r.object(g, here, {"red", "green", "blue"})) {
      r.integer(g, "red", here, m.gains[0], m.gainMin, m.gainMax);
      r.integer(g, "green", here, m.gains[1], m.gainMin, m.gainMax);
      r.integer(g, "blue", here, m.gains[2], m.gainMin, m.gainMax);
    }
  }
  if (Reader::given(v, "primaries"))
    readPrimaries(r, v.get("primaries"), member(path, "primaries"), m.native);
  if (Reader::given(v, "toneCurve"))
    readToneCurve(r, v.get("toneCurve"), member(path, "toneCurve"), m.toneCurve);
  if (Reader::given(v, "drift")) {
    const std::string here = member(path, "drift");
    const Value& d = v.get("drift");
    if (r.object(d, here, {"red", "green", "blue"})) {
      r.real(d, "red", here, m.drift[0], 0.1, 2.0);
      r.real(d, "green", here, m.drift[1], 0.1, 2.0);
      r.real(d, "blue", here, m.drift[2], 0.1, 2.0);
    }
  }
  r.real(v, "luminance", path, m.luminance, 0.01, 10000.0);
  r.real(v, "blackLuminance", path, m.blackLuminance, 0.0, 10000.0);
  if (r.ok() && m.blackLuminance >= m.luminance) {
    r.fail(member(path, "blackLuminance"), "must be below luminance");
  }
  r.real(v, "maxCandela", path, m.maxCandela, 0.01, 10000.0);
  m.factoryMaxCandela = m.maxCandela;
  r.real(v, "factoryMaxCandela", path, m.factoryMaxCandela, 0.01, 10000.0);
  m.systemChromaticity.reset();
  if (Reader::given(v, "systemChromaticity")) {
    Primaries p;
    readPrimaries(r, v.get("systemChromaticity"), member(path, "systemChromaticity"), p);
    m.systemChromaticity = p;
  }
  if (Reader::given(v, "selfCorrection")) {
    readSelfCorrection(r, v.get("selfCorrection"), member(path, "selfCorrection"),
                       m.selfCorrection);
  }
  r.integer(v, "usageTime", path, m.usageTime);
  r.integer(v, "panelRevision", path, m.panelRevision);
  if (Reader::given(v, "nativeResolution")) {
    const std::string here = member(path, "nativeResolution");
    const Value& s = v.get("nativeResolution");
    if (r.object(s, here, {"width", "height"})) {
      r.integer(s, "width", here, m.width, 1, 65535);
      r.integer(s, "height", here, m.height, 1, 65535);
    }
  }
  m.sensorRect.reset();
  if (Reader::given(v, "sensorRect")) {
    const std::string here = member(path, "sensorRect");
    const Value& s = v.get("sensorRect");
    Rect rect;
    if (r.object(s, here, {"x", "y", "width", "height"})) {
      r.integer(s, "x", here, rect.x, 0, 65535);
      r.integer(s, "y", here, rect.y, 0, 65535);
      r.integer(s, "width", here, rect.width, 0, 65535);
      r.integer(s, "height", here, rect.height, 0, 65535);
    }
    m.sensorRect = rect;
  }
  m.sensorPosition.reset();
  if (Reader::given(v, "sensorPosition")) {
    const std::string here = member(path, "sensorPosition");
    const Value& s = v.get("sensorPosition");
    Point point;
    if (r.object(s, here, {"x", "y"})) {
      r.integer(s, "x", here, point.x);
      r.integer(s, "y", here, point.y);
    }
    m.sensorPosition = point;
  }
}

// The member "monitor": null, or the serial and product of a monitor of this description.
void readMonitorReference(Reader& r, const Value& v, const std::string& path, const State& state,
                          std::string& serial, std::string& product) {
  if (!Reader::given(v, "monitor")) return;
  const std::string here = member(path, "monitor");
  const Value& m = v.get("monitor");
  if (r.object(m, here, {"serial", "product"})) {
    r.text(m, "serial", here, serial, 8, true);
    r.text(m, "product", here, product, 16, true);
  }
  const bool known =
      std::any_of(state.monitors.begin(), state.monitors.end(),
                  [&](const Monitor& x) { return x.serial == serial && x.product == product; });
  if (r.ok() && !known) r.fail(here, "names no monitor of this description");
}

Value monitorReference(const std::string& serial, const std::string& product) {
  if (serial.empty()) return Value();
  Value v;
  v["serial"] = Value(serial);
  v["product"] = Value(product);
  return v;
}

void readScreen(Reader& r, const Value& v, const std::string& path, const State& state, Screen& s) {
  if (!r.object(v, path, {"name", "monitor", "edid", "primary", "mirroring", "profile"})) return;
  r.text(v, "name", path, s.name, 64, true);
  readMonitorReference(r, v, path, state, s.monitorSerial, s.monitorProduct);
  r.flag(v, "edid", path, s.edid);
  r.flag(v, "primary", path, s.primary);
  r.flag(v, "mirroring", path, s.mirroring);
  if (Reader::given(v, "profile")) r.text(v, "profile", path, s.profile, 4096, true);
}

void readSensor(Reader& r, const Value& v, const std::string& path, const State& state, Sensor& s) {
  if (!r.object(v, path,
                {"deviceId", "kind", "hid", "swing", "monitor", "noise", "measureResult",
                 "failCorrections"})) {
    return;
  }
  r.text(v, "deviceId", path, s.deviceId, 64, true);
  r.integer(v, "kind", path, s.kind);
  r.flag(v, "hid", path, s.hid);
  r.flag(v, "swing", path, s.swing);
  readMonitorReference(r, v, path, state, s.monitorSerial, s.monitorProduct);
  r.real(v, "noise", path, s.noise, 0.0, 0.1);
  r.integer(v, "measureResult", path, s.measureResult);
  const Value& marks = r.array(v, "failCorrections", path, false);
  const std::string here = member(path, "failCorrections");
  for (size_t i = 0; i < marks.size() && r.ok() && marks.isArray(); ++i) {
    CorrectionMark mark;
    const std::string at = element(here, i);
    if (!r.object(marks.at(i), at, {"product", "panelRevision"})) break;
    r.text(marks.at(i), "product", at, mark.product, 16, true);
    r.integer(marks.at(i), "panelRevision", at, mark.panelRevision);
    s.failCorrections.push_back(std::move(mark));
  }
}

Value xyValue(const Xy& c) {
  Value v;
  v["x"] = Value(c.x);
  v["y"] = Value(c.y);
  return v;
}

Value primariesValue(const Primaries& p) {
  Value v;
  v["red"] = xyValue(p.red);
  v["green"] = xyValue(p.green);
  v["blue"] = xyValue(p.blue);
  v["white"] = xyValue(p.white);
  return v;
}

Value namesValue(const std::map<uint32_t, std::string>& names) {
  Value v;
  v.setKind(kestrajson::Kind::Object);
  for (const auto& [number, name] : names)
    v[std::to_string(number)] = Value(name);
  return v;
}

Value gains3Value(const std::array<double, 3>& g) {
  Value v;
  v["red"] = Value(g[0]);
  v["green"] = Value(g[1]);
  v["blue"] = Value(g[2]);
  return v;
}

Value targetValue(const SelfCorrectionTarget& t) {
  Value v;
  v["kind"] = Value(t.kind);
  v["p"] = Value(t.p);
  v["q"] = Value(t.q);
  v["r"] = Value(t.r);
  return v;
}

Value monitorValue(const Monitor& m) {
  Value v;
  v["serial"] = Value(m.serial);
  v["product"] = Value(m.product);
  v["connected"] = Value(m.connected);
  Value& s = v["supported"];
  s["flavor"] = Value(m.supported.flavor);
  s["mode"] = Value(m.supported.mode);
  s["fineContrast"] = Value(m.supported.fineContrast);
  s["maxCandela"] = Value(m.supported.maxCandela);
  s["systemChromaticity"] = Value(m.supported.systemChromaticity);
  s["standardModeSelfCorrectionGain"] = Value(m.supported.standardModeSelfCorrectionGain);
  s["standardModeSelfCorrectionTargetFactory"] =
      Value(m.supported.standardModeSelfCorrectionTargetFactory);
  s["colorPatchFixed"] = Value(m.supported.colorPatchFixed);
  v["flavor"] = Value(m.flavor);
  v["mode"] = Value(m.mode);
  v["modeNames"] = namesValue(m.modeNames);
  v["fineContrast"] = Value(m.fineContrast);
  v["fineContrastNames"] = namesValue(m.fineContrastNames);
  v["gainRange"]["min"] = Value(m.gainMin);
  v["gainRange"]["max"] = Value(m.gainMax);
  v["gains"]["red"] = Value(m.gains[0]);
  v["gains"]["green"] = Value(m.gains[1]);
  v["gains"]["blue"] = Value(m.gains[2]);
  v["primaries"] = primariesValue(m.native);
  if (m.toneCurve.table.empty()) {
    v["toneCurve"]["gamma"] = Value(m.toneCurve.gamma);
  } else {
    Value& table = v["toneCurve"]["table"];
    table.setKind(kestrajson::Kind::Array);
    for (double d : m.toneCurve.table)
      table.append(Value(d));
  }
  v["drift"]["red"] = Value(m.drift[0]);
  v["drift"]["green"] = Value(m.drift[1]);
  v["drift"]["blue"] = Value(m.drift[2]);
  v["luminance"] = Value(m.luminance);
  v["blackLuminance"] = Value(m.blackLuminance);
  v["maxCandela"] = Value(m.maxCandela);
  v["factoryMaxCandela"] = Value(m.factoryMaxCandela);
  v["systemChromaticity"] = m.systemChromaticity ? primariesValue(*m.systemChromaticity) : Value();
  Value& sc = v["selfCorrection"];
  sc["gains"] = gains3Value(m.selfCorrection.gains);
  sc["factoryTarget"] = targetValue(m.selfCorrection.factoryTarget);
  sc["target"] = targetValue(m.selfCorrection.target);
  sc["targetIndex"] = Value(m.selfCorrection.targetIndex);
  sc["busyPolls"] = Value(m.selfCorrection.busyPolls);
  sc["resultGains"] =
      m.selfCorrection.resultGains ? gains3Value(*m.selfCorrection.resultGains) : Value();
  v["usageTime"] = Value(m.usageTime);
  v["panelRevision"] = Value(static_cast<int32_t>(m.panelRevision));
  v["nativeResolution"]["width"] = Value(m.width);
  v["nativeResolution"]["height"] = Value(m.height);
  if (m.sensorRect) {
    Value& rect = v["sensorRect"];
    rect["x"] = Value(m.sensorRect->x);
    rect["y"] = Value(m.sensorRect->y);
    rect["width"] = Value(m.sensorRect->width);
    rect["height"] = Value(m.sensorRect->height);
  } else {
    v["sensorRect"] = Value();
  }
  if (m.sensorPosition) {
    v["sensorPosition"]["x"] = Value(m.sensorPosition->x);
    v["sensorPosition"]["y"] = Value(m.sensorPosition->y);
  } else {
    v["sensorPosition"] = Value();
  }
  return v;
}

Value screenValue(const Screen& s) {
  Value v;
  v["name"] = Value(s.name);
  v["monitor"] = monitorReference(s.monitorSerial, s.monitorProduct);
  v["edid"] = Value(s.edid);
  v["primary"] = Value(s.primary);
  v["mirroring"] = Value(s.mirroring);
  v["profile"] = s.profile.empty() ? Value() : Value(s.profile);
  return v;
}

}  // namespace

bool parseDescription(std::string_view text, State& target, std::string& error) {
  Value root;
  std::string parseError;
  if (!kestrajson::parse(text, root, parseError)) {
    error = "not JSON: " + parseError;
    return false;
  }
  Reader r;
  if (!root.isObject() || !root.get("monitors").isArray()) {
    error = "not a devices description: it has no \"monitors\" array";
    return false;
  }
  State state;
  if (r.object(root, "", {"monitors", "screens", "sensors"})) {
    const Value& monitors = root.get("monitors");
    std::set<std::pair<std::string, std::string>> identities;
    for (size_t i = 0; i < monitors.size() && r.ok(); ++i) {
      Monitor m;
      readMonitor(r, monitors.at(i), element("monitors", i), m);
      if (r.ok() && !identities.insert({m.serial, m.product}).second) {
        r.fail(element("monitors", i), "a second monitor with this serial and product");
      }
      state.monitors.push_back(std::move(m));
    }
    const Value& screens = r.array(root, "screens", "", false);
    std::set<std::string> names;
    for (size_t i = 0; i < screens.size() && r.ok() && screens.isArray(); ++i) {
      Screen s;
      readScreen(r, screens.at(i), element("screens", i), state, s);
      if (r.ok() && !names.insert(s.name).second)
        r.fail(element("screens", i), "a second screen with this name");
      state.screens.push_back(std::move(s));
    }
    const Value& sensors = r.array(root, "sensors", "", false);
    std::set<std::string> ids;
    for (size_t i = 0; i < sensors.size() && r.ok() && sensors.isArray(); ++i) {
      Sensor s;
      readSensor(r, sensors.at(i), element("sensors", i), state, s);
      if (r.ok() && !ids.insert(s.deviceId).second)
        r.fail(element("sensors", i), "a second sensor with this deviceId");
      state.sensors.push_back(std::move(s));
    }
  }
  if (!r.ok()) {
    error = r.error();
    return false;
  }
  target = std::move(state);
  return true;
}

std::string describe(const State& state) {
  Value root;
  Value& monitors = root["monitors"];
  monitors.setKind(kestrajson::Kind::Array);
  for (const Monitor& m : state.monitors)
    monitors.append(monitorValue(m));
  Value& screens = root["screens"];
  screens.setKind(kestrajson::Kind::Array);
  for (const Screen& s : state.screens)
    screens.append(screenValue(s));
  Value& sensors = root["sensors"];
  sensors.setKind(kestrajson::Kind::Array);
  for (const Sensor& s : state.sensors) {
    Value v;
    v["deviceId"] = Value(s.deviceId);
    v["kind"] = Value(s.kind);
    v["hid"] = Value(s.hid);
    v["swing"] = Value(s.swing);
    v["monitor"] = monitorReference(s.monitorSerial, s.monitorProduct);
    v["noise"] = Value(s.noise);
    v["measureResult"] = Value(s.measureResult);
    Value& marks = v["failCorrections"];
    marks.setKind(kestrajson::Kind::Array);
    for (const CorrectionMark& mark : s.failCorrections) {
      Value e;
      e["product"] = Value(mark.product);
      e["panelRevision"] = Value(static_cast<int32_t>(mark.panelRevision));
      marks.append(e);
    }
    sensors.append(v);
  }
  return kestrajson::toText(root);
}

}  // namespace vlm::devices
