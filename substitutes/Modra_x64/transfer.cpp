// The update feed's transfers. The multi interface rather than curl_easy_perform: its poll can be
// woken by a cancel from another thread at once and gives the loop a chance to notice a stalled
// server in milliseconds, where the easy interface's low-speed limit counts whole seconds.
#include "substitutes/Modra_x64/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

namespace vlm::substitute::modra {
namespace {

using Clock = std::chrono::steady_clock;

// Longest sleep between two rounds of the loop in fetch when neither the network nor a cancel
// wakes it.
constexpr int kLongestPollMs = 200;

// curl_global_init must have finished before other curl calls; call_once also makes a second
// thread wait for the first one's initialisation.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by the two callbacks and the loop in fetch without a lock, because curl runs the
// callbacks inside curl_multi_perform on the same thread. lastData starts at construction, so the
// stall limit also covers connecting and waiting for the first byte.
struct Progress {
  const Receiver* receiver = nullptr;
  int64_t maxBytes = 0;
  bool refused = false;
  Clock::time_point lastData = Clock::now();
};

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* progress = static_cast<Progress*>(context);
  const size_t bytes = size * count;
  if (!(*progress->receiver)(data, bytes)) {
    progress->refused = true;
    // A count that differs from the bytes delivered makes curl abort the transfer with a write
    // error.
    return 0;
  }
  // Only body data the receiver accepted restarts the stall clock.
  progress->lastData = Clock::now();
  return bytes;
}

// A server that announces more than the bound is refused before its body arrives.
int announced(void* context, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
  auto* progress = static_cast<Progress*>(context);
  // curl reports a total of 0 while the size is unknown, so such calls pass.
  if (progress->maxBytes > 0 && total > progress->maxBytes) {
    progress->refused = true;
    return 1;
  }
  return 0;
}

TransferOutcome outcomeOf(CURLcode code, const Progress& progress) {
  if (code == CURLE_OK) return TransferOutcome::Done;
  // An abort by either callback reaches here as a general curl error; the flag tells it from a
  // real failure and so must be tested before the other codes.
  if (progress.refused || code == CURLE_FILESIZE_EXCEEDED) return TransferOutcome::Refused;
  if (code == CURLE_OPERATION_TIMEDOUT) return TransferOutcome::TimedOut;
  return TransferOutcome::Failed;
}

}  // namespace

// The flag is set before the wake-up, so the woken loop finds it. Holding the lock keeps the multi
// handle alive meanwhile, since fetch detaches it under the same lock before cleaning it up.
void CancelToken::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_.store(true);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// fetch does not clear the flag itself: a token once cancelled cancels later transfers too until
// this is called.
void CancelToken::reset() {
  std::lock_guard lock(mutex_);
  cancelled_.store(false);
}

void CancelToken::attach(void* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

TransferOutcome fetch(const std::string& url, const TransferLimits& limits,
                      const Receiver& receiver, CancelToken& token) {
  initialiseOnce();
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (easy == nullptr || multi == nullptr) {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    return TransferOutcome::Failed;
  }
  Progress progress;
  progress.receiver = &receiver;
  progress.maxBytes = limits.maxBytes;

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // Narrower than the list above: a file URL may be given directly, but a redirect cannot lead to
  // one.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
  if (limits.totalTimeoutMs > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeoutMs));
  }
  if (limits.maxBytes > 0) {
    // When curl itself refuses the size, it reports CURLE_FILESIZE_EXCEEDED, which outcomeOf also
    // maps to Refused.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  }
  // Keeps curl from using signals for its timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or above fails the transfer, so an error page is not taken for the
  // wanted content.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  // A proxy from the environment is honoured for the feed, never for this machine itself.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vel Mora updater");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, announced);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &progress);
  // curl calls the progress function only when this is switched off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_multi_add_handle(multi, easy);
  // A cancel that came earlier found no handle to wake, but its flag is seen in the first round of
  // the loop.
  token.attach(multi);

  TransferOutcome outcome = TransferOutcome::Failed;
  // Set when the loop itself ends the transfer; curl's own verdict is then not asked for.
  bool decided = false;
  const Clock::duration stall = std::chrono::milliseconds(limits.stallTimeoutMs);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    if (token.cancelled()) {
      outcome = TransferOutcome::Cancelled;
      decided = true;
      break;
    }
    const Clock::duration quiet = Clock::now() - progress.lastData;
    if (limits.stallTimeoutMs > 0 && quiet >= stall) {
      outcome = TransferOutcome::TimedOut;
      decided = true;
      break;
    }
    int waitMs = kLongestPollMs;
    if (limits.stallTimeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall - quiet);
      // The cast drops fractions, so 1 is added to keep the poll from waking just before the
      // limit: with a stall limit of 5000 ms and 4950.6 ms of quiet, 49 is left and the wait is 50
      // ms.
      waitMs = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, kLongestPollMs));
    }
    // Returns early on network activity or on curl_multi_wakeup from CancelToken::cancel.
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
  if (!decided) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) outcome = outcomeOf(message->data.result, progress);
    }
    // A cancel that raced with the last bytes still wins: the caller asked for no file.
    if (token.cancelled()) outcome = TransferOutcome::Cancelled;
  }

  // Detaching comes before the cleanup, so a late cancel finds null instead of a freed handle.
  token.attach(nullptr);
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  return outcome;
}

}  // namespace vlm::substitute::modra
