// Boot and destroy: the handle's fixed words, the boot failures and their
// messages, and a second kernel after the first is destroyed.
#include <pthread.h>

#include <cstring>

#include "kernel_fixture.h"
#include "process.h"

using namespace qkrntest;

namespace {

// Boots without the national-language extension, which is why the nls word is expected to be null
// further down. The checks that would otherwise read through a null pointer use ASSERT, so a
// missing pool or list ends the test instead of crashing it.
TEST(qkrnBoot, HandleWordsAreFilled) {
  TKHandle *h = boot({{"QKRN_NO_NLS", "1"}});
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(TK_HANDLE_MAGIC, h->magic);
  EXPECT_EQ(1u, h->layout_version);
  // Every operation word, 1 to 17, exists from the first build on.
  void *const *words = reinterpret_cast<void *const *>(h);
  // The handle is read as an array of pointers, so this checks operations by their position in the
  // struct and not by member name.
  for (int w = 1; w <= 17; ++w) EXPECT_NE(nullptr, words[w]) << "word " << w;
  EXPECT_NE(nullptr, h->default_wait);
  EXPECT_EQ(TK_KIND_DEFAULT_WAIT, h->default_wait->kind);
  EXPECT_EQ(nullptr, h->default_wait->exit);
  ASSERT_NE(nullptr, h->default_pool);
  EXPECT_STREQ("qkrn default pool", h->default_pool->name);
  EXPECT_NE(nullptr, h->thread_block);
  EXPECT_NE(nullptr, h->mem_stats);
  EXPECT_NE(nullptr, h->tracker);
  ASSERT_NE(nullptr, h->image_list);
  EXPECT_STREQ("qkrn", h->image_list[0].name);
  EXPECT_GT(h->image_list[0].code_size, 0u);
  // A null name ends the image list. With no extension loaded, the kernel's own entry is the only
  // one before it.
  EXPECT_EQ(nullptr, h->image_list[1].name);
  EXPECT_NE(nullptr, h->host_time);
  EXPECT_NE(nullptr, h->converter);
  EXPECT_NE(nullptr, h->child_ops);
  ASSERT_NE(nullptr, h->stderr_sink);
  EXPECT_NE(nullptr, h->stderr_sink->write);
  EXPECT_EQ(nullptr, h->nls);
  EXPECT_EQ(nullptr, h->attention_notify);
  EXPECT_EQ(0u, h->umask_reserved);
  for (uint64_t w : h->reserved35) EXPECT_EQ(0u, w);
  // The three areas, in reader order.
  const char *names[] = {"TKM Low ", "TKM     ", "Kernel P"};
  int i = 0;
  // The bound is asserted before names[i] is read, so a fourth area fails the test rather than
  // running off the array. Fewer than three areas are caught by the count after the loop.
  for (TKArea *a = h->mem_stats->first_area; a; a = a->next, ++i) {
    ASSERT_LT(i, 3);
    EXPECT_STREQ(names[i], a->name);
    EXPECT_NE(nullptr, a->lock);
  }
  EXPECT_EQ(3, i);
  EXPECT_EQ(TK_OK, h->destroy(h));
}

// Every late call goes through h itself, so the handle must stay readable and its operations
// callable after destroy. Operations that return a status answer TK_E_NOOBJECT and those that
// return a pointer answer null.
TEST(qkrnBoot, DestroyedKernelAnswersNoObjectAndBootsAgain) {
  TKHandle *h = boot();
  ASSERT_NE(nullptr, h);
  // Made before the destroy and released after it, to show that an event outlives the kernel that
  // made it.
  TKEvent *kept = h->create_event(h, nullptr, nullptr, "kept");
  ASSERT_NE(nullptr, kept);
  ASSERT_EQ(TK_OK, h->destroy(h));
  EXPECT_EQ(TK_E_NOOBJECT, h->destroy(h));
  EXPECT_EQ(nullptr, h->create_event(h, nullptr, nullptr, "late"));
  EXPECT_EQ(nullptr, h->create_pool(h, nullptr, nullptr, "late"));
  EXPECT_EQ(nullptr, h->current_thread(h));
  uint64_t len = 8;
  int64_t v;
  EXPECT_EQ(TK_E_NOOBJECT, h->registry_read(h, U"host.process_id", 15, TK_REG_INT, &v, &len));
  // Objects already made keep working.
  EXPECT_EQ(TK_OK, kept->post(kept, 7));
  int32_t code = 0;
  EXPECT_EQ(TK_OK, kept->get_code(kept, &code));
  EXPECT_EQ(7, code);
  EXPECT_EQ(TK_OK, kept->release(kept));

  TKHandle *again = boot();
  ASSERT_NE(nullptr, again);
  EXPECT_NE(nullptr, again->create_event(again, nullptr, nullptr, "fresh"));
  EXPECT_EQ(TK_OK, again->destroy(again));
}

// One process holds at most one live kernel. The refused boot must leave the first one intact,
// which the final destroy confirms.
TEST(qkrnBoot, SecondLiveKernelIsRefused) {
  TKHandle *h = boot();
  ASSERT_NE(nullptr, h);
  std::string msg;
  EXPECT_EQ(nullptr, boot({}, &msg));
  EXPECT_EQ("qkrn: already booted", msg);
  EXPECT_EQ(TK_OK, h->destroy(h));
}

TEST(qkrnBoot, FailuresGiveMessages) {
  // Each case sets one control and expects null plus the exact message. In a list split at
  // semicolons only the bad entry is quoted: "a=3:1;b=3:zz" names 'b=3:zz'. A version needs
  // exactly three plain decimal numbers, without signs or blanks, each fitting 32 bits: 4294967296
  // is one too large, while 4294967295 boots after the loop.
  struct Case {
    std::map<std::string, std::string> controls;
    const char *message;
  } cases[] = {
      {{{"QKRN_FAIL_BOOT", "no kernel today"}}, "qkrn: no kernel today"},
      {{{"QKRN_FAIL_BOOT", ""}}, "qkrn: boot refused"},
      {{{"QKRN_REGISTRY", "host.x=7:1"}}, "qkrn: bad QKRN_REGISTRY entry 'host.x=7:1'"},
      {{{"QKRN_REGISTRY", "a=3:1;b=3:zz"}}, "qkrn: bad QKRN_REGISTRY entry 'b=3:zz'"},
      {{{"QKRN_FAIL", "event;frobnicate"}}, "qkrn: bad QKRN_FAIL entry 'frobnicate'"},
      {{{"QKRN_FAIL", "pool:x@0"}}, "qkrn: bad QKRN_FAIL entry 'pool:x@0'"},
      {{{"QKRN_VERSION", "3.1"}}, "qkrn: bad QKRN_VERSION '3.1'"},
      {{{"QKRN_VERSION", "4294967296.0.0"}}, "qkrn: bad QKRN_VERSION '4294967296.0.0'"},
      {{{"QKRN_VERSION", "3.99999999999999999999.0"}}, "qkrn: bad QKRN_VERSION '3.99999999999999999999.0'"},
      {{{"QKRN_VERSION", "3.-1.1"}}, "qkrn: bad QKRN_VERSION '3.-1.1'"},
      {{{"QKRN_VERSION", "+3.1.1"}}, "qkrn: bad QKRN_VERSION '+3.1.1'"},
      {{{"QKRN_VERSION", " 3.1.1"}}, "qkrn: bad QKRN_VERSION ' 3.1.1'"},
      {{{"QKRN_VERSION", "3. 1.1"}}, "qkrn: bad QKRN_VERSION '3. 1.1'"},
      {{{"QKRN_VERSION", "3.1.1 "}}, "qkrn: bad QKRN_VERSION '3.1.1 '"},
      {{{"QKRN_VERSION", "3.1.1.0"}}, "qkrn: bad QKRN_VERSION '3.1.1.0'"},
      {{{"QKRN_VERSION", "3..1"}}, "qkrn: bad QKRN_VERSION '3..1'"},
  };
  for (const Case &c : cases) {
    std::string msg;
    TKHandle *h = boot(c.controls, &msg);
    EXPECT_EQ(nullptr, h) << c.message;
    EXPECT_EQ(c.message, msg);
    // A kernel left alive by a case that wrongly boots would make the later cases fail with
    // "already booted", hiding their own results.
    if (h) h->destroy(h);
  }
  // A failed boot leaves the way free for the next one; the largest
  // version numbers are still numbers.
  TKHandle *h = boot({{"QKRN_VERSION", "4294967295.0.7"}});
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(TK_OK, h->destroy(h));
}

// A kernel gives back the thread keys it made: a process boots and destroys
// kernels one after another more often than the host has keys for, with
// and without lxloc. The lowest free key is the same before and after (the
// host hands out the lowest free one).
TEST(qkrnBoot, ManyBootsInOneProcessLeaveNoThreadKeys) {
  // Created and deleted at once, only to learn which key is the lowest free one before the boots.
  pthread_key_t before;
  ASSERT_EQ(0, pthread_key_create(&before, nullptr));
  ASSERT_EQ(0, pthread_key_delete(before));
  for (int i = 0; i < 200; ++i) {
    std::string msg;
    using Controls = std::map<std::string, std::string>;
    // Boots 0, 50, 100 and 150 get a TKPATH and the other 196 get no controls.
    TKHandle *h = boot(i % 50 == 0 ? Controls{{"TKPATH", zyntest::root_dir()}} : Controls{}, &msg);
    ASSERT_NE(nullptr, h) << "boot " << i << ": " << msg;
    ASSERT_EQ(TK_OK, h->destroy(h)) << "boot " << i;
  }
  pthread_key_t after;
  ASSERT_EQ(0, pthread_key_create(&after, nullptr));
  // A single key left behind would already occupy that lowest slot and push this one higher, so
  // the test need not exhaust the host's keys to notice a leak.
  EXPECT_EQ(before, after) << "thread keys were left behind";
  pthread_key_delete(after);
}

// The capacity is passed in and out: it goes in as the buffer size with the terminator and comes
// back as the number of characters stored without it. The full text "qkrn: abcdefghij" has 6 + 10
// = 16 characters, so a capacity of 4 stores "qkr" and answers 3, while 100 stores it all and
// answers 16.
TEST(qkrnBoot, MessageIsCutToTheCapacity) {
  ScopedEnv env(ScopedEnv::Vars{{"QKRN_FAIL_BOOT", "abcdefghij"}});
  struct Case {
    int32_t cap;
    const char *text;
    int32_t stored;
  } cases[] = {{4, "qkr", 3}, {1, "", 0}, {100, "qkrn: abcdefghij", 16}};
  for (const Case &c : cases) {
    char buf[128];
    // Filling the buffer with a known letter makes a stray write visible. For capacity 4 the
    // terminator is at index 3, and index 4 must still hold 'X'.
    memset(buf, 'X', sizeof buf);
    int32_t cap = c.cap;
    EXPECT_EQ(nullptr, library().boot(0, nullptr, buf, &cap));
    EXPECT_STREQ(c.text, buf);
    EXPECT_EQ(c.stored, cap);
    EXPECT_EQ('X', buf[c.stored + 1]) << "nothing written past the terminator";
  }
  // Null message arguments are allowed; a capacity of 0 writes nothing.
  EXPECT_EQ(nullptr, library().boot(0, nullptr, nullptr, nullptr));
  char one = 'X';
  int32_t zero = 0;
  EXPECT_EQ(nullptr, library().boot(0, nullptr, &one, &zero));
  // With no room at all, not even a terminator may be written.
  EXPECT_EQ('X', one);
}

// Boot succeeds with all three withheld, and destroy must cope with a handle whose words are null.
TEST(qkrnBoot, NoControlsLeaveWordsNull) {
  TKHandle *h = boot({{"QKRN_NO_DEFAULT_WAIT", "1"}, {"QKRN_NO_CHILD_OPS", "1"}, {"QKRN_NO_NLS", "1"}});
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(nullptr, h->default_wait);
  EXPECT_EQ(nullptr, h->child_ops);
  EXPECT_EQ(nullptr, h->nls);
  EXPECT_EQ(TK_OK, h->destroy(h));
}

TEST(qkrnBoot, TraceWritesBootSteps) {
  // Capture has to begin before the boot, since the first expected lines are written during it.
  testing::internal::CaptureStderr();
  TKHandle *h = boot({{"QKRN_TRACE", "1"}});
  ASSERT_NE(nullptr, h);
  uint64_t v = 5;
  // The first 8 is the key's length in characters, the second the value's size in bytes.
  h->registry_set(h, U"trace.me", 8, 1, TK_REG_INT, &v, 8, 0, 0);
  h->destroy(h);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("qkrn trace: boot: registry\n"));
  EXPECT_NE(std::string::npos, err.find("qkrn trace: registry set trace.me type 3\n"));
  EXPECT_NE(std::string::npos, err.find("qkrn trace: boot complete\n"));
}

// A seeded value may be a secret: the trace names the key and type only.
TEST(qkrnBoot, TraceOfSeedsShowsNoValue) {
  testing::internal::CaptureStderr();
  // Two seeds separated by a semicolon, each written as key=type:value.
  TKHandle *h = boot({{"QKRN_TRACE", "1"}, {"QKRN_REGISTRY", "SSLPVTKEYPASS=4:mango-secret;RETRIES=3:74219"}});
  ASSERT_NE(nullptr, h);
  h->destroy(h);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("qkrn trace: registry seed SSLPVTKEYPASS type 4\n")) << err;
  EXPECT_NE(std::string::npos, err.find("qkrn trace: registry seed RETRIES type 3\n")) << err;
  // Only the start of the value is searched for, so a trace that printed it cut short would be
  // caught too.
  EXPECT_EQ(std::string::npos, err.find("mango")) << err;
  EXPECT_EQ(std::string::npos, err.find("74219")) << err;
}

}  // namespace
