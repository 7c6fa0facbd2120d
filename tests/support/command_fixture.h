// Runs a command from its four texts as the host does and gives back what the host would see:
// the status, the envelope text and its parsed value, and the events dispatched meanwhile.
// Also captures the core's log lines.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/exports.h"
#include "bridge/framework.h"

namespace vlm::testing {

using ExportFunction = uint32_t (*)(const char*, const char*, const char*, const char*);

struct Event {
  std::string name;
  std::string payload;
};

struct CommandOutcome {
  int32_t status = 0;
  std::string text;            // the envelope as sent
  kestrajson::Value envelope;  // parsed
  std::vector<Event> events;
  const kestrajson::Value& value() const { return envelope.get("value"); }
  const kestrajson::Value& error() const { return envelope.get("error"); }
};

// A response taken from the host interface by its promise id.
struct TakenResponse {
  bool set = false;  // the command set a response
  int32_t status = 0;
  std::string text;
};

// Takes the response of id, as a host does (the store forgets it). Safe on any thread.
TakenResponse takeResponse(uint32_t id);

// The info text that selects a method: {"method":"<method>"}.
std::string methodInfo(const std::string& method);

// Calls the export with the four texts and collects its response from the host interface.
CommandOutcome runCommand(ExportFunction command, const std::string& info,
                          const std::string& params = "", const std::string& body = "",
                          const std::string& extra = "");

// The same for a command object, through dispatchCommand.
CommandOutcome runCommand(BridgeTemplate& command, const std::string& info,
                          const std::string& params = "", const std::string& body = "",
                          const std::string& extra = "");

// Parses a JSON text for expectations; fails the test on malformed text.
kestrajson::Value json(const std::string& text);

// Records every event dispatched while alive, from any thread; for calls that are not commands.
class EventCapture {
 public:
  EventCapture();
  ~EventCapture();
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;
  std::vector<Event> events() const;

 private:
  static void record(const char* name, const char* payload, void* context);
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Records every log line while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::pair<int32_t, std::string>>& lines() const { return lines_; }
  // Only the texts, in order.
  std::vector<std::string> texts() const;
  bool contains(const std::string& line) const;

 private:
  static void record(int32_t level, const char* line, void* context);
  std::vector<std::pair<int32_t, std::string>> lines_;
};

}  // namespace vlm::testing
