// A page of the web-UI host, for tests: logs in with the one-time address, calls the bridge and
// reads the event stream, over real loopback HTTP with cpp-httplib's client.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>

namespace vlm::testing {

struct HostAddress {
  int port = 0;
  std::string token;
};

// Finds "http://127.0.0.1:PORT/?token=T" in text; port 0 when absent.
inline HostAddress parseHostAddress(const std::string& text) {
  std::smatch match;
  HostAddress address;
  if (std::regex_search(text, match,
                        std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"))) {
    address.port = std::stoi(match[1]);
    address.token = match[2];
  }
  return address;
}

inline httplib::Client hostClient(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);
  client.set_keep_alive(true);
  return client;
}

// A logged-in page: the session cookie that the one-time address hands out.
class HostPage {
 public:
  explicit HostPage(const HostAddress& address) : port_(address.port) {
    httplib::Client client = hostClient(port_);
    const auto reply = client.Get("/?token=" + address.token);
    if (!reply || reply->status != 200) return;
    const std::string cookie = reply->get_header_value("Set-Cookie");
    cookie_ = cookie.substr(0, cookie.find(';'));
  }
  bool loggedIn() const { return !cookie_.empty(); }
  const std::string& cookie() const { return cookie_; }
  int port() const { return port_; }
  httplib::Headers headers() const { return {{"Cookie", cookie_}}; }

  // POST /bridge/<name> with the four texts as JSON.
  httplib::Result call(const std::string& name, const std::string& request = "{}") const {
    httplib::Client client = hostClient(port_);
    return client.Post(("/bridge/" + name).c_str(), headers(), request, "application/json");
  }

 private:
  int port_;
  std::string cookie_;
};

// Reads /events on a thread of its own. next() waits for the next complete frame: "open" for the
// stream's first comment, "NAME DATA" for an event (data lines joined by "\n"), "end" when the
// stream ends.
class EventReader {
 public:
  explicit EventReader(const HostPage& page)
      : client_(hostClient(page.port())), thread_([this, headers = page.headers()] {
          client_.set_read_timeout(60, 0);
          client_.Get("/events", headers, [this](const char* data, size_t length) {
            std::lock_guard lock(mutex_);
            buffer_.append(data, length);
            split();
            return true;
          });
          std::lock_guard lock(mutex_);
          frames_.push_back("end");
          ready_.notify_all();
        }) {}
  // Closes the connection, as a page that goes away.
  ~EventReader() {
    client_.stop();
    thread_.join();
  }
  std::string next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !frames_.empty(); });
    std::string frame = std::move(frames_.front());
    if (frame != "end") frames_.pop_front();
    return frame;
  }

 private:
  void split() {
    for (size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
      const std::string block = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 2);
      std::string name, data;
      bool comment = true;
      for (size_t start = 0, stop; (stop = block.find('\n', start)) != std::string::npos;
           start = stop + 1) {
        const std::string line = block.substr(start, stop - start);
        if (line.starts_with("event: ")) {
          name = line.substr(7);
          comment = false;
        } else if (line.starts_with("data: ")) {
          data += (data.empty() ? "" : "\n") + line.substr(6);
        }
      }
      if (comment && block == ": open\n") {
        frames_.push_back("open");
      } else if (!comment) {
        frames_.push_back(name + " " + data);
      }
      ready_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string buffer_;
  std::deque<std::string> frames_;
  httplib::Client client_;
  std::thread thread_;
};

}  // namespace vlm::testing
