// Event streams with bounded queues. One lock orders publishing, so events raised on different
// threads reach every client in one order; the lock is never held while a socket is written.
#include "substitutes/Pontel/events.h"

#include <algorithm>
#include <chrono>

namespace pontel {

std::string eventFrame(std::string_view name, std::string_view payload) {
  std::string frame = "event: ";
  for (const char c : name)
    frame += (c == '\r' || c == '\n') ? ' ' : c;
  frame += '\n';
  // Every line of the payload becomes a data line; a browser joins them with "\n" again.
  size_t start = 0;
  for (;;) {
    const size_t end = payload.find_first_of("\r\n", start);
    frame += "data: ";
    frame.append(payload.substr(start, end == std::string_view::npos ? end : end - start));
    frame += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (payload[end] == '\r' && start < payload.size() && payload[start] == '\n') ++start;
  }
  frame += '\n';
  return frame;
}

std::shared_ptr<EventHub::Client> EventHub::subscribe() {
  auto client = std::make_shared<Client>();
  std::lock_guard lock(mutex_);
  if (closed_) client->dropped = true;
  clients_.push_back(client);
  return client;
}

void EventHub::unsubscribe(const std::shared_ptr<Client>& client) {
  std::lock_guard lock(mutex_);
  std::erase(clients_, client);
}

void EventHub::publish(std::string_view name, std::string_view payload) {
  const std::string frame = eventFrame(name, payload);
  std::lock_guard lock(mutex_);
  for (const auto& client : clients_) {
    if (client->dropped) continue;
    if (client->queue.size() >= kQueueLimit) {
      client->dropped = true;
      client->queue.clear();
    } else {
      client->queue.push_back(frame);
    }
    client->ready.notify_one();
  }
}

EventHub::Next EventHub::next(Client& client, std::string& frame, long idleMilliseconds) {
  std::unique_lock lock(mutex_);
  const bool woken = client.ready.wait_for(lock, std::chrono::milliseconds(idleMilliseconds), [&] {
    return client.dropped || closed_ || !client.queue.empty();
  });
  if (client.dropped || closed_) return Next::End;
  if (!woken) return Next::Idle;
  frame = std::move(client.queue.front());
  client.queue.pop_front();
  return Next::Frame;
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& client : clients_)
    client->ready.notify_one();
}

void EventHub::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

size_t EventHub::clientCount() {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace pontel
