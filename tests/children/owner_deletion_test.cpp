// A task deleted while children it started still run: the host task's child
// is ended and reaped, and a child it was waiting for is reaped when it ends,
// so that neither stays a zombie nor runs on unowned.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "children_internal.h"
#include "children_test_support.h"
#include "supervisor_harness.h"

namespace {

using childtest::self;
using childtest::wait_for;

// What the owner task does, chosen by the test, and what it reports back.
struct OwnerRun {
  enum Kind { kHostTask, kChildWait } kind = kHostTask;
  int32_t pid = 0;
  int32_t rc = -1;
  ECB started{};
};
OwnerRun run;

int32_t owner_body(int32_t, void **) {
  if (run.kind == OwnerRun::kHostTask) {
    char name[] = "OWNED";
    HostCommandRequest r{};
    r.name = name;
    r.name_length = 5;
    const char command[] = "sleep 30";
    run.rc = wzhstcm(self()->current_reb, command, sizeof command - 1, &r);
    WZHTGCB *b = zyn::children::existing_host_block();
    run.pid = b && b->tasks ? b->tasks->pid : 0;
    wtgpost(&run.started, 0);
  } else {
    const char command[] = "sleep 30";
    run.rc = hzexec(self()->current_reb, command, sizeof command - 1, 0, nullptr, 0, 0, nullptr, &run.pid, nullptr,
                    nullptr, nullptr, nullptr);
    wtgpost(&run.started, 0);
    int32_t status = 0;
    hzwait(&run.pid, 1, &status);
  }
  // Never posted: the task waits here until it is deleted.
  ECB never{};
  wtgclr(&never);
  ECB *events[1] = {&never};
  int32_t index = 0;
  wtgwait(&index, 1, 1, events);
  return 0;
}

// True once `pid` is gone altogether: a zombie still answers kill(pid, 0).
// Other tasks (the event task's child check among them) run between tries.
bool gone_within(int32_t pid, int64_t ms) {
  for (int64_t waited = 0; waited <= ms; waited += 10) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    wttimer(10, 2, nullptr);
  }
  return false;
}

TEST(OwnerDeletion, ChildrenOfADeletedTaskAreEndedOrReaped) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  const struct {
    OwnerRun::Kind kind;
    bool ends_by_itself;  // false: only the deletion's kill can end it
  } cases[] = {{OwnerRun::kHostTask, false}, {OwnerRun::kChildWait, true}};
  for (const auto &c : cases) {
    run = OwnerRun{};
    run.kind = c.kind;
    wtgclr(&run.started);
    TCB *owner = nullptr;
    ASSERT_EQ(0, vtcrtsk(self(), "OWNER", owner_body, 5, 0, &owner));
    ASSERT_NE(nullptr, owner);
    ASSERT_TRUE(wait_for(&run.started));
    ASSERT_EQ(0, run.rc);
    ASSERT_GT(run.pid, 0);
    // A post never switches: the owner went on into its wait before this
    // task ran again.
    ASSERT_EQ(0, wtdelet(owner, 0, 1));
    if (!c.ends_by_itself) {
      EXPECT_TRUE(gone_within(run.pid, 20000)) << "host task child " << run.pid << " left behind";
    } else {
      // Still running: nothing kills a command the deleted task only waited
      // for. Once it ends it must not stay a zombie.
      EXPECT_EQ(0, kill(run.pid, 0));
      ASSERT_EQ(0, kill(run.pid, SIGTERM));
      EXPECT_TRUE(gone_within(run.pid, 20000)) << "waited-for child " << run.pid << " left as a zombie";
    }
    kill(run.pid, SIGKILL);
  }
}

}  // namespace
