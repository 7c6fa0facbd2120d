// The host's routes. The server asks allowed() of every request before its body is read: Host
// and Origin must be our own and the page secret present (for the page's own files, the session
// cookie), except for the one-time address that hands both out. Bridge calls run on the
// server's pool of threads, so a cancel reaches a running command; their replies carry the
// core's envelope as it was written.
#include "substitutes/Pontel/host.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "json/json.h"
#include "substitutes/Pontel/guard.h"
#include "substitutes/Pontel/platform.h"

namespace pontel {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

namespace {

// How long an idle event stream waits before it writes a keep-alive comment (which also finds
// clients that went away).
constexpr long kIdleMilliseconds = 15000;
#ifdef _WIN32
constexpr const char* kCoreName = "libvlm2Core.dll";
#else
constexpr const char* kCoreName = "libvlm2Core.so";
#endif
// The page loads its scripts, styles and pictures from the host and talks only to it; nothing
// may frame it, so another page cannot lay it under its own.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void refuse(Response& response, int status, const char* why) {
  response.status = status;
  response.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
}

bool validExportName(const std::string& name) {
  if (name.empty() || name == "Setup" || name == "StartPlugin") return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return !std::isdigit(static_cast<unsigned char>(name.front()));
}

bool jsonBody(const Request& request) {
  std::string type = request.get_header_value("Content-Type");
  for (char& c : type)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json" || type.starts_with("application/json;");
}

// Every session cookie of every Cookie header of the request.
std::vector<std::string> sessionCookies(const Request& request) {
  std::vector<std::string> values;
  const auto [first, last] = request.headers.equal_range("Cookie");
  for (auto header = first; header != last; ++header) {
    for (std::string& value : cookieValues(header->second, Host::kCookie))
      values.push_back(std::move(value));
  }
  return values;
}

// What a path asks for: the page's own files load with the session cookie; everything that acts
// or reads state (bridge, events, settings, storage, quit) needs the secret only the page holds;
// a fresh one-time address is for another start of this user alone.
Host::Credential credentialFor(const std::string& path) {
  if (path.starts_with("/instance/")) return Host::Credential::InstanceSecret;
  constexpr std::string_view kActing[] = {"/bridge/", "/events", "/settings", "/storage", "/quit"};
  for (const std::string_view prefix : kActing) {
    if (path.starts_with(prefix)) return Host::Credential::PageSecret;
  }
  return Host::Credential::Cookie;
}

// The page id a request names: up to 64 letters, digits and dashes, else none.
std::string pageId(const Request& request) {
  std::string id = request.get_header_value(Host::kPageHeader);
  if (id.size() > 64) return "";
  for (const char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return "";
  }
  return id;
}

// The page whose bridge call runs on this thread: the core raises a command's events on the
// thread that called it.
thread_local std::string currentCaller;

class CallerScope {
 public:
  explicit CallerScope(std::string page) { currentCaller = std::move(page); }
  ~CallerScope() { currentCaller.clear(); }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;
};

// The headers every answer carries, with the names and texts made once: set_header would copy
// and check each again on every call. Never destroyed, as the host is not.
const httplib::Headers& hardeningHeaders() {
  static const auto* headers = new httplib::Headers{
      {"Content-Security-Policy", kPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  };
  return *headers;
}

void publishEvent(const char* name, const char* payload, void* hub) {
  static_cast<EventHub*>(hub)->publish(name, payload, currentCaller);
}

}  // namespace

bool CoreLibrary::load(const std::string& path, std::string& error) {
  std::lock_guard lock(mutex_);
  if (handle_) return true;
  void* handle = platform::openLibrary(path, error);
  if (!handle) return false;
  if (!platform::ownSymbol(handle, "Setup") || !platform::ownSymbol(handle, "StartPlugin")) {
    error = path + " is no core library: it lacks Setup or StartPlugin";
    platform::closeLibrary(handle);
    return false;
  }
  handle_ = handle;
  return true;
}

void CoreLibrary::start() {
  using Entry = void (*)();
  void* handle = nullptr;
  {
    std::lock_guard lock(mutex_);
    handle = handle_;
  }
  if (!handle) return;
  reinterpret_cast<Entry>(platform::ownSymbol(handle, "Setup"))();
  reinterpret_cast<Entry>(platform::ownSymbol(handle, "StartPlugin"))();
}

CoreLibrary::Export CoreLibrary::find(const std::string& name) {
  if (!validExportName(name)) return nullptr;
  std::lock_guard lock(mutex_);
  if (!handle_) return nullptr;
  if (const auto known = found_.find(name); known != found_.end()) return known->second;
  void* symbol = platform::ownSymbol(handle_, name.c_str());
  if (!symbol) return nullptr;
  const auto entry = reinterpret_cast<Export>(symbol);
  found_.emplace(name, entry);
  return entry;
}

bool Host::init(const Options& options, std::string& error) {
  options_ = options;
  std::error_code code;
  const fs::path html(options.htmlLocation);
  if (options.htmlLocation.empty() || !fs::is_regular_file(html, code)) {
    error = "no user interface at " + options.htmlLocation;
    return false;
  }
  htmlRoot_ = fs::canonical(html.parent_path(), code).generic_string();
  indexFile_ = html.filename().string();
  if (code) {
    error = "cannot read the user interface folder " + html.parent_path().string();
    return false;
  }
  if (!core_.load((fs::path(options.exportsFolder) / kCoreName).string(), error)) return false;
  if (!storage_.open(options.storageFolder, error)) return false;
  launchToken_ = randomToken();
  sessionToken_ = randomToken();
  pageSecret_ = randomToken();
  instanceSecret_ = randomToken();
  if (launchToken_.empty() || sessionToken_.empty() || pageSecret_.empty() ||
      instanceSecret_.empty()) {
    error = "no random numbers for the access token";
    return false;
  }
  launchUsed_ = false;
  hub_.reopen();
  PontelHelperSetEventSink(publishEvent, &hub_);
  core_.start();

  // Threads share a few heap arenas instead of keeping one each for ever.
  const unsigned hardwareThreads = std::thread::hardware_concurrency();
  boundHeapArenas(hardwareThreads);
  ServeLimits limits = machineLimits(hardwareThreads);
  limits.maxBody = kMaxBody;
  server_ = std::make_unique<Server>(limits);
  server_->setGate([this](const Request& request, Response& response) {
    return allowed(request, response, credentialFor(request.path));
  });
  server_->set_post_routing_handler(
      [this](const Request& request, Response& response) { harden(request, response); });
  routes();
  port_ = server_->bind_to_any_port("127.0.0.1");
  // cpp-httplib does not say why a bind failed; listen() sets errno.
  if (port_ <= 0) {
    error = "cannot bind a port on 127.0.0.1";
    return false;
  }
  if (!server_->widenBacklog()) {
    error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::string Host::launchAddress() const {
  std::lock_guard lock(launchMutex_);
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + launchToken_;
}

bool Host::listen() {
  return server_ && server_->serve();
}

void Host::stop() {
  hub_.close();
  if (server_) server_->stop();
}

// The checks run before the body is read, so a refused request costs no more than its headers
// (the server ends a connection whose body it left unread).
bool Host::allowed(const Request& request, Response& response, Credential needed) {
  if (!ownHost(request.get_header_value("Host"), port_)) {
    refuse(response, 403, "This address is only for Vel Mora on this computer.");
    return false;
  }
  if (request.has_header("Origin") && !ownOrigin(request.get_header_value("Origin"), port_)) {
    refuse(response, 403, "Requests from other sites are refused.");
    return false;
  }
  if (request.path == "/" && request.has_param("token")) {
    admit(request, response);
    return false;
  }
  bool presented = false;
  switch (needed) {
    case Credential::Cookie:
      presented = anySameToken(sessionCookies(request), sessionToken_);
      break;
    case Credential::PageSecret:
      presented = sameToken(request.get_header_value(kSecretHeader), pageSecret_);
      break;
    case Credential::InstanceSecret:
      presented = sameToken(request.get_header_value(kInstanceHeader), instanceSecret_);
      break;
  }
  if (!presented) {
    refuse(response, 401, "Open Vel Mora from the address it printed or opened.");
    return false;
  }
  return true;
}

void Host::routes() {
  httplib::Server& server = *server_;
  using Member = void (Host::*)(const Request&, Response&);
  // The server's gate has let the request in.
  const auto guarded = [this](Member member) {
    return [this, member](const Request& request, Response& response) {
      (this->*member)(request, response);
    };
  };
  server.Post(R"(/bridge/([^/]+))", guarded(&Host::bridge));
  server.Get("/events", guarded(&Host::events));
  server.Get("/settings", guarded(&Host::settings));
  server.Put("/settings", guarded(&Host::settings));
  server.Get("/storage", guarded(&Host::storage));
  server.Get(R"(/storage/(.+))", guarded(&Host::storage));
  server.Put(R"(/storage/(.+))", guarded(&Host::storage));
  server.Delete(R"(/storage/(.+))", guarded(&Host::storage));
  server.Post("/quit", guarded(&Host::quit));
  server.Post(kInstanceAddressPath, guarded(&Host::reissue));
  server.Post(kInstanceOpenPath, guarded(&Host::reissue));
  server.Get(R"(/.*)", guarded(&Host::file));
}

void Host::quit(const Request&, Response& response) {
  response.status = 204;
  // The connection closes with this answer, so the stop need not wait for it to idle out.
  response.set_header("Connection", "close");
  if (onQuit) onQuit();
}

// A fresh one-time address replaces the old one, used or not: one address is open at a time.
void Host::reissue(const Request& request, Response& response) {
  std::string token = randomToken();
  if (token.empty()) return refuse(response, 500, "No random numbers for the access token.");
  {
    std::lock_guard lock(launchMutex_);
    launchToken_ = std::move(token);
    launchUsed_ = false;
  }
  const std::string address = launchAddress();
  if (onReissued) onReissued(address, request.path == kInstanceOpenPath);
  response.set_content(address, "text/plain; charset=utf-8");
}

void Host::admit(const Request& request, Response& response) {
  // A page of our own moves on to "/", not an HTTP redirect: a browser opened on the launch file
  // counts a redirect chain that began there as cross-site and would hold the new cookie back.
  const auto moveOn = [&response](const std::string& target) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(
        "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" "
        "content=\"0;url=" +
            target + "\">\n<title>Vel Mora</title>\n<a href=\"" + target + "\">Open Vel Mora</a>\n",
        "text/html; charset=utf-8");
  };
  // The address works once: a second use (a leaked log line, say) finds it spent. A browser that
  // holds the session already goes on to the page, which keeps its secret from the first time.
  bool fresh = false;
  {
    std::lock_guard lock(launchMutex_);
    fresh = sameToken(request.get_param_value("token"), launchToken_) && !launchUsed_;
    if (fresh) launchUsed_ = true;
  }
  if (!fresh) {
    if (anySameToken(sessionCookies(request), sessionToken_)) return moveOn("/");
    return refuse(response, 401, "This address was used already. Start Vel Mora again.");
  }
  if (onLaunchUsed) onLaunchUsed();
  response.set_header("Set-Cookie", std::string(kCookie) + "=" + sessionToken_ +
                                        "; Path=/; HttpOnly; SameSite=Strict");
  // The page secret travels in the fragment, which the browser never sends to any server.
  moveOn("/#session=" + pageSecret_);
}

void Host::bridge(const Request& request, Response& response) {
  const CoreLibrary::Export entry = core_.find(request.matches[1]);
  if (!entry) return refuse(response, 404, "No such command.");
  if (!jsonBody(request)) return refuse(response, 403, "A bridge call is a JSON object.");
  if (kestrajson::nestingDepth(request.body, kMaxNesting) > kMaxNesting)
    return refuse(response, 400, "The request is nested too deeply.");
  kestrajson::Value call;
  std::string parseError;
  if (!kestrajson::parse(request.body, call, parseError) || !call.isObject())
    return refuse(response, 403, "A bridge call is a JSON object.");
  std::string texts[4];
  const char* const names[4] = {"info", "extra", "params", "body"};
  for (int i = 0; i < 4; ++i) {
    const kestrajson::Value& member = call.get(names[i]);
    if (member.isNull()) continue;
    if (!member.isString()) return refuse(response, 400, "Each member of a bridge call is a text.");
    texts[i] = member.textValue();
    if (kestrajson::nestingDepth(texts[i], kMaxNesting) > kMaxNesting)
      return refuse(response, 400, "The request is nested too deeply.");
  }
  uint32_t id = 0;
  {
    const CallerScope caller(pageId(request));
    id = entry(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str());
  }
  // Moved in, not copied: a catalogue reply runs to megabytes.
  response.body = bridgeReply(id);
  response.set_header("Content-Type", "application/json");
}

// Every answer, refusals included, forbids framing and type guessing; only the page's own
// files may be kept by the browser.
void Host::harden(const Request&, Response& response) const {
  response.headers.insert(hardeningHeaders().begin(), hardeningHeaders().end());
  if (!response.has_header("Cache-Control")) response.headers.emplace("Cache-Control", "no-store");
}

void Host::events(const Request& request, Response& response) {
  // A header that is there but no number counts as a stream that lost track: it is told so.
  std::optional<uint64_t> lastSeen;
  if (request.has_header("Last-Event-ID"))
    lastSeen = eventNumber(request.get_header_value("Last-Event-ID")).value_or(UINT64_MAX);
  auto client = hub_.subscribe(lastSeen, pageId(request));
  response.set_header("Cache-Control", "no-store");
  // A stream ends only when the host stops: its connection closes with it, so the stop need not
  // wait for the connection to idle out.
  response.set_header("Connection", "close");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, client, opened = false](size_t, httplib::DataSink& sink) mutable {
        // The first comment tells the page (and a test) that the stream is live; its number is
        // where a reconnect goes on from, even before any event came.
        if (!opened) {
          opened = true;
          const std::string open =
              ": open\nid: " + std::to_string(hub_.lastBefore(*client)) + "\n\n";
          return sink.write(open.data(), open.size());
        }
        std::string frame;
        switch (hub_.next(*client, frame, kIdleMilliseconds)) {
          case EventHub::Next::Frame:
            return sink.write(frame.data(), frame.size());
          case EventHub::Next::Idle:
            return sink.write(":\n\n", 3);
          case EventHub::Next::End:
            break;
        }
        sink.done();
        return true;
      },
      [this, client](bool) { hub_.unsubscribe(client); });
}

void Host::settings(const Request& request, Response& response) {
  if (options_.settingsFile.empty()) return refuse(response, 404, "No settings file.");
  if (request.method != "PUT") {
    const auto content = readWholeFile(options_.settingsFile);
    if (!content) return refuse(response, 404, "No settings yet.");
    return response.set_content(*content, "application/json");
  }
  if (!jsonBody(request)) return refuse(response, 403, "Settings are JSON.");
  if (kestrajson::nestingDepth(request.body, kMaxNesting) > kMaxNesting)
    return refuse(response, 400, "The settings are nested too deeply.");
  kestrajson::Value parsed;
  std::string error;
  if (!kestrajson::parse(request.body, parsed, error))
    return refuse(response, 403, "Settings are JSON.");
  if (!replaceFile(options_.settingsFile, request.body, error))
    return refuse(response, 500, error.c_str());
  response.status = 204;
}

void Host::storage(const Request& request, Response& response) {
  if (request.matches.size() < 2) return response.set_content(storage_.all(), "application/json");
  const std::string key = request.matches[1];
  if (key.size() > kMaxKey) return refuse(response, 400, "The key is too long.");
  std::string error;
  LocalStorage::Change change = LocalStorage::Change::Done;
  if (request.method == "GET" || request.method == "HEAD") {
    const auto value = storage_.get(key);
    if (!value) return refuse(response, 404, "No such key.");
    return response.set_content(*value, "text/plain; charset=utf-8");
  }
  change =
      request.method == "PUT" ? storage_.put(key, request.body, error) : storage_.erase(key, error);
  if (change == LocalStorage::Change::Full)
    return refuse(response, 413, "The local storage is full.");
  if (change == LocalStorage::Change::Failed) return refuse(response, 500, error.c_str());
  response.status = 204;
}

void Host::file(const Request& request, Response& response) {
  std::string path;
  switch (resolveFile(htmlRoot_, indexFile_, request.target, request.path, path)) {
    case Lookup::Refused:
      return refuse(response, 403, "Outside the user interface.");
    case Lookup::Missing:
      return refuse(response, 404, "Not found.");
    case Lookup::Found:
      break;
  }
  const auto content = readWholeFile(path);
  if (!content) return refuse(response, 404, "Not found.");
  // A static file may be kept, but is asked for again each time: an update replaces them.
  response.set_header("Cache-Control", "no-cache");
  response.set_content(*content, contentType(path));
}

}  // namespace pontel
