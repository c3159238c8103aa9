// The item registry, callback lists and task condition variables, in both
// task modes.
#include <cstring>
#include <string>
#include <vector>

#include "rc_common.h"
#include "rc_tasks.h"
#include "task_fixture.h"
#include "tasks_items.h"

namespace tasktest {
namespace {

using Items = BothModes;
using Conditions = BothModes;

// Filled by the callbacks below and shared by the tests, so a test that compares it clears it
// first.
std::vector<std::string> calls;

// The second argument is a C string's address carried as an integer, so only items whose value is
// text may use this routine. The number 1 with "now" is logged as "1:now".
void record(int64_t first, int64_t second) {
  calls.push_back(std::to_string(first) + ":" + reinterpret_cast<const char *>(static_cast<intptr_t>(second)));
}
void note_a(int64_t f, int64_t s) { calls.push_back("a" + std::to_string(f) + "/" + std::to_string(s)); }
void note_b(int64_t f, int64_t s) { calls.push_back("b" + std::to_string(f) + "/" + std::to_string(s)); }
void note_c(int64_t f, int64_t s) { calls.push_back("c" + std::to_string(f) + "/" + std::to_string(s)); }

// Item values are data pointers, so a routine is registered by casting its address.
void *fn(VtCallback r) { return reinterpret_cast<void *>(r); }
CallbackNode **event_list(TaskManagerBlock *b) { return reinterpret_cast<CallbackNode **>(&b->event_callbacks[0]); }

// The list is a ring through the block's own registry slot, so the walk ends when it is back at
// that slot's address. The slot is no item and its name must not be read. The result is newest
// first.
std::vector<std::string> names(TaskManagerBlock *b) {
  std::vector<std::string> v;
  for (auto *it = static_cast<RegistryItem *>(b->item_registry[0]); it != static_cast<void *>(&b->item_registry[0]);
       it = it->next)
    v.push_back(it->name);
  return v;
}

// The two lookups match in opposite directions. vtgtitem("A") finds "AB" because the registered
// name begins with the text, while vtgtreg("ABC", 0) finds "AB" because the text begins with the
// registered name. With 1 as its second argument vtgtreg does not accept such a partial match.
TEST_P(Items, LookupsFindTheNewestItemThatBeginsWithTheName) {
  int a = 1, ab = 2;
  ASSERT_EQ(0, vtaditem("A", &a, 0));
  ASSERT_EQ(0, vtaditem("AB", &ab, 0));
  void *v = nullptr;
  EXPECT_EQ(0, vtgtitem("A", &v));
  EXPECT_EQ(&ab, v);
  EXPECT_EQ(0, vtgtitem("AB", &v));
  EXPECT_EQ(&ab, v);
  EXPECT_EQ(RC_QUEUE_NOT_FOUND, vtgtitem("ABC", &v));
  EXPECT_EQ(RC_QUEUE_NOT_FOUND, vtgtitem("B", &v));
  // By the registered names' lengths: a registered name that is a prefix of
  // the given one matches.
  RegistryItem *r = vtgtreg("ABC", 0);
  ASSERT_NE(nullptr, r);
  EXPECT_STREQ("AB", r->name);
  EXPECT_EQ(nullptr, vtgtreg("ABC", 1));
  EXPECT_EQ(nullptr, vtgtreg("X", 0));
  // Deleting takes the first match; the older item shows again.
  EXPECT_EQ(0, vtdlitem("A"));
  EXPECT_EQ(0, vtgtitem("A", &v));
  EXPECT_EQ(&a, v);
  EXPECT_EQ(0, vtdlitem("A"));
  EXPECT_EQ(RC_QUEUE_NOT_FOUND, vtdlitem("A"));
  EXPECT_TRUE(names(b()).empty());
}

// An item's routine is itself an item, named with the suffix "_im_cb" for calls made at once and
// "_cb" for calls put on the event list. Both must be registered before the item they serve.
TEST_P(Items, NotificationsRunAtOnceOrLaterFromTheEventList) {
  calls.clear();
  ASSERT_EQ(0, vtaditem("DIR_im_cb", fn(record), 0));
  ASSERT_EQ(0, vtaditem("DIR_cb", fn(record), 0));
  // Cleared so that the checks below can tell which kind of notification sets the flag.
  b()->flags &= ~TM_EVENT_WORK;
  static const char now[] = "now", later[] = "later", plain[] = "plain";
  ASSERT_EQ(0, vtaditem("DIR", const_cast<char *>(now), VT_ITEM_IMMEDIATE));
  EXPECT_EQ(std::vector<std::string>{"1:now"}, calls);  // before vtaditem returned
  EXPECT_EQ(nullptr, *event_list(b()));
  EXPECT_FALSE(b()->flags & TM_EVENT_WORK);
  ASSERT_EQ(0, vtaditem("DIR", const_cast<char *>(later), VT_ITEM_DEFERRED));
  EXPECT_EQ(1u, calls.size());
  EXPECT_TRUE(b()->flags & TM_EVENT_WORK);
  // With no notification flag the item is added silently, so "plain" appears only through the
  // vtitemcb call that follows.
  ASSERT_EQ(0, vtaditem("DIR", const_cast<char *>(plain), 0));
  // Both flags together give one call now and one queued, each with 7 as first argument.
  vtitemcb("DIR", 7, VT_ITEM_IMMEDIATE | VT_ITEM_DEFERRED, const_cast<char *>(plain));
  EXPECT_EQ((std::vector<std::string>{"1:now", "7:plain"}), calls);
  vtexeccb(event_list(b()));
  // The queued calls run newest first, so the second "7:plain" comes before the older "1:later".
  EXPECT_EQ((std::vector<std::string>{"1:now", "7:plain", "7:plain", "1:later"}), calls);
  EXPECT_EQ(nullptr, *event_list(b()));
  // An item without a routine, or whose routine item holds null, calls nothing.
  calls.clear();
  ASSERT_EQ(0, vtaditem("NONE_im_cb", nullptr, 0));
  ASSERT_EQ(0, vtaditem("NONE", nullptr, VT_ITEM_IMMEDIATE | VT_ITEM_DEFERRED));
  ASSERT_EQ(0, vtaditem("OTHER", nullptr, VT_ITEM_IMMEDIATE | VT_ITEM_DEFERRED));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(nullptr, *event_list(b()));
}

TEST_P(Items, NamesThatCannotBeJoinedWithTheirSuffixAreRefused) {
  // With 80 work bytes this is 73 letters: 73 + 6 + 1 = 80. One more letter makes 81 with "_im_cb"
  // but only 74 + 3 + 1 = 78 with "_cb".
  const std::string fits(kItemWorkBytes - 1 - 6, 'N');  // with "_im_cb" and the terminator: 80 bytes
  const std::string too_long = fits + "N";
  int v = 0;
  EXPECT_EQ(0, vtaditem(fits.c_str(), &v, VT_ITEM_IMMEDIATE));
  EXPECT_EQ(RC_TASK_REFUSED, vtaditem(too_long.c_str(), &v, VT_ITEM_IMMEDIATE));
  EXPECT_EQ(0, vtaditem(too_long.c_str(), &v, VT_ITEM_DEFERRED));  // "_cb" still fits
  // 77 letters with "_cb" and the terminator come to 81 bytes, one too many.
  const std::string cb_too_long(kItemWorkBytes - 3, 'M');
  EXPECT_EQ(RC_TASK_REFUSED, vtaditem(cb_too_long.c_str(), &v, VT_ITEM_DEFERRED));
  EXPECT_EQ(0, vtaditem(cb_too_long.c_str(), &v, 0));  // no notification: any length
  void *got = nullptr;
  EXPECT_EQ(0, vtgtitem(cb_too_long.c_str(), &got));
  // Joined look-ups that would not fit answer null.
  ASSERT_EQ(0, vtaditem("PARTONEPARTTWO", &v, 0));
  EXPECT_EQ(&v, vt_lookup_callback("PARTONE", "PARTTWO"));
  // 60 + 20 letters and the terminator would need 81 bytes.
  EXPECT_EQ(nullptr, vt_lookup_callback(std::string(60, 'P').c_str(), std::string(20, 'Q').c_str()));
  EXPECT_EQ(nullptr, vt_lookup_callback("PARTONE", "X"));
}

TEST_P(Items, ReplacementDirectoriesDropOneLeadingAmpersand) {
  static const char value[] = "&&/tmp/work";
  ASSERT_EQ(0, vt_repl_directory("WORK", value));
  void *got = nullptr;
  ASSERT_EQ(0, vtgtitem("WORK", &got));
  EXPECT_STREQ("&/tmp/work", static_cast<const char *>(got));
  // The directory is registered without flags, so it is not marked as a path for vtfixir to
  // expand.
  EXPECT_EQ(0, vtgtreg("WORK", 1)->flags);
  int x = 0;
  EXPECT_EQ(&x, vt_convert_to_fp(&x));
  // The value 1 in place of a task block means the calling task, here MAIN.
  EXPECT_EQ(main()->task_pool, vtheap(reinterpret_cast<void *>(1)));
  EXPECT_EQ(main()->task_pool, vtheap(main()));
  EXPECT_EQ(nullptr, vtheap(nullptr));
}

// Expands "~" at the front to "/home/u"; "BAD" fails.
char expand_buffer[256];
int32_t fake_expand(const char *text, int32_t length, char **out, int32_t *out_length, void *task) {
  EXPECT_EQ(reinterpret_cast<void *>(1), task);
  // The text is taken by its length and not up to a terminator.
  std::string s(text, static_cast<size_t>(length));
  if (s.find("BAD") != std::string::npos) return -1;
  if (!s.empty() && s[0] == '~') s = "/home/u" + s.substr(1);
  // Drops a closing backslash, so the caller has to put it back; the test expects "/home/u/dir\"
  // to keep its own.
  if (!s.empty() && s.back() == '\\') s.pop_back();
  // No terminator is written, so the caller must go by the length returned. Every call reuses the
  // one buffer, so a result must be copied before the next expansion.
  memcpy(expand_buffer, s.data(), s.size());
  *out = expand_buffer;
  *out_length = static_cast<int32_t>(s.size());
  return 0;
}
// Checks that exactly the pointer handed out by the expansion comes back.
void fake_free(char *p, int32_t, void *) { EXPECT_EQ(expand_buffer, p); }

TEST_P(Items, PathItemsAreRegisteredAgainUnderTheirExpandedNames) {
  int lib = 1, newer = 2, bad = 3, plain = 4, slash = 5;
  ASSERT_EQ(0, vtaditem("~/lib", &lib, VT_ITEM_HOST_PATH));
  // A newer item whose name begins with the path item's name stays.
  ASSERT_EQ(0, vtaditem("~/library", &newer, 0));
  ASSERT_EQ(0, vtaditem("~/BAD", &bad, VT_ITEM_HOST_PATH));
  ASSERT_EQ(0, vtaditem("~/plain", &plain, 0));
  ASSERT_EQ(0, vtaditem("~/dir\\", &slash, VT_ITEM_HOST_PATH));
  EXPECT_EQ(0, vtfixir());  // no expansion service: nothing changes but the flags
  EXPECT_EQ((std::vector<std::string>{"~/dir\\", "~/plain", "~/BAD", "~/library", "~/lib"}), names(b()));
  for (const char *n : {"~/dir\\", "~/BAD", "~/lib"}) EXPECT_EQ(0, vtgtreg(n, 1)->flags) << n;

  // The first pass cleared the path flags, so the path items are deleted and added again with
  // them. Deletion goes by prefix: "~/library" has to go before "~/lib", or the second call would
  // take the wrong one.
  ASSERT_EQ(0, vtdlitem("~/dir"));
  ASSERT_EQ(0, vtaditem("~/dir\\", &slash, VT_ITEM_HOST_PATH));
  ASSERT_EQ(0, vtdlitem("~/BAD"));
  ASSERT_EQ(0, vtaditem("~/BAD", &bad, VT_ITEM_HOST_PATH));
  ASSERT_EQ(0, vtdlitem("~/library"));
  ASSERT_EQ(0, vtdlitem("~/lib"));
  ASSERT_EQ(0, vtaditem("~/lib", &lib, VT_ITEM_HOST_PATH));
  ASSERT_EQ(0, vtaditem("~/library", &newer, 0));
  hooks_.expand_path = fake_expand;
  hooks_.expand_path_free = fake_free;
  vt_set_neighbours(&hooks_);
  EXPECT_EQ(0, vtfixir());
  // Expanded items move to the front as the walk from the newest meets them: first lib, then dir,
  // which ends up ahead. "~/BAD" cannot be expanded and keeps its name and place.
  EXPECT_EQ((std::vector<std::string>{"/home/u/dir\\", "/home/u/lib", "~/library", "~/BAD", "~/plain"}), names(b()));
  void *got = nullptr;
  EXPECT_EQ(0, vtgtitem("/home/u/lib", &got));
  EXPECT_EQ(&lib, got);
  // Removing "~/lib" by an ordinary prefix lookup would have hit this newer item instead.
  EXPECT_EQ(0, vtgtitem("~/library", &got));
  EXPECT_EQ(&newer, got);
  EXPECT_EQ(0, vtgtitem("/home/u/dir\\", &got));
  EXPECT_EQ(&slash, got);
  // The flag is cleared even on the item whose expansion failed.
  for (const auto &n : names(b())) EXPECT_EQ(0, vtgtreg(n.c_str(), 1)->flags) << n;
}

TEST_P(Items, CallbackListsRunNewestFirstAndMayGrowWhileTheyRun) {
  calls.clear();
  CallbackNode *list = nullptr;
  ASSERT_EQ(0, vtaddcb(&list, note_a, 1, 10));
  ASSERT_EQ(0, vtaddcb(&list, note_b, 2, 20));
  ASSERT_EQ(0, vtaddcb(&list, note_c, 3, 30));
  EXPECT_TRUE(b()->flags & TM_EVENT_WORK);
  // Static, because a lambda that captures nothing is needed to convert to a plain function
  // pointer.
  static CallbackNode **running_list;
  running_list = &list;
  ASSERT_EQ(0, vtaddcb(&list, [](int64_t, int64_t) {
    calls.push_back("pusher");
    vtaddcb(running_list, note_a, 9, 90);
  }, 0, 0));
  vtexeccb(&list);
  // The pusher is newest and runs first; what it adds becomes the new head and runs next, before
  // c3. The list must therefore be taken one node at a time and not detached as a whole.
  EXPECT_EQ((std::vector<std::string>{"pusher", "a9/90", "c3/30", "b2/20", "a1/10"}), calls);
  EXPECT_EQ(nullptr, list);
  vtexeccb(&list);  // empty: nothing
  vtexeccb(nullptr);
  EXPECT_EQ(RC_NOMEM, vtaddcb(nullptr, note_a, 0, 0));
}

TEST_P(Items, ManyItemsAndCallbacksComeAndGo) {
  std::vector<std::string> keys;
  // The closing underscore keeps one key from beginning another: without it a lookup of "K1" could
  // answer "K10".
  for (int i = 0; i < 500; ++i) keys.push_back("K" + std::to_string(i) + "_");
  for (int i = 0; i < 500; ++i) ASSERT_EQ(0, vtaditem(keys[i].c_str(), &keys[i], 0));
  // Deletes the odd keys from 499 down to 1, so each even key must still be found with its own
  // value.
  for (int i = 499; i >= 0; i -= 2) ASSERT_EQ(0, vtdlitem(keys[i].c_str()));
  for (int i = 0; i < 500; ++i) {
    void *got = nullptr;
    EXPECT_EQ(i % 2 ? RC_QUEUE_NOT_FOUND : 0, vtgtitem(keys[i].c_str(), &got)) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(&keys[i], got);
    }
  }
  CallbackNode *list = nullptr;
  static int64_t sum;
  sum = 0;
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(0, vtaddcb(&list, [](int64_t f, int64_t) { sum += f; }, i, 0));
  vtexeccb(&list);
  // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500, so a callback lost or run twice would change
  // the sum.
  EXPECT_EQ(500500, sum);
}

// Thousands of items whose names begin one another (and repeat), added
// and deleted in a fixed pseudo-random order, answer every lookup as a walk
// of the list from the newest item would, and keep the list newest first.
TEST_P(Items, LookupsAgreeWithAWalkOfTheListAsItGrowsAndShrinks) {
  struct Model {
    std::vector<std::pair<std::string, void *>> items;  // newest first
    // The pointer returned goes into the vector and is valid only until the next insert or erase.
    const std::pair<std::string, void *> *beginning_with(const std::string &prefix) const {
      for (const auto &item : items)
        if (item.first.starts_with(prefix)) return &item;
      return nullptr;
    }
    const std::pair<std::string, void *> *beginning_of(const std::string &text) const {
      for (const auto &item : items)
        if (text.starts_with(item.first)) return &item;
      return nullptr;
    }
  } model;
  uint64_t seed = 12345;
  auto next = [&](uint64_t bound) {
    // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same on each run. The result
    // uses the high bits because the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  // Names up to ten bytes long, so that some are longer than the eight
  // bytes a small registry compares in one word.
  auto name = [&] {
    std::string text;
    // Three letters and short lengths make prefixes and repeats frequent. One name in four draws
    // its length from 1 to 10, the others from 1 to 5.
    for (uint64_t n = 1 + next(next(4) == 0 ? 10 : 5); n > 0; --n) text += static_cast<char>('a' + next(3));
    return text;
  };
  auto probe_agrees = [&] {
    const std::string probe = name();
    void *got = nullptr;
    const auto *with = model.beginning_with(probe);
    ASSERT_EQ(with ? 0 : RC_QUEUE_NOT_FOUND, vtgtitem(probe.c_str(), &got)) << probe;
    if (with) {
      ASSERT_EQ(with->second, got) << probe;
    }
    const auto *of = model.beginning_of(probe);
    RegistryItem *r = vtgtreg(probe.c_str(), 0);
    ASSERT_EQ(of ? of->second : nullptr, r ? r->value : nullptr) << probe;
  };
  // One element per step gives each added item its own address, which tells items of the same name
  // apart. The vector must not be resized while the registry holds these pointers.
  std::vector<int> values(2500);
  for (int step = 0; step < 2500; ++step) {
    const std::string text = name();
    // About two steps in three add, so the registry grows on the whole while deletions keep mixing
    // in.
    if (next(3) != 0) {
      ASSERT_EQ(0, vtaditem(text.c_str(), &values[step], 0));
      model.items.insert(model.items.begin(), {text, &values[step]});
    } else {
      const auto *expected = model.beginning_with(text);
      ASSERT_EQ(expected ? 0 : RC_QUEUE_NOT_FOUND, vtdlitem(text.c_str())) << text;
      // The model's entry is turned into an index by subtracting the start of the vector, and is
      // not used after the erase.
      if (expected) model.items.erase(model.items.begin() + (expected - model.items.data()));
    }
    // An ASSERT inside a lambda returns only from the lambda, so this macro is needed to stop the
    // test itself.
    ASSERT_NO_FATAL_FAILURE(probe_agrees());
  }
  std::vector<std::string> expected;
  for (const auto &item : model.items) expected.push_back(item.first);
  EXPECT_EQ(expected, names(b()));
  // Emptied from the oldest end and the newest alternately, with lookups all
  // the way down to a registry of a few items and none.
  for (bool oldest = true; !model.items.empty(); oldest = !oldest) {
    const std::string text = oldest ? model.items.back().first : model.items.front().first;
    // Deleting by the oldest item's name may take a newer item that begins with it, so the model
    // looks up which one goes.
    const auto *deleted = model.beginning_with(text);
    ASSERT_EQ(0, vtdlitem(text.c_str())) << text;
    model.items.erase(model.items.begin() + (deleted - model.items.data()));
    ASSERT_NO_FATAL_FAILURE(probe_agrees());
  }
  EXPECT_TRUE(names(b()).empty());
}

// Condition waits.
TaskCondition g_condition;
void *g_mutex;

// All four tasks get as far as their first note, so the wait must let go of the mutex; it is held
// again on return, which is why the task unlocks it afterwards.
int32_t condition_waiter(int32_t, void **) {
  htmtxlck(g_mutex);
  note(std::string(wtselfo()->name) + " waits");
  vt_condition_wait(&g_condition, g_mutex);
  note(std::string(wtselfo()->name) + " woke");
  htmtxulk(g_mutex);
  return 0;
}

TEST_P(Conditions, SignalWakesTheOldestWaiterAndBroadcastWakesTheRestInOrder) {
  vt_condition_init(&g_condition);
  g_mutex = nullptr;
  htmtxcrt(&g_mutex);
  vt_condition_signal(&g_condition);  // nobody waits: nothing happens
  vt_condition_broadcast(&g_condition);
  // An empty condition is a ring of one: its links point back at the condition itself, seen as a
  // node.
  EXPECT_EQ(reinterpret_cast<TaskConditionNode *>(&g_condition), g_condition.next);
  // Sized before the loop, because the tasks keep pointers to its elements and growth would move
  // them.
  std::vector<ECB> ends(4);
  std::vector<TCB *> tasks;
  for (int i = 0; i < 4; ++i) {
    const char *name[] = {"W1", "W2", "W3", "W4"};
    tasks.push_back(spawn(name[i], condition_waiter, 5, 0, nullptr, &ends[i]));
    ASSERT_NE(nullptr, tasks.back());
  }
  // Lets all four tasks run until they wait, in the order they were spawned, which is the order
  // the signals must follow.
  vtdoit();
  for (TCB *t : tasks) ASSERT_EQ(TASK_WAITING, t->state);
  EXPECT_EQ("W1 waits W2 waits W3 waits W4 waits", joined());
  htmtxlck(g_mutex);
  vt_condition_signal(&g_condition);
  htmtxulk(g_mutex);
  // W1 is ready but has not run, since MAIN has not given up control since the signal.
  EXPECT_EQ(TASK_READY, tasks[0]->state);
  EXPECT_EQ(TASK_WAITING, tasks[1]->state);
  ECB *first[] = {&ends[0]};
  ASSERT_EQ(0, wtgwait(nullptr, 1, 1, first));
  // A waiter that is deleted leaves the condition: the signal goes past it.
  ASSERT_EQ(0, wtdelet(tasks[1], 9, 1));
  EXPECT_EQ(9, ends[1].code);
  vt_condition_broadcast(&g_condition);
  ECB *rest[] = {&ends[2], &ends[3]};
  ASSERT_EQ(0, wtgwait(nullptr, 2, 2, rest));
  EXPECT_EQ("W1 waits W2 waits W3 waits W4 waits W1 woke W3 woke W4 woke", joined());
  EXPECT_EQ(reinterpret_cast<TaskConditionNode *>(&g_condition), g_condition.next);
  // Both directions are checked, since a node unlinked on one side only would still show here.
  EXPECT_EQ(reinterpret_cast<TaskConditionNode *>(&g_condition), g_condition.previous);
  htmtxdel(g_mutex);
}

INSTANTIATE_TEST_SUITE_P(Modes, Items, ::testing::Bool(), mode_name);
INSTANTIATE_TEST_SUITE_P(Modes, Conditions, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
