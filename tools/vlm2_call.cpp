// vlm2-call: calls exports of the core as the host does. One call prints the reply object on
// standard output and every event as a line on standard error, and exits 0 only for status 200;
// --session answers one request per line of standard input, all in one process.
//   vlm2-call EXPORT [--method M] [--params JSON] [--body TEXT] [--info JSON] [--extra JSON]
//             [--raw]
//   vlm2-call --session [--raw]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/framework.h"
#include "bridge/paths.h"
#include "bridge/provision.h"
#include "json/json.h"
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
    "[--extra JSON] [--raw]\n"
    "       vlm2-call --session [--raw]\n";

void printHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\nCalls commands of the Vel Mora core as the host does. The data root is\n"
      "$VELMORA_ROOT, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora.\n"
      "The method defaults to the command's own; without --body the body is absent.\n"
      "--raw sends the texts unchanged (malformed ones too).\n"
      "--session reads one JSON request a line from standard input,\n"
      "  {\"export\":...,\"method\":...,\"params\":...,\"body\":...,\"info\":...,\"extra\":...}\n"
      "  (all but the export optional; with --raw or \"raw\":true the four are texts sent\n"
      "  unchanged), and answers each with one line {\"reply\":...,\"events\":[...]}.\n"
      "\nCommands and their methods:\n",
      stdout);
  for (const CommandRow& row : kCommands)
    std::printf("  %-36s %s\n", row.name, row.method);
}

// The core's file name in the exports folder.
const std::string kCoreFile = std::string("libvlm2Core") + vlm::sys::kLibrarySuffix;

// The table's method of a command; null for a name that is not in the table.
const char* tableMethod(const std::string& name) {
  for (const CommandRow& row : kCommands) {
    if (name == row.name) return row.method;
  }
  return nullptr;
}

// The four texts of one call, as the host hands them to the export.
struct Request {
  std::string exportName;
  std::string info, extra, params, body;
};

// The compact text of a JSON argument; false (and a message) when it is not JSON.
bool compactText(const char* option, const std::string& text, std::string& out,
                 std::string& message) {
  Value value;
  std::string error;
  if (!kestrajson::parse(text, value, error)) {
    message = std::string(option) + " is not JSON: " + error;
    return false;
  }
  out = kestrajson::toText(value);
  return true;
}

// The info text: --method, else info's own method member, else the table's.
std::string infoText(Value info, const std::string& method, const char* fallback) {
  if (!method.empty()) {
    info["method"] = method;
  } else if ((info.isNull() || info.isObject()) && !info.has("method")) {
    info["method"] = fallback;
  }
  return kestrajson::toText(info);
}

// A body that is no JSON (or JSON null) travels as its text, as the host sends it.
std::string bodyText(const std::string& text) {
  Value body;
  std::string ignored;
  if (!kestrajson::parse(text, body, ignored) || body.isNull()) return text;
  return kestrajson::toText(body);
}

void printEvent(const char* name, const char* payload, void*) {
  std::fprintf(stderr, "EVENT %s %s\n", name ? name : "", payload ? payload : "");
  std::fflush(stderr);
}

// Events of the running session call; outside libraries may dispatch from their own threads.
struct EventLog {
  std::mutex mutex;
  Value events;
};

void collectEvent(const char* name, const char* payload, void* context) {
  auto* log = static_cast<EventLog*>(context);
  Value event;
  event["name"] = name ? name : "";
  event["payload"] = payload ? payload : "";
  std::lock_guard lock(log->mutex);
  log->events.append(std::move(event));
}

// The core, loaded as the host loads it: provisioned data root, Setup, StartPlugin. It stays
// loaded until the process ends, as in the host: its process-wide state (the logger among it)
// lives from load to unload.
class Core {
 public:
  bool open(std::string& error) {
    // The same locations as the core's, so the folder provisioned is the one the core reads.
    const std::string installed = vlm::pluginsFolder();
    if (!vlm::provisionPlugins(vlm::stagedPluginsFolder(vlm::programFolder()), installed, error)) {
      return false;
    }
    Mdr_SetRegistryPath(installed.c_str());
    Mdr_Init(1);
    const std::string corePath =
        vlm::sys::pathUtf8(vlm::sys::utf8Path(Mdr_GetRegistryExportsPath()) / kCoreFile);
    if (!library_->load(corePath))
      std::fprintf(stderr, "vlm2-call: cannot load %s\n", corePath.c_str());
    using Entry = void (*)();
    if (auto setup = reinterpret_cast<Entry>(library_->symbol("Setup"))) setup();
    if (auto start = reinterpret_cast<Entry>(library_->symbol("StartPlugin"))) start();
    return true;
  }
  void close() { Mdr_Terminate(); }

  // The reply object {"data":<envelope as received>,"statuscode":N} as text, without parsing
  // the envelope: a large reply is not read and written again.
  std::string call(const Request& request, int32_t& status) const {
    vlm::BridgeResponse response;
    if (!library_->callText(request.exportName, request.info.c_str(), request.extra.c_str(),
                            request.params.c_str(), request.body.c_str(), response)) {
      status = 500;
      return R"({"data":{"error":{"message":"Failed to invoke method.","name":"InternalError"}},"statuscode":500})";
    }
    status = response.status;
    const std::string code = std::to_string(response.status);
    if (!response.received) return "{\"statuscode\":" + code + "}";
    std::string reply;
    reply.reserve(response.text.size() + 32);
    reply.append("{\"data\":").append(response.text).append(",\"statuscode\":").append(code);
    reply.push_back('}');
    return reply;
  }

 private:
  // Never freed, and held by a static so it stays reachable until the process ends.
  static vlm::BridgeLibrary* loaded() {
    static vlm::BridgeLibrary* library = new vlm::BridgeLibrary();
    return library;
  }
  vlm::BridgeLibrary* library_ = loaded();
};

// One session line into a request. Members are JSON values written compactly; raw, they are
// texts sent unchanged.
bool sessionRequest(const std::string& line, bool raw, Request& request, std::string& message) {
  Value object;
  std::string error;
  if (!kestrajson::parse(line, object, error) || !object.isObject()) {
    message = "not a JSON object: " + (error.empty() ? std::string("another kind") : error);
    return false;
  }
  request.exportName = object.get("export").asText();
  const char* method = tableMethod(request.exportName);
  if (!method) {
    message = "unknown command " + request.exportName;
    return false;
  }
  raw = raw || object.get("raw").asFlag();
  const auto text = [&](const char* key) {
    const Value& member = object.get(key);
    if (member.isNull()) return std::string();  // absent, as a host sends a missing text
    return raw ? member.asText() : kestrajson::toText(member);
  };
  if (raw && object.has("info")) {
    request.info = object.get("info").asText();
  } else {
    request.info =
        infoText(raw ? Value() : object.get("info"), object.get("method").asText(), method);
  }
  request.extra = text("extra");
  request.params = text("params");
  request.body = text("body");
  return true;
}

int runSession(Core& core, bool raw) {
  EventLog log;
  PontelHelperSetEventSink(collectEvent, &log);
  int exitCode = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Request request;
    std::string message;
    if (!sessionRequest(line, raw, request, message)) {
      Value answer;
      answer["error"] = message;
      answer["events"].setKind(kestrajson::Kind::Array);
      answer["reply"] = Value();
      std::printf("%s\n", kestrajson::toText(answer).c_str());
      std::fflush(stdout);
      exitCode = 2;
      continue;
    }
    int32_t status = 0;
    const std::string reply = core.call(request, status);
    Value events;
    {
      std::lock_guard lock(log.mutex);
      events = std::move(log.events);
      log.events = Value();
    }
    events.setKind(kestrajson::Kind::Array);
    std::printf("{\"reply\":%s,\"events\":%s}\n", reply.c_str(),
                kestrajson::toText(events).c_str());
    std::fflush(stdout);
  }
  PontelHelperSetEventSink(nullptr, nullptr);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    printHelp();
    return 0;
  }
  bool raw = false;
  for (int i = 1; i < argc; ++i)
    raw = raw || std::strcmp(argv[i], "--raw") == 0;

  if (first == "--session") {
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--raw") != 0) {
        std::fprintf(stderr, "vlm2-call: unknown option %s\n%s", argv[i], kUsage);
        return 2;
      }
    }
    Core core;
    std::string error;
    if (!core.open(error)) {
      std::fprintf(stderr, "vlm2-call: %s\n", error.c_str());
      return 2;
    }
    const int code = runSession(core, raw);
    core.close();
    return code;
  }

  const char* defaultMethod = tableMethod(first);
  if (!defaultMethod) {
    std::fprintf(stderr, "vlm2-call: unknown command %s (see --help)\n", first.c_str());
    return 2;
  }
  Request request;
  request.exportName = first;
  std::string method;
  bool infoGiven = false;
  Value info;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      printHelp();
      return 0;
    }
    if (option == "--raw") continue;
    if (i + 1 >= argc) {
      std::fprintf(stderr, "vlm2-call: %s needs a value\n", option.c_str());
      return 2;
    }
    const std::string text = argv[++i];
    std::string message;
    bool ok = true;
    if (option == "--method") {
      method = text;
    } else if (option == "--info") {
      infoGiven = true;
      request.info = text;
      std::string ignored;
      if (!raw)
        ok = compactText("--info", text, request.info, message) &&
             kestrajson::parse(request.info, info, ignored);
    } else if (option == "--extra") {
      request.extra = text;
      if (!raw) ok = compactText("--extra", text, request.extra, message);
    } else if (option == "--params") {
      request.params = text;
      if (!raw) ok = compactText("--params", text, request.params, message);
    } else if (option == "--body") {
      request.body = raw ? text : bodyText(text);
    } else {
      std::fprintf(stderr, "vlm2-call: unknown option %s\n%s", option.c_str(), kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "vlm2-call: %s\n", message.c_str());
      return 2;
    }
  }
  // Raw info goes out as given; otherwise the method comes from --method, info, or the table.
  if (!raw || !infoGiven) request.info = infoText(info, method, defaultMethod);

  Core core;
  std::string error;
  if (!core.open(error)) {
    std::fprintf(stderr, "vlm2-call: %s\n", error.c_str());
    return 2;
  }
  PontelHelperSetEventSink(printEvent, nullptr);
  int32_t status = 0;
  const std::string reply = core.call(request, status);
  std::printf("%s\n", reply.c_str());
  PontelHelperSetEventSink(nullptr, nullptr);
  core.close();
  return status == 200 ? 0 : 1;
}
