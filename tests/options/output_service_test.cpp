// The message and output vector: host writers at boot, the log queue and its
// flush to the main image's log, the terminal test, the console routing and
// the main image's hand-over through wysxrtn.
#include <gtest/gtest.h>

#include "output_fixture.h"

namespace zyntest {
namespace {

// The main image's writers: slot 0 records what it is given.
std::vector<std::string> g_main_log;
void main_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[512];
  int32_t n = zyn::vfmt(line, 511, format, static_cast<int32_t>(strlen(format)), args);
  va_end(args);
  g_main_log.emplace_back(std::string(format) + "=" + (n >= 0 ? std::string(line, static_cast<size_t>(n)) : "?"));
}
void main_message_log(int32_t, int32_t, ...) {}

class Output : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    g_main_log.clear();
    vyinitbc();
    vyinitad();
  }
  void log(const char *format, uint64_t a = 0, uint64_t b = 0) {
    reinterpret_cast<vy_reb_log_fn>(mv.slot[kMvRebLog])(nullptr, format, a, b);
  }
  void console(const char *format, uint64_t a = 0) { reinterpret_cast<vy_console_fn>(mv.slot[kMvConsole])(format, a); }
  // What reaches the terminal (the display's line writer writes to stderr:
  // a line end, then the line).
  template <class F>
  std::string terminal(F &&f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
  std::vector<void *> main_vector() {
    std::vector<void *> v(kMessageVectorSlots, nullptr);
    v[kMvLog] = reinterpret_cast<void *>(&main_log);
    v[kMvMessageLog] = reinterpret_cast<void *>(&main_message_log);
    return v;
  }
};

TEST_F(Output, BootFillsTheHostWriters) {
  EXPECT_EQ(mv.slot[kMvLog], reinterpret_cast<void *>(&vvypslog));
  EXPECT_EQ(mv.slot[kMvRebLog], reinterpret_cast<void *>(&vvypsnlgh));
  EXPECT_EQ(mv.slot[kMvString], reinterpret_cast<void *>(&vvypsstr));
  EXPECT_EQ(mv.slot[kMvConsole], reinterpret_cast<void *>(&vvytocons));
  EXPECT_EQ(ob.saved_writers[2], reinterpret_cast<void *>(&vvypmstr)) << "saved in the order 0,12,21,...";
  EXPECT_TRUE(ob.flags & OPT_HOST_WRITERS);
  EXPECT_FALSE(ob.flags & OPT_CONSOLE_TO_LOG);
}

TEST_F(Output, LinesAreQueuedUntilTheMainImageLogThenFlushedInOrder) {
  std::string shown = terminal([&] {
    log("first %d%n", 1);
    log("second %s", reinterpret_cast<uint64_t>("x%sy"));
    reinterpret_cast<vy_log_fn>(mv.slot[kMvLog])("third");
  });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(queued(), (std::vector<std::string>{"first 1%n", "second x%sy", "third"}));

  std::vector<void *> v = main_vector();
  wysxrtn(kWysxrtnMainLog, v.data());
  EXPECT_EQ(g_main_log, (std::vector<std::string>{"%s=first 1%n", "%s=second x%sy", "%s=third"}));
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(ob.queue_tail, nullptr);
  EXPECT_EQ(ob.flags & (OPT_MAIN_VECTOR | OPT_MAIN_LOG | OPT_LOG_READY | OPT_HOST_WRITERS),
            OPT_MAIN_VECTOR | OPT_MAIN_LOG | OPT_LOG_READY);
  EXPECT_EQ(mv.slot[kMvLog], reinterpret_cast<void *>(&main_log));
}

TEST_F(Output, AfterTheLogIsReadyHostLinesGoToTheTerminalUnlessItIsOff) {
  vypsync();
  EXPECT_EQ(terminal([&] { log("ready %d%n", 5); }), "\nready 5\n");
  EXPECT_TRUE(queued().empty());
  ob.no_terminal = 1;
  EXPECT_EQ(terminal([&] { log("dropped"); }), "");
  *zyn::options::console_routing() |= 2;  // routing bit 2 skips the TERMINAL test
  EXPECT_EQ(terminal([&] { log("forced"); }), "\nforced");
}

TEST_F(Output, TooLongLinesAreNotWritten) {
  const std::string big(600, 'x');
  log("%s", reinterpret_cast<uint64_t>(big.c_str()));
  EXPECT_TRUE(queued().empty());
  const std::string fits(511 - 3, 'y');
  log("%s", reinterpret_cast<uint64_t>(fits.c_str()));
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0], fits);
}

// With the initial routing word a console line in any mode but 2 goes only
// to the log (as text: a "%" in it is not a directive again).
TEST_F(Output, ConsoleLinesFollowTheRoutingWord) {
  EXPECT_EQ(terminal([&] { console("50%s done", reinterpret_cast<uint64_t>("%d")); }), "");
  EXPECT_EQ(queued(), (std::vector<std::string>{"50%d done"}));
  *zyn::options::console_routing() = 4;
  EXPECT_EQ(terminal([&] { console("tty only"); }), "\ntty only");
  EXPECT_EQ(queued().size(), 1u);
}

// A background session's host option post-initialiser leaves the log writer
// in the console slot: console lines go to the log, and after the hand-over
// to the main image's log writer.
TEST_F(Output, RedirectedConsoleFollowsTheLogWriter) {
  MessageVector fresh{};
  gcb.message_vector = &fresh;
  ob.flags = 0;
  vyinitbc();
  fresh.slot[kMvConsole] = reinterpret_cast<void *>(&vvypslog);
  vyinitad();
  EXPECT_TRUE(ob.flags & OPT_CONSOLE_TO_LOG);
  EXPECT_EQ(fresh.slot[kMvConsole], reinterpret_cast<void *>(&vvypslog));
  std::vector<void *> v = main_vector();
  wysxrtn(kWysxrtnMainLog, v.data());
  EXPECT_EQ(fresh.slot[kMvConsole], reinterpret_cast<void *>(&main_log));
  wysxrtn(-kWysxrtnMainLog, v.data());
  EXPECT_EQ(fresh.slot[kMvConsole], reinterpret_cast<void *>(&vvypslog));
  EXPECT_EQ(fresh.slot[kMvLog], reinterpret_cast<void *>(&vvypslog)) << "log back to the host";
  EXPECT_EQ(ob.flags & (OPT_MAIN_VECTOR | OPT_LOG_HANDED_BACK), OPT_LOG_HANDED_BACK);
}

struct HandOver {
  int32_t mode;
  bool main_log_in_slot0;
  uint32_t flags_set;
};
class WysxrtnModes : public Output, public testing::WithParamInterface<HandOver> {};

// Whatever the mode, an empty slot of the main image's vector gets the host
// writer back; slots 56 and 57 keep what was copied, and slot 58 is never
// copied.
TEST_P(WysxrtnModes, EmptySlotsGetTheHostWriterBack) {
  std::vector<void *> v = main_vector();
  v[kMvMessageLog] = nullptr;
  v[kMvString] = nullptr;
  v[kMvConsole] = reinterpret_cast<void *>(&main_log);
  wysxrtn(GetParam().mode, v.data());
  EXPECT_EQ(mv.slot[kMvMessageLog], reinterpret_cast<void *>(&vvypmlog));
  EXPECT_EQ(mv.slot[kMvString], nullptr);
  EXPECT_EQ(mv.slot[kMvConsole], reinterpret_cast<void *>(&vvytocons));
  EXPECT_EQ(mv.slot[kMvLog] == reinterpret_cast<void *>(&main_log), GetParam().main_log_in_slot0);
  EXPECT_EQ(ob.flags & GetParam().flags_set, GetParam().flags_set);
}
INSTANTIATE_TEST_SUITE_P(Modes, WysxrtnModes,
                         testing::Values(HandOver{kWysxrtnDelegate, false, OPT_DELEGATED},
                                         HandOver{kWysxrtnMainLog, true, OPT_MAIN_VECTOR | OPT_MAIN_LOG},
                                         HandOver{-kWysxrtnMainLog, false, OPT_LOG_HANDED_BACK},
                                         HandOver{0, false, OPT_HOST_WRITERS}));

TEST_F(Output, DelegationTakesThePassThroughListAndEndsAgain) {
  OptionSubBlock sub{};
  PassThroughNode node{};
  sub.pass_through_head = &node;
  ob.sub_block = &sub;
  wysxrtn(kWysxrtnDelegate, nullptr);
  EXPECT_EQ(sub.pass_through_head, nullptr);
  EXPECT_TRUE(ob.flags & OPT_DELEGATED);
  wysxrtn(-kWysxrtnDelegate, nullptr);
  EXPECT_FALSE(ob.flags & OPT_DELEGATED);
}

// No storage for a queued line: the queue is written out, the log counts as
// ready and the terminal says why the line is missing.
TEST_F(Output, NoStorageWhileQueueingFlushesAndReports) {
  log("kept");
  zyn::options::StorageHooks previous = zyn::options::set_storage_hooks({nullptr, nullptr});
  zyn::options::set_storage_hooks({[](size_t) -> void * { return nullptr; }, previous.free});
  std::string shown = terminal([&] { log("lost"); });
  zyn::options::set_storage_hooks(previous);
  EXPECT_EQ(shown, "\nkept\nUNABLE TO OBTAIN MEMORY");
  EXPECT_TRUE(ob.flags & OPT_LOG_READY);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Output, MessageAndStringWriters) {
  char buffer[64];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(reinterpret_cast<vy_msg_str_fn>(mv.slot[kMvMessageString])(buffer, 63, 14, 1), 23);
  EXPECT_STREQ(buffer, "UNABLE TO OBTAIN MEMORY");
  EXPECT_EQ(reinterpret_cast<vy_reb_msg_str_fn>(mv.slot[kMvRebMessageString])(nullptr, buffer, 63, 99, 9), 0)
      << "a message that cannot be read gives 0";
  EXPECT_EQ(reinterpret_cast<vy_msg_str_fn>(mv.slot[kMvMessageString])(buffer, 10, 14, 1), -1);
  EXPECT_EQ(reinterpret_cast<vy_counted_str_fn>(mv.slot[kMvCountedString])(nullptr, buffer, 63, "%dxyz", 3, 42), 3);
  EXPECT_STREQ(buffer, "42x");
  EXPECT_EQ(reinterpret_cast<vy_str_fn>(mv.slot[kMvString])(buffer, 63, "%3z%s", "done"), 10);
  EXPECT_STREQ(buffer, "NOTE: done");

  reinterpret_cast<vy_msg_log_fn>(mv.slot[kMvMessageLog])(14, 1);
  reinterpret_cast<vy_reb_msg_log_fn>(mv.slot[kMvRebMessageLog])(nullptr, 99, 9);
  // Each failed read writes its failure line to the log as well.
  EXPECT_EQ(queued(), (std::vector<std::string>{"ERROR:  UNABLE TO ACCESS MESSAGE 99.9", "UNABLE TO OBTAIN MEMORY",
                                                "ERROR:  UNABLE TO ACCESS MESSAGE 99.9"}));
}

TEST_F(Output, TerminalTestOrder) {
  EXPECT_EQ(vvchecknoterminal(nullptr), 0);
  ob.no_terminal = 1;
  EXPECT_EQ(vvchecknoterminal(nullptr), 1);
  // Delegated options whose TERMINAL cannot be read fall back to the flag.
  ob.flags |= OPT_DELEGATED;
  EXPECT_EQ(vvchecknoterminal(nullptr), 1);
  *zyn::options::console_routing() = 2;
  EXPECT_EQ(vvchecknoterminal(nullptr), 0);
}

TEST_F(Output, ShutdownWritesAnEmptyLine) {
  vyterm();
  EXPECT_EQ(queued(), (std::vector<std::string>{""}));
  vypsync();
  EXPECT_EQ(terminal([&] { vyterm(); }), "\n");
}

// The hand-over reaches library I/O (member-edit routine) and the task
// manager (timing notes) through the hooks the supervisor registers; without
// them it works the same and calls nothing.
std::vector<std::string> g_above;
int32_t record_member_edit(void *routine) {
  g_above.push_back(routine ? "member_edit(slot)" : "member_edit(null)");
  return 0;
}
void record_timing(void *, int32_t flag) { g_above.push_back("timing(" + std::to_string(flag) + ")"); }

TEST_F(Output, HandOverCallsTheRegisteredServicesAbove) {
  g_above.clear();
  VyNeighbours hooks{};
  hooks.member_edit = record_member_edit;
  hooks.timing = record_timing;
  vy_set_neighbours(&hooks);
  std::vector<void *> v = main_vector();
  v[kMvMemberEdit] = reinterpret_cast<void *>(&main_log);
  wysxrtn(kWysxrtnMainLog, v.data());
  wysxrtn(-kWysxrtnMainLog, v.data());
  vy_set_neighbours(nullptr);
  EXPECT_EQ(g_above, (std::vector<std::string>{"member_edit(slot)", "timing(1)", "timing(0)", "member_edit(null)"}));

  g_above.clear();
  wysxrtn(kWysxrtnMainLog, v.data());
  wysxrtn(-kWysxrtnMainLog, v.data());
  EXPECT_TRUE(g_above.empty()) << "nothing registered: nothing called";
}

}  // namespace
}  // namespace zyntest
