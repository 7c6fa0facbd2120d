// The bridge support library: promise ids, a thread-safe response store and the sinks through
// which a host receives responses and events.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#pragma GCC visibility push(default)
#include "platform/PontelHelper.h"
#pragma GCC visibility pop

namespace {

// Hands out ids, keeps the latest response per id until it is fetched, and passes responses and
// events on to registered callbacks. Setting a response stores it first and then calls the
// response sink; events go straight to their sink and are not kept. Separate mutexes guard the
// store and the sinks, and both are released before a sink is called.
struct Response {
  int32_t status = 0;
  std::string text;
};

template <typename Sink>
struct SinkSlot {
  Sink sink = nullptr;
  void* context = nullptr;
};

// Never destroyed: a host thread may still set a response while statics are torn down.
struct State {
  std::mutex storeMutex;
  std::unordered_map<uint32_t, Response> responses;
  std::mutex sinkMutex;
  SinkSlot<PontelHelperEventSink> eventSink;
  SinkSlot<PontelHelperResponseSink> responseSink;
};

State& state() {
  static State* instance = new State();
  return *instance;
}

std::atomic<uint32_t> nextId{1};

const char* orEmpty(const char* text) {
  return text ? text : "";
}

template <typename Sink>
SinkSlot<Sink> readSink(const SinkSlot<Sink>& slot) {
  // Sink and context are copied as a pair under the lock, so a concurrent change cannot mix old
  // and new.
  std::lock_guard lock(state().sinkMutex);
  return slot;
}

}  // namespace

extern "C" {

uint32_t PontelHelperCreatePromiseID(void) {
  uint32_t id = nextId.fetch_add(1, std::memory_order_relaxed);
  // After 2^32 ids the counter wraps; 0 stays reserved for "no id".
  if (id == 0) id = nextId.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void PontelHelperSetResponse(uint32_t id, int32_t status, const char* text) {
  State& shared = state();
  {
    std::lock_guard lock(shared.storeMutex);
    shared.responses[id] = Response{status, orEmpty(text)};
  }
  // The store lock is released by now, so the sink may fetch this very id with
  // PontelHelperGetResponse without deadlock.
  const auto slot = readSink(shared.responseSink);
  if (slot.sink) slot.sink(id, status, orEmpty(text), slot.context);
}

int32_t PontelHelperGetResponse(uint32_t id, char* buffer, uint64_t* length) {
  if (!length) return 0;
  State& shared = state();
  std::lock_guard lock(shared.storeMutex);
  const auto found = shared.responses.find(id);
  if (found == shared.responses.end()) {
    *length = 0;
    return 0;
  }
  const int32_t status = found->second.status;
  // The terminating zero counts: a text of "ok" needs 3 bytes. A null or smaller buffer is
  // answered with that size, and the response stays stored for a second call.
  const uint64_t needed = uint64_t{found->second.text.size()} + 1;
  if (!buffer || *length < needed) {
    *length = needed;
    return status;
  }
  std::memcpy(buffer, found->second.text.c_str(), needed);
  *length = needed;
  // A response is delivered once: asking for the id again gives status 0 and length 0, whereas a
  // stored empty text gives length 1.
  shared.responses.erase(found);
  return status;
}

void PontelHelperDispatchEvent(const char* name, const char* payload) {
  const auto slot = readSink(state().eventSink);
  if (slot.sink) slot.sink(orEmpty(name), orEmpty(payload), slot.context);
}

void PontelHelperSetEventSink(PontelHelperEventSink sink, void* context) {
  State& shared = state();
  std::lock_guard lock(shared.sinkMutex);
  // Clearing the sink drops its context too, so no stale pointer is kept.
  shared.eventSink = {sink, sink ? context : nullptr};
}

void PontelHelperSetResponseSink(PontelHelperResponseSink sink, void* context) {
  State& shared = state();
  std::lock_guard lock(shared.sinkMutex);
  shared.responseSink = {sink, sink ? context : nullptr};
}

}  // extern "C"
