// The task manager's message cache and the traceback requests of waiting
// tasks.
#include <cstring>
#include <string>

#include "messages.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

// Message texts of a test: number n is "." followed by n letters 'a' when
// n is odd, else n letters 'b'; number 13 cannot be read.
int reads = 0;
int32_t fake_reader(int32_t set, int32_t number, char **text, int32_t *length, void *) {
  ++reads;
  if (set != 17 || number == 13) return 1;
  std::string s = number % 2 ? "." + std::string(static_cast<size_t>(number), 'a')
                             : std::string(static_cast<size_t>(number), 'b');
  if (static_cast<int32_t>(s.size()) > *length) s.resize(static_cast<size_t>(*length));
  memcpy(*text, s.data(), s.size());
  *length = static_cast<int32_t>(s.size());
  return 0;
}

alignas(16) uint8_t cache[kMessageCacheBytes];

TEST(MessageCache, TextsAreCachedUntilTheAreaIsFull) {
  memset(cache, 0, sizeof cache);
  reads = 0;
  using zyn::tasks::cached_message;
  const char *first = cached_message(cache, 3, fake_reader);
  EXPECT_STREQ("aaa", first);  // the leading "." dropped
  EXPECT_EQ(first, cached_message(cache, 3, fake_reader));
  EXPECT_EQ(1, reads);
  EXPECT_STREQ("MSGERROR ", cached_message(cache, 13, fake_reader));
  // Numbers outside 0-249 are read every time.
  EXPECT_STREQ(std::string(250, 'b').c_str(), cached_message(cache, 250, fake_reader));
  EXPECT_STREQ(std::string(250, 'b').c_str(), cached_message(cache, 250, fake_reader));
  EXPECT_EQ(4, reads);
  EXPECT_STREQ("MSGERROR ", cached_message(cache, -1, nullptr));
  // 2,048 bytes in all: after "aaa" and these eight texts 380 are left.
  for (int n = 200; n < 216; n += 2)
    ASSERT_EQ(std::string(static_cast<size_t>(n), 'b'), cached_message(cache, n, fake_reader));
  reads = 0;
  EXPECT_EQ(std::string(230, 'b'), cached_message(cache, 230, fake_reader));  // 149 left
  EXPECT_EQ(std::string(232, 'b'), cached_message(cache, 232, fake_reader));  // does not fit
  EXPECT_EQ(std::string(232, 'b'), cached_message(cache, 232, fake_reader));
  EXPECT_EQ(3, reads);
  EXPECT_EQ(std::string(148, 'b'), cached_message(cache, 148, fake_reader));  // fits exactly
  EXPECT_EQ(std::string(147, 'a'), cached_message(cache, 147, fake_reader));  // nothing left
  reads = 0;
  EXPECT_EQ(std::string(230, 'b'), cached_message(cache, 230, fake_reader));
  EXPECT_EQ(std::string(148, 'b'), cached_message(cache, 148, fake_reader));
  EXPECT_EQ(std::string(200, 'b'), cached_message(cache, 200, fake_reader));
  EXPECT_EQ(0, reads);
  // Earlier texts are untouched by the later reads.
  EXPECT_STREQ("aaa", first);
}

TEST(MessageCache, UnreadableMessagesGiveTheErrorText) {
  EXPECT_STREQ("MSGERROR ", vvthmsg(5));  // no message files in this test
  // The supervisor's own set has built-in texts; a number beyond them gives text 0.
  EXPECT_STREQ("UNUSED MESSAGE 0", vvtbmsg(100000));
}

using Tracebacks = BothModes;

int32_t wait_once(int32_t, void **argv) {
  ECB *e = static_cast<ECB *>(argv[0]);
  ECB *v[] = {e};
  int32_t index = -1;
  wtgwait(&index, 1, 1, v);
  return 0;
}

TEST_P(Tracebacks, EveryWaitingTaskTheNewestIncludedIsAskedOnce) {
  ECB waits[3] = {}, ends[3] = {};
  void *args[3] = {&waits[0], &waits[1], &waits[2]};
  TCB *t[3];
  for (int i = 0; i < 3; ++i) {
    t[i] = spawn(("W" + std::to_string(i)).c_str(), wait_once, 5, 1, &args[i], &ends[i]);
    ASSERT_NE(nullptr, t[i]);
  }
  for (int i = 0; i < 3; ++i) vtdoit();
  for (TCB *x : t) ASSERT_EQ(TASK_WAITING, x->state);
  tmb_.event_ecb = ECB{};
  EXPECT_EQ(0, vt_inquire_tasks());
  for (TCB *x : t) {
    EXPECT_EQ(TASK_READY, x->state);
    EXPECT_EQ(1, x->traceback_request);
  }
  EXPECT_EQ(0, main()->traceback_request);  // running, not waiting
  vtdoit();
  for (TCB *x : t) {
    EXPECT_EQ(TASK_WAITING, x->state) << x->name;  // back in its wait
    EXPECT_EQ(0, x->traceback_request);
  }
  EXPECT_EQ(1, tmb_.event_ecb.posted);
  for (ECB &w : waits) wtgpost(&w, 0);
  ECB *v[] = {&ends[0], &ends[1], &ends[2]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 3, 3, v));
}

INSTANTIATE_TEST_SUITE_P(Modes, Tracebacks, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
