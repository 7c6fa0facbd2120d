// The web-UI host over real loopback HTTP: bridge calls and their reply object, events in order,
// a cancel that reaches a running command, the access rules, the page's files, the settings
// file and the local storage across a restart. The host runs in this process on a thread of its
// own and loads a core made for these tests.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Pontel.h"
#include "substitutes/Pontel/events.h"
#include "substitutes/Pontel/guard.h"
#include "substitutes/Pontel/instance.h"
#include "substitutes/Pontel/launch.h"
#include "support/host_client.h"

namespace {

namespace fs = std::filesystem;
using vlm::testing::EventReader;
using vlm::testing::HostPage;
using vlm::testing::RawConnection;
using vlm::testing::replyStatus;
using namespace std::chrono_literals;

// A text as a JSON string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Sets (value given) or removes an environment variable.
void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// A new folder of its own below the temporary folder.
fs::path freshFolder(const std::string& prefix) {
  std::random_device random;
  for (;;) {
    const fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(random()));
    if (fs::create_directory(folder)) return folder;
  }
}

// The head of a request to the host, up to the blank line.
std::string head(const std::string& line, int port, const std::string& more) {
  return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + more + "\r\n";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Folders of one host: html/ (the page, a sub-folder, a symlink inside and one leading out),
// secret.txt beside html/, storage/ and the settings file.
class HostFolders {
 public:
  HostFolders() {
    root_ = freshFolder("pontel-");
    writeText(html() / "index.html", "<!doctype html><title>test page</title>");
    writeText(html() / "app.js", "export const x = 1;");
    writeText(html() / "sub/page.html", "sub page");
    writeText(root_ / "secret.txt", "secret");
    // Windows lets only some users make links; the cases that need them say so when absent.
    std::error_code failed;
    fs::create_symlink(root_ / "secret.txt", html() / "link-out.txt", failed);
    if (!failed) fs::create_symlink(html() / "app.js", html() / "link-in.js", failed);
    linked_ = !failed;
  }
  ~HostFolders() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path html() const { return root_ / "html"; }
  fs::path storage() const { return root_ / "storage"; }
  fs::path settings() const { return root_ / "config/config.json"; }
  bool linked() const { return linked_; }

 private:
  fs::path root_;
  bool linked_ = false;
};

// One run of the host: created, initialised and executing on a thread; stopped by POST /quit.
class HostRun {
 public:
  explicit HostRun(const HostFolders& folders) {
    Pontel_SetSettingsFilePath(folders.settings().string().c_str());
    Pontel_SetLocalStoragePath(folders.storage().string().c_str());
    char name[] = "VelMora";
    char* argv[] = {name, nullptr};
    Pontel_CreateApplication(1, argv);
    const std::string index = (folders.html() / "index.html").string();
    initResult_ = Pontel_InitApplication(index.c_str(), VLM_PONTEL_TEST_CORE);
    if (initResult_ != 0) return;
    address_ = vlm::testing::parseHostAddress(Pontel_GetLaunchAddress());
    exec_ = std::async(std::launch::async, [] { return Pontel_ExecApplication(); });
    page_ = std::make_unique<HostPage>(address_);
  }
  // Stops the host as the page does and gives Pontel_ExecApplication's result.
  int quit() {
    if (!exec_.valid()) return -1;
    const auto reply =
        vlm::testing::hostClient(address_.port).Post("/quit", page_->headers(), "", "text/plain");
    EXPECT_TRUE(reply && reply->status == 204);
    return exec_.get();
  }
  // Pontel_ExecApplication's result once the host stopped by other means.
  int ended() { return exec_.valid() ? exec_.get() : -1; }
  ~HostRun() {
    if (exec_.valid()) quit();
  }
  int initResult() const { return initResult_; }
  const vlm::testing::HostAddress& address() const { return address_; }
  const HostPage& page() const { return *page_; }
  httplib::Client client() const { return vlm::testing::hostClient(address_.port); }

 private:
  int initResult_ = -1;
  vlm::testing::HostAddress address_;
  std::future<int> exec_;
  std::unique_ptr<HostPage> page_;
};

class PontelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No desktop: the host prints the address instead of opening a browser. Windows always has
    // one: an opener that cannot start makes the host print the address there.
    setEnvironment("DISPLAY", nullptr);
    setEnvironment("WAYLAND_DISPLAY", nullptr);
#ifdef _WIN32
    setEnvironment("VELMORA_OPENER", "Z:/nonexistent/velmora-opener.exe");
#endif
  }
  HostFolders folders_;
};

TEST_F(PontelTest, StartsRunsSetupAndStopsOnQuit) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0) << Pontel_GetLastError();
  ASSERT_TRUE(run.page().loggedIn());
  const auto reply = run.page().call("Version");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
  EXPECT_NE(
      reply->body.find("{\"data\":{\"error\":null,\"value\":{\"name\":\"test core\",\"setups\":"),
      std::string::npos)
      << reply->body;
  EXPECT_EQ(run.quit(), 0);
}

TEST_F(PontelTest, InitFailuresSayWhy) {
  char name[] = "VelMora";
  char* argv[] = {name, nullptr};
  Pontel_CreateApplication(1, argv);
  EXPECT_NE(Pontel_InitApplication((folders_.html() / "missing.html").string().c_str(),
                                   VLM_PONTEL_TEST_CORE),
            0);
  EXPECT_NE(std::string(Pontel_GetLastError()).find("no user interface"), std::string::npos);
  EXPECT_EQ(Pontel_ExecApplication(), 1);
}

// The four texts reach the export unchanged; the reply object wraps the envelope.
TEST_F(PontelTest, BridgeCallsPassTheFourTexts) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const auto reply = run.page().call(
      "Echo", R"({"info":"{\"method\":\"put\"}","params":"{\"Serial\":\"A1\"}","body":"hello"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(
      reply->body,
      R"({"data":{"error":null,"value":["{\"method\":\"put\"}","","{\"Serial\":\"A1\"}","hello"]},"statuscode":200})");
}

TEST_F(PontelTest, BridgeRequestsThatAreRefused) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  struct Case {
    const char* what;
    std::string path;
    std::string contentType;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"unknown export", "/bridge/NoSuchCommand", "application/json", "{}", 404},
      {"Setup is no command", "/bridge/Setup", "application/json", "{}", 404},
      {"StartPlugin is no command", "/bridge/StartPlugin", "application/json", "{}", 404},
      {"a C library function", "/bridge/system", "application/json", R"({"info":"true"})", 404},
      {"the helper library's function", "/bridge/PontelHelperCreatePromiseID", "application/json",
       "{}", 404},
      {"not a name", "/bridge/Ver-sion", "application/json", "{}", 404},
      {"form body", "/bridge/Version", "application/x-www-form-urlencoded", "info=x", 403},
      {"text body", "/bridge/Version", "text/plain", "{}", 403},
      {"invalid JSON", "/bridge/Version", "application/json", "{info", 403},
      {"an array", "/bridge/Version", "application/json", "[]", 403},
      {"a member that is no text", "/bridge/Version", "application/json", R"({"params":{}})", 400},
      {"deep request", "/bridge/Version", "application/json", deep, 400},
      {"deep inner text", "/bridge/Version", "application/json", "{\"body\":\"" + deep + "\"}",
       400},
      {"charset given", "/bridge/Version", "application/json; charset=utf-8", "{}", 200},
  };
  httplib::Client client = run.client();
  for (const Case& row : cases) {
    const auto reply =
        client.Post(row.path.c_str(), run.page().headers(), row.body, row.contentType.c_str());
    ASSERT_TRUE(reply) << row.what;
    EXPECT_EQ(reply->status, row.status) << row.what;
  }
  const std::string huge(33u << 20, ' ');
  const auto reply = client.Post("/bridge/Version", run.page().headers(), huge, "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 413);
}

// The reply object carries the envelope as the core wrote it: spacing, number forms, escapes
// and the order of members stay.
TEST_F(PontelTest, BridgeRepliesCarryTheEnvelopeAsWritten) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {R"({"value" : 1.50 ,"error":null})", R"({"data":{"value" : 1.50 ,"error":null},"statuscode":200})"},
      {R"({"error":null,"value":"\u00e9\/"})", R"({"data":{"error":null,"value":"\u00e9\/"},"statuscode":200})"},
      {R"({"value":[1e2,-0.0,[]],"error":null})", R"({"data":{"value":[1e2,-0.0,[]],"error":null},"statuscode":200})"},
      {"", R"({"data":null,"statuscode":200})"},
  };
  // clang-format on
  for (const auto& [envelope, expected] : cases) {
    const auto reply = run.page().call("Raw", "{\"body\":" + quoted(envelope) + "}");
    ASSERT_TRUE(reply) << envelope;
    EXPECT_EQ(reply->body, expected);
  }
}

// Loopback gains nothing from compression and the page waits for it: whatever the browser
// offers, replies go as they are.
TEST_F(PontelTest, RepliesAreSentUncompressed) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const std::string envelope = "{\"value\":\"" + std::string(20000, 'x') + "\"}";
  const std::string call = "{\"body\":" + quoted(envelope) + "}";
  const std::string offer = "Cookie: " + run.page().cookie() +
                            "\r\nX-Velmora-Session: " + run.page().secret() +
                            "\r\nAccept-Encoding: br, gzip\r\n";
  struct Case {
    std::string request;
    std::string body;
  };
  const Case cases[] = {
      {head("POST /bridge/Raw", run.address().port,
            offer + "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(call.size()) + "\r\n") +
           call,
       "{\"data\":" + envelope + ",\"statuscode\":200}"},
      {head("GET /app.js", run.address().port, offer), "export const x = 1;"},
  };
  for (const Case& row : cases) {
    RawConnection connection(run.address().port);
    ASSERT_TRUE(connection.send(row.request));
    const std::string answer = connection.reply();
    EXPECT_EQ(replyStatus(answer), 200);
    EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << answer.substr(0, 400);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), row.body);
  }
}

// Every answer forbids framing and type guessing; only the page's own files may be kept.
TEST_F(PontelTest, AnswersCarryHardeningHeaders) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  httplib::Client client = run.client();
  const httplib::Headers none;
  struct Case {
    const char* what;
    httplib::Result reply;
    const char* cacheControl;
  };
  const Case cases[] = {
      {"the page", client.Get("/", run.page().headers()), "no-cache"},
      {"a script", client.Get("/app.js", run.page().headers()), "no-cache"},
      {"a bridge call",
       client.Post("/bridge/Version", run.page().headers(), "{}", "application/json"), "no-store"},
      {"the storage", client.Get("/storage", run.page().headers()), "no-store"},
      {"a missing file", client.Get("/missing.html", run.page().headers()), "no-store"},
      {"a refusal", client.Get("/", none), "no-store"},
  };
  for (const Case& row : cases) {
    ASSERT_TRUE(row.reply) << row.what;
    const std::string policy = row.reply->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << row.what;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << row.what;
    EXPECT_EQ(row.reply->get_header_value("X-Content-Type-Options"), "nosniff") << row.what;
    EXPECT_EQ(row.reply->get_header_value("X-Frame-Options"), "DENY") << row.what;
    EXPECT_EQ(row.reply->get_header_value("Cache-Control"), row.cacheControl) << row.what;
  }
}

// A POST without a length (curl -X POST) has no body: the checks come first, then it counts.
TEST_F(PontelTest, EmptyPostWithoutALengthIsAccepted) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const int port = run.address().port;
  RawConnection stranger(port);
  ASSERT_TRUE(stranger.send(head("POST /quit", port, "")));
  EXPECT_EQ(replyStatus(stranger.reply(3s)), 401);
  RawConnection page(port);
  ASSERT_TRUE(page.send(head("POST /quit", port,
                             "Cookie: " + run.page().cookie() +
                                 "\r\nX-Velmora-Session: " + run.page().secret() + "\r\n")));
  // Well within the per-read timeout a wait for a body would have taken.
  const int status = replyStatus(page.reply(3s));
  EXPECT_EQ(status, 204);
  if (status == 204) {
    EXPECT_EQ(run.ended(), 0);
  }
}

// A chunked body is refused before it is read when access fails, and capped as a body with a
// length is when it passes.
TEST_F(PontelTest, ChunkedBodiesAreCheckedFirstAndCapped) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const int port = run.address().port;
  const std::string chunk = "100000\r\n" + std::string(1u << 20, ' ') + "\r\n";
  const std::string chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
  {
    RawConnection stranger(port);
    ASSERT_TRUE(stranger.send(head("POST /bridge/Version", port, chunked) + chunk));
    // Answered with most of the body still unsent.
    EXPECT_EQ(replyStatus(stranger.reply(3s)), 401);
  }
  {
    // A client that asks first is refused, not told to send its body.
    RawConnection stranger(port);
    ASSERT_TRUE(stranger.send(head("POST /bridge/Version", port,
                                   "Content-Type: application/json\r\nContent-Length: 5\r\n"
                                   "Expect: 100-continue\r\n")));
    EXPECT_EQ(replyStatus(stranger.reply(3s)), 401);
  }
  RawConnection page(port);
  ASSERT_TRUE(page.send(head("POST /bridge/Version", port,
                             chunked + "Cookie: " + run.page().cookie() +
                                 "\r\nX-Velmora-Session: " + run.page().secret() + "\r\n")));
  auto sender = std::async(std::launch::async, [&page, &chunk] {
    for (int i = 0; i < 40 && page.send(chunk);)
      ++i;
    page.send("0\r\n\r\n");
  });
  EXPECT_EQ(replyStatus(page.reply()), 413);
  sender.get();
}

TEST_F(PontelTest, AccessNeedsTheCredentialsOurHostAndOurOrigin) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const std::string port = std::to_string(run.address().port);
  const std::string cookie = run.page().cookie();
  const std::string value = cookie.substr(cookie.find('=') + 1);
  const std::string secret = run.page().secret();
  const std::string wrong(32, '0');
  using Headers = httplib::Headers;
  struct Case {
    const char* what;
    const char* path;
    Headers headers;
    int status;
  };
  // clang-format off
  const Case cases[] = {
      {"no credentials", "/bridge/Version", {}, 401},
      {"the cookie alone, as any service on this address receives it", "/bridge/Version", {{"Cookie", cookie}}, 401},
      {"a wrong secret", "/bridge/Version", {{"Cookie", cookie}, {"X-Velmora-Session", wrong}}, 401},
      {"the cookie as the secret", "/bridge/Version", {{"X-Velmora-Session", value}}, 401},
      {"the secret", "/bridge/Version", {{"X-Velmora-Session", secret}}, 200},
      {"a foreign host", "/bridge/Version", {{"X-Velmora-Session", secret}, {"Host", "example.com:" + port}}, 403},
      {"our address on another port", "/bridge/Version", {{"X-Velmora-Session", secret}, {"Host", "127.0.0.1:1"}}, 403},
      {"localhost", "/bridge/Version", {{"X-Velmora-Session", secret}, {"Host", "LocalHost:" + port}}, 200},
      {"a foreign origin", "/bridge/Version", {{"X-Velmora-Session", secret}, {"Origin", "http://example.com"}}, 403},
      {"a file page", "/bridge/Version", {{"X-Velmora-Session", secret}, {"Origin", "null"}}, 403},
      {"our origin", "/bridge/Version", {{"X-Velmora-Session", secret}, {"Origin", "http://127.0.0.1:" + port}}, 200},
      {"a foreign host without credentials", "/bridge/Version", {{"Host", "example.com"}}, 403},
      {"a file without the cookie", "/app.js", {}, 401},
      {"a file with the secret alone", "/app.js", {{"X-Velmora-Session", secret}}, 401},
      {"a file with a wrong cookie", "/app.js", {{"Cookie", "velmora_session=" + wrong}}, 401},
      {"a file with the cookie among others", "/app.js", {{"Cookie", "a=b; " + cookie + "; c=d"}}, 200},
      // Another port's page set cookies of our name with longer paths; the browser sends them first.
      {"a file with tossed cookies first", "/app.js", {{"Cookie", "velmora_session=x; velmora_session=; " + cookie}}, 200},
      {"a file with tossed cookies in a header before", "/app.js", {{"Cookie", "velmora_session=x"}, {"Cookie", cookie}}, 200},
      {"a file with tossed cookies only", "/app.js", {{"Cookie", "velmora_session=x; velmora_session=" + wrong}}, 401},
  };
  // clang-format on
  httplib::Client client = run.client();
  for (const Case& row : cases) {
    const auto reply = std::string(row.path).starts_with("/bridge/")
                           ? client.Post(row.path, row.headers, "{}", "application/json")
                           : client.Get(row.path, row.headers);
    ASSERT_TRUE(reply) << row.what;
    EXPECT_EQ(reply->status, row.status) << row.what;
    EXPECT_FALSE(reply->has_header("Access-Control-Allow-Origin")) << row.what;
  }
  // With the cookie alone nothing but the page's files is reached.
  const Headers cookieOnly{{"Cookie", cookie}};
  for (const char* path : {"/events", "/settings", "/storage", "/storage/k"}) {
    const auto reply = client.Get(path, cookieOnly);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 401) << path;
  }
  for (const auto& [path, reply] :
       {std::pair{"PUT /settings", client.Put("/settings", cookieOnly, "{}", "application/json")},
        std::pair{"PUT /storage/k", client.Put("/storage/k", cookieOnly, "v", "text/plain")},
        std::pair{"DELETE /storage/k", client.Delete("/storage/k", cookieOnly)},
        std::pair{"POST /quit", client.Post("/quit", cookieOnly, "", "text/plain")}}) {
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 401) << path;
  }
}

// The one-time address hands out the cookie and the page secret once, on a page that moves on to
// "/" with the secret in the fragment; a wrong or spent token is refused, unless the browser holds
// the session already: then it goes on to the page, without the secret a second time.
TEST_F(PontelTest, OneTimeAddressHandsOutTheCookieOnce) {
  char name[] = "VelMora";
  char* argv[] = {name, nullptr};
  Pontel_SetSettingsFilePath("");
  Pontel_SetLocalStoragePath("");
  Pontel_CreateApplication(1, argv);
  ASSERT_EQ(Pontel_InitApplication((folders_.html() / "index.html").string().c_str(),
                                   VLM_PONTEL_TEST_CORE),
            0);
  const auto address = vlm::testing::parseHostAddress(Pontel_GetLaunchAddress());
  auto exec = std::async(std::launch::async, [] { return Pontel_ExecApplication(); });
  httplib::Client client = vlm::testing::hostClient(address.port);

  std::string wrong = address.token;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  auto reply = client.Get("/?token=" + wrong);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
  reply = client.Get("/?token=" + address.token);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  const std::string secret = vlm::testing::pageSecretIn(reply->body);
  EXPECT_EQ(secret.size(), 32u) << reply->body;
  EXPECT_NE(
      reply->body.find("<meta http-equiv=\"refresh\" content=\"0;url=/#session=" + secret + "\">"),
      std::string::npos);
  const std::string setCookie = reply->get_header_value("Set-Cookie");
  EXPECT_EQ(setCookie.find(secret), std::string::npos) << "the cookie is no page secret";
  EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos);
  EXPECT_EQ(setCookie.find(address.token), std::string::npos)
      << "the cookie is a secret of its own";
  reply = client.Get("/?token=" + address.token);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);

  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  for (const std::string& token : {address.token, wrong}) {
    reply = client.Get("/?token=" + token, {{"Cookie", "velmora_session=x; " + cookie}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find("content=\"0;url=/\""), std::string::npos) << reply->body;
    EXPECT_EQ(reply->body.find(secret), std::string::npos);
    EXPECT_FALSE(reply->has_header("Set-Cookie"));
  }
  reply = client.Post("/quit", {{"X-Velmora-Session", secret}}, "", "text/plain");
  ASSERT_TRUE(reply);
  EXPECT_EQ(exec.get(), 0);
}

TEST_F(PontelTest, FilesComeOnlyFromTheHtmlFolder) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/", 200, "<!doctype html><title>test page</title>"},
      {"/app.js", 200, "export const x = 1;"},
      {"/sub/page.html", 200, "sub page"},
      {"/link-in.js", 200, "export const x = 1;"},
      {"/../secret.txt", 403, nullptr},
      {"/sub/../../secret.txt", 403, nullptr},
      {"/./app.js", 403, nullptr},
      {"/%2e%2e/secret.txt", 403, nullptr},
      {"/..%2fsecret.txt", 403, nullptr},
      {"/sub%2F..%2F..%2Fsecret.txt", 403, nullptr},
      {"/..%5csecret.txt", 403, nullptr},
      {"/sub\\..\\..\\secret.txt", 403, nullptr},
      {"/app.js%00.html", 403, nullptr},
      {"/link-out.txt", 403, nullptr},
      {"/missing.html", 404, nullptr},
      {"/sub", 404, nullptr},
      {"//secret.txt", 404, nullptr},
  };
  httplib::Client client = run.client();
  if (!folders_.linked()) std::printf("links could not be made here: their cases are left out\n");
  for (const Case& row : cases) {
    if (!folders_.linked() && std::string_view(row.path).starts_with("/link")) continue;
    const auto reply = client.Get(row.path, run.page().headers());
    ASSERT_TRUE(reply) << row.path;
    EXPECT_EQ(reply->status, row.status) << row.path;
    if (row.body) {
      EXPECT_EQ(reply->body, row.body) << row.path;
    }
    EXPECT_EQ(reply->body.find("secret"), std::string::npos) << row.path;
  }
  const auto script = client.Get("/app.js", run.page().headers());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

// Events raised on the command's thread and on a thread of the core's arrive in order; a
// payload of two lines arrives as two data lines joined again.
TEST_F(PontelTest, EventsReachThePageInOrder) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  EventReader events(run.page());
  ASSERT_EQ(events.next(), "open");
  const auto reply = run.page().call("Emit", R"({"body":"3"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  for (const char* expected : {"Tick 1", "Tick 2", "Tick 3", "Lines first\nsecond"})
    EXPECT_EQ(events.next(), expected);
}

// A stream that reconnects with the number it saw last (its opening comment's, before any
// event) gets what was raised meanwhile; a number the host cannot go on from is told so.
TEST_F(PontelTest, ReconnectingStreamGetsWhatItMissed) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  std::string lastSeen;
  {
    EventReader events(run.page());
    ASSERT_EQ(events.next(), "open");
    lastSeen = events.lastSeen();
  }
  ASSERT_FALSE(lastSeen.empty());
  ASSERT_TRUE(run.page().call("Emit", R"({"body":"2"})"));
  {
    EventReader events(run.page(), lastSeen);
    EXPECT_EQ(events.next(), "open");
    EXPECT_EQ(events.next(), "Tick 1");
    lastSeen = events.lastSeen();
  }
  {
    EventReader events(run.page(), lastSeen);
    for (const char* expected : {"open", "Tick 2", "Lines first\nsecond"})
      EXPECT_EQ(events.next(), expected);
  }
  for (const char* unusable : {"99999999", "seven", "-1"}) {
    EventReader events(run.page(), unusable);
    EXPECT_EQ(events.next(), "open") << unusable;
    EXPECT_EQ(events.next(), "missed") << unusable;
    ASSERT_TRUE(run.page().call("Emit", R"({"body":"0"})"));
    EXPECT_EQ(events.next(), "Lines first\nsecond") << unusable;
  }
}

// Each page learns which events its own calls raised, so it never takes another tab's outcome
// for its own; events raised on a thread of the core's own name no caller.
TEST_F(PontelTest, EventsNameTheirCallerToEachPage) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const HostPage mine(run.page(), "page-a");
  const HostPage other(run.page(), "0b6e7c1e-5f0a-4c2b-9a57-1d2e3f405162");
  EventReader ours(mine);
  EventReader theirs(other);
  ASSERT_EQ(ours.next(), "open");
  ASSERT_EQ(theirs.next(), "open");
  ASSERT_TRUE(mine.call("Emit", R"({"body":"1"})"));
  struct Case {
    EventReader& reader;
    const char* event;
    const char* caller;
  };
  const Case cases[] = {
      {ours, "Tick 1", ""},
      {ours, "Lines first\nsecond", "self"},
      {theirs, "Tick 1", ""},
      {theirs, "Lines first\nsecond", "other"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(row.reader.next(), row.event);
    EXPECT_EQ(row.reader.caller(), row.caller) << row.event;
  }
  // A call without a usable page id raises events of no known caller.
  const HostPage unnamed(run.page(), "not an id!");
  ASSERT_TRUE(unnamed.call("Emit", R"({"body":"0"})"));
  EXPECT_EQ(ours.next(), "Lines first\nsecond");
  EXPECT_EQ(ours.caller(), "");
}

// A long command holds its connection until a cancel arrives on a second one.
TEST_F(PontelTest, CancelOnASecondConnectionReachesARunningCommand) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  EventReader events(run.page());
  ASSERT_EQ(events.next(), "open");
  auto waiting = std::async(std::launch::async, [&run] {
    const auto reply = run.page().call("Wait");
    return reply ? reply->body : std::string("no reply");
  });
  EXPECT_EQ(events.next(), "WaitStarted Done");
  const auto cancel = run.page().call("Cancel");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->body, R"({"data":{"error":null,"value":true},"statuscode":200})");
  EXPECT_EQ(waiting.get(), R"({"data":{"error":null,"value":"cancelled"},"statuscode":200})");
  EXPECT_EQ(events.next(), "WaitCancelled Done");
}

TEST_F(PontelTest, EventStreamsEndWhenTheHostStops) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  EventReader events(run.page());
  ASSERT_EQ(events.next(), "open");
  EXPECT_EQ(run.quit(), 0);
  EXPECT_EQ(events.next(), "end");
}

TEST_F(PontelTest, SettingsFileIsReadAndReplacedThroughTheHost) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  httplib::Client client = run.client();
  auto reply = client.Get("/settings", run.page().headers());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  reply = client.Put("/settings", run.page().headers(), R"({"a":1})", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 204);
  EXPECT_EQ(readText(folders_.settings()), R"({"a":1})");
  for (const auto& [body, type] :
       {std::pair{"{broken", "application/json"}, std::pair{"{\"a\":2}", "text/plain"}}) {
    reply = client.Put("/settings", run.page().headers(), body, type);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403) << body;
  }
  reply = client.Get("/settings", run.page().headers());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"a":1})");
  // Replaced by rename: no temporary file stays behind, only the running host's record beside.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folders_.settings().parent_path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{folders_.settings().filename().string(), "host.instance",
                                          "host.instance.lock"}));
}

TEST_F(PontelTest, LocalStorageSurvivesARestart) {
  {
    HostRun first(folders_);
    ASSERT_EQ(first.initResult(), 0);
    {
      httplib::Client client = first.client();
      for (const auto& [key, value] :
           {std::pair{"theme", "dark"}, std::pair{"last/printer", "P1"}, std::pair{"gone", "x"}}) {
        const auto reply =
            client.Put(std::string("/storage/") + key, first.page().headers(), value, "text/plain");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 204);
      }
      const auto erased = client.Delete("/storage/gone", first.page().headers());
      ASSERT_TRUE(erased);
      EXPECT_EQ(erased->status, 204);
    }
    EXPECT_EQ(first.quit(), 0);
  }
  HostRun second(folders_);
  ASSERT_EQ(second.initResult(), 0);
  httplib::Client client = second.client();
  auto reply = client.Get("/storage/theme", second.page().headers());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "dark");
  reply = client.Get("/storage/gone", second.page().headers());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  reply = client.Get("/storage", second.page().headers());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"last/printer":"P1","theme":"dark"})");
}

// A store file that is no JSON object of texts is kept aside, not overwritten.
TEST_F(PontelTest, UnreadableLocalStorageIsKeptAside) {
  writeText(folders_.storage() / "localStorage.json", "{\"a\":");
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  httplib::Client client = run.client();
  const auto reply = client.Get("/storage", run.page().headers());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "{}");
  EXPECT_EQ(readText(folders_.storage() / "localStorage.json.unreadable"), "{\"a\":");
}

// What a run killed in the middle of a write left beside the settings file and the store goes on
// the next start; files of other names stay.
TEST_F(PontelTest, ACrashedRunsTemporariesAreRemovedOnStart) {
  const fs::file_time_type before = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const std::vector<fs::path> stale = {folders_.storage() / "localStorage.json.AbC123",
                                       folders_.settings().string() + ".q1W2e3"};
  const std::vector<fs::path> kept = {folders_.storage() / "localStorage.json.unreadable",
                                      folders_.settings().string() + ".bak"};
  for (const auto& list : {stale, kept}) {
    for (const fs::path& path : list) {
      writeText(path, "half a write");
      fs::last_write_time(path, before);
    }
  }
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  for (const fs::path& path : stale)
    EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept)
    EXPECT_TRUE(fs::exists(path)) << path;
}

#ifndef _WIN32
// A desktop whose browser opener writes its arguments, the mode of the file and its content to
// a FIFO, so a test waits for it without sleeping.
fs::path fakeDesktop(const fs::path& folder) {
  const fs::path fifo = folder / "opened";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path opener = folder / "opener.sh";
  writeText(opener, "#!/bin/sh\n{ echo \"$# $1\"; stat -c %a \"$1\"; cat \"$1\"; } > '" +
                        fifo.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("DISPLAY", ":99", 1);
  ::setenv("VELMORA_OPENER", opener.c_str(), 1);
  return fifo;
}
#endif

// With a desktop the browser is opened on a private launch page, never on the address itself,
// and the page is gone once the address was used.
TEST_F(PontelTest, DesktopOpensAPrivateLaunchPage) {
#ifdef _WIN32
  GTEST_SKIP() << "the opener here is a shell script writing to a FIFO, which Windows lacks";
#else
  const fs::path fifo = fakeDesktop(folders_.html().parent_path());
  {
    char name[] = "VelMora";
    char* argv[] = {name, nullptr};
    Pontel_CreateApplication(1, argv);
    ASSERT_EQ(Pontel_InitApplication((folders_.html() / "index.html").string().c_str(),
                                     VLM_PONTEL_TEST_CORE),
              0);
    const auto address = vlm::testing::parseHostAddress(Pontel_GetLaunchAddress());
    auto exec = std::async(std::launch::async, [] { return Pontel_ExecApplication(); });
    const std::string opened = readText(fifo);  // waits for the opener to write
    const std::string launchFile = opened.substr(2, opened.find('\n') - 2);
    EXPECT_EQ(opened.substr(0, 2), "1 ");
    EXPECT_EQ(launchFile.find(address.token), std::string::npos) << "no token on a command line";
    EXPECT_NE(opened.find("\n600\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("url=http://127.0.0.1:" + std::to_string(address.port) +
                          "/?token=" + address.token),
              std::string::npos);
    EXPECT_TRUE(fs::exists(launchFile));
    HostPage page(address);
    EXPECT_TRUE(page.loggedIn());
    EXPECT_FALSE(fs::exists(launchFile)) << "removed after use";
    httplib::Client client = vlm::testing::hostClient(address.port);
    client.Post("/quit", page.headers(), "", "text/plain");
    EXPECT_EQ(exec.get(), 0);
  }
  ::unsetenv("VELMORA_OPENER");
#endif
}

// Another start asks the running host, with the secret of its record, for a fresh one-time
// address: it replaces the first (used or not) and, when asked to, the host opens it on a launch
// page of its own, the old page gone. A refused ask changes nothing.
TEST_F(PontelTest, AskedForAFreshAddressTheHostReplacesTheOldOne) {
#ifdef _WIN32
  GTEST_SKIP() << "the opener here is a shell script writing to a FIFO, which Windows lacks";
#else
  const fs::path fifo = fakeDesktop(folders_.html().parent_path());
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const auto firstFile = [](const std::string& opened) {
    return opened.substr(2, opened.find('\n') - 2);
  };
  const std::string first = firstFile(readText(fifo));
  std::string secret;
  {
    const pontel::InstanceLock published(pontel::instanceRecordPath(folders_.settings()));
    const auto record = pontel::liveInstance(pontel::instanceRecordPath(folders_.settings()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->port, run.address().port);
    EXPECT_EQ(record->pid, ::getpid());
    secret = record->secret;
  }
  httplib::Client client = run.client();
  // Refused, and opens nothing: the next page opened is the fresh address's.
  ASSERT_EQ(client.Post("/instance/open", run.page().headers(), "", "text/plain")->status, 401);

  const auto asked = pontel::askInstance({run.address().port, ::getpid(), secret}, true);
  ASSERT_TRUE(asked);
  const auto fresh = vlm::testing::parseHostAddress(*asked);
  const std::string opened = readText(fifo);
  const std::string second = firstFile(opened);
  EXPECT_NE(opened.find("url=" + *asked), std::string::npos) << opened;
  EXPECT_NE(second, first);
  EXPECT_NE(fresh.token, run.address().token);
  EXPECT_EQ(client.Get("/?token=" + run.address().token)->status, 401) << "replaced";

  // Without a desktop for the asker: only the address, and the page before it goes.
  const auto printed = pontel::askInstance({run.address().port, ::getpid(), secret}, false);
  ASSERT_TRUE(printed);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(HostPage(fresh).loggedIn()) << "replaced in turn";
  EXPECT_TRUE(HostPage(vlm::testing::parseHostAddress(*printed)).loggedIn());
  EXPECT_FALSE(pontel::askInstance({run.address().port, ::getpid(), std::string(32, '0')}, false));
  ::unsetenv("VELMORA_OPENER");
#endif
}

// A launch page the disk takes only part of says so, not the last error of another call.
TEST_F(PontelTest, LaunchPageSaysWhyItWasNotWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "a short write is made with a file-size limit, which Windows lacks";
#else
  const std::string base = folders_.html().parent_path().string();
  ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlimit small{16, saved.rlim_max};
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  std::string error;
  bool written = true;
  {
    pontel::LaunchPage page;
    errno = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    written = page.write("http://127.0.0.1:1/?token=0", error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("only part of it was written"), std::string::npos) << error;
  EXPECT_EQ(error.find("Success"), std::string::npos) << error;
#endif
}

#ifdef _WIN32
// The host's hidden window in this process (other tests run hosts of their own meanwhile).
HWND ownHostWindow() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[32] = L"";
        GetClassNameW(window, name, 32);
        if (process != GetCurrentProcessId() || std::wstring(name) != L"VelMoraHost") return TRUE;
        reinterpret_cast<Search*>(context)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A window message to the host (as a task manager or an installer sends to a program without a
// console) stops it as the page's Quit does, with the same result.
TEST_F(PontelTest, ClosingTheHostsWindowStopsIt) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  ASSERT_TRUE(run.page().loggedIn());
  const HWND window = ownHostWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.ended(), 0);
  EXPECT_EQ(ownHostWindow(), nullptr) << "the window goes with the run";
}
#endif

// A browser opens several connections at once; none of them may be reset while the host
// accepts the others.
TEST_F(PontelTest, ConnectionsArrivingTogetherAreAllServed) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  std::vector<socket_t> sockets;
  for (int i = 0; i < 64; ++i) {
    const socket_t fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(run.address().port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockets.push_back(fd);
  }
  const std::string request =
      "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(run.address().port) +
      "\r\nCookie: " + run.page().cookie() + "\r\nConnection: close\r\n\r\n";
  int answered = 0;
  for (const socket_t fd : sockets) {
#ifdef _WIN32
    ::send(fd, request.data(), static_cast<int>(request.size()), 0);
#else
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
#endif
    char status[12];
    if (::recv(fd, status, sizeof status, MSG_WAITALL) == 12 &&
        std::string(status, 12) == "HTTP/1.1 200")
      ++answered;
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
  }
  EXPECT_EQ(answered, 64);
}

// More keep-alive clients calling without a pause than the host has threads (more than it ever
// had): each is answered, and so is a connection that comes later, while the others go on.
TEST_F(PontelTest, ConnectionsBeyondTheWorkersAreAnswered) {
  HostRun run(folders_);
  ASSERT_EQ(run.initResult(), 0);
  const int port = run.address().port;
  const std::string call =
      head("POST /bridge/Version", port,
           "Cookie: " + run.page().cookie() + "\r\nX-Velmora-Session: " + run.page().secret() +
               "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n") +
      "{}";
  constexpr int kClients = 136;
  std::mutex mutex;
  std::condition_variable changed;
  int answered = 0;
  std::atomic<bool> done{false};
  std::vector<std::future<void>> busy;
  for (int i = 0; i < kClients; ++i) {
    busy.push_back(std::async(std::launch::async, [&] {
      bool counted = false;
      while (!done) {
        RawConnection connection(port);
        while (!done && connection.send(call) && replyStatus(connection.reply(2s)) == 200) {
          if (counted) continue;
          counted = true;
          std::lock_guard lock(mutex);
          ++answered;
          changed.notify_all();
        }
      }
    }));
  }
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return answered == kClients; })) << answered;
  }
  for (int i = 0; i < 4; ++i) {
    RawConnection latecomer(port);
    ASSERT_TRUE(latecomer.send(call));
    EXPECT_EQ(replyStatus(latecomer.reply()), 200) << i;
  }
  done = true;
  for (auto& client : busy)
    client.get();
}

// A client that does not read its events only falls behind: it is told what left the window
// before it read it and goes on with the oldest kept; the others go on and publishing never
// waits.
TEST(EventHubTest, SlowClientMissesOnlyWhatLeftTheWindowOthersGoOn) {
  pontel::EventHub hub;
  auto slow = hub.subscribe(std::nullopt);
  auto fast = hub.subscribe(std::nullopt);
  std::string frame;
  for (size_t i = 0; i <= pontel::EventHub::kWindowEvents; ++i) {
    hub.publish("Tick", std::to_string(i));
    ASSERT_EQ(hub.next(*fast, frame, 0), pontel::EventHub::Next::Frame);
    EXPECT_EQ(frame, "id: " + std::to_string(i + 1) + "\nevent: Tick\ndata: " + std::to_string(i) +
                         "\n\n");
  }
  EXPECT_EQ(hub.next(*slow, frame, 0), pontel::EventHub::Next::Frame);
  EXPECT_EQ(frame, ": missed\n\n");
  EXPECT_EQ(hub.next(*slow, frame, 0), pontel::EventHub::Next::Frame);
  EXPECT_EQ(frame, "id: 2\nevent: Tick\ndata: 1\n\n");
  EXPECT_EQ(hub.next(*fast, frame, 0), pontel::EventHub::Next::Idle);
  hub.publish("Tick", "after");
  EXPECT_EQ(hub.next(*fast, frame, 0), pontel::EventHub::Next::Frame);
  hub.close();
  EXPECT_EQ(hub.next(*fast, frame, 0), pontel::EventHub::Next::End);
}

// Where a stream starts, after three events: the number it saw last decides.
TEST(EventHubTest, StreamsStartWhereTheirLastSeenSays) {
  struct Case {
    const char* what;
    std::optional<uint64_t> lastSeen;
    uint64_t lastBefore;
    const char* first;  // nullptr: nothing waits
  };
  const Case cases[] = {
      {"a new stream", std::nullopt, 3, nullptr},
      {"saw the opening only", 0, 0, "id: 1\nevent: E\ndata: 1\n\n"},
      {"saw the second", 2, 2, "id: 3\nevent: E\ndata: 3\n\n"},
      {"saw them all", 3, 3, nullptr},
      {"a number never given out", 9, 3, ": missed\n\n"},
  };
  for (const Case& row : cases) {
    pontel::EventHub hub;
    for (const char* payload : {"1", "2", "3"})
      hub.publish("E", payload);
    auto client = hub.subscribe(row.lastSeen);
    EXPECT_EQ(hub.lastBefore(*client), row.lastBefore) << row.what;
    std::string frame;
    const auto next = hub.next(*client, frame, 0);
    if (!row.first) {
      EXPECT_EQ(next, pontel::EventHub::Next::Idle) << row.what;
      continue;
    }
    ASSERT_EQ(next, pontel::EventHub::Next::Frame) << row.what;
    EXPECT_EQ(frame, row.first) << row.what;
  }
}

// The window also keeps to its size in bytes; a new run starts with an empty window and numbers
// that go on.
TEST(EventHubTest, WindowKeepsToItsBytesAndRunsNeverReuseNumbers) {
  pontel::EventHub hub;
  const std::string large(64u << 10, 'x');
  for (int i = 0; i < 40; ++i)
    hub.publish("Large", large);
  auto client = hub.subscribe(0);
  std::string frame;
  size_t bytes = 0;
  ASSERT_EQ(hub.next(*client, frame, 0), pontel::EventHub::Next::Frame);
  EXPECT_EQ(frame, ": missed\n\n");
  while (hub.next(*client, frame, 0) == pontel::EventHub::Next::Frame)
    bytes += frame.size();
  EXPECT_LE(bytes, pontel::EventHub::kWindowBytes + 40 * 16);
  EXPECT_GE(bytes, pontel::EventHub::kWindowBytes - 2 * large.size());
  hub.close();
  hub.reopen();
  auto after = hub.subscribe(40);
  EXPECT_EQ(hub.next(*after, frame, 0), pontel::EventHub::Next::Idle) << "nothing of the last run";
  hub.publish("E", "new");
  ASSERT_EQ(hub.next(*after, frame, 0), pontel::EventHub::Next::Frame);
  EXPECT_EQ(frame, "id: 41\nevent: E\ndata: new\n\n");
}

TEST(EventHubTest, LastEventIdsAreDecimalNumbers) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {"42", 42},
      {"18446744073709551615", std::nullopt},  // 20 digits
      {"9999999999999999999", 9999999999999999999u},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, number] : cases)
    EXPECT_EQ(pontel::eventNumber(text), number) << text;
}

TEST(EventHubTest, FramesKeepNamesAndLinesApart) {
  struct Case {
    const char* name;
    const char* payload;
    const char* frame;
  };
  const Case cases[] = {
      {"RefreshProgress", "42", "event: RefreshProgress\ndata: 42\n\n"},
      {"Empty", "", "event: Empty\ndata: \n\n"},
      {"Lines", "a\nb", "event: Lines\ndata: a\ndata: b\n\n"},
      {"Windows", "a\r\nb\rc", "event: Windows\ndata: a\ndata: b\ndata: c\n\n"},
      {"Bad\nevent: Forged", "x", "event: Bad event: Forged\ndata: x\n\n"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(pontel::eventFrame(row.name, row.payload), row.frame) << row.name;
}

TEST(GuardTest, EveryValueOfACookieCounts) {
  const std::string token = pontel::randomToken();
  struct Case {
    const char* header;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"", {}},
      {"a=b", {}},
      {"velmora_session=t", {"t"}},
      {"velmora_session=x; a=b; velmora_session=t", {"x", "t"}},
      {"velmora_sessionx=t; xvelmora_session=u", {}},
      {"  velmora_session=; velmora_session=t", {"", "t"}},
  };
  for (const Case& row : cases)
    EXPECT_EQ(pontel::cookieValues(row.header, "velmora_session"), row.values) << row.header;
  EXPECT_TRUE(pontel::anySameToken({"x", token}, token));
  EXPECT_TRUE(pontel::anySameToken({token, "x"}, token));
  EXPECT_FALSE(pontel::anySameToken({"x", ""}, token));
  EXPECT_FALSE(pontel::anySameToken({}, token));
}

TEST(GuardTest, TokensAreRandomAndComparedWhole) {
  const std::string token = pontel::randomToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, pontel::randomToken());
  EXPECT_TRUE(pontel::sameToken(token, token));
  EXPECT_FALSE(pontel::sameToken(token.substr(0, 31), token));
  EXPECT_FALSE(pontel::sameToken(token + "0", token));
  EXPECT_FALSE(pontel::sameToken("", ""));
  std::string changed = token;
  changed[31] = changed[31] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(pontel::sameToken(changed, token));
}

}  // namespace
