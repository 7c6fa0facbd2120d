// VelMora as a user starts it, as a child process on a fresh data root without a desktop: the
// version query, a normal start that prints the address and serves the core until SIGTERM or
// the page's quit, a host that cannot start, and a working installation under a prefix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
