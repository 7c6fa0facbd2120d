// The host's HTTP server: the routes of the bridge protocol (/bridge/<Export>, /events,
// /settings, /storage/<key>, /quit, the page's files), the per-run secrets and the core library
// the bridge calls go to.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/PontelHelper.h"
#include "substitutes/Pontel/events.h"
#include "substitutes/Pontel/serve.h"
#include "substitutes/Pontel/storage.h"

namespace pontel {

// The core's command exports, resolved by name. Only exports of the core itself count: a name
// that the loader would find in one of its dependencies (a C library function, say) is no
// command. Loaded once per process and never unloaded, like the core in the maker's host.
class CoreLibrary {
 public:
  using Export = uint32_t (*)(const char* info, const char* extra, const char* params,
                              const char* body);
  bool load(const std::string& path, std::string& error);
  // Runs the core's Setup and StartPlugin.
  void start();
  // The command export of that name; null for anything else (Setup and StartPlugin included).
  Export find(const std::string& name);

 private:
  std::mutex mutex_;
  void* handle_ = nullptr;
  std::unordered_map<std::string, Export> found_;
};

// The reply object of the bridge convention, {"data":<envelope>,"statuscode":N}, with the
// envelope as the core wrote it, built in one buffer; takes the response of id. Without a
// response the object holds only the status; an empty one is null.
inline std::string bridgeReply(uint32_t id) {
  uint64_t length = 0;
  const int32_t status = PontelHelperGetResponse(id, nullptr, &length);
  const std::string tail = ",\"statuscode\":" + std::to_string(status) + "}";
  if (length == 0) return "{" + tail.substr(1);
  std::string reply = "{\"data\":";
  const size_t start = reply.size();
  // Room for the tail (and a null) from the start: growing the buffer for it would copy the
  // envelope into one of twice its size.
  reply.reserve(start + length + sizeof "null" + tail.size());
  reply.resize(start + length);
  PontelHelperGetResponse(id, reply.data() + start, &length);
  reply.resize(start + ::strnlen(reply.data() + start, length));
  if (reply.size() == start) reply += "null";
  reply += tail;
  // Returned by name, so moved out: the reference += returns would be copied.
  return reply;
}

// One per process, never destroyed: the core may raise an event on a thread that outlives a
// run, and the event sink points here.
class Host {
 public:
  struct Options {
    std::string htmlLocation;
    std::string exportsFolder;
    std::string settingsFile;
    std::string storageFolder;
  };
  // Called from the server's threads: the page asked to quit; the one-time address was used.
  std::function<void()> onQuit;
  std::function<void()> onLaunchUsed;
  // Called from a server thread: another start asked for a fresh one-time address, to be
  // opened in the browser when open is set.
  std::function<void(const std::string& address, bool open)> onReissued;

  // Loads the core, runs Setup and StartPlugin, opens the storage, makes the secrets and binds
  // a free port on 127.0.0.1. False, with error, when any step fails.
  bool init(const Options& options, std::string& error);
  // "http://127.0.0.1:PORT/?token=T".
  std::string launchAddress() const;
  int port() const { return port_; }
  // What another start of this user presents to be given a fresh one-time address.
  const std::string& instanceSecret() const { return instanceSecret_; }
  // Serves on the calling thread until stop().
  bool listen();
  // Waits up to bound until listen() serves; false when it ended or did not start in time.
  bool awaitListening(std::chrono::milliseconds bound) {
    return server_ && server_->awaitRunning(bound);
  }
  // Ends every event stream and closes the listening socket; calls in progress finish.
  void stop();

  // Limits on what a request may carry.
  static constexpr size_t kMaxBody = 32u << 20;
  static constexpr int kMaxNesting = 64;
  static constexpr size_t kMaxKey = 1024;
  // The cookie only loads the page's files: cookies are not kept apart by port, so any other web
  // service on this address that the browser visits receives it. Everything else needs the page
  // secret in its own header, which only the page holds (handed over once, in the address the
  // one-time address moves on to, and kept in the browser's storage of our origin alone).
  static constexpr const char* kCookie = "velmora_session";
  static constexpr const char* kSecretHeader = "X-Velmora-Session";
  // The page's own id on its bridge calls and its event stream: marks the events its calls raise.
  static constexpr const char* kPageHeader = "X-Velmora-Page";
  // Another start asks for a fresh one-time address with the instance secret in this header,
  // which only the record in the user's private file holds; the page's credentials do not count.
  static constexpr const char* kInstanceHeader = "X-Velmora-Instance";
  static constexpr const char* kInstanceAddressPath = "/instance/address";
  static constexpr const char* kInstanceOpenPath = "/instance/open";
  // What a request must present: the session cookie (the page's own files), the page secret, or
  // the instance secret.
  enum class Credential { Cookie, PageSecret, InstanceSecret };

 private:
  void routes();
  bool allowed(const httplib::Request& request, httplib::Response& response, Credential needed);
  void harden(const httplib::Request& request, httplib::Response& response) const;
  void admit(const httplib::Request& request, httplib::Response& response);
  void bridge(const httplib::Request& request, httplib::Response& response);
  void events(const httplib::Request& request, httplib::Response& response);
  void reissue(const httplib::Request& request, httplib::Response& response);
  void quit(const httplib::Request& request, httplib::Response& response);
  void settings(const httplib::Request& request, httplib::Response& response);
  void storage(const httplib::Request& request, httplib::Response& response);
  void file(const httplib::Request& request, httplib::Response& response);

  Options options_;
  std::string htmlRoot_;
  std::string indexFile_;
  // The one-time token changes when another start asks for a fresh one.
  mutable std::mutex launchMutex_;
  std::string launchToken_;
  bool launchUsed_ = false;
  std::string sessionToken_;
  std::string pageSecret_;
  std::string instanceSecret_;
  int port_ = 0;
  std::unique_ptr<Server> server_;
  CoreLibrary core_;
  LocalStorage storage_;
  EventHub hub_;
};

}  // namespace pontel
