// Resource environment blocks under a hand-made root REB that uses the heap
// pool, as MAIN's REB does. The REB end hooks are recorders, except the
// memory manager's, which really deletes the REB's pools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_tasks.h"
#include "memory_services.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_reb.h"
#include "vt_internal.h"

namespace {

using tasktest::TaskWorld;

// Shared log that the hooks and routines below append to and the tests compare. SetUp clears it,
// so each test sees only its own events.
std::vector<std::string> g_events;

// The length is passed explicitly, so blanks count as part of the name: "Kernel  " comes back with
// both trailing blanks.
std::string name_of(REB *r) { return std::string(r->name, static_cast<size_t>(r->name_length)); }

// The index is a template argument because each hook must be a plain function that gets only the
// REB. hook<3> on a REB named R logs "vcrterm R".
template <int N>
int32_t hook(void *reb) {
  static const char *const kNames[] = {"vqrterm", "vxrterm", "virterm", "vcrterm", "wrrterm"};
  g_events.push_back(std::string(kNames[N]) + " " + name_of(static_cast<REB *>(reb)));
  return 0;
}

// Logs first, then passes on the result of the real vmrterm, so a deletion gives the pools back
// and the heap totals can be compared.
int32_t memory_hook(void *reb) {
  g_events.push_back("vmrterm " + name_of(static_cast<REB *>(reb)));
  return vmrterm(reb);
}

// The slot id goes into the text, so an expected event such as "cleanup R 14" checks which slot
// was run as well as the routine.
void cleanup(REB *r, int64_t id) { g_events.push_back("cleanup " + name_of(r) + " " + std::to_string(id)); }
void other_cleanup(REB *r, int64_t id) { g_events.push_back("other " + name_of(r) + " " + std::to_string(id)); }
void exit_routine(REB *r) { g_events.push_back("exit " + name_of(r)); }

class Rebs : public TaskWorld {
 protected:
  void SetUp() override {
    TaskWorld::SetUp();
    g_events.clear();
    VmNeighbours vm{};
    // These accessors tell the memory services where a task and a REB keep their pools. They
    // capture nothing and read the running task at call time, so a later run_as takes effect.
    vm.running_task = [] { return v_global_gcb_anchor->running_tcb; };
    vm.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
    vm.reb_pools = [](void *reb) { return &static_cast<REB *>(reb)->pools; };
    vm_set_neighbours(&vm);
    VtNeighbours n{};
    n.reb_end_hooks[0] = hook<0>;
    n.reb_end_hooks[1] = hook<1>;
    n.reb_end_hooks[2] = hook<2>;
    n.reb_end_hooks[3] = hook<3>;
    n.reb_end_hooks[4] = hook<4>;
    n.reb_end_hooks[5] = memory_hook;
    vt_set_neighbours(&n);
    // Clears the whole block, so the root starts with null links, no exit routine and no slots
    // before the few fields it needs are filled in.
    memset(static_cast<void *>(&root_), 0, sizeof root_);
    root_.handle = &root_;
    root_.pool = heap();
    root_.name = root_.name_start;
    memcpy(root_.name, "HOST", 4);
    root_.name_length = 4;
    main_ = make_task("MAIN");
    main_->current_reb = &root_;
    tmb_->main_task = main_;
    run_as(main_);
    // Baseline taken once the root and MAIN exist. A test that deletes all it created must bring
    // the heap back to exactly this figure.
    heap_before_ = heap()->in_use;
  }
  void TearDown() override {
    vt_set_neighbours(nullptr);
    vm_set_neighbours(nullptr);
    TaskWorld::TearDown();
  }
  // The task argument 1 stands for the running task, here MAIN. A failed creation is reported but
  // does not stop the test, so callers that go on to use the result check it for null.
  REB *create(const char *name, REB *parent, int32_t flags = 0, int64_t initial = 0, int64_t extension = 0) {
    REB *r = nullptr;
    EXPECT_EQ(0, wtrcrt(reinterpret_cast<void *>(1), parent, name, static_cast<int32_t>(strlen(name)), flags,
                        initial, extension, &r));
    return r;
  }
  REB root_;
  TCB *main_ = nullptr;
  uint64_t heap_before_ = 0;
};

// Each row creates a child under a REB that is its own governor, then checks what the child
// inherits and what it owns. REB_GOVERNOR alone also makes the child its own second governor,
// while REB_SECOND_GOVERNOR leaves the first one inherited.
TEST_F(Rebs, CreationFlagsTable) {
  REB *gov = create("GOV", &root_, REB_GOVERNOR);
  struct Case {
    int32_t flags;
    bool own_governor, own_second, shares_pool;
  } cases[] = {
      {0, false, false, false},
      {REB_OWN_POOL_FLAG, false, false, false},
      {REB_SHARE_PARENT_POOL, false, false, true},
      {REB_GOVERNOR, true, true, false},
      {REB_SECOND_GOVERNOR, false, true, false},
      {REB_GOVERNOR | REB_SECOND_GOVERNOR, true, true, false},
  };
  for (const Case &c : cases) {
    REB *r = create("CHILD", gov, c.flags);
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(vt_reb_sane(r));
    EXPECT_EQ(c.own_governor ? r : gov, r->governor) << c.flags;
    EXPECT_EQ(c.own_second ? r : gov, r->second_governor) << c.flags;
    EXPECT_EQ(c.shares_pool, r->pool == gov->pool) << c.flags;
    if (!c.shares_pool) {
      EXPECT_EQ(r, reb_pool(r)->owner);
      // The own-pool request ends up as bit 0x100 in the pool's flags and, as checked below, is
      // not kept in the REB's flags.
      EXPECT_EQ((c.flags & REB_OWN_POOL_FLAG) != 0, (reb_pool(r)->flags & 0x100) != 0) << c.flags;
    }
    EXPECT_EQ(0, r->flags & REB_OWN_POOL_FLAG);
    EXPECT_EQ(gov, r->parent);
    // A new REB goes to the head of both its parent's child list and its task's list.
    EXPECT_EQ(gov->first_child, r);
    EXPECT_EQ(main_->reb_list, r);
    EXPECT_EQ(main_, r->owner_task);
    EXPECT_EQ(r->slot1_area, r->builtin_slots[kRebSlotOwnArea]);
    int32_t marker = 0;
    // Copies four bytes out of the pointer-sized slot, since the marker is a 32-bit value and not
    // a pointer.
    memcpy(&marker, &r->slot1_area[3], sizeof marker);
    EXPECT_EQ(0x40000000, marker);
    wtrdel(r);
  }
  wtrdel(gov);
  EXPECT_EQ(heap_before_, heap()->in_use);
}

// The extension size has a floor of 8192: 0 and 1024 both become 8192, while 16384 is kept.
TEST_F(Rebs, PoolSizesAndTheNameBehindTheBlock) {
  struct Case {
    int64_t initial, extension;
    uint64_t secondary;
  } cases[] = {{0, 0, 8192}, {4096, 1024, 8192}, {4096, 16384, 16384}};
  for (const Case &c : cases) {
    REB *r = create("NAME", &root_, 0, c.initial, c.extension);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.secondary, reb_pool(r)->secondary_size) << c.initial << " " << c.extension;
    wtrdel(r);
  }
  EXPECT_EQ(692u, reb_bytes(12));
  uint64_t before = heap()->in_use;
  REB *r = create("TWELVECHARSX", &root_, REB_SHARE_PARENT_POOL);
  // The short name is the first eight characters, padded with blanks when the name is shorter; the
  // full name is stored separately.
  EXPECT_EQ(0, memcmp(r->short_name, "TWELVECH", 8));
  EXPECT_EQ("TWELVECHARSX", name_of(r));
  EXPECT_GE(heap()->in_use - before, 692u);
  REB *s = create("AB", &root_);
  EXPECT_EQ(0, memcmp(s->short_name, "AB      ", 8));
  wtrdel(s);
  wtrdel(r);
  EXPECT_EQ(before, heap()->in_use);
}

// An id holds the table number above bit 16 and the index below it. The extra tables hold 25, 150,
// 900 and 5400 slots, each six times the one before, so 6475 ids are handed out and the last is
// 0x40000 + 5399.
TEST_F(Rebs, SlotIdsRunThroughFourExtraTablesThenStayExhausted) {
  REB *r = create("SLOTS", &root_);
  int64_t id = -1;
  std::vector<int64_t> firsts;
  int64_t count = 0, last = -1;
  // Each slot stores its ordinal, starting at 1, so the first and last entries can be checked
  // after the loop.
  while (wtrscrt(r, &id, reinterpret_cast<void *>(count + 1), nullptr) == 0) {
    if ((id & 0xFFFF) == 0) firsts.push_back(id);
    if (count == 25) {
      EXPECT_EQ(0x20000, id);  // the 26th
    }
    ++count;
    last = id;
  }
  EXPECT_EQ((std::vector<int64_t>{0x10000, 0x20000, 0x30000, 0x40000}), firsts);
  EXPECT_EQ(25 + 150 + 900 + 5400, count);
  EXPECT_EQ(0x40000 + 5399, last);
  EXPECT_TRUE(vt_reb_sane(r));
  // Repeated calls must keep failing, and the entries checked next show that they overwrite
  // neither end of the range.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RC_NOMEM, wtrscrt(r, &id, nullptr, nullptr));
  EXPECT_EQ(reinterpret_cast<void *>(1), r->slot_tables[1][0]);
  EXPECT_EQ(reinterpret_cast<void *>(count), r->slot_tables[4][5399]);
  wtrdel(r);
}

TEST_F(Rebs, SlotIdsNeverHandedOutAreRefused) {
  REB *r = create("SLOTS", &root_);
  int64_t id = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, wtrscrt(r, &id, nullptr, nullptr));  // 0x10000..0x10002
  // The edges are 49, just past the last built-in slot; 0x10003, in an existing table but not yet
  // handed out; 0x10019, index 25 and so just past the first extra table; 0x20000, whose table was
  // not reached; and 0x50000, beyond the fourth.
  const int64_t refused[] = {-1, 49, 0xFFFF, 0x10003, 0x10019, 0x1FFFF, 0x20000, 0x40000, 0x50000, INT64_MAX};
  for (int64_t bad : refused) {
    EXPECT_EQ(RC_TASK_REFUSED, wtrsset(r, bad, r)) << bad;
    EXPECT_EQ(RC_TASK_REFUSED, wtrsdel(r, bad)) << bad;
    EXPECT_EQ(RC_TASK_REFUSED, wtrscln(r, bad, cleanup, nullptr)) << bad;
  }
  const int64_t accepted[] = {0, 2, 48, 0x10000, 0x10002};
  for (int64_t good : accepted) {
    EXPECT_EQ(0, wtrsset(r, good, r)) << good;
    // For 0x10002 this looks at table 1, index 2; ids up to 48 fall in table 0, the built-in
    // slots.
    EXPECT_EQ(r, r->slot_tables[good >> 16][good & 0xFFFF]);
    EXPECT_EQ(0, wtrsdel(r, good));
    EXPECT_EQ(nullptr, r->slot_tables[good >> 16][good & 0xFFFF]);
  }
  REB bogus{};
  EXPECT_EQ(RC_TASK_REFUSED, wtrsset(&bogus, 2, r));
  EXPECT_EQ(RC_TASK_REFUSED, wtrsset(nullptr, 2, r));
  // For a bad REB, creating a slot answers RC_NOMEM, whereas setting one answers RC_TASK_REFUSED.
  EXPECT_EQ(RC_NOMEM, wtrscrt(&bogus, &id, nullptr, nullptr));
  EXPECT_TRUE(g_events.empty());
  wtrdel(r);
}

TEST_F(Rebs, CleanUpRoutinesRunOnceInTheirOrder) {
  REB *r = create("R", &root_, REB_SHARE_PARENT_POOL);
  uint64_t before = heap()->in_use;
  wtrexit(r, exit_routine);
  int64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(0, wtrscrt(r, &a, nullptr, cleanup));
  ASSERT_EQ(0, wtrscrt(r, &b, nullptr, cleanup));
  ASSERT_EQ(0, wtrscrt(r, &c, nullptr, nullptr));
  ASSERT_EQ(0, wtrscln(r, kRebSlotWmsnap, cleanup, nullptr));
  // Replace, then remove, a routine: the previous one comes back.
  RebCleanupFn old = reinterpret_cast<RebCleanupFn>(1);
  EXPECT_EQ(0, wtrscln(r, c, other_cleanup, &old));
  EXPECT_EQ(nullptr, old);
  EXPECT_EQ(0, wtrscln(r, c, cleanup, &old));
  EXPECT_EQ(other_cleanup, old);
  EXPECT_EQ(0, wtrscln(r, c, nullptr, &old));
  EXPECT_EQ(cleanup, old);
  EXPECT_EQ(0, wtrscln(r, c, nullptr, &old));
  EXPECT_EQ(nullptr, old);
  // Deleting a slot runs its routine once; a slot without one is only cleared.
  wtrsset(r, c, r);
  EXPECT_EQ(0, wtrsdel(r, c));
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(0, wtrsdel(r, a));
  EXPECT_EQ((std::vector<std::string>{"cleanup R " + std::to_string(a)}), g_events);
  EXPECT_EQ(0, wtrsdel(r, a));  // again: nothing left to run
  EXPECT_EQ(1u, g_events.size());
  g_events.clear();
  EXPECT_GT(heap()->in_use, before);  // the extra table and a node
  wtrdel(r);
  // Extra slots are cleaned up before the exit routine, built-in slots after it, and the end hooks
  // come last in index order. Slot a is absent because its routine already ran, and c because its
  // routine was removed.
  std::vector<std::string> want = {
      "cleanup R " + std::to_string(b), "exit R", "cleanup R 14", "vqrterm R", "vxrterm R",
      "virterm R", "vcrterm R", "wrrterm R", "vmrterm R"};
  EXPECT_EQ(want, g_events);
  // Nodes, the slot table and the block went back to the shared pool.
  EXPECT_EQ(heap_before_, heap()->in_use);
}

TEST_F(Rebs, DeletionTakesChildrenFirstAndTheKernelRebKeepsItsBlock) {
  REB *parent = create("P", &root_);
  REB *older = create("C1", parent);
  REB *newer = create("C2", parent, REB_SHARE_PARENT_POOL);
  REB *grandchild = create("G", older);
  EXPECT_EQ(newer, wtrchld(parent));
  EXPECT_EQ(older, wtrsib(newer));
  EXPECT_EQ(nullptr, wtrsib(older));
  EXPECT_EQ(grandchild, wtrchld(older));
  std::vector<REB *> on_task;
  // Passing null starts the walk and passing the last REB continues it, from the newest creation
  // to the oldest.
  for (REB *r = vtrnext(reinterpret_cast<void *>(1), nullptr); r; r = vtrnext(reinterpret_cast<void *>(1), r))
    on_task.push_back(r);
  EXPECT_EQ((std::vector<REB *>{grandchild, newer, older, parent}), on_task);
  EXPECT_EQ(grandchild, vtrnext(nullptr, nullptr));  // null task: MAIN
  wtrdel(parent);
  std::vector<std::string> order;
  // Each deleted REB logs the first end hook once, so these entries give the deletion order.
  // Position 8 skips "vqrterm" and its blank.
  for (const std::string &e : g_events)
    if (e.rfind("vqrterm", 0) == 0) order.push_back(e.substr(8));
  // Siblings go newest first and each REB follows its own children: C2 has none, G precedes C1,
  // and P comes last.
  EXPECT_EQ((std::vector<std::string>{"C2", "G", "C1", "P"}), order);
  EXPECT_EQ(nullptr, main_->reb_list);
  EXPECT_EQ(nullptr, root_.first_child);
  EXPECT_EQ(heap_before_, heap()->in_use);

  // The kernel REB runs only the first end hook and its block stays.
  REB *kernel = create("Kernel  ", &root_, REB_GOVERNOR, 131072, 16384);
  // Deletion treats this REB differently only because the task manager block points to it, so the
  // pointer must be set before wtrdel.
  tmb_->kernel_reb = kernel;
  g_events.clear();
  wtrdel(kernel);
  EXPECT_EQ((std::vector<std::string>{"vqrterm Kernel  "}), g_events);
  EXPECT_EQ(nullptr, root_.first_child);
  EXPECT_GT(heap()->in_use, heap_before_);
}

TEST_F(Rebs, DeletingTheCurrentRebMovesTheTaskToItsParentFirst) {
  REB *parent = create("P", &root_);
  REB *current = create("CUR", parent);
  main_->current_reb = current;
  // Static because the exit routine is a plain function pointer and its lambda cannot capture
  // locals. Both are assigned again below, since the initialisers run only once.
  static REB *seen = nullptr;
  static TCB *task = nullptr;
  task = main_;
  seen = nullptr;
  wtrexit(current, [](REB *) { seen = task->current_reb; });
  wtrdel(current);
  EXPECT_EQ(current, seen);  // still under it while its exit routine runs
  EXPECT_EQ(parent, main_->current_reb);
  TCB *other = make_task("OTHER");
  other->current_reb = parent;
  wtrdel(parent);  // only the running task moves
  EXPECT_EQ(parent, other->current_reb);
  EXPECT_EQ(&root_, main_->current_reb);
}

TEST_F(Rebs, BadHandlesAndAFailedPoolLeaveNothingBehind) {
  REB *r = nullptr;
  // With no running task, both the value 1 and a null task handle fail with RC_NO_TASK.
  run_as(nullptr);
  EXPECT_EQ(RC_NO_TASK, wtrcrt(reinterpret_cast<void *>(1), &root_, "X", 1, 0, 0, 0, &r));
  EXPECT_EQ(RC_NO_TASK, wtrcrt(nullptr, &root_, "X", 1, 0, 0, 0, &r));
  run_as(main_);
  EXPECT_EQ(RC_NOMEM, wtrcrt(main_, &root_, "X", -1, 0, 0, 0, &r));
  EXPECT_EQ(RC_NOMEM, wtrcrt(main_, &root_, nullptr, 5, 0, 0, 0, &r));
  EXPECT_EQ(RC_NOMEM, wtrcrt(main_, nullptr, "X", 1, 0, 0, 0, &r));
  REB bogus{};
  EXPECT_EQ(RC_NOMEM, wtrcrt(main_, &bogus, "X", 1, 0, 0, 0, &r));
  // The pool cannot be created at this size. Only a nonzero result is required, and the checks
  // below show that the REB is not linked anywhere and no heap storage is kept.
  EXPECT_NE(0, wtrcrt(main_, &root_, "HUGE", 4, 0, INT64_MAX, 0, &r));
  EXPECT_EQ(nullptr, r);
  EXPECT_EQ(nullptr, root_.first_child);
  EXPECT_EQ(nullptr, main_->reb_list);
  EXPECT_EQ(heap_before_, heap()->in_use);
  // Deleting a bad or null REB does nothing: no end hook runs, as the empty log confirms.
  wtrdel(&bogus);
  wtrdel(nullptr);
  EXPECT_EQ(nullptr, wtrchld(&bogus));
  EXPECT_EQ(nullptr, wtrexit(&bogus, exit_routine));
  EXPECT_TRUE(g_events.empty());
}

TEST_F(Rebs, BlocksComeFromTheTaskManagersRebPoolWhenThereIsOne) {
  MemoryPool *pool = nullptr;
  ASSERT_EQ(0, wmtpc(&pool, 0, 65536, 0, main_));
  tmb_->reb_pool = pool;
  uint64_t before = pool->in_use;
  REB *r = create("POOLED", &root_, REB_SHARE_PARENT_POOL);
  ASSERT_NE(nullptr, r);
  EXPECT_GE(pool->in_use - before, reb_bytes(6));
  // The block came from the REB pool and the shared-pool flag avoids a pool of its own, so the
  // heap figure is unchanged.
  EXPECT_EQ(heap_before_, heap()->in_use);
  wtrdel(r);
  EXPECT_EQ(before, pool->in_use);
  // Unhooked before the pool is deleted, so the task manager block is not left pointing at freed
  // storage.
  tmb_->reb_pool = nullptr;
  wmpoold(pool);
}

// A child copies its parent's exit routine at creation, and wtrexit returns the routine it
// replaces. Clearing the child's leaves the root's in place.
TEST_F(Rebs, ExitRoutineIsInheritedAndReplaced) {
  EXPECT_EQ(nullptr, wtrexit(&root_, exit_routine));
  REB *child = create("CHILD", &root_);
  EXPECT_EQ(exit_routine, child->exit_routine);
  EXPECT_EQ(exit_routine, wtrexit(child, nullptr));
  wtrdel(child);
  // The REB has no slot routines, so an exit event would have been the first one logged.
  EXPECT_EQ(std::string::npos, g_events.front().find("exit"));
  wtrexit(&root_, nullptr);
}

}  // namespace
