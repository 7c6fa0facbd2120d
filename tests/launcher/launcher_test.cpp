// VelMora as a user starts it, as a child process on a fresh data root without a desktop: the
// version query, a normal start that prints the address and serves the core until SIGTERM or
// the page's quit, a host that cannot start, a second start that hands over to the running host,
// and a working installation under a prefix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_client.h"
#include "support/temp_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A running VelMora with its standard output and standard error on pipes.
class Launched {
 public:
  Launched(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& root) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=") &&
          !text.starts_with("VELMORA_ROOT="))
        environment.push_back(text);
    }
    environment.push_back("VELMORA_ROOT=" + root);
    std::vector<char*> envp;
    for (std::string& text : environment)
      envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
      argv.push_back(text.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Launched() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  // Reads standard output up to the first line end (or its end).
  std::string firstLine() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }
  static std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  std::string out() { return readAll(out_); }
  std::string err() { return readAll(err_); }
  void signal(int number) { ::kill(pid_, number); }
  // The exit code, or -1 when the process did not exit by itself.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

const std::string kProgram = VLM_STAGE_DIR "/VelMora";

TEST(LauncherTest, VersionIsPrintedWithoutStartingTheHost) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"-x", "--version"},
        std::vector<std::string>{"--version", "--Version"}}) {
    vlm::testing::TempDataRoot root;
    Launched run(kProgram, arguments, root.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.out(), "Vel Mora: version 2.0.0\n") << arguments.front();
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(run.wait(), 0);
    // Nothing was provisioned: the host was never started.
    EXPECT_FALSE(fs::exists(fs::path(root.path()) / "ProgramData")) << arguments.front();
  }
}

// --Version is no version query: VelMora starts, prints the address and serves the core until
// it is stopped, by SIGTERM or SIGINT with a page connected, or by the page's quit (signal 0).
TEST(LauncherTest, StartsServesAndStopsCleanly) {
  for (const int stopSignal : {SIGTERM, SIGINT, 0}) {
    vlm::testing::TempDataRoot root;
    Launched run(kProgram, {"--Version"}, root.path());
    ASSERT_TRUE(run.started());
    const auto address = vlm::testing::parseHostAddress(run.firstLine());
    ASSERT_NE(address.port, 0);
    const vlm::testing::HostPage page(address);
    ASSERT_TRUE(page.loggedIn());
    const auto reply = page.call("Version");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find(R"({"data":{"error":null,"value":{"applicationName":"Vel Mora")"),
              std::string::npos)
        << reply->body;
    const auto index = vlm::testing::hostClient(address.port).Get("/", page.headers());
    ASSERT_TRUE(index);
    EXPECT_NE(index->body.find("bridge.js"), std::string::npos);

    vlm::testing::EventReader events(page);
    ASSERT_EQ(events.next(), "open");
    if (stopSignal != 0) {
      run.signal(stopSignal);
    } else {
      httplib::Client client = vlm::testing::hostClient(address.port);
      const auto quit = client.Post("/quit", page.headers(), "", "text/plain");
      ASSERT_TRUE(quit);
    }
    EXPECT_EQ(run.wait(), 0) << "stopped by signal " << stopSignal;
    EXPECT_EQ(events.next(), "end");
    EXPECT_EQ(run.err(), "");
  }
}

// The launcher hands the host the locations the core reads: settings the page writes are what
// Config answers, and local storage lands in the user's data folder.
TEST(LauncherTest, HostAndCoreShareTheSettingsFile) {
  vlm::testing::TempDataRoot root;
  Launched run(kProgram, {}, root.path());
  const vlm::testing::HostPage page(vlm::testing::parseHostAddress(run.firstLine()));
  ASSERT_TRUE(page.loggedIn());
  {
    httplib::Client client = vlm::testing::hostClient(page.port());
    const auto put =
        client.Put("/settings", page.headers(), R"({"theme":"dark"})", "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 204);
    const auto config = page.call("Config");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->body, R"({"data":{"error":null,"value":{"theme":"dark"}},"statuscode":200})");
    const auto stored = client.Put("/storage/k", page.headers(), "v", "text/plain");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 204);
  }
  bool found = false;
  for (const auto& user : fs::directory_iterator(fs::path(root.path()) / "Users"))
    found |=
        fs::exists(user.path() / "AppData/Roaming/Orvane/VelMora/localStorage/localStorage.json");
  EXPECT_TRUE(found);
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
}

TEST(LauncherTest, HostThatCannotStartEndsWithAnErrorLine) {
  vlm::testing::TempDataRoot root;
  {
    Launched first(kProgram, {}, root.path());
    ASSERT_NE(vlm::testing::parseHostAddress(first.firstLine()).port, 0);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
  }
  fs::remove(fs::path(root.path()) / "ProgramData/Orvane/VelMora/plugins/html/index.html");
  Launched second(kProgram, {}, root.path());
  EXPECT_EQ(second.wait(), 1);
  const std::string err = second.err();
  EXPECT_TRUE(err.starts_with("VelMora: no user interface at ")) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}

// The running host's record in the user's data folder ("" before any start made its lock).
fs::path instanceRecord(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "host.instance.lock")
      return entry.path().parent_path() / "host.instance";
  }
  return "";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "PORT PID SECRET\n" as the host writes it.
struct RecordText {
  int port = 0;
  long pid = 0;
  std::string secret;
};
RecordText parseRecord(const std::string& text) {
  RecordText record;
  std::istringstream in(text);
  in >> record.port >> record.pid >> record.secret;
  return record;
}

// The record once the host that printed its address has written it: the host holds the lock
// beside it from its start until then.
RecordText publishedRecord(const fs::path& record) {
  const int fd = ::open((record.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return {};
  ::flock(fd, LOCK_EX);
  const RecordText written = parseRecord(readText(record));
  ::close(fd);
  return written;
}

// Signs in with an address a second time, as a leaked copy would: refused.
bool addressSpent(const vlm::testing::HostAddress& address) {
  const auto reply = vlm::testing::hostClient(address.port).Get("/?token=" + address.token);
  return reply && reply->status == 401;
}

// A second start finds the host running and leaves it a single one: it asks it for a fresh
// one-time address, prints it and ends, while the first host goes on serving its page.
TEST(LauncherTest, SecondStartHandsOverToTheRunningHost) {
  vlm::testing::TempDataRoot root;
  Launched first(kProgram, {}, root.path());
  const auto firstAddress = vlm::testing::parseHostAddress(first.firstLine());
  ASSERT_NE(firstAddress.port, 0);
  const vlm::testing::HostPage page(firstAddress);
  ASSERT_TRUE(page.loggedIn());

  Launched second(kProgram, {}, root.path());
  const std::string line = second.firstLine();
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.err(), "");
  const auto fresh = vlm::testing::parseHostAddress(line);
  EXPECT_TRUE(line.starts_with("Vel Mora is ready. Open this address in a browser: ")) << line;
  EXPECT_EQ(fresh.port, firstAddress.port) << "no second host";
  EXPECT_NE(fresh.token, firstAddress.token);
  const vlm::testing::HostPage secondPage(fresh);
  ASSERT_TRUE(secondPage.loggedIn());
  EXPECT_TRUE(addressSpent(fresh)) << "the fresh address works once";
  for (const vlm::testing::HostPage* each : {&page, &secondPage}) {
    const auto reply = each->call("Version");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }

  // The record names the running host and is for the user alone.
  const fs::path record = instanceRecord(root.path());
  const RecordText written = parseRecord(readText(record));
  EXPECT_EQ(written.port, firstAddress.port);
  EXPECT_EQ(written.pid, first.pid());
  struct stat info {};
  ASSERT_EQ(::stat(record.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(fs::exists(record)) << "a host that stopped leaves no record";
}

// Two starts at the same moment make one host: the one that waited for the other hands over.
// Its fresh address replaces the host's first one, which no longer signs in.
TEST(LauncherTest, TwoStartsAtOnceMakeOneHost) {
  vlm::testing::TempDataRoot root;
  Launched one(kProgram, {}, root.path());
  Launched other(kProgram, {}, root.path());
  const auto oneAddress = vlm::testing::parseHostAddress(one.firstLine());
  const auto otherAddress = vlm::testing::parseHostAddress(other.firstLine());
  ASSERT_NE(oneAddress.port, 0);
  EXPECT_EQ(oneAddress.port, otherAddress.port);
  const RecordText written = publishedRecord(instanceRecord(root.path()));
  ASSERT_TRUE(written.pid == one.pid() || written.pid == other.pid()) << written.pid;
  Launched& host = written.pid == one.pid() ? one : other;
  Launched& handedOver = written.pid == one.pid() ? other : one;
  EXPECT_EQ(handedOver.wait(), 0);
  const auto& replaced = written.pid == one.pid() ? oneAddress : otherAddress;
  const auto& fresh = written.pid == one.pid() ? otherAddress : oneAddress;
  EXPECT_TRUE(addressSpent(replaced));
  EXPECT_TRUE(vlm::testing::HostPage(fresh).loggedIn());
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(), 0);
}

// A record that leads to no host of ours (its process ended, nothing answers on its port, or it
// is no record) is passed over: the start makes a host of its own and writes its own record.
TEST(LauncherTest, StaleInstanceRecordIsReplaced) {
  vlm::testing::TempDataRoot root;
  {
    Launched made(kProgram, {}, root.path());
    ASSERT_NE(vlm::testing::parseHostAddress(made.firstLine()).port, 0);
    made.signal(SIGTERM);
    EXPECT_EQ(made.wait(), 0);
  }
  const fs::path record = instanceRecord(root.path());
  ASSERT_FALSE(record.empty());
  // A process that has ended and been reaped.
  pid_t ended = 0;
  char trueProgram[] = "/bin/true";
  char* arguments[] = {trueProgram, nullptr};
  ASSERT_EQ(::posix_spawn(&ended, trueProgram, nullptr, nullptr, arguments, environ), 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string secret(32, 'a');
  const std::string self = std::to_string(::getpid());
  // Nothing listens on port 1 of 127.0.0.1.
  for (const std::string& stale : {
           "1 " + std::to_string(ended) + " " + secret + "\n",
           "1 " + self + " " + secret + "\n",
           "0 " + self + " " + secret + "\n",
           "70000 " + self + " " + secret + "\n",
           "1 " + self + " " + secret.substr(1) + "\n",
           "1 " + self + " " + secret,
           std::string("no record\n"),
       }) {
    std::ofstream(record) << stale;
    Launched run(kProgram, {}, root.path());
    const auto address = vlm::testing::parseHostAddress(run.firstLine());
    ASSERT_NE(address.port, 0) << stale;
    EXPECT_TRUE(vlm::testing::HostPage(address).loggedIn()) << stale;
    const RecordText written = publishedRecord(record);
    EXPECT_EQ(written.pid, run.pid()) << stale;
    EXPECT_EQ(written.port, address.port) << stale;
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << stale;
  }
}

// Only the record's secret, in its own header and from no other site, gets a fresh address: the
// page's credentials do not, and a refused ask leaves the address as it was.
TEST(LauncherTest, ForgedAskForAnAddressIsRefused) {
  vlm::testing::TempDataRoot root;
  Launched run(kProgram, {}, root.path());
  const auto address = vlm::testing::parseHostAddress(run.firstLine());
  const vlm::testing::HostPage page(address);
  ASSERT_TRUE(page.loggedIn());
  const std::string secret = publishedRecord(instanceRecord(root.path())).secret;
  ASSERT_EQ(secret.size(), 32u);
  std::string wrong = secret;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  httplib::Headers withPage = page.headers();
  withPage.emplace("X-Velmora-Instance", page.secret());
  const std::string otherSite = "http://127.0.0.1:" + std::to_string(address.port + 1);
  struct Ask {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // clang-format off
  const Ask asks[] = {
      {"no secret",            {},                                                         401},
      {"a wrong secret",       {{"X-Velmora-Instance", wrong}},                            401},
      {"the page's secret",    page.headers(),                                             401},
      {"the page's, as ours",  withPage,                                                   401},
      {"another site",         {{"X-Velmora-Instance", secret}, {"Origin", otherSite}},   403},
  };
  // clang-format on
  httplib::Client client = vlm::testing::hostClient(address.port);
  for (const Ask& ask : asks) {
    for (const char* path : {"/instance/address", "/instance/open"}) {
      const auto reply = client.Post(path, ask.headers, "", "text/plain");
      ASSERT_TRUE(reply) << ask.what;
      EXPECT_EQ(reply->status, ask.status) << ask.what << " " << path;
      EXPECT_EQ(reply->body.find("token="), std::string::npos) << ask.what;
    }
  }
  // The spent address stays spent; the true secret gets one that signs in once.
  EXPECT_TRUE(addressSpent(address));
  const auto reply =
      client.Post("/instance/address", {{"X-Velmora-Instance", secret}}, "", "text/plain");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  const auto fresh = vlm::testing::parseHostAddress(reply->body);
  EXPECT_EQ(fresh.port, address.port);
  EXPECT_TRUE(vlm::testing::HostPage(fresh).loggedIn());
  EXPECT_TRUE(addressSpent(fresh));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
}

// The README's install line (the indented one that installs into a prefix P), its words
// "build" and "P" replaced by this build folder and the given prefix; empty when there is none.
std::string readmeInstallLine(const fs::path& prefix) {
  std::ifstream readme(VLM_SOURCE_DIR "/README.md");
  std::string line;
  while (std::getline(readme, line)) {
    if (!line.starts_with("    ") || line.find("cmake --install ") == std::string::npos) continue;
    std::string command;
    size_t at = 4;
    while (at < line.size()) {
      const size_t end = std::min(line.find(' ', at), line.size());
      const std::string word = line.substr(at, end - at);
      command += word == "build" ? "'" VLM_BINARY_DIR "'"
                 : word == "P"   ? "'" + prefix.string() + "'"
                                 : word;
      command += ' ';
      at = end + 1;
    }
    return command;
  }
  return "";
}

TEST(LauncherTest, InstallsUnderAPrefix) {
  vlm::testing::TempDataRoot root;
  const fs::path prefix = fs::path(root.path()) / "prefix";
  const std::string line = readmeInstallLine(prefix);
  ASSERT_NE(line.find("--prefix '" + prefix.string() + "'"), std::string::npos) << line;
  // A shell runs the line as a reader pastes it; both its commands write to the log.
  const std::string command = "{ " + line + "; } >'" + root.path() + "/install.log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << line;
  EXPECT_TRUE(fs::exists(prefix / "bin/vlm2-call"));
  EXPECT_TRUE(fs::exists(prefix / "lib/velmora/plugins/exports/linux.x86_64/libvlm2Core.so"));
  EXPECT_TRUE(fs::exists(prefix / "lib/velmora/plugins/html/index.html"));
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/velmora.svg"));
  std::ifstream entry(prefix / "share/applications/velmora.desktop");
  const std::string desktop((std::istreambuf_iterator<char>(entry)),
                            std::istreambuf_iterator<char>());
  EXPECT_NE(desktop.find("Exec=\"" + (prefix / "bin/VelMora").string() + "\""), std::string::npos)
      << desktop;
  EXPECT_NE(desktop.find("Icon=velmora"), std::string::npos);

  Launched version((prefix / "bin/VelMora").string(), {"--version"}, root.path());
  EXPECT_EQ(version.out(), "Vel Mora: version 2.0.0\n");
  EXPECT_EQ(version.wait(), 0);
  Launched call((prefix / "bin/vlm2-call").string(), {"Version"}, root.path());
  EXPECT_NE(call.out().find(R"("applicationName":"Vel Mora")"), std::string::npos);
  EXPECT_EQ(call.wait(), 0);
  // The installed programs find their plug-ins folder relative to themselves.
  fs::path moved = fs::path(root.path()) / "elsewhere";
  fs::rename(prefix, moved);
  Launched started((moved / "bin/VelMora").string(), {}, root.path());
  ASSERT_NE(vlm::testing::parseHostAddress(started.firstLine()).port, 0);
  started.signal(SIGTERM);
  EXPECT_EQ(started.wait(), 0);
}

}  // namespace
