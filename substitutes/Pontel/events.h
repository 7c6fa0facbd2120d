// The host's event streams: every event the core raises goes, in the order raised, into the
// bounded queue of each connected page; a page that cannot keep up is dropped, so raising an
// event never waits for a client.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pontel {

// One server-sent-events frame: "event: NAME\n", one "data: " line per payload line, "\n".
// Line breaks in the name become blanks, so a name cannot start a frame of its own.
std::string eventFrame(std::string_view name, std::string_view payload);

class EventHub {
 public:
  // Frames a client may have waiting before it counts as too slow and is dropped.
  static constexpr size_t kQueueLimit = 1024;

  struct Client {
    std::deque<std::string> queue;
    bool dropped = false;
    std::condition_variable ready;
  };

  // A new client sees the events published after it subscribed.
  std::shared_ptr<Client> subscribe();
  void unsubscribe(const std::shared_ptr<Client>& client);

  // Queues the frame for every client, from any thread; takes the hub's lock only briefly. A
  // client whose queue is full is dropped: its queue is emptied and its stream ends.
  void publish(std::string_view name, std::string_view payload);

  enum class Next { Frame, Idle, End };
  // Waits up to idleMilliseconds for the client's next frame. End when the client was dropped or
  // the hub closed; Idle when nothing came in time (the caller writes a keep-alive comment).
  Next next(Client& client, std::string& frame, long idleMilliseconds);

  // Ends every stream, now and for clients that subscribe later; reopen() starts over.
  void close();
  void reopen();
  size_t clientCount();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Client>> clients_;
  bool closed_ = false;
};

}  // namespace pontel
