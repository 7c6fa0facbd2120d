// The host's connections. cpp-httplib gives each connection a thread for as long as it stays
// open and waits for a request's headers line by line without a limit on the whole, so a few
// slow or chatty clients held every thread and the rest got nothing. Here a connection waits for
// its headers against one deadline before cpp-httplib sees the request, makes way after a reply
// when others wait, and reads no more body than the limit; the pool grows only while every
// thread is busy and hands work to the most recently idle thread, and a call that moved much
// data returns the freed heap, so memory follows the calls rather than the threads.
#include "substitutes/Pontel/serve.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "substitutes/Pontel/platform.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pontel {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

ServeLimits machineLimits(unsigned hardwareThreads) {
  const size_t threads = hardwareThreads == 0 ? 2 : hardwareThreads;
  ServeLimits limits;
  limits.firstWorkers = 2;
  limits.maxWorkers = std::clamp<size_t>(4 * threads, 16, 64);
  return limits;
}

void boundHeapArenas(unsigned arenas) {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(arenas, 2u)));
#else
  (void)arenas;
#endif
}

void releaseFreeMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

WorkerPool::WorkerPool(size_t first, size_t max) : max_(std::max<size_t>(max, 1)) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < std::min(first, max_); ++i)
    start();
}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::start() {
  workers_.push_back(std::make_unique<Worker>());
  Worker& worker = *workers_.back();
  threads_.emplace_back([this, &worker] { run(worker); });
}

namespace {
thread_local std::optional<Clock::time_point> runningJobQueued;
}  // namespace

Clock::time_point WorkerPool::queuedAt() {
  return runningJobQueued.value_or(Clock::now());
}

void WorkerPool::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  Job entry{std::move(job), Clock::now()};
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->job = std::move(entry);
    worker->wake.notify_one();
    return;
  }
  queue_.push_back(std::move(entry));
  if (threads_.size() < max_ && !shutdown_) start();
}

void WorkerPool::run(Worker& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!self.job.run && !queue_.empty()) {
      self.job = std::move(queue_.front());
      queue_.pop_front();
    }
    if (self.job.run) {
      Job job = std::move(self.job);
      self.job = Job{};
      lock.unlock();
      runningJobQueued = job.queued;
      job.run();
      runningJobQueued.reset();
      job = Job{};
      lock.lock();
      continue;
    }
    if (shutdown_) return;
    idle_.push_back(&self);
    self.wake.wait(lock, [this, &self] { return self.job.run || shutdown_; });
    if (!self.job.run) idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
  }
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    for (const auto& worker : workers_)
      worker->wake.notify_one();
    threads.swap(threads_);
  }
  for (std::thread& thread : threads)
    thread.join();
}

bool WorkerPool::othersWaiting() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

namespace {

// The socket's peer (peer) or own address. Written once: both socket libraries, which
// httplib.h brings in, have the same calls and socklen_t.
void socketAddress(socket_t socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  ip.clear();
  port = 0;
  sockaddr* named = reinterpret_cast<sockaddr*>(&storage);
  if ((peer ? ::getpeername(socket, named, &length) : ::getsockname(socket, named, &length)) != 0)
    return;
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// One connection as cpp-httplib's request handling reads and writes it. The request's head is
// read in whole beforehand (readHead), so cpp-httplib never waits for it; the body is then
// read as its framing says and no further: nothing without a length, the declared length, or a
// chunked body up to the limit, past which the read fails and the request is marked too large.
class Connection final : public httplib::Stream {
 public:
  enum class Head { Ready, Closed, Late, TooLarge };

  Connection(socket_t fd, const ServeLimits& limits, milliseconds readTimeout,
             milliseconds writeTimeout)
      : fd_(fd), limits_(limits), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  // Waits until then for the next request's first byte; false when none comes or giveUp()
  // says so first. A request that arrives within a slice is served even when others wait.
  bool awaitRequest(Clock::time_point until, const std::function<bool()>& giveUp) {
    if (offset_ < buffer_.size()) return true;
    for (;;) {
      const int ready = waitFor(platform::Wait::Read, sliceUntil(until));
      if (ready != 0) return ready > 0;
      if (giveUp() || Clock::now() >= until) return false;
    }
  }

  // Reads up to the blank line that ends the headers, all of it by then; what arrived in time
  // counts even when the thread comes late.
  Head readHead(Clock::time_point until, const std::function<bool()>& stopping) {
    size_t searched = offset_;
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n", std::max(offset_, searched));
      if (end != std::string::npos) {
        headEnd_ = end + 4;
        readFraming();
        return Head::Ready;
      }
      searched = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
      if (buffer_.size() - offset_ > limits_.maxHead) return Head::TooLarge;
      if (stopping()) return Head::Closed;
      const int ready = waitFor(platform::Wait::Read, sliceUntil(until));
      if (ready < 0) return Head::Closed;
      if (ready == 0) {
        if (Clock::now() >= until) return Head::Late;
        continue;
      }
      char chunk[16384];
      const ssize_t got = platform::receiveSome(fd_, chunk, sizeof chunk);
      if (got <= 0) return Head::Closed;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Answers without cpp-httplib, for a request it never saw.
  void answer(int status, const char* reason) {
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)write(text.data(), text.size());
  }

  // Ends the sending side and discards what the client still sends, for a while, so that it
  // reads the answer instead of a reset for the body it was still sending.
  void drain(milliseconds bound) {
    platform::endSending(fd_);
    const Clock::time_point until = Clock::now() + bound;
    char chunk[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left.count() <= 0 || waitFor(platform::Wait::Read, left) <= 0) return;
      const ssize_t got = platform::receiveSome(fd_, chunk, sizeof chunk);
      if (got <= 0) return;
    }
  }

  bool chunked() const { return body_ == Body::Chunked; }
  uint64_t declaredLength() const { return declared_; }
  bool overflowed() const { return overflowed_; }
  size_t moved() const { return moved_; }

  // Forgets the request that was handled; false when its head or body was not read in whole,
  // so the connection cannot carry another request.
  bool finishRequest() {
    const bool clean =
        offset_ >= headEnd_ && (body_ == Body::None || (body_ == Body::Length && bodyLeft_ == 0));
    buffer_.erase(0, std::min(offset_, buffer_.size()));
    offset_ = headEnd_ = 0;
    inBody_ = overflowed_ = false;
    body_ = Body::None;
    bodyLeft_ = declared_ = 0;
    moved_ = 0;
    return clean;
  }

  bool is_readable() const override {
    return offset_ < buffer_.size() || waitFor(platform::Wait::Read, readTimeout_) > 0;
  }
  bool is_writable() const override { return waitFor(platform::Wait::Write, writeTimeout_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    size_t allowed = size;
    if (!inBody_ && offset_ < headEnd_) {
      allowed = std::min(size, headEnd_ - offset_);
    } else {
      inBody_ = true;
      if (bodyLeft_ == 0) {
        if (body_ != Body::Chunked) return 0;
        overflowed_ = true;
        return -1;
      }
      allowed = static_cast<size_t>(std::min<uint64_t>(size, bodyLeft_));
    }
    size_t count = 0;
    if (offset_ < buffer_.size()) {
      count = std::min(allowed, buffer_.size() - offset_);
      std::memcpy(ptr, buffer_.data() + offset_, count);
      offset_ += count;
    } else {
      if (waitFor(platform::Wait::Read, readTimeout_) <= 0) return -1;
      const ssize_t got = platform::receiveSome(fd_, ptr, allowed);
      if (got <= 0) return got;
      count = static_cast<size_t>(got);
    }
    if (inBody_) bodyLeft_ -= count;
    moved_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (waitFor(platform::Wait::Write, writeTimeout_) <= 0) return -1;
    const ssize_t sent = platform::sendSome(fd_, ptr, size);
    if (sent > 0) moved_ += static_cast<size_t>(sent);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    socketAddress(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    socketAddress(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  enum class Body { None, Length, Chunked };
  // How often a wait looks whether the server stops or others wait.
  static constexpr milliseconds kSlice{50};

  // The next wait: a slice, less when the limit is nearer, nothing once it passed.
  static milliseconds sliceUntil(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    return std::clamp(left, milliseconds(0), kSlice);
  }

  int waitFor(platform::Wait what, milliseconds timeout) const {
    return platform::waitSocket(fd_, what, timeout);
  }

  // The body's framing from the head: chunked wins over a length, as cpp-httplib reads it. A
  // chunked body may carry its framing beside the limit's worth of data: an eighth more, what
  // chunks of 64 bytes and up need.
  void readFraming() {
    const std::string_view head(buffer_.data() + offset_, headEnd_ - offset_);
    bool hasLength = false;
    for (size_t start = head.find("\r\n");
         start != std::string_view::npos && start + 2 < head.size();) {
      start += 2;
      const size_t stop = head.find("\r\n", start);
      const std::string_view line = head.substr(start, stop - start);
      start = stop;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = trimmed(line.substr(0, colon));
      const std::string_view value = trimmed(line.substr(colon + 1));
      if (sameLetters(name, "Transfer-Encoding") && value.find("chunked") != std::string_view::npos)
        body_ = Body::Chunked;
      if (sameLetters(name, "Content-Length")) {
        hasLength = true;
        std::from_chars(value.data(), value.data() + value.size(), declared_);
      }
    }
    if (body_ == Body::Chunked) {
      bodyLeft_ = limits_.maxBody + limits_.maxBody / 8 + 64;
    } else if (hasLength) {
      body_ = Body::Length;
      bodyLeft_ = declared_;
    }
  }

  const socket_t fd_;
  const ServeLimits& limits_;
  const milliseconds readTimeout_;
  const milliseconds writeTimeout_;
  std::string buffer_;
  size_t offset_ = 0;
  size_t headEnd_ = 0;
  bool inBody_ = false;
  Body body_ = Body::None;
  uint64_t bodyLeft_ = 0;
  uint64_t declared_ = 0;
  bool overflowed_ = false;
  size_t moved_ = 0;
};

// The connection this worker thread serves: the gate and the error handler run inside
// cpp-httplib's handling of it, on the same thread.
thread_local Connection* current = nullptr;

// How long a connection that ends with its body unread waits for the client to stop sending.
constexpr milliseconds kDrainTime{1000};

void refuse(httplib::Response& response, int status, const char* why) {
  response.status = status;
  response.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
}

}  // namespace

Server::Server(ServeLimits limits) : limits_(limits) {
  new_task_queue = [this] {
    auto* pool = new WorkerPool(limits_.firstWorkers, limits_.maxWorkers);
    {
      std::lock_guard lock(mutex_);
      pool_ = pool;
      started_ = true;
    }
    changed_.notify_all();
    return pool;
  };
  set_tcp_nodelay(true);
  set_keep_alive_max_count(100000);
  set_payload_max_length(limits_.maxBody);
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // A refusal leaves the body unread, so the connection ends with it; an accepted request
    // reads its body and keeps the connection.
    const bool bodyFollows = current && (current->chunked() || current->declaredLength() > 0);
    const auto refused = [&response, bodyFollows] {
      if (bodyFollows) response.set_header("Connection", "close");
      return HandlerResponse::Handled;
    };
    if (gate_ && !gate_(request, response)) return refused();
    // Made once (and never destroyed): the name is past the length a string holds without
    // allocating.
    static const auto* const kContentEncoding = new std::string("Content-Encoding");
    const std::string coding = request.get_header_value(*kContentEncoding);
    // A compressed body would be unpacked past any limit on what was sent.
    if (!coding.empty() && !sameLetters(coding, "identity")) {
      refuse(response, 415, "Bodies are sent uncompressed.");
      return refused();
    }
    if (current && current->declaredLength() > limits_.maxBody) {
      refuse(response, 413, "The request is too large.");
      return refused();
    }
    return HandlerResponse::Unhandled;
  });
  // A client that asks before sending its body learns the refusal instead.
  set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (gate_ && !gate_(request, response)) {
          response.set_header("Connection", "close");
          return response.status;
        }
        if (!current || current->declaredLength() <= limits_.maxBody) return 100;
        refuse(response, 413, "The request is too large.");
        response.set_header("Connection", "close");
        return 413;
      });
  HandlerWithResponse tooLarge = [](const httplib::Request&, httplib::Response& response) {
    if (!current || !current->overflowed()) return HandlerResponse::Unhandled;
    refuse(response, 413, "The request is too large.");
    return HandlerResponse::Handled;
  };
  set_error_handler(std::move(tooLarge));
}

void Server::setGate(std::function<bool(const httplib::Request&, httplib::Response&)> gate) {
  gate_ = std::move(gate);
}

bool Server::serve() {
  const bool served = listen_after_bind();
  {
    std::lock_guard lock(mutex_);
    pool_ = nullptr;
    returned_ = true;
  }
  changed_.notify_all();
  return served;
}

bool Server::awaitRunning(milliseconds bound) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [this] { return started_ || returned_; });
  return started_ && !returned_;
}

bool Server::process_and_close_socket(socket_t sock) {
  WorkerPool* pool = nullptr;
  {
    std::lock_guard lock(mutex_);
    pool = pool_;
  }
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  Connection connection(sock, limits_,
                        milliseconds(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                        milliseconds(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
  current = &connection;
  // The first request's limits count from the connection's arrival, so clients that never
  // finish do not get their full time again after waiting for a thread.
  Clock::time_point start = WorkerPool::queuedAt();
  for (size_t served = 0; !stopping(); ++served, start = Clock::now()) {
    const auto makeWay = [&] {
      return stopping() || (served > 0 && pool && pool->othersWaiting());
    };
    if (!connection.awaitRequest(start + limits_.keepAlive, makeWay)) break;
    const Clock::time_point headStart = served == 0 ? start : Clock::now();
    const Connection::Head head = connection.readHead(headStart + limits_.headerDeadline, stopping);
    if (head == Connection::Head::Late) connection.answer(408, "Request Timeout");
    if (head == Connection::Head::TooLarge) {
      connection.answer(431, "Request Header Fields Too Large");
      connection.drain(kDrainTime);
    }
    if (head != Connection::Head::Ready) break;
    const bool last = connection.chunked() || (pool && pool->othersWaiting());
    bool closedByClient = false;
    const bool written = process_request(
        connection, last, closedByClient,
        [](httplib::Request& request) { request.headers.erase("Accept-Encoding"); });
    if (connection.moved() >= limits_.trimAfter) releaseFreeMemory();
    const bool reusable = connection.finishRequest();
    if (!reusable) connection.drain(kDrainTime);
    if (!written || last || closedByClient || !reusable) break;
  }
  current = nullptr;
  platform::closeSocket(sock);
  return true;
}

}  // namespace pontel
