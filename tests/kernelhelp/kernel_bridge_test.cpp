// The bridge routines against a fake kernel: that each forwards to the
// right word with its arguments intact, answers the operation's result,
// and falls back as documented when the kernel lacks the operation.
#include <csignal>
#include <cstdio>

#include "kernelhelp_fixture.h"

namespace khtest {
namespace {

using BridgeTest = FakeKernelTest;

// The tests use only its address: they hand it to the bridge and look for the same pointer on the
// kernel's side, so the body stays empty.
void attention_routine() {}
int32_t unknown_child_routine() { return 0; }

TEST_F(BridgeTest, SignalForwardersReachTheirWords) {
  // The table's contents play no part here; its address is what must turn up in the recorded call.
  void *table[TK_SIGNAL_TABLE_SLOTS] = {};
  TKThread *thread = &k.current;
  k.answer = TK_OK;
  EXPECT_EQ(TK_OK, tktSetSignalHandlers(table));
  EXPECT_EQ(TK_OK, tktSetAsyncThreadId(thread));
  // A null thread is an ordinary argument: it answers TK_OK and is recorded as a call of its own,
  // the third of the six.
  EXPECT_EQ(TK_OK, tktSetAsyncThreadId(nullptr));
  EXPECT_EQ(TK_OK, tktClearAsyncThreadid());
  EXPECT_EQ(TK_OK, tktInitializeTKSignalHandlers());
  EXPECT_EQ(TK_OK, tktConfigureSignals(attention_routine, 128));
  // The expected texts are built with %p at run time because the addresses differ from run to run.
  // Their order follows the order of the calls above.
  char expect[6][64];
  snprintf(expect[0], 64, "set_signal_table(%p)", static_cast<void *>(table));
  snprintf(expect[1], 64, "set_async_thread(%p)", static_cast<void *>(thread));
  snprintf(expect[2], 64, "set_async_thread(%p)", static_cast<void *>(nullptr));
  snprintf(expect[3], 64, "clear_async_thread()");
  snprintf(expect[4], 64, "install_signal_handlers()");
  snprintf(expect[5], 64, "configure_signals(%p,128)", reinterpret_cast<void *>(attention_routine));
  // This must stop the test on a mismatch, since the loop below indexes six entries. It also
  // catches a forwarder that reaches the kernel twice.
  ASSERT_EQ(6u, k.calls.size());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expect[i], k.calls[i]);
}

TEST_F(BridgeTest, ConfigureSignalsPassesTheModeUnsignedAndReturnsTheKernelsResult) {
  k.answer = TK_E_INVALID;
  // 0x80000000 is the smallest mode that does not fit a signed 32-bit integer. Passed on as signed
  // it would be recorded as -2147483648 instead of 2147483648.
  EXPECT_EQ(TK_E_INVALID, tktConfigureSignals(nullptr, 0x80000000u));
  EXPECT_EQ("configure_signals((nil),2147483648)", k.calls.back());
}

TEST_F(BridgeTest, ThreadInitAnswersTsdFailureForAnyKernelError) {
  EXPECT_EQ(TK_OK, bktThreadInit(&k));
  // The kernel's own code is not handed on: TK_E_NOMEM goes in and TK_E_TSD comes out.
  k.answer = TK_E_NOMEM;
  EXPECT_EQ(TK_E_TSD, bktThreadInit(&k));
  // Passing &k does not help once the global handle is null; the answer is the same TK_E_TSD.
  // TearDown puts the saved handle back.
  Exported_TKHandle = nullptr;
  EXPECT_EQ(TK_E_TSD, bktThreadInit(&k));
}

TEST_F(BridgeTest, ChildForwardersPassArgumentsAndResults) {
  k.answer = 2;
  // Starts at 0 so that the 0x100 checked below can only have been written through the pointer
  // handed to the kernel.
  int32_t wstatus = 0;
  EXPECT_EQ(2, BKT_pid_status(1234, &wstatus));
  EXPECT_EQ(0x100, wstatus);
  k.answer = TK_OK;
  EXPECT_EQ(TK_OK, BKT_register_pid(77, 5));
  EXPECT_EQ(TK_OK, BKT_cancel_pid(78));
  EXPECT_EQ(TK_OK, BKT_child_fork(79));
  // Comparing the whole list checks the order and the number of the calls as well as their
  // arguments.
  EXPECT_EQ((std::vector<std::string>{"pid_status(1234)", "register_pid(77,5)", "cancel_pid(78)", "fork_notify(79)"}),
            k.calls);
  // This one is checked by the pointer left in the child-process record, not by a recorded call.
  EXPECT_EQ(TK_OK, BKT_unknown_pid_notify(unknown_child_routine));
  EXPECT_EQ(&unknown_child_routine, k.child_ops.unknown_child);
}

// Each forwarder's answer when the kernel has no child-process record, and
// when the record lacks that one operation.
struct ChildFallback {
  // Becomes the suffix of the generated test name, so it must be unique and made of letters,
  // digits or underscores.
  const char *name;
  // A plain function pointer, so the lambdas in the table cannot capture; each row fixes its own
  // arguments.
  int32_t (*call)();
  // Expected both when the kernel's child_ops is null and when there is no kernel at all.
  int32_t without_record;
  int32_t without_operation;
  // Clears a single operation and leaves the rest of the record in place.
  void (*remove)(TKChildOps *);
};

// The fallbacks are not uniform: register and cancel answer TK_E_UNSUPPORTED, status answers 0 and
// fork answers -1. The "unknown" row has no operation to remove, because its routine is stored in
// the record; it therefore still answers TK_OK until the record itself is gone.
const ChildFallback kChildFallbacks[] = {
    {"register", [] { return BKT_register_pid(5, 0); }, TK_E_UNSUPPORTED, TK_E_UNSUPPORTED,
     [](TKChildOps *c) { c->register_pid = nullptr; }},
    {"status", [] { return BKT_pid_status(5, nullptr); }, 0, 0, [](TKChildOps *c) { c->pid_status = nullptr; }},
    {"cancel", [] { return BKT_cancel_pid(5); }, TK_E_UNSUPPORTED, TK_E_UNSUPPORTED,
     [](TKChildOps *c) { c->cancel_pid = nullptr; }},
    {"fork", [] { return BKT_child_fork(5); }, -1, -1, [](TKChildOps *c) { c->fork_notify = nullptr; }},
    {"unknown", [] { return BKT_unknown_pid_notify(unknown_child_routine); }, TK_E_NOOBJECT, TK_OK,
     [](TKChildOps *) {}},
};

// FakeKernelTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ChildFallbackTest : public FakeKernelTest, public ::testing::WithParamInterface<ChildFallback> {};

TEST_P(ChildFallbackTest, AnswersTheFallback) {
  const ChildFallback &f = GetParam();
  // The steps take away more each time: one operation, then the record, then the kernel. The order
  // matters, because a missing record would hide the missing operation.
  f.remove(&k.child_ops);
  k.answer = 99;  // would show if the missing operation were called
  EXPECT_EQ(f.without_operation, f.call());
  k.handle()->child_ops = nullptr;
  EXPECT_EQ(f.without_record, f.call());
  Exported_TKHandle = nullptr;
  EXPECT_EQ(f.without_record, f.call());
}

INSTANTIATE_TEST_SUITE_P(Forwarders, ChildFallbackTest, ::testing::ValuesIn(kChildFallbacks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BridgeTest, WaitUsesTheGivenObjectTheCurrentThreadOrTheDefaultObject) {
  void *objects[1] = {&k};
  uint32_t out = 0;
  // Only the wait operation is filled in, borrowed from the fake's current thread. The call
  // therefore reaches the same fake code, and waiter_seen tells which object it was made on.
  TKThread other{};
  other.wait = k.current.wait;

  EXPECT_EQ(TK_OK, tkWait(&other, 1, objects, &out, 1, 500));
  EXPECT_EQ(&other, k.waiter_seen);
  EXPECT_EQ(7u, out);

  // With a current thread, a null object and the kernel handle both lead to that thread.
  k.has_current = true;
  EXPECT_EQ(TK_OK, tkWait(nullptr, 1, objects, nullptr, 0, 0));
  EXPECT_EQ(&k.current, k.waiter_seen);
  EXPECT_EQ(TK_OK, tkWait(k.handle(), 1, objects, nullptr, 0, 0));
  EXPECT_EQ(&k.current, k.waiter_seen);

  // With no current thread, the kernel handle leads to the default object instead. The last
  // argument must arrive unsigned, as 4294967295 and not -1.
  k.has_current = false;
  EXPECT_EQ(TK_OK, tkWait(k.handle(), 1, objects, nullptr, 1, 0xFFFFFFFFu));
  EXPECT_EQ(&k.default_wait, k.waiter_seen);
  char expect[64];
  snprintf(expect, sizeof expect, "wait(1,%p,1,4294967295)", static_cast<void *>(objects));
  EXPECT_EQ(expect, k.calls.back());
}

TEST_F(BridgeTest, WaitWithoutThreadOrDefaultObjectIsNoObject) {
  void *objects[1] = {&k};
  // With no current thread either, nothing is left to wait on, and the empty call list shows that
  // no wait operation was tried.
  k.handle()->default_wait = nullptr;
  EXPECT_EQ(TK_E_NOOBJECT, tkWait(nullptr, 1, objects, nullptr, 0, 0));
  EXPECT_TRUE(k.calls.empty());
  Exported_TKHandle = nullptr;
  EXPECT_EQ(TK_E_NOOBJECT, tkWait(nullptr, 1, objects, nullptr, 0, 0));
}

TEST_F(BridgeTest, JournalForwardersHandOnTheFurtherArguments) {
  std::u32string text = K("n=%d s=%s");
  char32_t out[32];
  uint64_t outlen = 0;
  EXPECT_EQ(TK_OK, tklMessageToBuf(&k.journal, text.data(), text.size(), out, 32, &outlen, 42, "abc"));
  // The text is rebuilt from the returned length, 10 characters here, so both the length and the
  // content are checked.
  EXPECT_EQ(K("n=42 s=abc"), std::u32string(out, outlen));
  EXPECT_EQ(TK_OK, tklMessageToJnl(&k.journal, 4, text.data(), text.size(), -7, "x"));
  char32_t sbuf[8];
  EXPECT_EQ(TK_OK, tklStatusToBuf(&k.journal, TK_E_ROOM, sbuf, 8, &outlen, "enc", 3));
  k.answer = TK_E_MSGLONG;
  // 1234567890123 needs more than 32 bits, so a further argument cut to an int would show in the
  // recorded call. The kernel's error comes back although the call was made.
  EXPECT_EQ(TK_E_MSGLONG, tklStatusToJnl(&k.journal, 4, TK_E_NOMEM, 1234567890123LL));
  EXPECT_EQ((std::vector<std::string>{"message_to_buf(n=42 s=abc)", "message_to_jnl(4,n=-7 s=x)",
                                      "status_to_buf(803FC0C9,8,enc,3)", "status_to_jnl(4,803FC002,1234567890123)"}),
            k.calls);
}

// The further arguments are left out altogether here; a null journal is answered without them, and
// a null buffer of size 0 does not change the answer.
TEST_F(BridgeTest, JournalForwardersRefuseANullJournal) {
  uint64_t n;
  EXPECT_EQ(TK_E_NOOBJECT, tklMessageToBuf(nullptr, U"x", 1, nullptr, 0, &n));
  EXPECT_EQ(TK_E_NOOBJECT, tklMessageToJnl(nullptr, 4, U"x", 1));
  EXPECT_EQ(TK_E_NOOBJECT, tklStatusToBuf(nullptr, 0, nullptr, 0, &n));
  EXPECT_EQ(TK_E_NOOBJECT, tklStatusToJnl(nullptr, 4, 0));
}

TEST_F(BridgeTest, GlobalCountersAreCopiedWhetherCountingIsOnOrOff) {
  k.thread_block.threads_created = 1;
  k.thread_block.waits_completed = 2;
  k.thread_block.blocking_locks = 3;
  k.stats.pool_allocations = 4;
  // Wider than 32 bits, so a counter copied through a narrower type would come out as 0x23456789.
  k.stats.pool_frees = 0x123456789ULL;
  k.stats.flags = TK_STATS_ABORT_NOMEM;
  // Filled with 9, a value none of the counters has, so a slot that was not written would show.
  uint64_t record[5] = {9, 9, 9, 9, 9};
  // The return value tells only whether counting is on; the five counters are copied either way,
  // in the order they are set above.
  EXPECT_EQ(TK_E_UNSUPPORTED, skGetGlobalCounters(record));
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 0x123456789ULL}), std::vector<uint64_t>(record, record + 5));

  skEnableGlobalCounters();
  // Switching counting on or off changes that one flag and must leave TK_STATS_ABORT_NOMEM as it
  // was.
  EXPECT_EQ(TK_STATS_COUNTING | TK_STATS_ABORT_NOMEM, k.stats.flags);
  EXPECT_EQ(TK_OK, skGetGlobalCounters(record));
  skDisableGlobalCounters();
  EXPECT_EQ(TK_STATS_ABORT_NOMEM, k.stats.flags);
  EXPECT_EQ(TK_E_UNSUPPORTED, skGetGlobalCounters(record));
}

TEST_F(BridgeTest, HighWaterMarksAreReadAndClearedInTheTracker) {
  k.tracker.high_water = 100;
  k.tracker.pool_high_water = 50;
  k.tracker.system_high_water = 300;
  EXPECT_EQ(100u, skmGetHighWaterMark());
  EXPECT_EQ(300u, skmGetSysHighWaterMark());
  // Clearing resets the tracker's own mark and the pool mark, but the system mark keeps its 300.
  skmClearHighWaterMark();
  EXPECT_EQ(0u, k.tracker.high_water);
  EXPECT_EQ(0u, k.tracker.pool_high_water);
  EXPECT_EQ(300u, k.tracker.system_high_water);
}

TEST_F(BridgeTest, BlockMemoryAndAttentionRoutineAreStoredInTheKernel) {
  alignas(16) static unsigned char area[64];
  EXPECT_EQ(0, skmPoolBlockMemory(area, sizeof area, 12345));
  EXPECT_EQ(reinterpret_cast<uint64_t>(area), k.stats.block_base);
  EXPECT_EQ(sizeof area, k.stats.block_size);
  // Both limits are far above the 64 bytes of the area, so they do not describe its size.
  EXPECT_EQ(0xA00000u, k.stats.block_limit1);
  EXPECT_EQ(0x500000u, k.stats.block_limit2);
  skSetAttentionNotify(attention_routine);
  EXPECT_EQ(&attention_routine, k.handle()->attention_notify);
  EXPECT_EQ(0, skm_dump_vm_list());
}

TEST_F(BridgeTest, RoutinesWithoutAKernelDoNothingHarmful) {
  Exported_TKHandle = nullptr;
  uint64_t record[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(TK_E_NOOBJECT, skGetGlobalCounters(record));
  // Without a kernel the record is cleared, not left with its old 9s, so a caller reads zeros.
  EXPECT_EQ(0u, record[4]);
  // The same 0 as with a kernel, so the result does not tell whether the block was stored.
  EXPECT_EQ(0, skmPoolBlockMemory(record, 8));
  EXPECT_EQ(0u, skmGetHighWaterMark());
  // These four return nothing; the check is that the process survives them with a null handle.
  skmClearHighWaterMark();
  skEnableGlobalCounters();
  skSetAttentionNotify(attention_routine);
  skm_debug_nomem_abort();
  EXPECT_EQ(TK_E_NOOBJECT, tktSetSignalHandlers(nullptr));
  EXPECT_EQ(TK_E_NOOBJECT, tktConfigureSignals(nullptr, 8));
  EXPECT_EQ(TK_E_NOOBJECT, tktInitializeTKSignalHandlers());
}

TEST_F(BridgeTest, NomemAbortReturnsWhileTheKernelIsNotToldToAbort) {
  // A routine that aborts turns a wrong call into a crash of the test. TK_STATS_COUNTING is set to
  // show that another flag does not trigger the abort.
  k.thread_block.nomem_routine = [] { std::abort(); };
  k.stats.flags = TK_STATS_COUNTING;
  skm_debug_nomem_abort();  // returns: the flag is clear
  SUCCEED();
}

// EXPECT_EXIT matches its pattern against the child's stderr, so the message goes there and is
// flushed before the process dies.
void announce_nomem() {
  fputs("kernel out of memory\n", stderr);
  fflush(stderr);
}

TEST_F(BridgeTest, NomemAbortCallsTheKernelsRoutineThenAbortsEvenWhenSigabrtIsCaught) {
  k.thread_block.nomem_routine = announce_nomem;
  k.stats.flags = TK_STATS_ABORT_NOMEM;
  // The statement runs in a child process, which leaves the test itself alive. The message proves
  // that the routine ran, and the signal that the abort followed; had skm_debug_nomem_abort
  // returned, exit(0) would fail the KilledBySignal check.
  EXPECT_EXIT(
      {
        // A handler that would let the process carry on: the abort must
        // still end it with SIGABRT.
        std::signal(SIGABRT, [](int) {});
        skm_debug_nomem_abort();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "kernel out of memory");
}

}  // namespace
}  // namespace khtest
