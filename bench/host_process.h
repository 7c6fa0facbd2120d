// The web-UI host in a process of its own (this program again, started with kHostChildFlag) on
// a data root and the staged page and core. Bridge calls reach it over loopback as the page's
// do, and its memory is read from outside, so the client's copy of a reply is not counted and
// nothing another benchmark freed is there to be reused unseen.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "platform/Pontel.h"
#include "platform/libModra_x64.h"

namespace vlm::bench {

constexpr const char* kHostChildFlag = "--host-child";

// The child's side: serves root until /quit. Its first line of output is its pid and the
// one-time address.
inline int hostChild(const char* root) {
  ::setenv("VELMORA_ROOT", root, 1);
  // No desktop: the host prints its address instead of opening a browser.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // The core's Setup takes its settings files from <registry>/db: the root's own.
  Mdr_SetRegistryPath(root);
  const std::string plugins = VLM_STAGE_DIR "/plugins";
  char name[] = "VelMora";
  char* argv[] = {name, nullptr};
  Pontel_CreateApplication(1, argv);
  Pontel_SetLocalStoragePath((std::string(root) + "/localStorage").c_str());
  if (Pontel_InitApplication((plugins + "/html/index.html").c_str(),
                             (plugins + "/exports/linux.x86_64").c_str()) != 0) {
    std::fprintf(stderr, "host: %s\n", Pontel_GetLastError());
    return 1;
  }
  std::printf("%d %s\n", static_cast<int>(::getpid()), Pontel_GetLaunchAddress());
  std::fflush(stdout);
  return Pontel_ExecApplication();
}

// The parent's side: starts the child, takes the page secret from the page the one-time
// address answers (its "#session=" fragment), and quits the host when destroyed.
class HostProcess {
 public:
  explicit HostProcess(const std::string& root) {
    // The roots are our own mkdtemp names: quoting them for the shell is enough. A profiler
    // named in VLM_BENCH_HOST_WRAPPER ("heaptrack", say) runs the host under it.
    const char* wrapper = std::getenv("VLM_BENCH_HOST_WRAPPER");
    const std::string command = std::string(wrapper ? wrapper : "") + " '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() + "' " +
                                kHostChildFlag + " '" + root + "'";
    output_ = ::popen(command.c_str(), "r");
    // The host's line, after whatever a profiler prints first.
    const std::regex hostLine(R"(^(\d+) http://[^:]+:(\d+)/\?token=(\w+))");
    char line[4096];
    std::cmatch started;
    do {
      if (!output_ || !std::fgets(line, sizeof line, output_)) return;
    } while (!std::regex_search(line, started, hostLine));
    pid_ = std::stoi(started[1]);
    port_ = std::stoi(started[2]);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // The large catalogue takes seconds a call.
    client_->set_read_timeout(std::chrono::minutes(5));
    client_->set_keep_alive(true);
    // As a browser does: without it the body waits on the ack of the headers.
    client_->set_tcp_nodelay(true);
    const auto page = client_->Get("/?token=" + started[3].str());
    std::smatch session;
    if (page && std::regex_search(page->body, session, std::regex(R"(#session=([0-9a-f]+))")))
      secret_ = session[1];
  }
  ~HostProcess() {
    if (!secret_.empty()) {
      client_->Post("/quit", {{"X-Velmora-Session", secret_}}, "", "text/plain");
    } else if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
    }
    if (output_) ::pclose(output_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool ready() const { return !secret_.empty(); }
  int pid() const { return pid_; }

  // POST /bridge/<name> with the page secret, the reply read whole; its body, empty unless the
  // status is 200.
  std::string call(const std::string& name, const std::string& body) {
    const auto reply = client_->Post("/bridge/" + name, {{"X-Velmora-Session", secret_}}, body,
                                     "application/json");
    return reply && reply->status == 200 ? reply->body : std::string();
  }

 private:
  FILE* output_ = nullptr;
  int pid_ = 0;
  int port_ = 0;
  std::string secret_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace vlm::bench
