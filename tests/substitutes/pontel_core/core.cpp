// A core library of the host's tests: the export form of the real core with commands made for
// the tests. Version answers at once, Raw answers its body as written, Emit raises events from a
// thread of its own, Wait holds its caller until Cancel arrives on another call.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/PontelHelper.h"

namespace {

std::mutex mutex;
std::condition_variable changed;
bool cancelled = false;
int setups = 0;

uint32_t answer(const std::string& value) {
  const uint32_t id = PontelHelperCreatePromiseID();
  const std::string envelope = "{\"error\":null,\"value\":" + value + "}";
  PontelHelperSetResponse(id, 200, envelope.c_str());
  return id;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Setup() {
  std::lock_guard lock(mutex);
  ++setups;
}

__attribute__((visibility("default"))) void StartPlugin() {}

// The four texts come back, so a test sees what reached the export.
__attribute__((visibility("default"))) uint32_t Echo(const char* info, const char* extra,
                                                     const char* params, const char* body) {
  auto quoted = [](const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
      if (*c == '"' || *c == '\\') out += '\\';
      out += *c;
    }
    return out + "\"";
  };
  return answer("[" + quoted(info) + "," + quoted(extra) + "," + quoted(params) + "," +
                quoted(body) + "]");
}

// Answers with the body as the envelope, byte for byte.
__attribute__((visibility("default"))) uint32_t Raw(const char*, const char*, const char*,
                                                    const char* body) {
  const uint32_t id = PontelHelperCreatePromiseID();
  PontelHelperSetResponse(id, 200, body);
  return id;
}

__attribute__((visibility("default"))) uint32_t Version(const char*, const char*, const char*,
                                                        const char*) {
  int count = 0;
  {
    std::lock_guard lock(mutex);
    count = setups;
  }
  return answer("{\"name\":\"test core\",\"setups\":" + std::to_string(count) + "}");
}

// Raises Tick 1..N (N is the body) from a second thread, then one event with a two-line payload.
__attribute__((visibility("default"))) uint32_t Emit(const char*, const char*, const char*,
                                                     const char* body) {
  const int count = std::atoi(body);
  std::thread([count] {
    for (int i = 1; i <= count; ++i)
      PontelHelperDispatchEvent("Tick", std::to_string(i).c_str());
  }).join();
  PontelHelperDispatchEvent("Lines", "first\nsecond");
  return answer("null");
}

__attribute__((visibility("default"))) uint32_t Wait(const char*, const char*, const char*,
                                                     const char*) {
  std::unique_lock lock(mutex);
  cancelled = false;
  PontelHelperDispatchEvent("WaitStarted", "Done");
  changed.wait(lock, [] { return cancelled; });
  PontelHelperDispatchEvent("WaitCancelled", "Done");
  return answer("\"cancelled\"");
}

__attribute__((visibility("default"))) uint32_t Cancel(const char*, const char*, const char*,
                                                       const char*) {
  {
    std::lock_guard lock(mutex);
    cancelled = true;
  }
  changed.notify_all();
  return answer("true");
}

}  // extern "C"
