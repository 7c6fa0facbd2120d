// One download over libcurl for the update feed: redirects, protocols and size bounded, a stall
// timeout instead of a total one for long transfers, and a cancel that reaches it from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vlm::substitute::modra {

struct TransferLimits {
  int64_t connectTimeoutMs = 10000;
  int64_t totalTimeoutMs = 0;  // 0: none (a download may take long; the stall bound holds)
  int64_t stallTimeoutMs = 30000;
  int64_t maxRedirects = 5;
  int64_t maxBytes = 0;  // a larger announced or received body fails the transfer
};

enum class TransferOutcome { Done, Failed, Refused, TimedOut, Cancelled };

// Receives the body in pieces; false stops the transfer (TransferOutcome::Refused).
using Receiver = std::function<bool(const char* data, size_t size)>;

// Shared between the transfer and whoever may cancel it. cancel() may be called on any thread,
// before, during or after the transfer; reset() prepares it for the next one.
class CancelToken {
 public:
  void cancel();
  void reset();
  bool cancelled() const { return cancelled_.load(); }

  // For the transfer: registers the running transfer's wake-up handle (null when it ends).
  void attach(void* multi);

 private:
  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  void* multi_ = nullptr;
};

// Fetches url (http, https or file; redirects only to http and https) into receiver.
TransferOutcome fetch(const std::string& url, const TransferLimits& limits,
                      const Receiver& receiver, CancelToken& token);

}  // namespace vlm::substitute::modra
