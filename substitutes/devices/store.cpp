// The process-wide devices store: lazy loading, atomic write-back, journal, failure injection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "substitutes/common/data_root.h"
#include "substitutes/common/files.h"
#include "substitutes/devices/description.h"
#include "substitutes/devices/devices.h"

namespace vlm::devices {

namespace {

// A description of a few monitors and sensors is kilobytes; past this it is no description.
constexpr size_t kDescriptionLimit = size_t{8} << 20;

// One injected failure: remaining counts down on calls of the function, and the rule is erased
// when it fires, so it fails a single call.
struct Rule {
  std::string function;
  int32_t code = 0;
  int32_t remaining = 0;
};

// The mutex guards everything here. Access locks it, loads the description when needed and writes
// changes back before unlocking, while functions that lock the mutex directly neither trigger the
// lazy load nor write. fromText and persistent are not true together: a state loaded from text has
// no file to go to.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  bool fromText = false;    // VlmDevicesLoad: kept until Reset, never written
  bool persistent = false;  // changes go to path
  std::string path;
  std::string loadError;
  State state;
  ScreenUses screenUses;
  std::vector<std::string> journal;
  std::vector<Rule> rules;
  bool writeWarned = false;
};

// Never destroyed: a substitute may still be called while the process exits.
Store& store() {
  static Store* s = new Store;
  return *s;
}

// Without a data root the file is relative, never at the file-system root.
std::string resolvePath() {
  // An empty variable counts as unset.
  if (const char* file = std::getenv("VELMORA_DEVICES"); file && *file) return file;
  const std::string root = vlm::substitute::dataRoot();
  return root.empty() ? "devices.json" : root + "/devices.json";
}

// Lock held.
void loadFile(Store& s, const std::string& path) {
  // Set before reading, so a file that fails is not read and reported again at every access; it is
  // tried again after a reset or a change of path.
  s.loaded = true;
  s.fromText = false;
  s.path = path;
  s.loadError.clear();
  // The defaults go in first, so the returns and failures below leave usable devices.
  s.state = defaultState();
  vlm::substitute::removeStaleTemporaries(path);  // what a process killed mid-write left
  std::string text;
  std::string error;
  switch (vlm::substitute::readRegularFile(path, kDescriptionLimit, text)) {
    case vlm::substitute::FileRead::Missing:
      // A missing file is no error: persistence is on, and the first write-back creates it.
      s.persistent = true;
      return;
    case vlm::substitute::FileRead::Refused:
      error = "is no regular file of at most 8 MB, or cannot be read";
      break;
    case vlm::substitute::FileRead::Read:
      break;
  }
  State parsed;
  // The test of error keeps the message of a refused file and skips parsing. Parsing into a
  // separate State means that a failure halfway leaves the defaults untouched.
  if (error.empty() && parseDescription(text, parsed, error)) {
    s.state = std::move(parsed);
    s.persistent = true;
    return;
  }
  // Without this, the next change would overwrite the rejected file with the default devices.
  s.persistent = false;
  s.loadError = path + ": " + error;
  std::fprintf(stderr,
               "vlmdevices: %s; the default devices run in memory and the file is left as it is\n",
               s.loadError.c_str());
}

// Lock held.
void ensureLoaded(Store& s) {
  if (s.fromText) return;
  // The path is worked out at each access, so changing the environment variable switches to
  // another file at the next one. The journal, rules and screen uses carry over.
  const std::string path = resolvePath();
  if (s.loaded && path == s.path) return;
  loadFile(s, path);
}

// Lock held. The description is replaced whole, so a reader never sees half a file and a failed
// write leaves the old one.
void writeBack(Store& s) {
  if (!s.persistent || s.path.empty()) return;
  const std::string text = describe(s.state);
  if (text.empty()) return;  // a value JSON cannot hold: keep the file rather than empty it
  const std::filesystem::path target(s.path);
  std::error_code ec;
  // An error here is not examined: if the directory is still missing, replaceFile fails and leads
  // to the warning below.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::string error;
  if (vlm::substitute::replaceFile(s.path, text, error)) return;
  // Warns once, until VlmDevicesReset clears the flag.
  if (!s.writeWarned) {
    std::fprintf(stderr,
                 "vlmdevices: %s cannot be written; the devices keep their state in memory\n",
                 s.path.c_str());
    s.writeWarned = true;
  }
}

// These back the pointers returned to C callers after the lock is gone. Each stays valid until the
// same thread calls the same function again or ends.
thread_local std::string tJournalText;
thread_local std::string tDescriptionText;
thread_local std::string tLoadErrorText;

}  // namespace

// The lock is held for the object's whole life and is not recursive. A thread that has an Access
// must not create a second one or call functions that lock the store, such as monitorState or
// journal.
Access::Access() {
  store().mutex.lock();
  // A constructor that throws runs no destructor: the lock must not outlive the failure.
  try {
    ensureLoaded(store());
  } catch (...) {
    store().mutex.unlock();
    throw;
  }
}

Access::~Access() {
  // A failed write-back (memory ran out) keeps the state in memory, as a failed write does.
  try {
    // Written while the lock is still held, so no other thread changes the state during the
    // description.
    if (changed_) writeBack(store());
  } catch (...) {
  }
  store().mutex.unlock();
}

// The call enters the journal before the rules are looked at, so a call made to fail is recorded
// too.
std::optional<int32_t> Access::enter(std::string_view function, std::string_view arguments) {
  Store& s = store();
  std::string line(function);
  if (!arguments.empty()) line.append(" ").append(arguments);
  s.journal.push_back(std::move(line));
  std::optional<int32_t> code;
  for (auto rule = s.rules.begin(); rule != s.rules.end();) {
    // The short circuit counts down just the rules of this function. A rule set with nth 2 drops
    // to 1 on the first call and stays; on the second it reaches 0 and fires.
    if (rule->function != function || --rule->remaining > 0) {
      ++rule;
      continue;
    }
    // When several rules run out on the same call, the earliest added gives the code and the
    // others are used up with it.
    if (!code) code = rule->code;
    rule = s.rules.erase(rule);
  }
  return code;
}

State& Access::state() {
  return store().state;
}

ScreenUses& Access::screenUses() {
  return store().screenUses;
}

// The pointer leads into the store's list, so use it only while this Access lives and the list is
// not resized.
Monitor* Access::monitor(const char* serial, const char* product) {
  if (!serial || !product) return nullptr;
  for (Monitor& m : store().state.monitors) {
    if (m.serial == serial && m.product == product) return &m;
  }
  return nullptr;
}

// Handles are the sensor's place in the list, offset so that 0 and small counts name none.
constexpr uint64_t kSensorHandleBase = 0x5E000;

Sensor* Access::sensor(uint64_t handle) {
  auto& sensors = store().state.sensors;
  // 0x5E000 names the first sensor and 0x5E001 the second. After another description is loaded,
  // the same handle may name a different sensor.
  if (handle < kSensorHandleBase || handle - kSensorHandleBase >= sensors.size()) return nullptr;
  return &sensors[handle - kSensorHandleBase];
}

Monitor* Access::monitorOf(const Sensor& sensor) {
  auto& monitors = store().state.monitors;
  if (sensor.monitorSerial.empty()) return monitors.empty() ? nullptr : &monitors.front();
  return monitor(sensor.monitorSerial.c_str(), sensor.monitorProduct.c_str());
}

uint64_t sensorHandle(std::string_view deviceId) {
  Access access;
  const auto& sensors = access.state().sensors;
  for (size_t i = 0; i < sensors.size(); ++i) {
    if (sensors[i].deviceId == deviceId) return kSensorHandleBase + i;
  }
  return 0;
}

// Returns a copy, because the lock that protects the pointer ends with this function.
std::optional<Sensor> sensorState(uint64_t handle) {
  Access access;
  const Sensor* s = access.sensor(handle);
  if (!s) return std::nullopt;
  return *s;
}

std::optional<Measurement> measuredWhite(std::string_view serial, std::string_view product) {
  // monitorState locks, copies and unlocks, so the light is computed on the copy without holding
  // up other threads.
  const std::optional<Monitor> m = monitorState(serial, product);
  if (!m) return std::nullopt;
  return whiteOf(*m);
}

std::optional<Measurement> measuredPatch(std::string_view serial, std::string_view product) {
  const std::optional<Monitor> m = monitorState(serial, product);
  if (!m) return std::nullopt;
  return patchOf(*m);
}

std::optional<Monitor> monitorState(std::string_view serial, std::string_view product) {
  Access access;
  for (const Monitor& m : access.state().monitors) {
    if (m.serial == serial && m.product == product) return m;
  }
  return std::nullopt;
}

std::vector<std::string> journal() {
  std::lock_guard lock(store().mutex);
  return store().journal;
}

std::string descriptionPath() {
  Access access;
  return store().fromText ? std::string() : store().path;
}

}  // namespace vlm::devices

using vlm::devices::Access;
using vlm::devices::store;

extern "C" {

int VlmDevicesLoad(const char* jsonText) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  vlm::devices::State parsed;
  std::string error;
  // Parsing goes into a local State, so a bad text changes nothing but loadError and the earlier
  // devices stay in use. Journal and rules are kept either way.
  if (!jsonText || !vlm::devices::parseDescription(jsonText, parsed, error)) {
    s.loadError = jsonText ? error : "no description text";
    return 1;
  }
  s.state = std::move(parsed);
  s.loaded = true;
  s.fromText = true;
  s.persistent = false;
  s.path.clear();
  s.loadError.clear();
  return 0;
}

int VlmDevicesReset(void) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.journal.clear();
  s.rules.clear();
  s.screenUses.open = 0;
  // Raised rather than zeroed, so a generation noted before the reset differs from the one after
  // it.
  ++s.screenUses.generation;
  s.writeWarned = false;
  // Calls loadFile directly because ensureLoaded would skip a state loaded from text or an
  // unchanged path. On a rejected file the defaults are in place and the answer is 1.
  vlm::devices::loadFile(s, vlm::devices::resolvePath());
  return s.loadError.empty() ? 0 : 1;
}

const char* VlmDevicesJournal(void) {
  std::lock_guard lock(store().mutex);
  vlm::devices::tJournalText.clear();
  for (const std::string& line : store().journal)
    vlm::devices::tJournalText.append(line).append("\n");
  return vlm::devices::tJournalText.c_str();
}

void VlmDevicesClearJournal(void) {
  std::lock_guard lock(store().mutex);
  store().journal.clear();
}

void VlmDevicesFailCall(const char* function, int32_t code, int32_t nth) {
  std::lock_guard lock(store().mutex);
  auto& rules = store().rules;
  const std::string name = function ? function : "";
  // A count of 0 or less removes rules: those of the named function, or the whole list when the
  // name is null or empty. With a positive count an empty name does nothing.
  if (nth <= 0) {
    std::erase_if(rules,
                  [&](const vlm::devices::Rule& r) { return name.empty() || r.function == name; });
    return;
  }
  if (name.empty()) return;
  rules.push_back({name, code, nth});
}

const char* VlmDevicesDescription(void) {
  Access access;
  vlm::devices::tDescriptionText = vlm::devices::describe(access.state());
  return vlm::devices::tDescriptionText.c_str();
}

const char* VlmDevicesLoadError(void) {
  // Takes the mutex without an Access, so asking for the error does not itself load the file.
  std::lock_guard lock(store().mutex);
  vlm::devices::tLoadErrorText = store().loadError;
  return vlm::devices::tLoadErrorText.c_str();
}

int32_t VlmDevicesScreenUses(void) {
  Access access;
  return access.screenUses().open;
}

}  // extern "C"
