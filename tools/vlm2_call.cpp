// vlm2-call: calls one export of the core as the host does and prints the reply object on
// standard output and every event as a line on standard error. Exit 0 only for status 200.
//   vlm2-call EXPORT [--method M] [--params JSON] [--body TEXT] [--info JSON] [--extra JSON]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bridge/framework.h"
#include "bridge/json.h"
#include "bridge/paths.h"
#include "bridge/provision.h"
#include "platform/PontelHelper.h"
#include "platform/libModra_x64.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;
using kestrajson::Value;

struct CommandRow {
  const char* name;
  const char* method;
};
constexpr CommandRow kCommands[] = {
#define VLM_COMMAND(exportName, method, className) {#exportName, #method},
#include "bridge/commands.def"
#undef VLM_COMMAND
};

constexpr const char* kUsage =
    "usage: vlm2-call EXPORT [--method M] [--params JSON] [--body TEXT] [--info JSON] "
    "[--extra JSON]\n";

void printHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\nCalls one command of the Vel Mora core as the host does. The data root is\n"
      "$VELMORA_ROOT, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora.\n"
      "\nCommands and their methods:\n",
      stdout);
  for (const CommandRow& row : kCommands)
    std::printf("  %-36s %s\n", row.name, row.method);
}

// The core's file name in the exports folder.
const std::string kCoreFile = std::string("libvlm2Core") + vlm::sys::kLibrarySuffix;

bool knownCommand(const std::string& name) {
  for (const CommandRow& row : kCommands) {
    if (name == row.name) return true;
  }
  return false;
}

bool parseArgument(const char* option, const std::string& text, Value& target) {
  std::string error;
  if (kestrajson::parse(text, target, error)) return true;
  std::fprintf(stderr, "vlm2-call: %s is not JSON: %s\n", option, error.c_str());
  return false;
}

void printEvent(const char* name, const char* payload, void*) {
  std::fprintf(stderr, "EVENT %s %s\n", name ? name : "", payload ? payload : "");
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string exportName = argv[1];
  if (exportName == "--help" || exportName == "-h") {
    printHelp();
    return 0;
  }
  if (!knownCommand(exportName)) {
    std::fprintf(stderr, "vlm2-call: unknown command %s (see --help)\n", exportName.c_str());
    return 2;
  }

  Value info, extra, params, body;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      printHelp();
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "vlm2-call: %s needs a value\n", option.c_str());
      return 2;
    }
    const std::string text = argv[++i];
    if (option == "--method") {
      info["method"] = text;
    } else if (option == "--info") {
      if (!parseArgument("--info", text, info)) return 2;
    } else if (option == "--extra") {
      if (!parseArgument("--extra", text, extra)) return 2;
    } else if (option == "--params") {
      if (!parseArgument("--params", text, params)) return 2;
    } else if (option == "--body") {
      // A body that is no JSON travels as its text, as the host sends it.
      std::string ignored;
      if (!kestrajson::parse(text, body, ignored) || body.isNull()) body = text;
    } else {
      std::fprintf(stderr, "vlm2-call: unknown option %s\n%s", option.c_str(), kUsage);
      return 2;
    }
  }

  // The same locations as the core's, so the folder provisioned is the one the core reads.
  const std::string installed = vlm::pluginsFolder();
  std::string error;
  if (!vlm::provisionPlugins(vlm::stagedPluginsFolder(vlm::programFolder()), installed, error)) {
    std::fprintf(stderr, "vlm2-call: %s\n", error.c_str());
    return 2;
  }

  Mdr_SetRegistryPath(installed.c_str());
  Mdr_Init(1);
  PontelHelperSetEventSink(printEvent, nullptr);

  // The core stays loaded until the process ends, as in the host: its process-wide state (the
  // logger among it) lives from load to unload.
  static vlm::BridgeLibrary* core = new vlm::BridgeLibrary();
  const std::string corePath = (fs::path(Mdr_GetRegistryExportsPath()) / kCoreFile).string();
  if (!core->load(corePath)) std::fprintf(stderr, "vlm2-call: cannot load %s\n", corePath.c_str());
  using Entry = void (*)();
  if (auto setup = reinterpret_cast<Entry>(core->symbol("Setup"))) setup();
  if (auto start = reinterpret_cast<Entry>(core->symbol("StartPlugin"))) start();
  const Value reply = core->call(exportName, info, extra, params, body);
  std::printf("%s\n", kestrajson::toText(reply).c_str());
  const int status = reply.get("statuscode").asInt() == 200 ? 0 : 1;
  PontelHelperSetEventSink(nullptr, nullptr);
  Mdr_Terminate();
  return status;
}
