// The bridge command frame: request parsing, method selection, guarded handlers, the envelope,
// and the client side for other bridge libraries.
#include "bridge/framework.h"

#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/PontelHelper.h"
#include "platform/system.h"

namespace vlm {

BridgeResultError::BridgeResultError(int32_t status_, std::string name_, std::string message_) {
  status = status_;
  name = std::move(name_);
  message = std::move(message_);
}

std::string asciiLowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Method selectMethod(const Value& info) {
  if (!info.isObject() || !info.has("method")) return Method::Get;
  const std::string method = asciiLowerCase(info.get("method").asText());
  if (method == "post") return Method::Post;
  if (method == "put") return Method::Put;
  if (method == "delete") return Method::Delete;
  return Method::Get;
}

BridgeTemplate::~BridgeTemplate() = default;

void BridgeTemplate::invoke(BridgeResult& result, const char* info, const char* extra,
                            const char* params, const char* body) {
  // A view, not a copy: a body can be as large as the host sends.
  const std::string_view bodyText = body ? body : "";
  BridgeRequest request;
  std::string ignored;
  // Parse failures are not reported: each member keeps what its parse built.
  kestrajson::parse(info ? info : "", request.info, ignored);
  kestrajson::parse(extra ? extra : "", request.extra, ignored);
  kestrajson::parse(params ? params : "", request.params, ignored);
  kestrajson::parse(bodyText, request.body, ignored);
  if (request.body.isNull() && !bodyText.empty()) request.body = bodyText;

  const Method method = selectMethod(request.info);
  beforeHandle(request);
  try {
    BridgeResult handled;
    switch (method) {
      case Method::Get:
        handleGet(handled, request);
        break;
      case Method::Put:
        handlePut(handled, request);
        break;
      case Method::Post:
        handlePost(handled, request);
        break;
      case Method::Delete:
        handleDelete(handled, request);
        break;
    }
    result = std::move(handled);
  } catch (const BridgeResultError& error) {
    result = error;
  } catch (...) {
    result = BridgeResult{};
    result.status = 500;
    result.name = "UnknownError";
    result.message = "Unknown error occurred.";
  }
  afterHandle(request, result);
}

void BridgeTemplate::beforeHandle(const BridgeRequest&) {}
void BridgeTemplate::afterHandle(const BridgeRequest&, const BridgeResult&) {}

void BridgeTemplate::handleGet(BridgeResult&, const BridgeRequest&) {
  throw BridgeResultError(405, "MethodError", "GET method is not allowed.");
}
void BridgeTemplate::handlePut(BridgeResult&, const BridgeRequest&) {
  throw BridgeResultError(405, "MethodError", "PUT method is not allowed.");
}
void BridgeTemplate::handlePost(BridgeResult&, const BridgeRequest&) {
  throw BridgeResultError(405, "MethodError", "POST method is not allowed.");
}
void BridgeTemplate::handleDelete(BridgeResult&, const BridgeRequest&) {
  throw BridgeResultError(405, "MethodError", "DELETE method is not allowed.");
}

namespace {

// errorData "holds something" only as a non-empty String, Object or Array.
bool holdsSomething(const Value& value) {
  return (value.isString() || value.isObject() || value.isArray()) && value.size() > 0;
}

// The envelope's text with the value's pieces in place of its null value, which is the text's
// last member ("value" sorts after "error"). Each piece is freed once copied.
std::string spliceValueTexts(std::string envelope, std::vector<std::string>& pieces) {
  constexpr std::string_view kNullEnd = "null}";
  envelope.resize(envelope.size() - kNullEnd.size());
  size_t length = envelope.size() + 1;
  for (const std::string& piece : pieces)
    length += piece.size();
  envelope.reserve(length);
  for (std::string& piece : pieces) {
    envelope += piece;
    std::string().swap(piece);
  }
  envelope += '}';
  return envelope;
}

}  // namespace

std::string writeEnvelope(BridgeResult result, int32_t& status) {
  status = result.status;
  std::string text;
  std::string message;
  {
    // The values move into the envelope, so a caller that hands over its result has the whole
    // tree freed here, before its text goes to the host.
    Value envelope;
    envelope["error"] = Value();
    if (!result.name.empty() || !result.message.empty() || holdsSomething(result.errorData)) {
      Value& error = envelope["error"];
      error = std::move(result.errorData);
      error["name"] = result.name;
      error["message"] = result.message;
    }
    envelope["value"] = std::move(result.value);
    if (!result.valueTexts.empty()) envelope["value"] = Value();
    if (kestrajson::serialize(envelope, text, message)) {
      if (result.valueTexts.empty()) return text;
      return spliceValueTexts(std::move(text), result.valueTexts);
    }
  }

  // A value that cannot be written would send a cut-off text; send a valid envelope that names
  // the failure instead.
  status = 500;
  Value failure;
  failure["error"]["name"] = "SerializationError";
  failure["error"]["message"] = message;
  failure["value"] = Value();
  return kestrajson::toText(failure);
}

namespace {

// Answers a call whose envelope could not be built (memory ran out while parsing the texts,
// writing or handing over): a constant, so sending it allocates nothing in the core.
constexpr char kFailureEnvelope[] =
    "{\"error\":{\"message\":\"Unknown error occurred.\",\"name\":\"UnknownError\"},"
    "\"value\":null}";

}  // namespace

const char* failureEnvelope() noexcept {
  return kFailureEnvelope;
}

uint32_t dispatchCommand(BridgeTemplate& command, const char* info, const char* extra,
                         const char* params, const char* body) noexcept {
  // A C host cannot take an exception: nothing leaves this function, and the response is set
  // on every path.
  const uint32_t id = PontelHelperCreatePromiseID();
  try {
    int32_t status = 200;
    std::string text;
    {
      BridgeResult result;
      command.invoke(result, info, extra, params, body);
      text = writeEnvelope(std::move(result), status);
    }
    PontelHelperSetResponse(id, status, text.c_str());
    return id;
  } catch (...) {
  }
  // Only reached when the response was not handed over; a store that threw half-way gets the
  // fixed answer in place of whatever it kept.
  try {
    PontelHelperSetResponse(id, 500, kFailureEnvelope);
  } catch (...) {
  }
  return id;
}

DynamicLibrary::~DynamicLibrary() {
  DynamicLibrary::unload();
}

bool DynamicLibrary::load(const std::string& path) {
  if (!module_) module_ = sys::loadLibrary(path);
  return module_ != nullptr;
}

void DynamicLibrary::unload() {
  if (!module_) return;
  sys::freeLibrary(module_);
  module_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
  return module_ ? sys::findSymbol(module_, name) : nullptr;
}

namespace {

using BridgeExport = uint32_t (*)(const char*, const char*, const char*, const char*);

Value internalError() {
  Value reply;
  reply["data"]["error"]["message"] = "Failed to invoke method.";
  reply["data"]["error"]["name"] = "InternalError";
  reply["statuscode"] = int64_t{500};
  return reply;
}

}  // namespace

bool BridgeLibrary::callText(const std::string& exportName, const char* info, const char* extra,
                             const char* params, const char* body, BridgeResponse& response) const {
  auto function = reinterpret_cast<BridgeExport>(symbol(exportName.c_str()));
  if (!function) return false;
  const uint32_t id = function(info, extra, params, body);

  uint64_t length = 0;
  response.status = PontelHelperGetResponse(id, nullptr, &length);
  response.received = length != 0;
  response.text.clear();
  if (length == 0) return true;
  // Read straight into the text: one buffer of the reply's size, no copy after it.
  response.text.resize(length);
  PontelHelperGetResponse(id, response.text.data(), &length);
  response.text.resize(strnlen(response.text.data(), response.text.size()));
  return true;
}

Value BridgeLibrary::call(const std::string& exportName, const Value& info, const Value& extra,
                          const Value& params, const Value& body) const {
  const std::string texts[4] = {kestrajson::toText(info), kestrajson::toText(extra),
                                kestrajson::toText(params), kestrajson::toText(body)};
  BridgeResponse response;
  if (!callText(exportName, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                response)) {
    return internalError();
  }
  Value reply;
  reply["statuscode"] = int64_t{response.status};
  if (!response.received) return reply;
  std::string ignored;
  kestrajson::parse(response.text, reply["data"], ignored);
  return reply;
}

}  // namespace vlm
