// libMorrow on this machine: sensors of libvlmdevices found by device id. Journaled and open to
// failure injection like the monitor calls.
#include <string>

#include "substitutes/devices/devices.h"
#include "substitutes/devices/journal_text.h"

#pragma GCC visibility push(default)
#include "platform/libMorrow.h"
#pragma GCC visibility pop

extern "C" {

int32_t MorrowGetHandleForID(const char* deviceId, uint64_t* handle) {
  {
    vlm::devices::Access access;
    if (const std::optional<int32_t> code =
            access.enter("MorrowGetHandleForID", vlm::devices::journalLine(deviceId))) {
      return *code;
    }
  }
  if (!handle) return kVlmInvalidArgument;
  *handle = vlm::devices::sensorHandle(deviceId ? deviceId : "");
  return *handle ? 0 : kVlmUnknownSensor;
}

}  // extern "C"
