// The resource thief against a scripted main image: the release hooks, the
// task manager's post, suspension and dispatch and the main task are wrapped
// at link time, so each test says what every hook frees and how the main
// image answers each request, and checks the requests and retries made.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "boot_thief.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_tasks.h"
#include "tasks_tcb.h"

namespace {

struct Answer {
  int32_t freed;  // kLeave: the handler leaves the kinds freed as they are
  int32_t reply;
};
constexpr int32_t kLeave = INT32_MIN;

// What the wrapped neighbours do and saw.
struct World {
  int32_t images = 0, messages = 0, memory = 0;  // hook answers
  std::vector<int32_t> image_calls, memory_calls;
  int message_calls = 0;
  std::vector<Answer> answers;  // the main image's, in turn; the last repeats
  struct Request {
    int32_t value, kinds;
    const char *text;
    int32_t post_code;
  };
  std::vector<Request> requests;
  int suspensions = 0;
  TCB *main_task = nullptr;
};
World *world = nullptr;

}  // namespace

extern "C" {
int32_t __wrap_virthf(int32_t kinds) {
  world->image_calls.push_back(kinds);
  return world->images;
}
int32_t __wrap_wkrthf(void) {
  ++world->message_calls;
  return world->messages;
}
int32_t __wrap_vmrthf(int32_t kinds) {
  world->memory_calls.push_back(kinds);
  return world->memory;
}
int32_t __wrap_wtgpost(ECB *ecb, int32_t code) {
  auto *b = reinterpret_cast<ResourceRequestBlock *>(ecb);
  world->requests.push_back({b->request, b->kinds, b->text, code});
  ecb->posted = 1;
  ecb->code = code;
  return 0;
}
int32_t __wrap_wtesupr(void) {
  ++world->suspensions;
  return 0;
}
// The dispatch runs the main image's handler: it answers and clears the event.
void __wrap_vtdoit(void) {
  GCB *g = v_global_gcb_anchor;
  auto *b = static_cast<ResourceRequestBlock *>(g->message_vector->slot[kMvResourceRequest]);
  if (!b->ecb.posted) return;
  size_t n = world->requests.size() - 1;
  const Answer &a = world->answers.empty() ? Answer{0, 0}
                                           : world->answers[n < world->answers.size() ? n : world->answers.size() - 1];
  if (a.freed != kLeave) b->kinds_freed = a.freed;
  b->reply = a.reply;
  b->ecb.posted = 0;
}
TCB *__wrap_vtmain(void) { return world->main_task; }
}

namespace {

// A retry that succeeds (with `result`) at call `succeed_at` (1-based; 0 never).
struct Retry {
  int calls = 0;
  int succeed_at = 0;
  int32_t result = 7;
  static int32_t run(void *arg) {
    auto *r = static_cast<Retry *>(arg);
    ++r->calls;
    return r->calls == r->succeed_at ? r->result : 0;
  }
};

class Thief : public testing::Test {
 protected:
  void SetUp() override {
    world = &w;
    gcb.vagc = &vagc;
    gcb.option_block = &options;
    gcb.message_vector = &vector;
    options.flags = OPT_MAIN_VECTOR;
    vector.slot[kMvResourceRequest] = &block;
    saved = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb;
  }
  void TearDown() override {
    v_global_gcb_anchor = saved;
    world = nullptr;
  }
  std::vector<int32_t> kinds_asked() const {
    std::vector<int32_t> k;
    for (const World::Request &r : w.requests) k.push_back(r.kinds);
    return k;
  }

  World w;
  GCB gcb{};
  VAGC vagc{};
  OptionBlock options{};
  MessageVector vector{};
  ResourceRequestBlock block{};
  GCB *saved = nullptr;
};

// Which hooks run for a selection, and how their answers join.
TEST_F(Thief, HookSelectionAndAnswers) {
  struct Case {
    const char *name;
    int32_t kinds, selection, images, messages, memory;
    int32_t answer;
    bool image_hook, message_hook, memory_hook;
  };
  const Case cases[] = {
      {"images only", 1, 8, 1, 0, 0, 1, true, false, false},
      {"images free nothing", 1, 8, 0, 0, 0, 0, true, false, false},
      {"memory hook gets the kinds", 2, 0x20, 0, 0, 2, 2, false, false, true},
      {"message files for storage", 2, 0x10, 0, 2, 0, 2, false, true, false},
      {"message files for descriptors", 0x10, 0x211, 0, 0x10, 0, 0x10, false, true, false},
      {"message files answer only their kinds", 0x12, 0x10, 0, 0x10, 0, 0x12, false, true, false},
      {"message files not asked for modules", 1, 0x10, 0, 2, 0, 0, false, false, false},
      {"message files freeing nothing", 2, 0x10, 0, 0, 0, 0, false, true, false},
      {"memory manager's own selection leaves it out", 2, 0x5C, 0, 0, 2, 0, true, true, false},
      // Two hooks freeing storage are one kind freed, not a disk answer.
      {"answers join as bits", 3, 0x7C, 1, 2, 2, 3, true, true, true},
      {"other selection bits ignored", 2, 0x4 | 0x200 | 0x40, 1, 2, 2, 0, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w = World{};
    w.images = c.images;
    w.messages = c.messages;
    w.memory = c.memory;
    EXPECT_EQ(c.answer, varthst(c.kinds, c.selection));
    EXPECT_EQ(c.image_hook ? std::vector<int32_t>{c.kinds} : std::vector<int32_t>{}, w.image_calls);
    EXPECT_EQ(c.message_hook ? 1 : 0, w.message_calls);
    EXPECT_EQ(c.memory_hook ? std::vector<int32_t>{c.kinds} : std::vector<int32_t>{}, w.memory_calls);
    EXPECT_TRUE(w.requests.empty()) << "the hooks never ask the main image";
  }
}

// Before the main image installs its vector, and once stealing is off,
// no hook runs.
TEST_F(Thief, NoHookRunsBeforeTheMainImageOrOnceDisabled) {
  struct Case {
    const char *name;
    bool option_block;
    uint32_t flags;
    int32_t disabled;
  };
  const Case cases[] = {
      {"no option block", false, OPT_MAIN_VECTOR, 0},
      {"vector not installed", true, OPT_MAIN_LOG, 0},
      {"stealing disabled", true, OPT_MAIN_VECTOR, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w = World{};
    w.images = w.memory = 1;
    w.messages = 2;
    gcb.option_block = c.option_block ? &options : nullptr;
    options.flags = c.flags;
    vagc.stealing_disabled = c.disabled;
    EXPECT_EQ(0, varthst(3, 0x7C));
    EXPECT_TRUE(w.image_calls.empty());
    EXPECT_EQ(0, w.message_calls);
    EXPECT_TRUE(w.memory_calls.empty());
    EXPECT_EQ(c.disabled ? 0 : 1, vartuse());
  }
}

// The escalation, case by case: the main image's answers, the retry's
// results, the requests posted and the retries made.
TEST_F(Thief, EscalationPasses) {
  struct Case {
    const char *name;
    int32_t kinds;
    std::vector<Answer> answers;
    int succeed_at;
    int32_t answer;
    std::vector<int32_t> asked;
    int retries;
  };
  const Case cases[] = {
      {"freed on the first pass, retry succeeds", 2, {{2, 0}}, 1, 7, {0x102}, 1},
      {"retry succeeds on the third pass", 0x10, {{0x10, 0}}, 3, 7, {0x110, 0x110, 0x110}, 3},
      {"the retry-pass mark counts as freed", 2, {{0x100, 0}}, 1, 7, {0x102}, 1},
      {"another kind freed leaves the passes", 2, {{4, 0}, {0, 0}}, 1, 7, {0x102, 0x142}, 1},
      {"nothing freed: last pass, one retry, one more request", 4, {{0, 0}}, 0, 0, {0x104, 0x144, 0x4}, 1},
      {"final loop: retry succeeds", 2, {{0, 0}, {0, 0}, {2, 0}}, 2, 7, {0x102, 0x142, 0x2}, 2},
      {"final loop ends on the exhausted mark", 2, {{0, 0}, {0, 0}, {2, 0}, {0x2002, 0}}, 0, 0,
       {0x102, 0x142, 0x2, 0x2}, 2},
      {"only the six kind bits are asked", 0x7F02, {{0, 0}}, 0, 0, {0x102, 0x142, 0x2}, 1},
      {"a negative set keeps its six low bits", -1, {{0, 0}}, 0, 0, {0x13F, 0x17F, 0x3F}, 1},
      {"no kind bit at all: nothing asked", INT32_MIN, {{2, 0}}, 1, 0, {}, 0},
      {"pass marks alone are no kinds", 0x140, {{2, 0}}, 1, 0, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w = World{};
    w.answers = c.answers;
    Retry r;
    r.succeed_at = c.succeed_at;
    EXPECT_EQ(c.answer, vartcor(c.kinds, Retry::run, &r));
    EXPECT_EQ(c.asked, kinds_asked());
    EXPECT_EQ(c.retries, r.calls);
    for (const World::Request &q : w.requests) {
      EXPECT_EQ(1, q.value);
      EXPECT_STREQ("OUT OF RESOURCES", q.text);
      EXPECT_EQ(RTHF_REQUEST_POST, q.post_code);
    }
    EXPECT_EQ(static_cast<int>(w.requests.size()), w.suspensions) << "every post suspends ordinary tasks";
  }
}

// A main image that always frees something and a retry that never works:
// five retry passes, the last pass, then a bounded number of final passes.
TEST_F(Thief, AMainImageThatAlwaysFreesCannotKeepTheThiefForEver) {
  w.answers = {{2, 0}};
  Retry r;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  std::vector<int32_t> asked = kinds_asked();
  ASSERT_GT(asked.size(), 6u);
  EXPECT_EQ(std::vector<int32_t>(5, 0x102), std::vector<int32_t>(asked.begin(), asked.begin() + 5));
  EXPECT_EQ(0x142, asked[5]);
  for (size_t i = 6; i < asked.size(); ++i) EXPECT_EQ(0x2, asked[i]);
  EXPECT_EQ(static_cast<int>(asked.size()), r.calls) << "one retry per request";
  EXPECT_LE(asked.size(), 64u);
}

// Without a retry routine: one request marked as the last pass; 1 when a
// requested kind was freed.
TEST_F(Thief, WithoutARetryOneRequest) {
  struct Case {
    int32_t kinds;
    Answer answer;
    int32_t result;
  };
  for (Case c : {Case{2, {2, 0}, 1}, Case{2, {4, 0}, 0}, Case{0x12, {0x10, 0}, 1}, Case{2, {0, 0}, 0}}) {
    SCOPED_TRACE(c.kinds);
    w = World{};
    w.answers = {c.answer};
    EXPECT_EQ(c.result, vartcor(c.kinds, nullptr, nullptr));
    EXPECT_EQ(std::vector<int32_t>{c.kinds | 0x140}, kinds_asked());
  }
}

// A disk-write shortage with no request block: the retry runs exactly once
// and its result is the answer; nothing is posted.
TEST_F(Thief, NoRequestBlockRetriesOnce) {
  vector.slot[kMvResourceRequest] = nullptr;
  for (int32_t result : {0, 5}) {
    w = World{};
    Retry r;
    r.succeed_at = result ? 1 : 0;
    r.result = result;
    EXPECT_EQ(result, vartcor(4, Retry::run, &r));
    EXPECT_EQ(1, r.calls);
    EXPECT_TRUE(w.requests.empty());
    EXPECT_EQ(0, w.suspensions);
  }
  EXPECT_EQ(0, vartcor(4, nullptr, nullptr));
  EXPECT_EQ(0, vartsm(4, 1));
}

// "Stop asking" switches the thief off for good.
TEST_F(Thief, StopAskingDisablesEveryLaterCall) {
  w.answers = {{2, RC_TASK_STOP_ASKING}};
  w.images = 1;
  Retry r;
  r.succeed_at = 1;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  EXPECT_EQ(0, r.calls) << "the retry is not tried once stealing is off";
  EXPECT_EQ(1, vagc.stealing_disabled);
  EXPECT_EQ(1u, w.requests.size());
  w.answers = {{2, 0}};
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  EXPECT_EQ(0, vartcor(2, nullptr, nullptr));
  EXPECT_EQ(0, varthst(1, 8));
  EXPECT_EQ(0, varthnc(1, 8, Retry::run, &r));
  EXPECT_EQ(0, vartuse());
  EXPECT_EQ(0, r.calls);
  EXPECT_EQ(1u, w.requests.size());
  EXPECT_TRUE(w.image_calls.empty());
}

// Stop asking on the last pass and in the final loop ends there too.
TEST_F(Thief, StopAskingOnALaterPass) {
  for (size_t at : {1u, 2u}) {
    SCOPED_TRACE(at);
    w = World{};
    vagc.stealing_disabled = 0;
    w.answers = {{0, 0}, {0, 0}, {2, 0}};
    w.answers[at] = {2, RC_TASK_STOP_ASKING};
    Retry r;
    EXPECT_EQ(0, vartcor(2, Retry::run, &r));
    EXPECT_EQ(at + 1, w.requests.size());
    EXPECT_EQ(at == 1 ? 0 : 1, r.calls) << "the one retry after the last pass";
    EXPECT_EQ(1, vagc.stealing_disabled);
  }
}

// A request already outstanding is shared: nothing is posted, nothing counts
// as freed.
TEST_F(Thief, AnOutstandingRequestIsNotPostedAgain) {
  block.ecb.posted = 1;
  block.kinds_freed = 2;
  Retry r;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  EXPECT_TRUE(w.requests.empty());
  EXPECT_EQ(1, r.calls);
  EXPECT_EQ(0, vartsm(2, 9));
  EXPECT_EQ(2, block.kinds);
  EXPECT_EQ(9, block.request);
}

// In the final loop, a main task that holds off polling with task signals
// queued makes the pass count as successful.
TEST_F(Thief, HeldSignalsOfTheMainTaskEndTheFinalLoop) {
  TCB main{};
  main.poll_hold = 1;
  main.signal_count = 1;
  w.main_task = &main;
  w.answers = {{0, 0}, {0, 0}, {2, 0}};
  Retry r;
  EXPECT_EQ(1, vartcor(2, Retry::run, &r));
  EXPECT_EQ(2, r.calls);
  main.signal_count = 0;
  w = World{};
  w.main_task = &main;
  w.answers = {{0, 0}, {0, 0}, {2, 0}, {0, 0}};
  Retry r2;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r2)) << "no signals: the loop goes on until nothing is freed";
  EXPECT_EQ(2, r2.calls);
}

// The hooks first; the retry only when they freed something; else the
// main image.
TEST_F(Thief, ThiefWithRetry) {
  struct Case {
    const char *name;
    int32_t images;
    int succeed_at;
    int32_t answer;
    size_t requests;
    int retries;
  };
  const Case cases[] = {
      {"hooks free, retry works", 1, 1, 7, 0, 1},
      {"hooks free, retry fails, main image helps", 1, 2, 7, 1, 2},
      {"hooks free nothing", 0, 1, 7, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w = World{};
    w.images = c.images;
    w.answers = {{1, 0}};
    Retry r;
    r.succeed_at = c.succeed_at;
    EXPECT_EQ(c.answer, varthnc(1, 8, Retry::run, &r));
    EXPECT_EQ(c.requests, w.requests.size());
    EXPECT_EQ(c.retries, r.calls);
  }
  w = World{};
  w.images = 1;
  w.answers = {{1, 0}};
  EXPECT_EQ(1, varthnc(1, 8, nullptr, nullptr)) << "no retry: straight to the main image";
  EXPECT_EQ(std::vector<int32_t>{0x141}, kinds_asked());
}

// vartsm posts its kinds and value as given and answers the kinds freed;
// an answer left from an earlier request does not count.
TEST_F(Thief, SingleRequest) {
  w.answers = {{0x12, 0}};
  EXPECT_EQ(0x12, vartsm(0x12345, 3));
  ASSERT_EQ(1u, w.requests.size());
  EXPECT_EQ(0x12345, w.requests[0].kinds);
  EXPECT_EQ(3, w.requests[0].value);
  block.kinds_freed = 2;
  w.answers = {{0x12, 0}, {kLeave, 0}};
  EXPECT_EQ(0, vartsm(2, 1));
}

// The message files' hook passes on their kinds when their own hook freed any.
TEST_F(Thief, MessageFilesHook) {
  struct Case {
    int32_t own, kinds, answer;
  };
  for (Case c : {Case{0, 0x12, 0}, Case{2, 0x13, 0x12}, Case{0x10, 1, 0}, Case{0x20, 0x12, 0}}) {
    w.messages = c.own;
    EXPECT_EQ(c.answer, vkrthf(c.kinds)) << c.own << " " << c.kinds;
  }
}

}  // namespace
