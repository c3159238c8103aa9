// The task manager's option routines as the option engine calls them: a
// value record with the option's text (or number), and the settings they
// leave in the task-manager block and the global control block.
#include <cstring>
#include <string>

#include "attention_fixture.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_options.h"
#include "tasks_services.h"
#include "tasks_unix_signals.h"

namespace {

using attntest::AttentionWorld;
using attntest::calls;

// The record points at the caller's text: a literal, or a string that
// outlives the call (never a temporary made for this call).
WYR_CALLBACK text_record(const char *text) {
  // The record starts zeroed, so a field that a test does not set reads as zero, not as stack
  // garbage.
  WYR_CALLBACK r{};
  // The cast is there for the field's non-const type. A literal is read-only, so writing through
  // this pointer would be undefined.
  r.value.text = const_cast<char *>(text);
  // The length leaves out the closing zero byte: "TS 12abc" gives 8 and "" gives 0.
  r.value_length = static_cast<int32_t>(strlen(text));
  return r;
}
// The pointer from c_str() holds while the string lives and is not changed, so the record must not
// outlast its string.
WYR_CALLBACK text_record(const std::string &text) { return text_record(text.c_str()); }

class Options : public AttentionWorld {
 protected:
  // Taking the value by reference lets a test pass a literal: the temporary string made from it
  // lives until the whole call expression ends, so the record's pointer stays good while the
  // option routine runs.
  int32_t wtdebug(const std::string &value) {
    WYR_CALLBACK r = text_record(value);
    return htopt_wtdebug(&r);
  }
  int32_t abort_option(const std::string &value) {
    WYR_CALLBACK r = text_record(value);
    return vtopt_abort(&r);
  }
};

// WTDEBUG words and what they leave behind. Each case starts from a block
// with ERROR flags R, T and S set, a time slice of 7 and a WORKTASK stack
// of 0x20000.
struct WtdebugCase {
  // The check is a plain function pointer, which the table's lambdas convert to because they
  // capture nothing. Their auto parameters take their const types from this signature, so a check
  // can read the blocks but not change them.
  const char *value;
  int32_t rc;
  bool (*holds)(const TaskManagerBlock &b, const GCB &g);
};

// These three flags share one word with unrelated ones, so the ERROR cases mask with this before
// they compare.
constexpr int32_t kErrorFlags = TM_ERROR_REPORT | TM_ERROR_TRACEBACK | TM_ERROR_STATES;

// Words take effect from left to right, and the later of two opposites wins. An unknown word stops
// the scan but keeps what came before it: "DEADLOCK BOGUS MVSDEL" sets the first flag and not the
// last. A small k multiplies by 1024, so 256k is 262144, while 256K stays 256. 2097152k would be
// 2147483648, one more than an int32_t holds, so the old stack size of 0x20000 stays. A number
// that is missing, negative or too large changes nothing and still returns 0.
const WtdebugCase kWtdebugCases[] = {
    {"NODEADLOCK DEADLOCK", 0, [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) != 0; }},
    {"DEADLOCK NODEADLOCK", 0, [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) == 0; }},
    {"deadlock", 0, [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) != 0; }},
    {"WORKSTACK 256k", 0, [](auto &b, auto &) { return b.worktask_stack == 262144; }},
    {"WORKSTACK 256K", 0, [](auto &b, auto &) { return b.worktask_stack == 256; }},
    {"NOWORKSTACK", 0, [](auto &b, auto &) { return b.worktask_stack == -1; }},
    {"WORKSTACK", 0, [](auto &b, auto &) { return b.worktask_stack == 0x20000; }},
    {"WORKSTACK 2097152k", 0, [](auto &b, auto &) { return b.worktask_stack == 0x20000; }},
    {"STACKREM 8k", 0, [](auto &b, auto &) { return b.stack_reserve == 8192; }},
    {"NOSTACKREM 10", 0, [](auto &b, auto &) { return b.stack_reserve == 10; }},
    {"TS x", 0, [](auto &b, auto &) { return b.time_slice == 7; }},
    {"TS -3", 0, [](auto &b, auto &) { return b.time_slice == 7; }},
    {"TS 2147483648", 0, [](auto &b, auto &) { return b.time_slice == 7; }},
    {"TS 12abc", 0, [](auto &b, auto &) { return b.time_slice == 12; }},
    {"ts   0", 0, [](auto &b, auto &) { return b.time_slice == 0; }},
    {"PORT 4000", 0, [](auto &b, auto &) { return b.monitor_port == 4000; }},
    {"ERROR DTR", 0,
     [](auto &b, auto &) {
       // The level starts at 3, so a 2 here must come from the letters. The flags were on before
       // the call, so this half shows that they are still on after it.
       return b.error_report_level == 2 && (b.flags & kErrorFlags) == kErrorFlags;
     }},
    {"NOERROR tsri", 0, [](auto &b, auto &) { return b.error_report_level == 0 && (b.flags & kErrorFlags) == 0; }},
    {"ERROR cq?", 0, [](auto &b, auto &) { return b.error_report_level == 1 && (b.flags & kErrorFlags) == kErrorFlags; }},
    {"ERROR", 0, [](auto &b, auto &) { return b.error_report_level == 3; }},
    {"BRGINT", 0,
     [](auto &b, auto &) { return b.break_hook == reinterpret_cast<void (*)(void)>(htbrgint); }},
    {"BRGINT NOBRGINT", 0, [](auto &b, auto &) { return b.break_hook == nullptr; }},
    {"INLINE", 0, [](auto &, auto &g) { return g.inline_word == 0u; }},
    {"NOINLINE", 0, [](auto &, auto &g) { return g.inline_word == 1u; }},
    {"NOZYNREP", 0, [](auto &b, auto &) { return (b.wmsnap_state & WMSNAP_REPORT_KEYWORD) != 0; }},
    {"ASYNC", 0, [](auto &b, auto &g) { return b.async_word == 1 && g.async_word == 0u; }},
    {"WQS", 0, [](auto &b, auto &g) { return (b.flags & TM_WQS) && g.wqs_word == 1u; }},
    {"WQS NOWQS", 0, [](auto &b, auto &g) { return !(b.flags & TM_WQS) && g.wqs_word == 0u; }},
    {"IRESP yes ERESP NO", 0,
     [](auto &b, auto &) {
       // The response is the first character as typed, with its case kept: "yes" leaves 'y' and
       // "NO" leaves 'N'.
       return b.cntlc_bytes[kCntlcInitialResponse] == 'y' && b.cntlc_bytes[kCntlcEndResponse] == 'N';
     }},
    {"WTPOLL 350 WTPOLLV", 0, [](auto &b, auto &) { return b.wtpoll_limit == 350 && (b.flags & TM_WTPOLLV); }},
    {"WTPOLL 9223372036854775807", 0, [](auto &b, auto &) { return b.wtpoll_limit == INT64_MAX; }},
    {"MMAPTCB MMAPSTK UNQREBS", 0,
     [](auto &b, auto &) { return b.wtdebug_flags == (WTDEBUG_MMAPTCB | WTDEBUG_MMAPSTK | WTDEBUG_MMAPREB); }},
    {"MMAPREB NOUNQREBS", 0, [](auto &b, auto &) { return b.wtdebug_flags == 0; }},
    {"MVSDEL FPSYNC CNTLCV", 0,
     [](auto &b, auto &) { return (b.flags & (TM_MVSDEL | TM_FAULT_RECORDING | TM_CNTLCV)) == (TM_MVSDEL | TM_FAULT_RECORDING | TM_CNTLCV); }},
    {"STACKFILL", 0, [](auto &b, auto &) { return b.stack_fill == 1; }},
    {"STACKFILL NOSTACKFILL PKTM NOPKTM", 0, [](auto &b, auto &) { return b.stack_fill == 0; }},
    {"BBREAK 3 INTV 2 EBREAK 8", 0,
     [](auto &b, auto &) {
       // The three numbers are stored, but nothing becomes active until the word CNTLC is given.
       return b.cntlc_words[kCntlcBegin] == 3 && b.cntlc_words[kCntlcInterval] == 2 && b.cntlc_words[kCntlcEnd] == 8 &&
              b.cntlc_words[kCntlcActive] == 0;
     }},
    {"DEADLOCK BOGUS MVSDEL", RC_OPTION_INVALID,
     [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) && !(b.flags & TM_MVSDEL); }},
    {"DEAD", RC_OPTION_INVALID, [](auto &b, auto &) { return !(b.flags & TM_DEADLOCK_DETECTION); }},
    {"NO", RC_OPTION_INVALID, [](auto &, auto &) { return true; }},
    {"", 0, [](auto &b, auto &) { return b.time_slice == 7; }},
    // The option's own default, SYNC, changes nothing.
    {"SYNC", 0, [](auto &b, auto &) { return b.time_slice == 7 && b.stack_fill == 0; }},
    {"sync DEADLOCK NOSYNC", 0, [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) != 0; }},
    // A list in quotes is read without them; a quoted word is one word.
    {"\"DEADLOCK TS 9\"", 0,
     [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) && b.time_slice == 9; }},
    {"'MVSDEL'", 0, [](auto &b, auto &) { return (b.flags & TM_MVSDEL) != 0; }},
    {"IRESP 'y' TS '5'", 0,
     [](auto &b, auto &) { return b.cntlc_bytes[kCntlcInitialResponse] == 'y' && b.time_slice == 5; }},
    {"IRESP \"\"", 0, [](auto &b, auto &) { return b.time_slice == 7; }},
    {"\"DEADLOCK BOGUS\"", RC_OPTION_INVALID, [](auto &b, auto &) { return (b.flags & TM_DEADLOCK_DETECTION) != 0; }},
};

// The parameter interface is added beside the fixture. TestWithParam would bring in a second
// testing::Test base and make the class ambiguous.
class WtdebugTable : public Options, public testing::WithParamInterface<WtdebugCase> {};

TEST_P(WtdebugTable, LeavesTheSettings) {
  const WtdebugCase &c = GetParam();
  // The starting values differ from zero, so a case that expects "unchanged" can be told from one
  // where the setting was wiped. The inline word starts at 5 because INLINE leaves 0 and NOINLINE
  // leaves 1: both have to write it to pass.
  tmb_->flags |= kErrorFlags;
  tmb_->error_report_level = 3;
  tmb_->time_slice = 7;
  tmb_->worktask_stack = 0x20000;
  gcb_->inline_word = 5;
  EXPECT_EQ(c.rc, wtdebug(c.value));
  EXPECT_TRUE(c.holds(*tmb_, *gcb_)) << c.value;
}

// Each row becomes a test of its own with a new fixture object, and a failing row does not stop
// the others.
INSTANTIATE_TEST_SUITE_P(Words, WtdebugTable, testing::ValuesIn(kWtdebugCases));

TEST_F(Options, AnInvalidWtdebugWordIsReportedToTheRunningTasksReb) {
  TCB *me = run_named("OPT");
  // A made-up address that is not null. The error path may hand it on but must not read through
  // it.
  me->current_reb = reinterpret_cast<REB *>(0x1000);
  EXPECT_EQ(RC_OPTION_INVALID, wtdebug("DEADLOCK Bogus99 MVSDEL"));
  ASSERT_EQ(calls().log.size(), 1u);
  // The word is reported as it was typed, not in upper case. The single log entry also shows that
  // the scan ended there.
  EXPECT_EQ(calls().log[0], "ERROR:  INVALID WTDEBUG OPTION VALUE: Bogus99 \n");
}

TEST_F(Options, TimerAccountingSwitchUpdatesTheAccounting) {
  EXPECT_EQ(0, wtdebug("NOTTIMER"));
  EXPECT_EQ(tmb_->timer_accounting, 0);
  EXPECT_EQ(0, wtdebug("TTIMER"));
  EXPECT_EQ(tmb_->timer_accounting, 1);
  // The count covers both calls, so switching the accounting off runs an update just as switching
  // it on does.
  EXPECT_EQ(calls().updates, 2);
}

TEST_F(Options, AsyncReachesTheControlBlockOnceTheTaskManagerIsUp) {
  // This flag makes the difference from the ASYNC row in the table. There it is not set by the
  // test, and the word reaches the task-manager block while the control block stays 0; here the
  // control block gets 1 at once.
  tmb_->flags |= TM_INITIALISED;
  EXPECT_EQ(0, wtdebug("ASYNC"));
  EXPECT_EQ(gcb_->async_word, 1u);
  EXPECT_EQ(0, wtdebug("NOASYNC"));
  EXPECT_EQ(gcb_->async_word, 0u);
  EXPECT_EQ(tmb_->async_word, 0);
}

TEST_F(Options, WqsStartsTheMonitorsSocketImage) {
  EXPECT_EQ(0, wtdebug("WQS"));
  EXPECT_EQ(calls().monitor_starts, 1);
  EXPECT_EQ(0, wtdebug("NOWQS"));
  // The count adds up over both calls, so staying at 1 means that NOWQS started nothing.
  EXPECT_EQ(calls().monitor_starts, 1);
}

// CNTLC set through the option runs the emulation's schedule.
TEST_F(Options, CntlcFromTheOptionGivesTheSchedule) {
  // CNTLC comes last so that the three delays are already stored when the schedule starts.
  EXPECT_EQ(0, wtdebug("BBREAK 0 INTV 2 EBREAK 5 CNTLC"));
  EXPECT_EQ(tmb_->cntlc_words[kCntlcActive], 1);
  std::string seen;
  for (int i = 0; i < 8; ++i) {
    // The attention word is cleared before each call, so a character is recorded just for the call
    // that raised it. Left set, one attention would show up in all later calls.
    gcb_->attention = 0;
    vt_emulate_cntlc();
    seen += gcb_->attention ? static_cast<char>(tmb_->cntlc_bytes[kCntlcCurrentResponse]) : '.';
  }
  // The second call raises attention with 'c' and the fifth with 't', with two quiet calls between
  // them for INTV 2. The schedule then switches itself off.
  EXPECT_EQ(seen, ".c..t...");
  EXPECT_EQ(tmb_->cntlc_words[kCntlcActive], 0);

  // The first schedule has run out by now, so the 4 in the countdown has to come from this new
  // start.
  EXPECT_EQ(0, wtdebug("BBREAK 4 CNTLC"));
  EXPECT_EQ(tmb_->cntlc_words[kCntlcBeginCountdown], 4);
  EXPECT_EQ(0, wtdebug("NOCNTLC"));
  // NOCNTLC clears the running counters as well as the active word, so no leftover count is
  // carried into a later schedule.
  for (int w : {kCntlcActive, kCntlcBeginCountdown, kCntlcIntervalCountdown, kCntlcRemaining})
    EXPECT_EQ(tmb_->cntlc_words[w], 0) << w;
}

// WMSNAP: the file is opened through the external-file layer's hook.
void *g_opened = reinterpret_cast<void *>(0x5000);
// The hooks are plain function pointers with no context argument, so what they see has to go into
// globals. The test resets the count for each case.
int g_closes = 0;
std::string g_open_name;
int32_t open_ok(void **file, const char *name, REB *) {
  // The name is a fixed field of eight characters padded with blanks. It is read by length,
  // because no closing zero byte can be relied on, so "WMSNAP" arrives with two blanks after it.
  g_open_name.assign(name, 8);
  *file = g_opened;
  return 0;
}
// Any result but 0 stands for a failed open, and the file pointer is left untouched.
int32_t open_fails(void **, const char *, REB *) { return 2; }
void close_counted(void *) { ++g_closes; }

struct WmsnapCase {
  const char *on, *off;
  int32_t after_on;  // from 0x4 | 0x8 | 0x10
  int32_t off_bit;   // the bit the NO form clears
};

TEST_F(Options, WmsnapFormsOpenTheFileAndSetTheirStateBits) {
  // Each row starts with the taken, timed and each bits on. None expects the taken bit afterwards,
  // so turning snapshots on must clear it. WMSNAPE also has to drop the timed bit, which the other
  // two forms leave on.
  const WmsnapCase cases[] = {
      {"WMSNAP", "NOWMSNAP", WMSNAP_ON | WMSNAP_DUE | WMSNAP_TIMED | WMSNAP_EACH, WMSNAP_ON},
      {"WMSNAPT", "NOWMSNAPT", WMSNAP_ON | WMSNAP_DUE | WMSNAP_TIMED | WMSNAP_EACH, WMSNAP_TIMED},
      {"WMSNAPE", "NOWMSNAPE", WMSNAP_ON | WMSNAP_DUE | WMSNAP_EACH, WMSNAP_EACH},
  };
  TCB *me = run_named("SNAP");
  REB reb{};
  me->current_reb = &reb;
  VtNeighbours hooks{};
  hooks.open_output = open_ok;
  hooks.close_file = close_counted;
  // An empty hook, so a call to it would not end the test process.
  hooks.exit_now = [](int32_t) {};
  vt_set_neighbours(&hooks);
  for (const WmsnapCase &c : cases) {
    // A snapshot taken earlier (0x4) and one of each form's bits before.
    tmb_->wmsnap_state = WMSNAP_TAKEN | WMSNAP_TIMED | WMSNAP_EACH;
    g_closes = 0;
    // A blank recorder for each form makes the sizes and counts below those of one call, not a
    // running total.
    calls() = attntest::Calls{};
    EXPECT_EQ(0, wtdebug(c.on));
    EXPECT_EQ(g_open_name, "WMSNAP  ");
    EXPECT_EQ(tmb_->wmsnap_file, g_opened);
    EXPECT_EQ(tmb_->wmsnap_state, c.after_on) << c.on;
    ASSERT_EQ(calls().cleanups.size(), 1u);
    // The clean-up is tied to the running task's REB under the number 14, the same number the
    // clean-up test below passes to vt_wmsnap_off. The explicit int64_t keeps the pair's type
    // equal to the recorded one.
    EXPECT_EQ(calls().cleanups[0], std::make_pair(&reb, int64_t{14}));
    ASSERT_EQ(calls().posts.size(), 1u);
    EXPECT_EQ(calls().posts[0].first, &tmb_->event_ecb);
    EXPECT_EQ(calls().yields, 1);

    // The four bits are put back so that each NO form can be seen to clear its own and no other.
    // NOWMSNAPT, for example, leaves the on, due and each bits, although the file is closed.
    tmb_->wmsnap_state = WMSNAP_ON | WMSNAP_DUE | WMSNAP_TIMED | WMSNAP_EACH;
    EXPECT_EQ(0, wtdebug(c.off));
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(tmb_->wmsnap_file, nullptr);
    EXPECT_EQ(tmb_->wmsnap_state, (WMSNAP_ON | WMSNAP_DUE | WMSNAP_TIMED | WMSNAP_EACH) & ~c.off_bit) << c.off;
  }
  // A file that cannot be opened changes nothing.
  hooks.open_output = open_fails;
  // The hooks are set again after the change, so the test does not depend on whether the table was
  // kept by address or copied.
  vt_set_neighbours(&hooks);
  tmb_->wmsnap_state = 0;
  calls() = attntest::Calls{};
  // A failed open is no option error: the word is valid, so the result is 0, and no event is
  // posted.
  EXPECT_EQ(0, wtdebug("WMSNAP"));
  EXPECT_EQ(tmb_->wmsnap_state, 0);
  EXPECT_TRUE(calls().posts.empty());
  // Nor does it without the external-file layer.
  vt_set_neighbours(nullptr);
  EXPECT_EQ(0, wtdebug("WMSNAPE"));
  EXPECT_EQ(tmb_->wmsnap_state, 0);
}

TEST_F(Options, WmsnapCleanUpForgetsTheFileAndClearsItsBits) {
  tmb_->wmsnap_state = WMSNAP_ON | WMSNAP_DUE | WMSNAP_TAKEN | WMSNAP_TIMED | WMSNAP_EACH | WMSNAP_REPORT_KEYWORD;
  tmb_->wmsnap_file = g_opened;
  vt_wmsnap_off(nullptr, 14);
  // The clean-up clears the on, due and timed bits together, where each NO word clears one. The
  // other three must survive it.
  EXPECT_EQ(tmb_->wmsnap_state, WMSNAP_TAKEN | WMSNAP_EACH | WMSNAP_REPORT_KEYWORD);
  EXPECT_EQ(tmb_->wmsnap_file, nullptr);
}

// ABORT words. Each case starts from the start-up state: RECOVER and the
// first-fault traceback.
struct OptionAbortCase {
  const char *value;
  int32_t rc;
  int32_t action;
  int32_t flags;  // the ABORT flags afterwards
};

// The abort flags share their word with others such as the error report flag, so results are
// compared through this mask.
constexpr int32_t kAbortFlagMask = TM_FAULT_TRACEBACK | TM_ABORT_CORE | TM_ABORT_SYSLOG | TM_ABORT_DUMP | TM_ABORT_DEADLOCK;

// The last action word wins, so "TERMINATE RECOVER" ends in recover. NOABEND is accepted and gives
// the same action as ABEND. A bad word keeps what was set before it, inside quotes as well:
// "deadlock bogus" fails with the deadlock flag on. An opening quote with no partner makes its
// word invalid, so the action stays as it was.
const OptionAbortCase kOptionAbortCases[] = {
    {"NOTRACEBACK SYSLOG", 0, ABORT_RECOVER, TM_ABORT_SYSLOG},
    {"ABEND", 0, ABORT_ABEND, TM_FAULT_TRACEBACK},
    {"terminate", 0, ABORT_TERMINATE, TM_FAULT_TRACEBACK},
    {"TERMINATE RECOVER", 0, ABORT_RECOVER, TM_FAULT_TRACEBACK},
    {"NOABEND", 0, ABORT_ABEND, TM_FAULT_TRACEBACK},
    {"CORE DUMP DEADLOCK", 0, ABORT_RECOVER, kAbortFlagMask & ~TM_ABORT_SYSLOG},
    {"CORE NOCORE", 0, ABORT_RECOVER, TM_FAULT_TRACEBACK},
    {"ABEND BOGUS TERMINATE", RC_OPTION_INVALID, ABORT_ABEND, TM_FAULT_TRACEBACK},
    {"NOTHING", RC_OPTION_INVALID, ABORT_RECOVER, TM_FAULT_TRACEBACK},
    // A list in quotes, as -abort "deadlock abend" gives it, is read without them.
    {"\"deadlock abend\"", 0, ABORT_ABEND, TM_FAULT_TRACEBACK | TM_ABORT_DEADLOCK},
    {"'core' \"syslog\"", 0, ABORT_RECOVER, TM_FAULT_TRACEBACK | TM_ABORT_CORE | TM_ABORT_SYSLOG},
    {"\"deadlock bogus\"", RC_OPTION_INVALID, ABORT_RECOVER, TM_FAULT_TRACEBACK | TM_ABORT_DEADLOCK},
    {"\"abend", RC_OPTION_INVALID, ABORT_RECOVER, TM_FAULT_TRACEBACK},
};

class AbortWords : public Options, public testing::WithParamInterface<OptionAbortCase> {};

TEST_P(AbortWords, SetActionAndFlags) {
  const OptionAbortCase &c = GetParam();
  // The error report flag is set as a bystander. It lies outside the mask and is checked by itself
  // below, to show that the option changes no bits but its own.
  tmb_->flags = TM_FAULT_TRACEBACK | TM_ERROR_REPORT;
  tmb_->abort_action = ABORT_RECOVER;
  EXPECT_EQ(c.rc, abort_option(c.value));
  EXPECT_EQ(tmb_->abort_action, c.action);
  EXPECT_EQ(tmb_->flags & kAbortFlagMask, c.flags);
  EXPECT_TRUE(tmb_->flags & TM_ERROR_REPORT);
  if (c.rc) {
    ASSERT_EQ(calls().log.size(), 1u);
    // Searching backwards from position 0 can match nowhere but at the start, so this compares the
    // prefix and leaves the reported word open.
    EXPECT_EQ(calls().log[0].rfind("ERROR:  INVALID ABORT OPTION VALUE: ", 0), 0u) << calls().log[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Words, AbortWords, testing::ValuesIn(kOptionAbortCases));

TEST_F(Options, DumpFileIsCopiedReplacedAndFreed) {
  std::string value = "DUMPFILE /tmp/first.dmp";
  EXPECT_EQ(0, abort_option(value));
  // The new text has the same length, so the string keeps its buffer. A pointer kept into the
  // option's text would now read a row of x's.
  value.assign(value.size(), 'x');  // the option's text goes away
  ASSERT_NE(tmb_->dump_path, nullptr);
  EXPECT_STREQ(static_cast<char *>(tmb_->dump_path), "/tmp/first.dmp");
  EXPECT_EQ(0, abort_option("DUMPFILE"));  // no path: unchanged
  EXPECT_STREQ(static_cast<char *>(tmb_->dump_path), "/tmp/first.dmp");
  // The path takes exactly one word. SYSLOG after it is read as an option again, and the new path
  // replaces the old.
  EXPECT_EQ(0, abort_option("CORE DUMPFILE /var/x SYSLOG"));
  EXPECT_STREQ(static_cast<char *>(tmb_->dump_path), "/var/x");
  EXPECT_TRUE(tmb_->flags & TM_ABORT_SYSLOG);
  EXPECT_EQ(0, abort_option("NODUMPFILE"));
  EXPECT_EQ(tmb_->dump_path, nullptr);
  // A quoted path is one word, blanks and all.
  EXPECT_EQ(0, abort_option("DUMPFILE \"/tmp/a b.dmp\" CORE"));
  EXPECT_STREQ(static_cast<char *>(tmb_->dump_path), "/tmp/a b.dmp");
  EXPECT_TRUE(tmb_->flags & TM_ABORT_CORE);
  EXPECT_EQ(0, abort_option("NODUMPFILE"));
  // Many replacements draw on the heap pool and give it back each time.
  for (int i = 0; i < 2000; ++i) {
    // The path length grows with i % 300 and then drops back: 299 adds 299 letters and 300 adds
    // none. Blocks of many sizes are thus taken and given back.
    std::string path = "DUMPFILE /p/" + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'a');
    ASSERT_EQ(0, abort_option(path));
  }
  EXPECT_EQ(0, abort_option("NODUMPFILE"));
}

TEST_F(Options, MinstackHasAFloorOf64k) {
  // The number is 64 bits wide and the setting is an int32_t, so it is held at both ends: -5 and
  // 1000 rise to 65536, and INT64_MAX comes down to INT32_MAX. 65536 and 65537 pass through and
  // fix the edge of the floor.
  const std::pair<int64_t, int32_t> cases[] = {
      {1000, 65536}, {65536, 65536}, {65537, 65537}, {1 << 20, 1 << 20}, {-5, 65536}, {INT64_MAX, INT32_MAX}};
  for (auto [value, expected] : cases) {
    WYR_CALLBACK r{};
    r.value.number = value;
    EXPECT_EQ(0, vtopt_minstack(&r));
    EXPECT_EQ(tmb_->min_stack, expected) << value;
  }
}

TEST_F(Options, StimefmtSetsTheFormatOrTheKernelCounters) {
  // Case does not matter, and a word gives the same format as its first letter. Z shares format 1
  // with H. N, an unknown letter and an empty text all give 0.
  const std::pair<const char *, int32_t> formats[] = {{"H", 1}, {"hours", 1}, {"Z", 1},  {"M", 2}, {"MINUTES", 2},
                                                      {"S", 3}, {"seconds", 3}, {"N", 0}, {"x", 0}, {"", 0}};
  for (auto [value, expected] : formats) {
    // 9 is none of the expected results, so even the cases that end in 0 must have written the
    // field.
    tmb_->time_format = 9;
    WYR_CALLBACK r = text_record(value);
    EXPECT_EQ(0, vtsfmt(&r));
    EXPECT_EQ(tmb_->time_format, expected) << value;
  }
  // The enable and disable words go to the kernel counters instead. The format is set to 2 first,
  // to show that they leave it alone.
  tmb_->time_format = 2;
  for (const char *value : {"D", "enable", "DISABLE", "e"}) {
    WYR_CALLBACK r = text_record(value);
    EXPECT_EQ(0, vtsfmt(&r));
  }
  EXPECT_EQ(tmb_->time_format, 2);
  EXPECT_EQ(calls().counters, (std::vector<std::string>{"off", "on", "off", "on"}));
}

TEST_F(Options, StimerValueChoosesTheAccountingMode) {
  EXPECT_EQ(0, ht_stimer_value(nullptr));
  attntest::set_option_value("STIMER", 1);
  EXPECT_EQ(1, ht_stimer_value(nullptr));
  attntest::set_option_value("FULLSTIMER", 0);
  EXPECT_EQ(1, ht_stimer_value(nullptr));
  // FULLSTIMER outranks STIMER: it gives 2 whether STIMER is on or off. When it is 0, STIMER alone
  // decides.
  attntest::set_option_value("FULLSTIMER", 1);
  EXPECT_EQ(2, ht_stimer_value(nullptr));
  attntest::set_option_value("STIMER", 0);
  EXPECT_EQ(2, ht_stimer_value(nullptr));
}

}  // namespace
