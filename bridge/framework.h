// The bridge command frame: the request and result records, the command base class with its
// method selection, the dispatch that answers through the host, and the client side of the same
// convention for calling another bridge library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"

namespace vlm {

using kestrajson::Value;

// The four request texts, parsed in argument order.
struct BridgeRequest {
  Value info;    // an Object; its member "method" selects the handler
  Value extra;   // parsed and handed on; no command reads it
  Value params;  // GET parameters (capitalised keys)
  Value body;    // the body; a non-empty text that parses to null arrives as a String
};

// What a handler answers. Handlers fill only value; the frame fills the rest on errors.
struct BridgeResult {
  int32_t status = 200;
  std::string name;
  std::string message;
  Value errorData;
  Value value;
  // When not empty, the value's compact text in pieces to be joined in order, written in place
  // of value: a large answer can go out without ever being a whole tree.
  std::vector<std::string> valueTexts;
};

// Thrown by value, caught by reference; becomes the result unchanged.
struct BridgeResultError : BridgeResult {
  BridgeResultError(int32_t status, std::string name, std::string message);
};

enum class Method { Get, Put, Post, Delete };

// The text with its ASCII letters lowered, byte by byte.
std::string asciiLowerCase(std::string text);

// The method a request's info selects: "get", "put", "post", "delete" in any letter case;
// anything else (or no info Object, or no method member) selects GET.
Method selectMethod(const Value& info);

// Base of every command class. A command replaces exactly one of the four handlers; the others
// throw 405 "MethodError".
class BridgeTemplate {
 public:
  virtual ~BridgeTemplate();
  // The request cycle: parse the four texts, select the method, run the handler guarded so that
  // every exception becomes a result (BridgeResultError as it is, anything else 500).
  virtual void invoke(BridgeResult& result, const char* info, const char* extra, const char* params,
                      const char* body);
  virtual void beforeHandle(const BridgeRequest& request);
  virtual void afterHandle(const BridgeRequest& request, const BridgeResult& result);
  virtual void handleGet(BridgeResult& result, const BridgeRequest& request);
  virtual void handlePut(BridgeResult& result, const BridgeRequest& request);
  virtual void handlePost(BridgeResult& result, const BridgeRequest& request);
  virtual void handleDelete(BridgeResult& result, const BridgeRequest& request);
};

// The envelope {"error":...,"value":...} of a result, written compactly. When the value cannot
// be written (a NaN or infinite Real), the envelope reports the failure instead (500). A result
// handed over with std::move has its values freed before the text is returned.
std::string writeEnvelope(BridgeResult result, int32_t& status);

// The fixed envelope (status 500, "UnknownError") sent when a call's own envelope cannot be
// built: {"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null}.
const char* failureEnvelope() noexcept;

// One export call: a promise id from the host, the command's invoke, the envelope set as the
// response before returning the id. Never throws: parsing, handling, writing and handing over
// all run guarded, and a failure outside the handler answers 500 with failureEnvelope().
uint32_t dispatchCommand(BridgeTemplate& command, const char* info, const char* extra,
                         const char* params, const char* body) noexcept;

// A run-time loaded library; freed when destroyed or unloaded.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  virtual ~DynamicLibrary();
  // Loads path when no library is held; true when a library is held afterwards.
  virtual bool load(const std::string& path);
  virtual void unload();
  bool loaded() const { return module_ != nullptr; }
  void* symbol(const char* name) const;

 private:
  void* module_ = nullptr;
};

// A bridge export's response as the host store holds it.
struct BridgeResponse {
  int32_t status = 0;
  bool received = false;  // the export set a response
  std::string text;       // the envelope text as received
};

// Calls a bridge export of another library and collects its response.
class BridgeLibrary : public DynamicLibrary {
 public:
  // Sends the four texts unchanged and takes the response text as received, without parsing
  // it. False on a missing library or export (response untouched).
  bool callText(const std::string& exportName, const char* info, const char* extra,
                const char* params, const char* body, BridgeResponse& response) const;
  // {"data":<the callee's envelope>,"statuscode":<status>}; on a missing library or export
  // {"data":{"error":{"message":"Failed to invoke method.","name":"InternalError"}},
  //  "statuscode":500}.
  Value call(const std::string& exportName, const Value& info, const Value& extra,
             const Value& params, const Value& body) const;
};

namespace bridge {
// Stands for every command whose handler is not built yet: all four methods answer 405.
class NotBuilt : public BridgeTemplate {};
}  // namespace bridge

}  // namespace vlm
