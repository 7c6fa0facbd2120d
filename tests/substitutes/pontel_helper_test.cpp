// The bridge support library: promise ids, the response store's read protocol, and the sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/PontelHelper.h"

namespace {

// Drives the helper through its exported functions, judging it by returned statuses, reported
// lengths, buffer bytes and what the callbacks recorded. The usual path is to create an id, set a
// response under it, ask for its length with a null buffer, then read it into a buffer, which also
// removes it. The sinks are shared by the whole process, and the tests give them pointers to
// locals, so each test unregisters its sinks before those locals go away.
struct Event {
  std::string name, payload;
};

// Copies both texts during the call, so the caller's pointers may die afterwards. A std::string
// cannot be built from a null pointer, so this relies on the helper passing empty text instead.
// Nothing locks the vector.
void collectEvent(const char* name, const char* payload, void* context) {
  static_cast<std::vector<Event>*>(context)->push_back({name, payload});
}

TEST(PontelHelperIds, AreDistinctAndNeverZeroAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends to its own inner vector, and the outer one is sized beforehand, so no
    // lock is needed; t is captured by value because the loop changes it.
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kPerThread; ++i)
        taken[t].push_back(PontelHelperCreatePromiseID());
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::set<uint32_t> all;
  for (const auto& ids : taken) {
    // Equal neighbours still count as sorted, so a repeated id shows only in the set's size below:
    // 8 * 2000 = 16000.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kPerThread});
  EXPECT_EQ(all.count(0), 0u);
}

struct ResponseCase {
  const char* label;
  int32_t status;
  std::string text;
};

class PontelHelperResponses : public ::testing::TestWithParam<ResponseCase> {};

// The two-step read: size first, then a buffer of that size; a short buffer changes nothing.
TEST_P(PontelHelperResponses, AreReadBySizeThenCopiedOnce) {
  const ResponseCase& row = GetParam();
  const uint32_t id = PontelHelperCreatePromiseID();
  PontelHelperSetResponse(id, row.status, row.text.c_str());
  // The length includes the terminating NUL: the empty text needs 1, "x" needs 2.
  const uint64_t needed = row.text.size() + 1;

  uint64_t length = 0;
  EXPECT_EQ(PontelHelperGetResponse(id, nullptr, &length), row.status);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(PontelHelperGetResponse(id, nullptr, &length), row.status) << "sizing forgot it";

  // Four spare bytes and the '#' filling make a stray write visible, even one past the needed
  // size.
  std::string buffer(needed + 4, '#');
  // The length is capacity going in and needed size coming out: for "x", 1 is offered and 2 comes
  // back.
  length = needed - 1;
  EXPECT_EQ(PontelHelperGetResponse(id, buffer.data(), &length), row.status);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(buffer, std::string(needed + 4, '#')) << "a short buffer was written";

  length = needed + 4;
  EXPECT_EQ(PontelHelperGetResponse(id, buffer.data(), &length), row.status);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(buffer.substr(0, needed), row.text + '\0');

  // The full read removed the entry, so the id now answers like an unknown one.
  EXPECT_EQ(PontelHelperGetResponse(id, nullptr, &length), 0) << "taken twice";
  EXPECT_EQ(length, 0u);
}

// The labels become test names, so they must be unique and free of spaces. In Utf8 the final e is
// written \x65 because a plain e would be read as another digit of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, PontelHelperResponses,
    ::testing::Values(ResponseCase{"Empty", 200, ""},
                      ResponseCase{"Envelope", 200, "{\"error\":null,\"value\":{\"a\":1}}"},
                      ResponseCase{"MethodError", 405, "{\"error\":{\"name\":\"MethodError\"}}"},
                      ResponseCase{"NegativeStatus", -7, "x"},
                      ResponseCase{"Utf8", 200, "\"Gr\xC3\xBC\xC3\x9F\x65\""},
                      ResponseCase{"Large", 200, std::string(300000, 'v')}),
    [](const auto& info) { return info.param.label; });

TEST(PontelHelperResponse, EdgeCasesHaveDefinedAnswers) {
  // Starts non-zero, so the 0 expected below must have been written by the call.
  uint64_t length = 99;
  EXPECT_EQ(PontelHelperGetResponse(0xFFFFFFF0u, nullptr, &length), 0) << "unknown id";
  EXPECT_EQ(length, 0u);

  const uint32_t id = PontelHelperCreatePromiseID();
  PontelHelperSetResponse(id, 200, nullptr);
  // Status 0 here does not mean the entry is gone: the next call still finds it.
  EXPECT_EQ(PontelHelperGetResponse(id, nullptr, nullptr), 0) << "no length to report into";
  EXPECT_EQ(PontelHelperGetResponse(id, nullptr, &length), 200);
  EXPECT_EQ(length, 1u) << "a null text counts as empty";

  PontelHelperSetResponse(id, 500, "second");
  char buffer[16] = {};
  length = sizeof buffer;
  EXPECT_EQ(PontelHelperGetResponse(id, buffer, &length), 500) << "a second set replaces";
  EXPECT_STREQ(buffer, "second");
}

TEST(PontelHelperResponse, StoreServesManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&mismatches, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const uint32_t id = PontelHelperCreatePromiseID();
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        // The status is the thread's number, so a response mixed up between threads is noticed.
        // For thread 0 a missing entry would also give 0, and there the text comparison catches
        // it.
        PontelHelperSetResponse(id, t, text.c_str());
        uint64_t length = 0;
        PontelHelperGetResponse(id, nullptr, &length);
        std::string buffer(length, '\0');
        // The buffer holds the NUL as well, so c_str() is compared to stop before it.
        if (PontelHelperGetResponse(id, buffer.data(), &length) != t || buffer.c_str() != text) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST(PontelHelperEvents, ReachTheSinkUntilItIsUnregistered) {
  std::vector<Event> events;
  PontelHelperSetEventSink(collectEvent, &events);
  PontelHelperDispatchEvent("RefreshProgress", "42");
  PontelHelperDispatchEvent(nullptr, nullptr);
  PontelHelperSetEventSink(nullptr, nullptr);
  PontelHelperDispatchEvent("RefreshComplete", "Done");

  // Stops the test here if an event is absent, before the indexing below reads past the end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "RefreshProgress");
  EXPECT_EQ(events[0].payload, "42");
  EXPECT_EQ(events[1].name, "") << "null texts count as empty";
  EXPECT_EQ(events[1].payload, "");
}

// A host that takes the response in its sink calls back into the store: that must not
// deadlock, so the sink runs outside the store's lock.
struct SinkTake {
  uint32_t id = 0;
  int32_t status = 0;
  std::string sinkText;
  std::string taken;
};

void takeInSink(uint32_t id, int32_t status, const char* text, void* context) {
  auto* take = static_cast<SinkTake*>(context);
  take->id = id;
  take->status = status;
  // Copied before the read below takes the entry out of the store, so it does not matter what text
  // points into.
  take->sinkText = text;
  uint64_t length = 0;
  PontelHelperGetResponse(id, nullptr, &length);
  std::string buffer(length, '\0');
  PontelHelperGetResponse(id, buffer.data(), &length);
  take->taken = buffer.c_str();
  PontelHelperDispatchEvent("fromSink", "ok");
}

TEST(PontelHelperResponseSink, ReceivesEachResponseAndMayCallBack) {
  SinkTake take;
  std::vector<Event> events;
  PontelHelperSetEventSink(collectEvent, &events);
  PontelHelperSetResponseSink(takeInSink, &take);
  const uint32_t id = PontelHelperCreatePromiseID();
  PontelHelperSetResponse(id, 201, "{\"error\":null,\"value\":true}");
  PontelHelperSetResponseSink(nullptr, nullptr);
  PontelHelperSetEventSink(nullptr, nullptr);

  EXPECT_EQ(take.id, id);
  EXPECT_EQ(take.status, 201);
  EXPECT_EQ(take.sinkText, "{\"error\":null,\"value\":true}");
  // Equality shows the response was already stored when the sink ran.
  EXPECT_EQ(take.taken, take.sinkText);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "fromSink");

  const uint32_t later = PontelHelperCreatePromiseID();
  PontelHelperSetResponse(later, 200, "after");
  EXPECT_NE(take.id, later) << "an unregistered sink was called";
}

}  // namespace
