// How the host's server holds its connections: worker threads sized for the machine, handed out
// most recently idle first, and a connection loop of its own around cpp-httplib's request
// handling that bounds what one client may hold (time for its headers, size of its body).
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pontel {

struct ServeLimits {
  // Threads started with the server, and the most it grows to while every thread is busy.
  size_t firstWorkers = 2;
  size_t maxWorkers = 16;
  // How long an idle connection is kept for its next request, and how long the request line
  // and headers may take once their first byte arrived.
  std::chrono::milliseconds keepAlive{2000};
  std::chrono::milliseconds headerDeadline{5000};
  // Request line and headers together, and a body however it is framed.
  size_t maxHead = 64u << 10;
  size_t maxBody = 32u << 20;
  // A request that moved at least this many bytes hands the free memory back afterwards.
  size_t trimAfter = 256u << 10;
};

// The limits for a machine with that many hardware threads (0 when unknown).
ServeLimits machineLimits(unsigned hardwareThreads);

// Lets at most that many heap arenas exist (glibc makes one per thread otherwise, and never
// gives one back), and hands free heap memory back to the system. No-ops without glibc.
void boundHeapArenas(unsigned arenas);
void releaseFreeMemory();

// Worker threads for cpp-httplib's connections. A job goes to the most recently idle thread,
// so calls one after the other stay on one thread and its caches; a job that finds every thread
// busy starts another up to the maximum, so a long command never holds the last one. Jobs
// beyond that wait in order.
class WorkerPool : public httplib::TaskQueue {
 public:
  WorkerPool(size_t first, size_t max);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs the jobs still waiting and joins every thread.
  void shutdown() override;
  // A job waits for a thread: a connection that has been served should make way.
  bool othersWaiting() const;
  size_t threads() const;
  // When the job this thread runs was handed in (now on a thread of no pool): a connection's
  // time limits count from its arrival, not from when a thread was free for it.
  static std::chrono::steady_clock::time_point queuedAt();

 private:
  struct Job {
    std::function<void()> run;
    std::chrono::steady_clock::time_point queued;
  };
  struct Worker {
    std::condition_variable wake;
    Job job;
  };
  void start();
  void run(Worker& self);

  mutable std::mutex mutex_;
  std::deque<Job> queue_;
  std::vector<Worker*> idle_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  const size_t max_;
  bool shutdown_ = false;
};

// cpp-httplib's server with the connection loop above. Requests are refused before their body
// is read (and before a client that asked is told to send it) when the gate says so; a body larger
// than maxBody answers 413 (chunked ones too, counted as they arrive); a request without a length
// has no body; replies are never compressed (loopback gains nothing from it and the page waits for
// it).
class Server : public httplib::Server {
 public:
  explicit Server(ServeLimits limits);
  // Decides on a request once its headers are read; false when it wrote the refusal.
  void setGate(std::function<bool(const httplib::Request&, httplib::Response&)> gate);

  // cpp-httplib as Debian builds it listens with a backlog of 5, so connections arriving
  // together beyond that (a browser opens several at once) are reset. Listening again on the
  // bound socket widens the queue.
  bool widenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
  // listen_after_bind(), telling awaitRunning() when it runs and when it returned.
  bool serve();
  // Waits up to bound until serve() runs; false when it returned or did not start in time.
  bool awaitRunning(std::chrono::milliseconds bound);

 private:
  bool process_and_close_socket(socket_t sock) override;

  const ServeLimits limits_;
  std::function<bool(const httplib::Request&, httplib::Response&)> gate_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  WorkerPool* pool_ = nullptr;
  bool started_ = false;
  bool returned_ = false;
};

}  // namespace pontel
