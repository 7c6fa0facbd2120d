// The host's event streams. Every event the core raises is numbered and kept, in the order
// raised, in one window of the most recent events that all connected pages read from; a page
// that reconnects names the last number it saw (Last-Event-ID) and gets what it missed, as long
// as the window still holds it. Raising an event never waits for a client, and a slow client
// costs no memory of its own: it only falls behind in the window.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontel {

// One server-sent-events frame: "event: NAME\n", one "data: " line per payload line, "\n".
// Line breaks in the name become blanks, so a name cannot start a frame of its own.
std::string eventFrame(std::string_view name, std::string_view payload);

// The number a reconnecting stream sends in Last-Event-ID: decimal digits only, else none.
std::optional<uint64_t> eventNumber(std::string_view text);

class EventHub {
 public:
  // What the window keeps for replay, whichever limit is reached first.
  static constexpr size_t kWindowEvents = 1024;
  static constexpr size_t kWindowBytes = 1u << 20;

  struct Client {
    // The page this stream belongs to; marks the events its own bridge calls raised.
    std::string page;
    // Number of the next event to send.
    uint64_t next = 1;
    // Events meant for this stream left the window before it read them.
    bool missed = false;
    std::condition_variable ready;
  };

  // A stream without lastSeen starts with the next event raised. With lastSeen it starts right
  // after that event; when the window no longer reaches back that far (or the number was never
  // given out), it starts with the oldest event kept and is told that it missed some.
  std::shared_ptr<Client> subscribe(std::optional<uint64_t> lastSeen, std::string page = {});
  void unsubscribe(const std::shared_ptr<Client>& client);
  // The number of the last event raised before the client's first one (0 before any event):
  // what the stream's opening frame tells the page, so a reconnect right away misses nothing.
  uint64_t lastBefore(const Client& client);

  // Numbers the event and wakes every client, from any thread; takes the hub's lock only
  // briefly. caller is the page whose bridge call raised it ("" when not known).
  void publish(std::string_view name, std::string_view payload, std::string_view caller = {});

  enum class Next { Frame, Idle, End };
  // Waits up to idleMilliseconds for the client's next frame: an event ("id: N", then "caller:
  // self" or "caller: other" when the raising page is known, then the event's frame) or, after a
  // gap, the comment ": missed". End when the hub closed; Idle when nothing came in time (the
  // caller writes a keep-alive comment).
  Next next(Client& client, std::string& frame, long idleMilliseconds);

  // Ends every stream, now and for clients that subscribe later; reopen() starts over with an
  // empty window (the numbers go on, so no number is ever given out twice).
  void close();
  void reopen();
  size_t clientCount();

 private:
  struct Event {
    uint64_t number;
    std::string caller;
    std::string frame;
  };
  void catchUp(Client& client);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::deque<Event> window_;
  size_t windowBytes_ = 0;
  uint64_t lastNumber_ = 0;
  bool closed_ = false;
};

}  // namespace pontel
