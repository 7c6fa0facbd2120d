// A page of the web-UI host, for tests: logs in with the one-time address, calls the bridge and
// reads the event stream, over real loopback HTTP with cpp-httplib's client.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// A bare connection to a port on 127.0.0.1, for requests no client library would send: bytes
// as given, answers read as they come, every wait bounded.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // The next whole answer (head and the body its Content-Length gives), waiting at most bound
  // for each part; "" when none came.
  std::string reply(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive(bound)) return "";
    }
    size_t length = 0;
    std::string head = buffer_.substr(0, headEnd);
    for (char& c : head)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const size_t field = head.find("\r\ncontent-length:"); field != std::string::npos)
      length = std::stoul(head.substr(field + 17));
    while (buffer_.size() < headEnd + 4 + length) {
      if (!receive(bound)) return "";
    }
    std::string answer = buffer_.substr(0, headEnd + 4 + length);
    buffer_.erase(0, answer.size());
    return answer;
  }
  // True when the server closed the connection within bound and sent nothing more.
  bool closedByPeer(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    while (receive(bound)) {
    }
    return eof_;
  }

 private:
  bool receive(std::chrono::milliseconds bound) {
    pollfd entry{fd_, POLLIN, 0};
    if (eof_ || ::poll(&entry, 1, static_cast<int>(bound.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string buffer_;
  bool eof_ = false;
};

// The status of an answer from RawConnection::reply(); 0 for none.
inline int replyStatus(const std::string& answer) {
  return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

}  // namespace vlm::testing
