// The communications dispatcher in a booted supervisor, with the stand-ins
// ZYNRIK and ZYNTOVA of the installation root: requests go in through the
// service-vector stub as the main image sends them, and what the modules
// saw comes back in the request record and in ZYNRIK's ledger, which its
// entry makes the communications anchor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot_communications.h"
#include "boot_images.h"
#include "comms_standin.h"
#include "options_services.h"
#include "rc_comms.h"
#include "scoped_env.h"
#include "module_path_guard.h"
#include "image_uses.h"
#include "supervisor_harness.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"
#include "unnamed_codes.h"

// The two numbers are part of a stub's identity: uses of ZYN_VECTOR_STUB below repeat the same
// pair as the declaration.
ZYN_DECLARE_VECTOR_STUB(vqrqst, 0, 127);
ZYN_DECLARE_VECTOR_STUB(vqssanc, 0, 128);
ZYN_DECLARE_VECTOR_STUB(vqgsanc, 0, 126);

namespace commstest {
namespace {

using zyntest::loaded_uses;

// A request the stand-ins answer with `answer`.
StandinCommsRequest request(int16_t code, int32_t answer = 0, uint8_t flags = 0) {
  // Value-initialised, so the counters that the modules write back start at 0. The tests assign a
  // fresh request before sending again, which keeps old counts from passing for new ones.
  StandinCommsRequest r{};
  r.code = code;
  r.answer = answer;
  r.flags = flags;
  return r;
}

int32_t send(StandinCommsRequest &r) { return ZYN_VECTOR_STUB(vqrqst, 0, 127)(&r); }

QGCB *block() { return vq_block(); }

// The cast holds only while ZYNRIK's ledger is the anchor. Before a first open the anchor is null,
// so tests open the manager before they read through this.
StandinCommsLedger *ledger() { return static_cast<StandinCommsLedger *>(vqgsanc()); }

// The block without the fields a request may rightly change.
std::vector<uint8_t> snapshot() {
  // Copies the whole QGCB, so comparing two snapshots shows a change in any byte of it.
  std::vector<uint8_t> bytes(sizeof(QGCB));
  memcpy(bytes.data(), block(), sizeof(QGCB));
  return bytes;
}

class Communications : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
  // Each test starts from the block as the start-up left it and with the
  // stand-ins unloaded, their ledgers anew.
  void TearDown() override {
    // A use left open here would change the counts that the next test starts from, as the block
    // belongs to the supervisor and not to the fixture.
    EXPECT_EQ(block()->manager_uses, 0) << "the test closes what it opens";
    EXPECT_EQ(block()->second_uses, 0) << "the test closes what it opens";
    // A module with no uses left can still be in storage: tests read the ledger after the last
    // close, and a reopened manager reports 2 entries. This call removes it, so counting starts
    // over.
    zyntest::unload_idle_modules();
    // Comes after the unload, so that the anchor does not go on pointing at the ledger of a module
    // that is gone.
    vqssanc(nullptr);
  }
};

TEST_F(Communications, BlockIsUpAfterStartUp) {
  EXPECT_EQ(v_global_gcb_anchor->qgcb, block());
  EXPECT_EQ(0, memcmp(block()->eye, "QGCB", 4));
  // The name is eight characters padded with blanks and is compared by length, not by a
  // terminator.
  EXPECT_EQ(std::string(block()->access_method, 8), "TCP     ");
  EXPECT_EQ(block()->owner_task, v_global_gcb_anchor->task_block->main_task);
  EXPECT_EQ(block()->manager_uses, 0);
  EXPECT_EQ(block()->manager_image, nullptr);
}

// The length decides what is read: with 0, "x" gives eight blanks and keeps its case. Ten letters
// are cut to eight in the block, but the option's own text is upper-cased in full. The null case
// has to stay last, because it puts back the TCP that other tests expect.
TEST_F(Communications, AccessMethodFromTheNotifyRoutine) {
  struct Case {
    const char *value;  // null: the option has no value
    int32_t length;
    const char *identifier;
    const char *text_after;  // the option's own text afterwards
  } cases[] = {
      {"tcp", 3, "TCP     ", "TCP"},
      {"appc", 4, "APPC    ", "APPC"},
      {"Net12345", 8, "NET12345", "NET12345"},
      {"abcdefghij", 10, "ABCDEFGH", "ABCDEFGHIJ"},
      {"x", 0, "        ", "x"},
      {nullptr, 0, "TCP     ", nullptr},
  };
  for (const Case &c : cases) {
    // A writable copy, since vqcomid upper-cases the text in place and a string literal must not
    // be changed.
    char text[16] = {};
    if (c.value) strcpy(text, c.value);
    WYR_CALLBACK record{};
    record.value.text = c.value ? text : nullptr;
    record.value_length = c.length;
    EXPECT_EQ(vqcomid(&record), 0);
    EXPECT_EQ(std::string(block()->access_method, 8), c.identifier) << (c.value ? c.value : "null");
    if (c.text_after) {
      EXPECT_STREQ(text, c.text_after);
    }
  }
}

TEST_F(Communications, AnchorIsKeptForTheModules) {
  int here = 0;
  ZYN_VECTOR_STUB(vqssanc, 0, 128)(&here);
  EXPECT_EQ(ZYN_VECTOR_STUB(vqgsanc, 0, 126)(), &here);
  // Clears the anchor before the local variable it points at goes out of scope.
  ZYN_VECTOR_STUB(vqssanc, 0, 128)(nullptr);
  EXPECT_EQ(vqgsanc(), nullptr);
}

// The block counts opens while the loader sees a single use: the second open raises manager_uses
// to 2, but loaded_uses and the entries stay at 1. Only the close that brings manager_uses to 0
// terminates the manager and clears its pointers.
TEST_F(Communications, TwoOpensAndTwoClosesLoadTheManagerOnce) {
  StandinCommsRequest r = request(0);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(r.entries, 1);
  EXPECT_EQ(block()->manager_uses, 1);
  EXPECT_EQ(loaded_uses("zynrik  "), 1);
  ASSERT_NE(ledger(), nullptr);
  EXPECT_EQ(std::string(ledger()->access_method, 8), "TCP     ");

  r = request(3);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(r.entries, 1);
  EXPECT_EQ(r.opens, 1);
  EXPECT_EQ(block()->manager_uses, 2);
  EXPECT_EQ(loaded_uses("zynrik  "), 1);

  r = request(kCommsCloseCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(block()->manager_uses, 1);
  EXPECT_EQ(ledger()->terminates, 0);
  EXPECT_NE(block()->request, nullptr);

  r = request(kCommsCloseCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(r.closes, 2);
  EXPECT_EQ(block()->manager_uses, 0);
  EXPECT_EQ(ledger()->terminates, 1);
  EXPECT_EQ(ledger()->entries, 1);
  EXPECT_EQ(block()->manager_image, nullptr);
  EXPECT_EQ(block()->ops_record, nullptr);
  EXPECT_EQ(block()->request, nullptr);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);

  // Opened again, it is entered again.
  r = request(1);
  ASSERT_EQ(send(r), 0);
  // The module stayed in storage after its last close, so its ledger goes on counting from 1 to 2.
  EXPECT_EQ(r.entries, 2);
  r = request(kCommsCloseCode);
  EXPECT_EQ(send(r), 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
}

// The manager is entered before it can refuse the open, so a failure has to undo that: the use
// goes back and, being the last one, takes the manager down with it. The module's answer reaches
// the caller unchanged.
TEST_F(Communications, AFailingOpenReleasesItsUseAtOnce) {
  StandinCommsRequest r = request(2, zyntest::unnamed_error(0x1234));
  EXPECT_EQ(send(r), zyntest::unnamed_error(0x1234));
  EXPECT_EQ(block()->manager_uses, 0);
  EXPECT_EQ(ledger()->terminates, 1);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);

  // Beside a use that stays: only its own use goes.
  r = request(0);
  ASSERT_EQ(send(r), 0);
  r = request(0, 7);
  EXPECT_EQ(send(r), 7);
  EXPECT_EQ(block()->manager_uses, 1);
  // Still the 1 from the failed open above: with another use open, the manager is not terminated
  // again.
  EXPECT_EQ(ledger()->terminates, 1);
  EXPECT_EQ(loaded_uses("zynrik  "), 1);
  r = request(kCommsCloseCode);
  EXPECT_EQ(send(r), 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
}

TEST_F(Communications, OtherManagerCodesAnswerUnchangedAndKeepTheUse) {
  StandinCommsRequest open = request(0);
  ASSERT_EQ(send(open), 0);
  // The first two cases are closes that fail, and a close that fails must not give up the use. The
  // other five codes neither open nor close, which is why the ledger counts 5 others below.
  struct Case {
    int16_t code;
    int32_t answer;
  } cases[] = {{kCommsCloseCode, 5}, {kCommsCloseCode, -1}, {5, 0}, {50, zyntest::unnamed_error(0x2222)}, {99, 3}, {-1, 0}, {-32768, 9}};
  for (const Case &c : cases) {
    StandinCommsRequest r = request(c.code, c.answer);
    EXPECT_EQ(send(r), c.answer) << c.code;
    EXPECT_EQ(block()->manager_uses, 1) << c.code;
  }
  EXPECT_EQ(ledger()->others, 5);
  StandinCommsRequest close = request(kCommsCloseCode);
  EXPECT_EQ(send(close), 0);
  EXPECT_EQ(block()->manager_uses, 0);
}

// Only an open loads the manager. A close without one is refused before anything is counted, so
// manager_uses cannot fall below 0.
TEST_F(Communications, RequestsWithoutAManagerAreRefused) {
  for (int16_t code : {kCommsCloseCode, int16_t{5}, int16_t{99}, int16_t{-4}}) {
    StandinCommsRequest r = request(code);
    EXPECT_EQ(send(r), RC_COMMS_UNAVAILABLE) << code;
    EXPECT_EQ(block()->manager_uses, 0) << code;
  }
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
}

TEST_F(Communications, DeferredUnloadEndsAtTheNextTaskEnd) {
  StandinCommsRequest r = request(0);
  ASSERT_EQ(send(r), 0);
  r = request(kCommsCloseCode, 0, COMMS_REQUEST_DEFER_UNLOAD);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(ledger()->terminates, 1);
  EXPECT_EQ(block()->manager_uses, 0);
  EXPECT_EQ(block()->request, nullptr);
  // A deferred close terminates the manager at once but keeps its image and the loader's use; the
  // flag leaves the unload to the next task end or REB end.
  EXPECT_NE(block()->manager_image, nullptr);
  EXPECT_EQ(block()->flags & QGCB_UNLOAD_DEFERRED, QGCB_UNLOAD_DEFERRED);
  EXPECT_EQ(loaded_uses("zynrik  "), 1);

  // The 1 is not a real address, so vqtterm must not follow it.
  EXPECT_EQ(vqtterm(reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(block()->manager_image, nullptr);
  EXPECT_EQ(block()->flags & QGCB_UNLOAD_DEFERRED, 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
  EXPECT_EQ(ledger()->task_ends, 0);  // no block of the task's: the manager is not asked
  // A second task end finds nothing to end.
  EXPECT_EQ(vqtterm(reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
}

TEST_F(Communications, DeferredUnloadEndsAtARebEnd) {
  StandinCommsRequest r = request(1);
  ASSERT_EQ(send(r), 0);
  r = request(kCommsCloseCode, 0, COMMS_REQUEST_DEFER_UNLOAD);
  ASSERT_EQ(send(r), 0);
  // The empty REB has no communications slot set, so its end drops the image without calling the
  // manager.
  REB reb{};
  EXPECT_EQ(vqrterm(&reb), 0);
  EXPECT_EQ(ledger()->resource_ends, 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
  EXPECT_EQ(block()->flags & QGCB_UNLOAD_DEFERRED, 0);
}

// The deferred close already terminated the manager, so it is entered a second time. The open
// takes over the kept use instead of adding one, and clears the flag; otherwise a later task end
// would unload a manager in use.
TEST_F(Communications, OpenAfterADeferredUnloadServesFromTheKeptUse) {
  StandinCommsRequest r = request(0);
  ASSERT_EQ(send(r), 0);
  r = request(kCommsCloseCode, 0, COMMS_REQUEST_DEFER_UNLOAD);
  ASSERT_EQ(send(r), 0);
  r = request(0);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(r.entries, 2);
  EXPECT_EQ(loaded_uses("zynrik  "), 1);
  EXPECT_EQ(block()->flags & QGCB_UNLOAD_DEFERRED, 0);
  r = request(kCommsCloseCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
  // Nothing is left for a task end to end twice.
  EXPECT_EQ(vqtterm(reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
}

TEST_F(Communications, TaskAndRebEndsReachTheManagerWhenTheyHoldItsState) {
  StandinCommsRequest r = request(0);
  ASSERT_EQ(send(r), 0);
  TCB *running = static_cast<TCB *>(v_global_gcb_anchor->running_tcb);
  // This is the TCB of the task running the tests, so its slot is put back right after the call,
  // before the check that may fail.
  void *saved = running->service_blocks[kTaskBlockCommunications];
  void *state[2] = {};
  running->service_blocks[kTaskBlockCommunications] = state;
  EXPECT_EQ(vqtterm(reinterpret_cast<void *>(1)), 0);
  running->service_blocks[kTaskBlockCommunications] = saved;
  EXPECT_EQ(ledger()->task_ends, 1);

  REB reb{};
  reb.builtin_slots[kRebSlotCommunications] = state;
  EXPECT_EQ(vqrterm(&reb), 0);
  EXPECT_EQ(ledger()->resource_ends, 1);
  // A null REB is accepted and answers 0.
  EXPECT_EQ(vqrterm(nullptr), 0);
  // Neither end gives back the use.
  EXPECT_EQ(block()->manager_uses, 1);
  r = request(kCommsCloseCode);
  EXPECT_EQ(send(r), 0);
}

TEST_F(Communications, AManagerThatCannotBeEnteredLeavesTheBlockAsItWas) {
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNRIK_ENTRY", "none"}});
  // The comparison covers the whole block, so a count or pointer set during the attempt has to be
  // back at its old value when the open fails.
  std::vector<uint8_t> before = snapshot();
  StandinCommsRequest r = request(0);
  EXPECT_EQ(send(r), RC_COMMS_UNAVAILABLE);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(loaded_uses("zynrik  "), 0);
  EXPECT_EQ(r.opens, 0);  // the request never reached the module
}

TEST_F(Communications, AManagerThatCannotBeLoadedLeavesTheBlockAsItWas) {
  // The guard holds until the end of the test, so it covers the opens of both modules.
  zyntest::NoModulePath none;
  std::vector<uint8_t> before = snapshot();
  for (int16_t code : {int16_t{0}, int16_t{3}}) {
    StandinCommsRequest r = request(code);
    EXPECT_EQ(send(r), RC_COMMS_UNAVAILABLE);
    EXPECT_EQ(snapshot(), before);
  }
  StandinCommsRequest second = request(kCommsSecondOpenCode);
  EXPECT_EQ(send(second), RC_COMMS_UNAVAILABLE);
  EXPECT_EQ(snapshot(), before);
}

// The second module has its own use count, image and request pointer in the block, and two opens
// again enter it once. Its opens and closes leave the manager's count at 0.
TEST_F(Communications, SecondModuleOpensAndClosesByItsCodes) {
  StandinCommsRequest r = request(kCommsSecondOpenCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(r.entries, 1);
  r = request(kCommsSecondOpenCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(r.entries, 1);
  EXPECT_EQ(block()->second_uses, 2);
  EXPECT_EQ(loaded_uses("zyntova "), 1);
  EXPECT_EQ(block()->manager_uses, 0);  // the manager is not involved

  // A close that fails keeps the use; other codes are answered unchanged.
  r = request(kCommsSecondCloseCode, 6);
  EXPECT_EQ(send(r), 6);
  r = request(103, zyntest::unnamed_error(0x4444));
  EXPECT_EQ(send(r), zyntest::unnamed_error(0x4444));
  EXPECT_EQ(block()->second_uses, 2);
  // vqrdmm hands any code to the second module.
  r = request(2, 11);
  // Sent through vqrqst, code 2 would open the manager. Here it reaches the second module, and it
  // adds no use either: the two closes below still bring the count from 2 to 0.
  EXPECT_EQ(vqrdmm(&r), 11);
  EXPECT_EQ(block()->manager_uses, 0);

  r = request(kCommsSecondCloseCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(block()->second_uses, 1);
  r = request(kCommsSecondCloseCode);
  ASSERT_EQ(send(r), 0);
  EXPECT_EQ(block()->second_uses, 0);
  EXPECT_EQ(block()->second_request, nullptr);
  EXPECT_EQ(block()->second_image, nullptr);
  EXPECT_EQ(loaded_uses("zyntova "), 0);

  // Without an open, a close is refused and counts nothing down.
  r = request(kCommsSecondCloseCode);
  EXPECT_EQ(send(r), RC_COMMS_UNAVAILABLE);
  EXPECT_EQ(block()->second_uses, 0);
}

TEST_F(Communications, AFailingSecondOpenReleasesItsUse) {
  StandinCommsRequest r = request(kCommsSecondOpenCode, zyntest::unnamed_error(0x3333));
  EXPECT_EQ(send(r), zyntest::unnamed_error(0x3333));
  EXPECT_EQ(block()->second_uses, 0);
  EXPECT_EQ(loaded_uses("zyntova "), 0);
}

// The entry answers without leaving a record to send requests to. An answer of 0 then becomes
// RC_COMMS_UNAVAILABLE, while another one, such as 12, is passed on as it is.
TEST_F(Communications, ASecondModuleWithoutARecordAnswersItsEntryCode) {
  struct Case {
    const char *entry_answer;
    int32_t expected;
  } cases[] = {{"0", RC_COMMS_UNAVAILABLE}, {"0x80001111", zyntest::unnamed_error(0x1111)}, {"12", 12}};
  for (const Case &c : cases) {
    // Set anew for each case; the value ends with the loop body.
    zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNTOVA_ENTRY", c.entry_answer}});
    std::vector<uint8_t> before = snapshot();
    StandinCommsRequest r = request(kCommsSecondOpenCode);
    EXPECT_EQ(send(r), c.expected) << c.entry_answer;
    EXPECT_EQ(snapshot(), before) << c.entry_answer;
    EXPECT_EQ(loaded_uses("zyntova "), 0);
  }
}

}  // namespace
}  // namespace commstest
