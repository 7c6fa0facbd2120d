// The host's connection handling on a server of its own with small limits: bodies as their
// framing says and no bigger than the limit, headers within their deadline, served connections
// making way for waiting ones, no compression, and the worker pool's order and growth.
#include "substitutes/Pontel/serve.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/host_client.h"

namespace {

using namespace std::chrono_literals;
using vlm::testing::RawConnection;
using vlm::testing::replyStatus;

// A server with /hello, /echo (answers "<size>:<body>") and /hold (waits until released).
class ServeRun {
 public:
  using Gate = std::function<bool(const httplib::Request&, httplib::Response&)>;
  explicit ServeRun(pontel::ServeLimits limits, Gate gate = nullptr) : server_(limits) {
    if (gate) server_.setGate(std::move(gate));
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(4096, 'h'), "application/json");
    });
    server_.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(std::to_string(request.body.size()) + ":" + request.body, "text/plain");
    });
    server_.Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return open_; });
      response.set_content("held", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    server_.widenBacklog();
    thread_ = std::thread([this] { server_.serve(); });
    EXPECT_TRUE(server_.awaitRunning(10s));
  }
  ~ServeRun() {
    release();
    server_.stop();
    thread_.join();
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }
  int port() const { return port_; }
  pontel::Server& server() { return server_; }

 private:
  pontel::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

pontel::ServeLimits smallLimits() {
  pontel::ServeLimits limits;
  limits.firstWorkers = 1;
  limits.maxWorkers = 2;
  limits.keepAlive = 10s;
  limits.headerDeadline = 10s;
  limits.maxBody = 1024;
  return limits;
}

std::string body(const std::string& answer) {
  return answer.substr(answer.find("\r\n\r\n") + 4);
}

TEST(ServeLimitsTest, PoolFollowsTheMachine) {
  // clang-format off
  const std::pair<unsigned, size_t> cases[] = {{0, 16}, {1, 16}, {2, 16}, {8, 32}, {15, 60}, {64, 64}};
  // clang-format on
  for (const auto& [threads, workers] : cases) {
    const pontel::ServeLimits limits = pontel::machineLimits(threads);
    EXPECT_EQ(limits.maxWorkers, workers) << threads;
    EXPECT_LE(limits.firstWorkers, limits.maxWorkers) << threads;
  }
}

// Each request on a connection of its own; a refused body is left unread.
TEST(ServeTest, BodiesAsTheirFramingSaysAndNoBiggerThanTheLimit) {
  ServeRun run(smallLimits());
  const std::string post = "POST /echo HTTP/1.1\r\nHost: h\r\n";
  const std::string big(800, 'b');
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"no length: no body", post + "\r\n", 200, "0:"},
      {"a length", post + "Content-Length: 5\r\n\r\nhello", 200, "5:hello"},
      {"a length past the limit, body unsent", post + "Content-Length: 2000\r\n\r\n", 413, ""},
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200,
       "5:hello"},
      {"chunked up to the limit",
       post + "Transfer-Encoding: chunked\r\n\r\n1f4\r\n" + std::string(500, 'a') + "\r\n1f4\r\n" +
           std::string(500, 'a') + "\r\n0\r\n\r\n",
       200, "1000:" + std::string(1000, 'a')},
      {"chunked past the limit",
       post + "Transfer-Encoding: chunked\r\n\r\n320\r\n" + big + "\r\n320\r\n" + big +
           "\r\n0\r\n\r\n",
       413, ""},
      {"compressed", post + "Content-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello", 415, ""},
      {"identity", post + "Content-Encoding: identity\r\nContent-Length: 2\r\n\r\nok", 200, "2:ok"},
  };
  for (const Case& row : cases) {
    RawConnection connection(run.port());
    ASSERT_TRUE(connection.send(row.request)) << row.what;
    const std::string answer = connection.reply();
    EXPECT_EQ(replyStatus(answer), row.status) << row.what << "\n" << answer;
    if (row.status == 200) {
      EXPECT_EQ(body(answer), row.body) << row.what;
    }
  }
}

// A refusal leaves the body unread, so its answer ends the connection; an answer whose body
// was read, or that had none, keeps it.
TEST(ServeTest, RefusalsWithABodyEndTheConnection) {
  ServeRun run(smallLimits(), [](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/refused") return true;
    response.status = 403;
    return false;
  });
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool closes;
  };
  // clang-format off
  const Case cases[] = {
      {"gate refuses a body", "POST /refused HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab", 403, true},
      {"gate refuses no body", "POST /refused HTTP/1.1\r\nHost: h\r\n\r\n", 403, false},
      {"compressed body", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\nab", 415, true},
      {"too large, body unsent", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 2000\r\n\r\n", 413, true},
      {"body read", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab", 200, false},
      {"no body", "POST /echo HTTP/1.1\r\nHost: h\r\n\r\n", 200, false},
  };
  // clang-format on
  for (const Case& row : cases) {
    RawConnection connection(run.port());
    ASSERT_TRUE(connection.send(row.request)) << row.what;
    const std::string answer = connection.reply();
    EXPECT_EQ(replyStatus(answer), row.status) << row.what << "\n" << answer;
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_EQ(head.find("Connection: close") != std::string::npos, row.closes) << row.what << "\n"
                                                                               << head;
  }
}

TEST(ServeTest, PipelinedRequestsAreAnsweredInOrder) {
  ServeRun run(smallLimits());
  RawConnection connection(run.port());
  ASSERT_TRUE(
      connection.send("POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
                      "POST /echo HTTP/1.1\r\nHost: h\r\n\r\n"
                      "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nxy"));
  for (const char* expected : {"3:abc", "0:", "2:xy"}) {
    const std::string answer = connection.reply();
    EXPECT_EQ(replyStatus(answer), 200);
    EXPECT_EQ(body(answer), expected);
  }
}

TEST(ServeTest, RepliesAreNeverCompressed) {
  ServeRun run(smallLimits());
  RawConnection connection(run.port());
  ASSERT_TRUE(
      connection.send("GET /hello HTTP/1.1\r\nHost: h\r\nAccept-Encoding: br, gzip\r\n\r\n"));
  const std::string answer = connection.reply();
  EXPECT_EQ(replyStatus(answer), 200);
  EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << answer;
  EXPECT_EQ(body(answer), std::string(4096, 'h'));
}

// Clients that never finish their headers hold a thread only until the deadline, so a request
// behind them on a full pool is answered.
TEST(ServeTest, SlowHeadersMeetTheirDeadline) {
  pontel::ServeLimits limits = smallLimits();
  limits.headerDeadline = 200ms;
  ServeRun run(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<RawConnection>(run.port()));
    ASSERT_TRUE(slow.back()->send("GET /hello HTTP/1.1\r\nHost: h\r\n"));
  }
  RawConnection prompt(run.port());
  ASSERT_TRUE(prompt.send("GET /hello HTTP/1.1\r\nHost: h\r\n\r\n"));
  // Far below the per-read timeout (5 s) that alone bounded a slow client before.
  EXPECT_EQ(replyStatus(prompt.reply(3s)), 200);
  for (auto& connection : slow) {
    EXPECT_EQ(replyStatus(connection->reply()), 408);
    EXPECT_TRUE(connection->closedByPeer());
  }
}

// A connection that was served and waits idle gives its thread to one that waits for it, long
// before its keep-alive time ends; clients calling without a pause cannot starve newcomers.
TEST(ServeTest, ServedConnectionsMakeWayForWaitingOnes) {
  ServeRun run(smallLimits());
  const std::string hello = "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n";
  RawConnection first(run.port()), second(run.port());
  ASSERT_TRUE(first.send(hello));
  ASSERT_TRUE(second.send(hello));
  ASSERT_EQ(replyStatus(first.reply()), 200);
  ASSERT_EQ(replyStatus(second.reply()), 200);
  RawConnection third(run.port());
  ASSERT_TRUE(third.send(hello));
  EXPECT_EQ(replyStatus(third.reply(3s)), 200);

  std::atomic<bool> done{false};
  std::vector<std::future<int>> busy;
  for (int i = 0; i < 6; ++i) {
    busy.push_back(std::async(std::launch::async, [&] {
      int calls = 0;
      while (!done) {
        RawConnection connection(run.port());
        while (!done && connection.send(hello) && replyStatus(connection.reply(3s)) == 200)
          ++calls;
      }
      return calls;
    }));
  }
  for (int i = 0; i < 4; ++i) {
    RawConnection latecomer(run.port());
    ASSERT_TRUE(latecomer.send(hello));
    EXPECT_EQ(replyStatus(latecomer.reply(5s)), 200) << i;
  }
  done = true;
  for (auto& client : busy)
    EXPECT_GT(client.get(), 0);
}

TEST(WorkerPoolTest, OneThreadForCallsInTurnMoreWhileBusyUpToTheMost) {
  pontel::WorkerPool pool(2, 8);
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 40; ++i) {
    std::promise<void> ran;
    pool.enqueue([&] {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      ran.set_value();
    });
    ran.get_future().wait();
  }
  // A thread may be handed the next call before the last one's thread is idle again, but calls
  // one after the other are not spread over the pool.
  EXPECT_LE(threads.size(), 3u);

  bool open = false;
  int running = 0;
  const auto hold = [&] {
    std::unique_lock lock(mutex);
    ++running;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  };
  for (int i = 0; i < 9; ++i)
    pool.enqueue(hold);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == 8; });
  }
  EXPECT_EQ(pool.threads(), 8u);
  EXPECT_TRUE(pool.othersWaiting());
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  changed.notify_all();
  pool.shutdown();
  EXPECT_EQ(running, 9) << "a waiting job still runs";
  EXPECT_FALSE(pool.othersWaiting());
}

}  // namespace
