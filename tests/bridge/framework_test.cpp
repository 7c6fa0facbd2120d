// The command frame: method selection, error envelopes, body handling, the client side.
#include "bridge/framework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/PontelHelper.h"
#include "support/command_fixture.h"

namespace vlm {
namespace {

using testing::json;
using testing::methodInfo;
using testing::runCommand;

// Answers which handler ran and what it was handed.
class Probe : public BridgeTemplate {
 public:
  // The four overrides differ only in the handler name they pass on. That name is fixed in each
  // override and not read from the request, so finding it in the answer proves which handler the
  // frame chose.
  void handleGet(BridgeResult& result, const BridgeRequest& request) override {
    answer(result, "GET", request);
  }
  void handlePut(BridgeResult& result, const BridgeRequest& request) override {
    answer(result, "PUT", request);
  }
  void handlePost(BridgeResult& result, const BridgeRequest& request) override {
    answer(result, "POST", request);
  }
  void handleDelete(BridgeResult& result, const BridgeRequest& request) override {
    answer(result, "DELETE", request);
  }

 private:
  // Copies the parsed request into the result value, so that a test reads back from the envelope
  // exactly what the handler was given. Members left unset by the request show up as null.
  static void answer(BridgeResult& result, const char* method, const BridgeRequest& request) {
    result.value["method"] = method;
    result.value["body"] = request.body;
    result.value["params"] = request.params;
  }
};

// One row pairs the raw method information given to the command with the handler name that Probe
// must report for it.
struct MethodCase {
  const char* info;
  const char* handler;
};

// The method word is matched without regard to case, and whatever names no known method falls back
// to GET: an unknown word, a number, an array, a missing member or a text that does not parse. The
// last row still selects PUT, because the failed parse leaves the object it had completed before
// the stray x.
TEST(FrameworkTest, SelectsTheHandlerByMethod) {
  const MethodCase cases[] = {
      {R"({"method":"get"})", "GET"},
      {R"({"method":"GeT"})", "GET"},
      {R"({"method":"PUT"})", "PUT"},
      {R"({"method":"post"})", "POST"},
      {R"({"method":"Delete"})", "DELETE"},
      {R"({"method":"patch"})", "GET"},
      {R"({"method":1})", "GET"},
      {"", "GET"},
      {"not json", "GET"},
      {R"(["put"])", "GET"},
      {R"({"verb":"put"})", "GET"},
      {R"({"method":"put"} x)", "PUT"},
  };
  for (const MethodCase& c : cases) {
    Probe probe;
    const auto outcome = runCommand(probe, c.info);
    // Unusable method information is no error in itself, so these rows also expect 200.
    EXPECT_EQ(outcome.status, 200) << c.info;
    EXPECT_EQ(outcome.value().get("method").asText(), c.handler) << c.info;
  }
}

// The method is sent in lower case and comes back in upper case in the message. The whole text is
// compared, so the order of the members and the null value are part of the expectation.
TEST(FrameworkTest, UnbuiltCommandAnswers405ToEveryMethod) {
  const std::pair<const char*, const char*> cases[] = {
      {"get", "GET method is not allowed."},
      {"put", "PUT method is not allowed."},
      {"post", "POST method is not allowed."},
      {"delete", "DELETE method is not allowed."},
  };
  for (const auto& [method, message] : cases) {
    bridge::NotBuilt command;
    const auto outcome = runCommand(command, methodInfo(method));
    EXPECT_EQ(outcome.status, 405);
    // The first literal stops inside the message string and the second one closes it, so the
    // message from the row is spliced in between.
    EXPECT_EQ(outcome.text, std::string(R"({"error":{"message":")") + message +
                                R"(","name":"MethodError"},"value":null})");
  }
}

// Goes through the exported function instead of a command object. It relies on this export having
// no class that handles POST; once it gets one, another unbuilt export has to take its place here.
TEST(FrameworkTest, ExportOfUnbuiltCommandAnswers405) {
  const auto outcome = runCommand(::HalvixApplications, methodInfo("post"));
  EXPECT_EQ(outcome.status, 405);
  EXPECT_EQ(
      outcome.text,
      R"({"error":{"message":"POST method is not allowed.","name":"MethodError"},"value":null})");
}

struct BodyCase {
  const char* body;
  const char* expected;  // the body as the handler saw it, written compactly
};

// The rows fit one rule: the body is parsed as JSON, and if that yields null while the text is not
// empty, the raw text itself becomes the body. So hello and a single blank arrive as strings, the
// text null arrives as the string "null", and only the empty text arrives as null.
TEST(FrameworkTest, BodyReachesTheHandler) {
  const BodyCase cases[] = {
      {"hello", R"("hello")"},
      {"", "null"},
      {"42", "42"},
      {"null", R"("null")"},
      {R"({"a":1})", R"({"a":1})"},
      {R"({"a":1,"b":)", R"({"a":1})"},  // what the parse built before it failed
      {"[1,2", "[1,2]"},
      {" ", R"(" ")"},
  };
  for (const BodyCase& c : cases) {
    Probe probe;
    const auto outcome = runCommand(probe, methodInfo("put"), "", c.body);
    EXPECT_EQ(kestrajson::toText(outcome.value().get("body")), c.expected) << c.body;
  }
}

// Ten texts are combined with each other, which makes 100 runs, and each text takes its turn in
// every argument position. Probe handles all four methods, so the status stays 200 even for the
// last text, whose broken object still names put.
TEST(FrameworkTest, MalformedTextsStillGiveAValidEnvelope) {
  const char* texts[] = {"",         "{",
                         "[[[[",     "\"",
                         "\x01\x02", "{\"a\":\"\\u12\"}",
                         "nul",      "1e",
                         "\xff\xfe", "{\"method\":\"put\",}"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      Probe probe;
      const auto outcome = runCommand(probe, a, b, a, b);
      EXPECT_EQ(outcome.status, 200);
      EXPECT_TRUE(outcome.envelope.isObject());
    }
  }
}

// Fails in one of three ways, chosen by kind_: 0 throws a standard exception, 1 throws a plain int
// that no handler for std::exception would catch, and any other number throws the frame's own
// error type.
class Throwing : public BridgeTemplate {
 public:
  explicit Throwing(int kind) : kind_(kind) {}
  void handleGet(BridgeResult& result, const BridgeRequest&) override {
    // Set before the throw to show that a half-made result is dropped: none of the expected
    // envelopes contains this text.
    result.value = "partial";
    if (kind_ == 0) throw std::out_of_range("position");
    if (kind_ == 1) throw 42;
    // This error brings its own status, name and message, and also extra error data and a value.
    // All of them must reach the envelope.
    BridgeResultError error(409, "Conflict", "In use.");
    error.errorData["detail"] = "kept";
    error.value = int64_t{7};
    throw error;
  }

 private:
  int kind_;
};

// Foreign exceptions give the same 500 envelope whatever was thrown, so the text "position" does
// not reach the caller.
TEST(FrameworkTest, ExceptionsBecomeEnvelopes) {
  const std::pair<int, const char*> cases[] = {
      {0, R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null})"},
      {1, R"({"error":{"message":"Unknown error occurred.","name":"UnknownError"},"value":null})"},
      {2, R"({"error":{"detail":"kept","message":"In use.","name":"Conflict"},"value":7})"},
  };
  for (const auto& [kind, text] : cases) {
    Throwing command(kind);
    const auto outcome = runCommand(command, "");
    EXPECT_EQ(outcome.status, kind == 2 ? 409 : 500);
    EXPECT_EQ(outcome.text, text);
  }
}

// The error member is null only if name and message are empty and the error data has size zero,
// which a number also has. The data "x" has size 1 and so brings out an error object, but only the
// members of an object are merged into it: the text and the array add nothing of their own.
TEST(FrameworkTest, EnvelopeErrorMember) {
  struct Case {
    const char* name;
    const char* message;
    Value errorData;
    const char* text;
  };
  const Case cases[] = {
      {"", "", Value(), R"({"error":null,"value":1})"},
      {"", "", Value(""), R"({"error":null,"value":1})"},
      {"", "", json("[]"), R"({"error":null,"value":1})"},
      {"", "", json("{}"), R"({"error":null,"value":1})"},
      {"", "", Value(int64_t{5}), R"({"error":null,"value":1})"},
      {"", "", json(R"({"code":3})"), R"({"error":{"code":3,"message":"","name":""},"value":1})"},
      {"", "", Value("x"), R"({"error":{"message":"","name":""},"value":1})"},
      {"N", "", json("[1]"), R"({"error":{"message":"","name":"N"},"value":1})"},
  };
  for (const Case& c : cases) {
    BridgeResult result;
    result.name = c.name;
    result.message = c.message;
    result.errorData = c.errorData;
    result.value = int64_t{1};
    // Starts at 0 so that the 200 below can only have been written by the call.
    int32_t status = 0;
    EXPECT_EQ(writeEnvelope(result, status), c.text);
    EXPECT_EQ(status, 200);
  }
}

// A value given as text pieces goes out joined in their place, with or without an error member.
TEST(FrameworkTest, ValueTextPiecesTakeTheValuesPlace) {
  BridgeResult result;
  result.value = int64_t{1};  // ignored beside the pieces
  // The pieces need not be valid JSON one by one; only the joined text has to be.
  result.valueTexts = {"[", "{\"a\":1}", ",2", "]"};
  int32_t status = 0;
  EXPECT_EQ(writeEnvelope(result, status), R"({"error":null,"value":[{"a":1},2]})");
  // The same result is written a second time, so the first call must leave the pieces in place. A
  // name alone does not change the status.
  result.name = "N";
  EXPECT_EQ(writeEnvelope(result, status),
            R"({"error":{"message":"","name":"N"},"value":[{"a":1},2]})");
  EXPECT_EQ(status, 200);
}

TEST(FrameworkTest, UnwritableValueGivesAValidEnvelope) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    BridgeResult result;
    // Indexing position 2 pads the array with two nulls, so the writer has already put out part of
    // the value when it meets the bad number. That part must not show in the answer, which is
    // replaced as a whole.
    result.value["list"][2] = bad;
    int32_t status = 0;
    const std::string text = writeEnvelope(result, status);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(
        text,
        R"({"error":{"message":"Floating point is nan or inf.","name":"SerializationError"},"value":null})");
  }
}

TEST(FrameworkTest, SuccessfulEnvelopeIsCompact) {
  Probe probe;
  const auto outcome = runCommand(probe, "", R"({ "Serial" : "A 1" })");
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(outcome.text.rfind(R"({"error":null,"value":)", 0), 0u);
  EXPECT_EQ(outcome.text,
            R"({"error":null,"value":{"body":null,"method":"GET","params":{"Serial":"A 1"}}})");
}

// A call that cannot be made does not throw; it answers in the same form as a completed call, with
// data and statuscode.
TEST(FrameworkTest, CallOnMissingLibraryAnswersInternalError) {
  const char* expected =
      R"({"data":{"error":{"message":"Failed to invoke method.","name":"InternalError"}},"statuscode":500})";
  BridgeLibrary missing;
  EXPECT_FALSE(missing.load("/nonexistent/libnothing.so"));
  EXPECT_EQ(kestrajson::toText(missing.call("Version", Value(), Value(), Value(), Value())),
            expected);

  // A library that loads but lacks the export answers the same.
  BridgeLibrary miltra;
  ASSERT_TRUE(
      miltra.load(VLM_STAGE_DIR "/plugins/com.orvane.framework.miltra/linux.x86_64/libmiltra.so"));
  EXPECT_EQ(kestrajson::toText(miltra.call("NoSuchExport", Value(), Value(), Value(), Value())),
            expected);
}

// The reply holds the callee's envelope as a parsed tree under data, beside its status. The
// expected value is the fallback parameter passed in by the test.
TEST(FrameworkTest, CallCollectsTheCalleesEnvelope) {
  BridgeLibrary miltra;
  ASSERT_TRUE(
      miltra.load(VLM_STAGE_DIR "/plugins/com.orvane.framework.miltra/linux.x86_64/libmiltra.so"));
  Value params;
  params["fallback"] = "xx";
  params["resources"] = "zz";
  const Value reply = miltra.call("SystemPreferredLanguage", Value(), Value(), params, Value());
  EXPECT_EQ(reply.get("statuscode").asInt(), 200);
  EXPECT_TRUE(reply.get("data").get("error").isNull());
  EXPECT_EQ(reply.get("data").get("value").asText(), "xx");
}

// False means that no callee was reached, either because no library is loaded or because it lacks
// the export. Here the answer stays a text and is compared as such.
TEST(FrameworkTest, CallTextSendsAndAnswersTextsUnchanged) {
  BridgeLibrary miltra;
  BridgeResponse response;
  EXPECT_FALSE(miltra.callText("SystemPreferredLanguage", "", "", "", "", response));
  ASSERT_TRUE(
      miltra.load(VLM_STAGE_DIR "/plugins/com.orvane.framework.miltra/linux.x86_64/libmiltra.so"));
  EXPECT_FALSE(miltra.callText("NoSuchExport", "", "", "", "", response));
  ASSERT_TRUE(miltra.callText("SystemPreferredLanguage", "{", "",
                              R"( {"fallback" : "xx", "resources":"zz"} )", "", response));
  EXPECT_TRUE(response.received);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.text, R"({"error":null,"value":"xx"})");
}

// A large answer must not be held twice: its value tree is gone when the text is handed over.
class Holding : public BridgeTemplate {
 public:
  // Keeps a reference and not a copy, because a copy would add a share and spoil the count. The
  // value must outlive the command.
  explicit Holding(const Value& held) : held_(held) {}
  void handleGet(BridgeResult& result, const BridgeRequest&) override { result.value = held_; }

 private:
  const Value& held_;
};

// The count starts at 0, which would show that the sink never ran.
struct HandOver {
  const Value* held = nullptr;
  uint32_t sharesAtHandOver = 0;
};

// Counts at the moment of the hand-over. After the command has returned, the result would be gone
// anyway and the count would prove nothing.
void recordShares(uint32_t, int32_t, const char*, void* context) {
  auto* handOver = static_cast<HandOver*>(context);
  handOver->sharesAtHandOver = handOver->held->useCount();
}

TEST(FrameworkTest, TheValueIsFreedBeforeTheTextIsHandedOver) {
  Value held;
  for (int i = 0; i < 100; ++i)
    held.append(i);
  HandOver handOver{&held, 0};
  PontelHelperSetResponseSink(recordShares, &handOver);
  Holding command(held);
  const auto outcome = runCommand(command, "");
  // The sink points to a local variable, so it has to be removed before the test ends.
  PontelHelperSetResponseSink(nullptr, nullptr);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(handOver.sharesAtHandOver, 1u) << "the answer still shared the tree at hand-off";
}

TEST(FrameworkTest, LoadIsIdempotentAndUnloadEmpties) {
  BridgeLibrary library;
  const std::string path =
      VLM_STAGE_DIR "/plugins/com.orvane.framework.miltra/linux.x86_64/libmiltra.so";
  ASSERT_TRUE(library.load(path));
  EXPECT_TRUE(library.load("/nonexistent/other.so"));  // a held library stays
  // The symbol still comes from the first library, although the second load named a file that does
  // not exist.
  EXPECT_NE(library.symbol("SystemPreferredLanguage"), nullptr);
  library.unload();
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.symbol("SystemPreferredLanguage"), nullptr);
}

}  // namespace
}  // namespace vlm
