// The host's side of a command call, for tests.
#include "support/command_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "bridge/logging.h"
#include "platform/PontelHelper.h"

namespace vlm::testing {

// Runs a command as a host would and gathers its status, response text, parsed envelope and events
// for a test. Both runCommand overloads go through collect, which installs an event sink, makes
// the call, clears the sink and then fetches the response by the returned id. The capture classes
// instead listen for as long as they live, registering themselves when built and unregistering
// when destroyed. Since collect leaves the sink null, an EventCapture should not be expected to
// keep receiving events after a runCommand.
std::string methodInfo(const std::string& method) {
  return "{\"method\":\"" + method + "\"}";
}

TakenResponse takeResponse(uint32_t id) {
  TakenResponse response;
  uint64_t length = 0;
  // The first call passes no buffer and only learns the length. Zero means no response: set stays
  // false, but the status is still returned.
  response.status = PontelHelperGetResponse(id, nullptr, &length);
  if (length == 0) return response;
  response.set = true;
  response.text.resize(length);
  PontelHelperGetResponse(id, response.text.data(), &length);
  // Cuts the text at the first NUL, so a length that counts the terminator works too: "{}"
  // reported as 3 bytes ends up as 2.
  response.text.resize(strnlen(response.text.c_str(), response.text.size()));
  return response;
}

namespace {

void collectEvent(const char* name, const char* payload, void* context) {
  auto* events = static_cast<std::vector<Event>*>(context);
  events->push_back({name ? name : "", payload ? payload : ""});
}

template <typename Call>
CommandOutcome collect(Call call) {
  CommandOutcome outcome;
  PontelHelperSetEventSink(collectEvent, &outcome.events);
  const uint32_t id = call();
  // The sink holds a pointer into the local outcome, so it must be cleared before this function
  // returns.
  PontelHelperSetEventSink(nullptr, nullptr);

  TakenResponse response = takeResponse(id);
  outcome.status = response.status;
  EXPECT_TRUE(response.set) << "the command set no response";
  // With no response, the envelope stays unparsed and the test has already been marked failed.
  if (!response.set) return outcome;
  outcome.text = std::move(response.text);
  std::string error;
  EXPECT_TRUE(kestrajson::parse(outcome.text, outcome.envelope, error))
      << error << " in " << outcome.text;
  return outcome;
}

}  // namespace

CommandOutcome runCommand(ExportFunction command, const std::string& info,
                          const std::string& params, const std::string& body,
                          const std::string& extra) {
  // The command takes extra second, whereas this function takes it last, so the order here
  // matters.
  return collect(
      [&] { return command(info.c_str(), extra.c_str(), params.c_str(), body.c_str()); });
}

CommandOutcome runCommand(BridgeTemplate& command, const std::string& info,
                          const std::string& params, const std::string& body,
                          const std::string& extra) {
  return collect([&] {
    return dispatchCommand(command, info.c_str(), extra.c_str(), params.c_str(), body.c_str());
  });
}

// A parse failure fails the test without stopping it, and the caller still gets a value.
kestrajson::Value json(const std::string& text) {
  kestrajson::Value value;
  std::string error;
  EXPECT_TRUE(kestrajson::parse(text, value, error)) << error << " in " << text;
  return value;
}

EventCapture::EventCapture() {
  // The raw this pointer is registered, so the object must stay at its address until the
  // destructor clears the sink.
  PontelHelperSetEventSink(record, this);
}
EventCapture::~EventCapture() {
  PontelHelperSetEventSink(nullptr, nullptr);
}

void EventCapture::record(const char* name, const char* payload, void* context) {
  auto* self = static_cast<EventCapture*>(context);
  // The lock keeps an event arriving on another thread from changing the list while events()
  // copies it.
  std::lock_guard lock(self->mutex_);
  self->events_.push_back({name ? name : "", payload ? payload : ""});
}

std::vector<Event> EventCapture::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

LogCapture::LogCapture() {
  VlmLogger::setObserver(record, this);
}
LogCapture::~LogCapture() {
  VlmLogger::setObserver(nullptr, nullptr);
}

void LogCapture::record(int32_t level, const char* line, void* context) {
  static_cast<LogCapture*>(context)->lines_.emplace_back(level, line);
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> result;
  for (const auto& line : lines_)
    result.push_back(line.second);
  return result;
}

// Matches a whole line exactly, at whatever level it was logged; part of a line does not count.
bool LogCapture::contains(const std::string& line) const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const auto& entry) { return entry.second == line; });
}

}  // namespace vlm::testing
