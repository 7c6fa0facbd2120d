// A page of the web-UI host, for tests: logs in with the one-time address, calls the bridge and
// reads the event stream, over real loopback HTTP with cpp-httplib's client.
#pragma once

#include <httplib.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

// The page secret in the address the one-time address moves on to ("" when absent).
inline std::string pageSecretIn(const std::string& body) {
  std::smatch match;
  return std::regex_search(body, match, std::regex(R"(url=/#session=([0-9a-f]+))")) ? match[1].str()
                                                                                    : "";
}

// A logged-in page: the session cookie and the page secret that the one-time address hands
// out. id names the page on its calls and its event stream ("" for none).
class HostPage {
 public:
  explicit HostPage(const HostAddress& address, std::string id = "")
      : port_(address.port), id_(std::move(id)) {
    httplib::Client client = hostClient(port_);
    const auto reply = client.Get("/?token=" + address.token);
    if (!reply || reply->status != 200) return;
    const std::string cookie = reply->get_header_value("Set-Cookie");
    cookie_ = cookie.substr(0, cookie.find(';'));
    secret_ = pageSecretIn(reply->body);
  }
  // A second page of the same browser: the same cookie and secret, an id of its own.
  HostPage(const HostPage& page, std::string id)
      : port_(page.port_), id_(std::move(id)), cookie_(page.cookie_), secret_(page.secret_) {}
  bool loggedIn() const { return !cookie_.empty() && !secret_.empty(); }
  const std::string& cookie() const { return cookie_; }
  const std::string& secret() const { return secret_; }
  int port() const { return port_; }
  // What the page sends on every request: the cookie, the secret and its id.
  httplib::Headers headers() const {
    httplib::Headers headers{{"Cookie", cookie_}, {"X-Velmora-Session", secret_}};
    if (!id_.empty()) headers.emplace("X-Velmora-Page", id_);
    return headers;
  }

  // POST /bridge/<name> with the four texts as JSON.
  httplib::Result call(const std::string& name, const std::string& request = "{}") const {
    httplib::Client client = hostClient(port_);
    return client.Post(("/bridge/" + name).c_str(), headers(), request, "application/json");
  }

 private:
  int port_;
  std::string id_;
  std::string cookie_;
  std::string secret_;
};

// Reads /events on a thread of its own. next() waits for the next complete frame: "open" for the
// stream's first comment, "missed" for the comment after a gap, "NAME DATA" for an event (data
// lines joined by "\n"), "end" when the stream ends. lastSeen() is the number of the last event
// (or of the opening comment) read; caller() what the last event said of the page that raised it.
// A reader given lastSeen reconnects as a browser does, with Last-Event-ID.
class EventReader {
 public:
  explicit EventReader(const HostPage& page, const std::string& lastSeen = "")
      : client_(hostClient(page.port())), thread_([this, headers = withLastSeen(page, lastSeen)] {
          client_.set_read_timeout(60, 0);
          client_.Get("/events", headers, [this](const char* data, size_t length) {
            std::lock_guard lock(mutex_);
            buffer_.append(data, length);
            split();
            return true;
          });
          std::lock_guard lock(mutex_);
          frames_.push_back({"end", lastNumber_, ""});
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
    std::string frame = std::move(frames_.front().text);
    lastSeen_ = frames_.front().number;
    caller_ = frames_.front().caller;
    if (frame != "end") frames_.pop_front();
    return frame;
  }
  std::string lastSeen() {
    std::lock_guard lock(mutex_);
    return lastSeen_;
  }
  std::string caller() {
    std::lock_guard lock(mutex_);
    return caller_;
  }

 private:
  struct Frame {
    std::string text;
    std::string number;
    std::string caller;
  };
  static httplib::Headers withLastSeen(const HostPage& page, const std::string& lastSeen) {
    httplib::Headers headers = page.headers();
    if (!lastSeen.empty()) headers.emplace("Last-Event-ID", lastSeen);
    return headers;
  }

  void split() {
    for (size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
      const std::string block = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 2);
      std::string name, data, caller, comment;
      for (size_t start = 0, stop; (stop = block.find('\n', start)) != std::string::npos;
           start = stop + 1) {
        const std::string line = block.substr(start, stop - start);
        if (line.starts_with("event: ")) {
          name = line.substr(7);
        } else if (line.starts_with("data: ")) {
          data += (data.empty() ? "" : "\n") + line.substr(6);
        } else if (line.starts_with("id: ")) {
          lastNumber_ = line.substr(4);
        } else if (line.starts_with("caller: ")) {
          caller = line.substr(8);
        } else if (line.starts_with(": ")) {
          comment = line.substr(2);
        }
      }
      if (!name.empty()) {
        frames_.push_back({name + " " + data, lastNumber_, caller});
      } else if (comment == "open" || comment == "missed") {
        frames_.push_back({comment, lastNumber_, ""});
      }
      ready_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string buffer_;
  std::string lastNumber_;
  std::deque<Frame> frames_;
  std::string lastSeen_;
  std::string caller_;
  httplib::Client client_;
  std::thread thread_;
};

// A bare connection to a port on 127.0.0.1, for requests no client library would send: bytes
// as given, answers read as they come, every wait bounded.
class RawConnection {
#ifdef _WIN32
  static void closeSocket(socket_t fd) {
    ::closesocket(fd);
  }
  static constexpr int kNoSignal = 0;
  static int pollOne(pollfd* entry, int timeout) {
    return ::WSAPoll(entry, 1, timeout);
  }
#else
  static void closeSocket(socket_t fd) {
    ::close(fd);
  }
  static constexpr int kNoSignal = MSG_NOSIGNAL;
  static int pollOne(pollfd* entry, int timeout) {
    return ::poll(entry, 1, timeout);
  }
#endif

 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closeSocket(fd_);
      fd_ = INVALID_SOCKET;
    }
  }
  ~RawConnection() {
    if (fd_ != INVALID_SOCKET) closeSocket(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const {
    return fd_ != INVALID_SOCKET;
  }
  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const auto n =
          ::send(fd_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kNoSignal);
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
    if (eof_ || pollOne(&entry, static_cast<int>(bound.count())) <= 0) return false;
    char chunk[65536];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  socket_t fd_;
  std::string buffer_;
  bool eof_ = false;
};

// The status of an answer from RawConnection::reply(); 0 for none.
inline int replyStatus(const std::string& answer) {
  return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

}  // namespace vlm::testing
