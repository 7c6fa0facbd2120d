// Event streams reading one numbered window. One lock orders publishing, so events raised on
// different threads reach every client in one order and under one number; the lock is never
// held while a socket is written.
#include "substitutes/Pontel/events.h"

#include <algorithm>
#include <chrono>

namespace pontel {

// Formats events as server-sent-events text and lets many streams read them from one shared
// window. publish() appends a numbered frame, drops the oldest ones beyond the limits and wakes
// the clients; each client holds only its position, which next() moves forward one event per call.
// catchUp() moves a position that has fallen out of the window to the oldest event kept and marks
// the gap. close() ends waiting streams until reopen() clears the window.
std::string eventFrame(std::string_view name, std::string_view payload) {
  std::string frame = "event: ";
  for (const char c : name)
    frame += (c == '\r' || c == '\n') ? ' ' : c;
  frame += '\n';
  // Every line of the payload becomes a data line; a browser joins them with "\n" again.
  size_t start = 0;
  // "a\r\nb" gives two data lines, since CR LF counts as one break. An empty payload still gives
  // one empty data line.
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

std::optional<uint64_t> eventNumber(std::string_view text) {
  // 19 digits always fit in 64 bits.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number;
}

std::shared_ptr<EventHub::Client> EventHub::subscribe(std::optional<uint64_t> lastSeen,
                                                      std::string page) {
  auto client = std::make_shared<Client>();
  client->page = std::move(page);
  std::lock_guard lock(mutex_);
  client->next = lastNumber_ + 1;
  if (lastSeen && *lastSeen > lastNumber_) {
    // A number this hub never gave out: the page cannot know what it lacks.
    client->missed = true;
  } else if (lastSeen) {
    // Cannot overflow, because lastSeen is at most lastNumber_ here.
    client->next = *lastSeen + 1;
    catchUp(*client);
  }
  clients_.push_back(client);
  return client;
}

void EventHub::unsubscribe(const std::shared_ptr<Client>& client) {
  std::lock_guard lock(mutex_);
  std::erase(clients_, client);
}

uint64_t EventHub::lastBefore(const Client& client) {
  std::lock_guard lock(mutex_);
  return client.next - 1;
}

void EventHub::catchUp(Client& client) {
  // With an empty window the oldest number is the one to be given out next, so a client left
  // behind by reopen() is marked as having missed events.
  const uint64_t oldest = window_.empty() ? lastNumber_ + 1 : window_.front().number;
  if (client.next >= oldest) return;
  client.next = oldest;
  client.missed = true;
}

void EventHub::publish(std::string_view name, std::string_view payload, std::string_view caller) {
  std::string frame = eventFrame(name, payload);
  std::lock_guard lock(mutex_);
  // Counted before the frame is moved into the window, which would leave it empty.
  windowBytes_ += frame.size() + caller.size();
  window_.push_back(Event{++lastNumber_, std::string(caller), std::move(frame)});
  // The newest event stays even if it alone exceeds kWindowBytes, so publishing does not leave the
  // window empty.
  while (window_.size() > kWindowEvents || (window_.size() > 1 && windowBytes_ > kWindowBytes)) {
    windowBytes_ -= window_.front().frame.size() + window_.front().caller.size();
    window_.pop_front();
  }
  for (const auto& client : clients_)
    client->ready.notify_one();
}

EventHub::Next EventHub::next(Client& client, std::string& frame, long idleMilliseconds) {
  std::unique_lock lock(mutex_);
  // The condition runs under the lock and catches up first, so a client that was overtaken while
  // waiting gets its gap notice.
  const bool woken = client.ready.wait_for(lock, std::chrono::milliseconds(idleMilliseconds), [&] {
    if (closed_) return true;
    catchUp(client);
    return client.missed || client.next <= lastNumber_;
  });
  if (closed_) return Next::End;
  if (!woken) return Next::Idle;
  if (client.missed) {
    client.missed = false;
    frame = ": missed\n\n";
    return Next::Frame;
  }
  // Numbers in the window are consecutive, so the distance from the front is the index: front 41
  // and next 43 give index 2. catchUp() in the wait above keeps next from lying before the front.
  const Event& event = window_[client.next - window_.front().number];
  ++client.next;
  frame = "id: " + std::to_string(event.number) + "\n";
  if (!event.caller.empty())
    frame += event.caller == client.page ? "caller: self\n" : "caller: other\n";
  frame += event.frame;
  return Next::Frame;
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  // next() tests this before anything else, so events still unread are not delivered after
  // closing.
  closed_ = true;
  for (const auto& client : clients_)
    client->ready.notify_one();
}

void EventHub::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
  window_.clear();
  windowBytes_ = 0;
}

size_t EventHub::clientCount() {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace pontel
