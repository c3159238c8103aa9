// Task control blocks: layout, creation, the tree and the ring, the queries,
// deferred start, deletion codes and the deletion of MAIN.
#include <cstring>
#include <string>

#include "rc_tasks.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

// The handle must sit at offset 0, so the address of a block is also the address of its handle.
// The sizes are pinned here because a field added to TCB may outgrow its cell, and any change to
// the size of WorkNode fails the test.
TEST(TcbLayout, FitsTheCellAndTheMainBuffer) {
  EXPECT_LE(sizeof(TCB), kTcbCellBytes);
  EXPECT_EQ(static_cast<uint64_t>(kMainTcbBytes), kTcbCellBytes);
  EXPECT_EQ(offsetof(TCB, handle), 0u);
  EXPECT_EQ(sizeof(WorkNode), 56u);
}

using Tcb = TaskTest;

// The length is both the number of A's in the name and the length passed to wtcreat. short_name is
// the expected eight characters, blank-padded, and inline_name tells whether the name must lie
// inside the block itself.
struct NameCase {
  const char *label;
  int length;
  const char *short_name;
  bool inline_name;
};

// The cases sit on both sides of two limits: up to 8 characters the short name is whole or padded,
// and 31 characters is the longest name kept in the block. With 32, name must point elsewhere.
TEST_F(Tcb, NamesAreStoredWholeAndShortNamesPadded) {
  const NameCase cases[] = {
      {"Short", 2, "AA      ", true},
      {"Eight", 8, "AAAAAAAA", true},
      {"ThirtyOne", 31, "AAAAAAAA", true},
      {"ThirtyTwo", 32, "AAAAAAAA", false},
      {"Long", 200, "AAAAAAAA", false},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.label);
    std::string name(static_cast<size_t>(c.length), 'A');
    TCB *t = nullptr;
    ASSERT_EQ(0, wtcreat(&t, name.c_str(), c.length, kSelf, 0));
    // Read with an explicit length of 8, so no terminator is needed after the short name.
    EXPECT_EQ(std::string(t->short_name, 8), c.short_name);
    EXPECT_EQ(std::string(t->name), name);
    EXPECT_EQ(t->name_length, c.length);
    // This compares addresses, not text: it shows where the name is stored.
    EXPECT_EQ(t->name == t->inline_name, c.inline_name);
    EXPECT_TRUE(vt_tcb_sane(t));
    EXPECT_EQ(0, wtdelet(t, 0, 0));
  }
}

// Three tasks cover the ways to get a leader: a takes MAIN's group, b is created as its own
// leader, and c inherits b from its parent.
TEST_F(Tcb, CreationFillsTheRecord) {
  TCB *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(0, wtcreat(&a, "A", 1, kSelf, 0));
  ASSERT_EQ(0, wtcreat(&b, "B", 1, kSelf, WTCREAT_GROUP_LEADER | WTCREAT_SYSTEM));
  ASSERT_EQ(0, wtcreat(&c, "C", 1, b, 0));
  EXPECT_EQ(a->handle, a);
  EXPECT_EQ(a->state, TASK_NOT_INIT);
  EXPECT_EQ(a->priority, kDefaultPriority);
  EXPECT_EQ(a->class_flags, TASK_CLASS_ORDINARY);
  EXPECT_EQ(b->class_flags, TASK_CLASS_ORDINARY | TASK_CLASS_SYSTEM);
  EXPECT_EQ(a->group_leader, main());
  EXPECT_EQ(b->group_leader, b);
  EXPECT_EQ(c->group_leader, b);
  EXPECT_EQ(a->parent, main());
  EXPECT_EQ(c->parent, b);
  EXPECT_EQ(b->sequence_id, a->sequence_id + 1);
  // A use byte of 1 means not in use; the marks are set by writing 0, as SubsystemUseMarks does.
  for (int i = 0; i < kUseArrayBytes; ++i) ASSERT_EQ(a->use_array[i], 1) << i;
  EXPECT_EQ(a->own_semaphore.magic, 0x4239256);
  // Newest child first; the ring ends with the newest task.
  EXPECT_EQ(wtchild(main())->handle, b);
  EXPECT_EQ(wtsiblng(b), a);
  EXPECT_EQ(wtgpar(c), b);
  std::vector<TCB *> r = ring();
  // Positions are counted from the end of the ring, so tasks standing between MAIN and a do not
  // matter.
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r[0], main());
  EXPECT_EQ(r[r.size() - 3], a);
  EXPECT_EQ(r[r.size() - 2], b);
  EXPECT_EQ(r.back(), c);
  // Children go first. Deleting b before c would take c along, and the deletion of c would then no
  // longer answer 0.
  for (TCB *t : {c, b, a}) EXPECT_EQ(0, wtdelet(t, 0, 0));
}

// A null handle has two codes: creation and merge answer RC_NO_TASK, while deletion, priority and
// information answer RC_TASK_GONE. The calls that return a pointer answer null.
TEST_F(Tcb, BadHandlesAnswerTheirCodes) {
  TCB *t = nullptr;
  EXPECT_EQ(RC_NO_TASK, wtcreat(&t, "X", 1, nullptr, 0));
  EXPECT_EQ(RC_NO_TASK, wtmerge(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, &reb_));
  EXPECT_EQ(RC_TASK_GONE, wtdelet(nullptr, 0, 0));
  EXPECT_EQ(RC_TASK_GONE, wtstpri(nullptr, 3));
  TaskInfo info{};
  EXPECT_EQ(RC_TASK_GONE, wtinfo(nullptr, &info));
  EXPECT_EQ(nullptr, wtchild(nullptr));
  EXPECT_EQ(nullptr, wtetxr(nullptr, nullptr));
  // Handle 1 with no running task.
  gcb_.running_tcb = nullptr;
  gcb_.current_task_cell = nullptr;
  EXPECT_EQ(RC_NO_TASK, wtcreat(&t, "X", 1, kSelf, 0));
  EXPECT_EQ(RC_NO_TASK, wtmerge(kSelf, nullptr, nullptr, nullptr, nullptr, 0, nullptr, &reb_));
  EXPECT_EQ(RC_TASK_GONE, wtdelet(kSelf, 0, 0));
  // Both fields are put back so that kSelf means MAIN again.
  gcb_.running_tcb = main();
  gcb_.current_task_cell = &main()->current_task_cell;
}

// 9 is the highest priority accepted; -1 and 10 are the nearest values outside. A refused call
// must leave the old priority in place.
TEST_F(Tcb, PrioritiesOutsideTheQueuesAreRefused) {
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "P", 1, kSelf, 0));
  for (int32_t p : {-1, 10, 1 << 30}) EXPECT_EQ(RC_TASK_REFUSED, wtstpri(t, p)) << p;
  EXPECT_EQ(kDefaultPriority, t->priority);
  EXPECT_EQ(0, wtstpri(t, 9));
  EXPECT_EQ(9, t->priority);
  EXPECT_EQ(0, wtdelet(t, 0, 0));
}

TEST_F(Tcb, NextVisitsEveryTaskOnceThenNull) {
  TCB *t[5];
  for (TCB *&x : t) ASSERT_EQ(0, wtcreat(&x, "R", 1, kSelf, 0));
  std::vector<TCB *> seen;
  for (TCB *p = wtnext(nullptr); p; p = wtnext(p)) {
    // The limit ends the test if the ring never leads to null, which would otherwise loop forever.
    ASSERT_LT(seen.size(), 50u);
    seen.push_back(p);
  }
  EXPECT_EQ(seen.front(), main());
  for (TCB *x : t) EXPECT_EQ(1, std::count(seen.begin(), seen.end(), x));
  for (TCB *x : t) EXPECT_EQ(0, wtdelet(x, 0, 0));
}

TEST_F(Tcb, InformationRecord) {
  TCB *leader = nullptr, *t = nullptr;
  ASSERT_EQ(0, wtcreat(&leader, "LEADER", 6, kSelf, WTCREAT_GROUP_LEADER));
  ASSERT_EQ(0, wtcreat(&t, "MEMBER", 6, leader, 0));
  t->poll_hold = 1;
  TaskInfo info{};
  ASSERT_EQ(0, wtinfo(t, &info));
  EXPECT_EQ(std::string(info.name, 6), "MEMBER");
  EXPECT_EQ(info.parent, leader);
  EXPECT_EQ(info.leader, leader);
  EXPECT_EQ(std::string(info.leader_name, static_cast<size_t>(info.leader_name_length)), "LEADER");
  EXPECT_EQ(info.leader_sequence_id, leader->sequence_id);
  EXPECT_EQ(info.handle, t);
  EXPECT_EQ(info.flags, 1);
  ASSERT_EQ(0, wtinfo(kSelf, &info));
  // The record repeats the handle as the caller gave it, so kSelf comes back and not MAIN's
  // address.
  EXPECT_EQ(info.handle, kSelf);
  t->poll_hold = 0;
  // Deleting the leader deletes its child t as well, which the next query shows.
  EXPECT_EQ(0, wtdelet(leader, 0, 0));
  EXPECT_EQ(RC_TASK_GONE, wtinfo(t, &info));
}

// Reads argv[0] without checking argc, so the caller must pass at least one string.
int32_t note_entry(int32_t argc, void **argv) {
  note("ran " + std::to_string(argc) + " " + static_cast<const char *>(argv[0]));
  return 0;
}

TEST_F(Tcb, StartWaitsForARebAndVtrcsetStartsIt) {
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "LATE", 4, kSelf, 0));
  // The image is kept in the fixture because the task enters it only later, during wtgwait.
  images_.push_back(TestImage{note_entry});
  void *argv[] = {const_cast<char *>("arg")};
  ECB end{};
  // The last argument is a null REB: the merge succeeds but the start is put off until vtrcset
  // supplies one.
  ASSERT_EQ(0, wtmerge(t, &images_.back(), kSelf, nullptr, &end, 1, argv, nullptr));
  EXPECT_EQ(t->state, TASK_NOT_INIT);
  EXPECT_TRUE(t->task_flags & TASK_START_DEFERRED);
  int32_t rc = -1;
  EXPECT_EQ(nullptr, vtrcset(t, &reb_, &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ(t->state, TASK_READY);
  EXPECT_FALSE(t->task_flags & TASK_START_DEFERRED);
  ECB *wait[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, wait));
  EXPECT_EQ(joined(), "ran 1 arg");
  EXPECT_EQ(end.code, 0);
}

TEST_F(Tcb, VtrcsetKeepsThePreviousReb) {
  REB other{};
  other.pool = gcb_.initial_pool;
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "T", 1, kSelf, 0));
  // Set by hand so that vtrcset has a REB to displace, return and keep as the previous one.
  t->current_reb = &reb_;
  int32_t rc = -1;
  EXPECT_EQ(&reb_, vtrcset(t, &other, &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ(t->previous_reb, &reb_);
  EXPECT_EQ(wtrcgov(t), &other);
  EXPECT_EQ(0, wtdelet(t, 0, 0));
}

// Kept outside the test because record_exit is a plain function and has no other way to reach it.
// It has to be cleared before each case.
std::vector<std::pair<std::string, int32_t>> exits;
void record_exit(int32_t code, TCB *t) { exits.emplace_back(t->name, code); }

struct ChildCodeCase {
  int32_t parent_code;
  int32_t child_code;
};

// Descendants do not get the parent's own code. 0 and RC_TASK_DELETE_CHILD become
// RC_TASK_DELETE_CHILD; the other codes tried become RC_TASK_DELETE_ABNORMAL, so 7 on PARENT gives
// that code to both CHILD and GRAND.
TEST_F(Tcb, ChildrenAreDeletedWithTheParentsCode) {
  const ChildCodeCase cases[] = {{0, RC_TASK_DELETE_CHILD},
                                 {RC_TASK_DELETE_CHILD, RC_TASK_DELETE_CHILD},
                                 {RC_TASK_GONE, RC_TASK_DELETE_ABNORMAL},
                                 {7, RC_TASK_DELETE_ABNORMAL}};
  for (const ChildCodeCase &c : cases) {
    exits.clear();
    TCB *parent = nullptr, *child = nullptr, *grandchild = nullptr;
    ASSERT_EQ(0, wtcreat(&parent, "PARENT", 6, kSelf, 0));
    ASSERT_EQ(0, wtcreat(&child, "CHILD", 5, parent, 0));
    ASSERT_EQ(0, wtcreat(&grandchild, "GRAND", 5, child, 0));
    for (TCB *t : {parent, child, grandchild}) wtetxr(t, record_exit);
    ASSERT_EQ(0, wtdelet(parent, c.parent_code, 0));
    ASSERT_EQ(exits.size(), 3u);
    // The deepest task ends first, so a parent's exit runs after those of its descendants.
    EXPECT_EQ(exits[0], std::make_pair(std::string("GRAND"), c.child_code)) << c.parent_code;
    EXPECT_EQ(exits[1], std::make_pair(std::string("CHILD"), c.child_code)) << c.parent_code;
    EXPECT_EQ(exits[2], std::make_pair(std::string("PARENT"), c.parent_code));
    EXPECT_NE(wtchild(main()), parent);
  }
}

TEST_F(Tcb, EndHooksRunOnceInOrderAfterTheExits) {
  // Static, because the lambdas below must convert to plain function pointers and so cannot
  // capture a local.
  static std::vector<std::string> calls;
  calls.clear();
  VtNeighbours n = hooks_;
  // Slots 0 and 4 leave a gap between them, which must not keep the later hook from running.
  n.end_hooks[0] = [](void *) { calls.push_back("hook0"); return 0; };
  n.end_hooks[4] = [](void *) { calls.push_back("hook4"); return 0; };
  vt_set_neighbours(&n);
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "HOOKED", 6, kSelf, 0));
  wtetxr(t, [](int32_t, TCB *) { calls.push_back("exit"); });
  wtecxr(t, [](int32_t, TCB *) { calls.push_back("second exit"); });
  ASSERT_EQ(0, wtdelet(t, 0, 0));
  EXPECT_EQ(calls, (std::vector<std::string>{"exit", "second exit", "hook0", "hook4"}));
  EXPECT_EQ(t->state, TASK_ZOMBIE);
  // The block can still be read as a zombie, but a second deletion is turned away before any exit
  // or hook runs again.
  EXPECT_EQ(RC_TASK_GONE, wtdelet(t, 0, 0));
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(Tcb, SubsystemUseMarks) {
  TCB *a = nullptr, *c = nullptr;
  ASSERT_EQ(0, wtcreat(&a, "A", 1, kSelf, 0));
  ASSERT_EQ(0, wtcreat(&c, "C", 1, kSelf, 0));
  main()->use_array[21] = 0;
  EXPECT_EQ(1, vvtssiu(21, kSelf, 0));
  EXPECT_EQ(0, vvtssiu(21, nullptr, 0));  // MAIN's mark is ignored
  c->use_array[21] = 0;
  EXPECT_EQ(1, vvtssiu(21, nullptr, 0));
  EXPECT_EQ(0, vvtssiu(21, a, 0));
  // With 1 as the last argument the marks are reset: c's byte goes from 0 back to 1, while MAIN's
  // stays 0.
  EXPECT_EQ(0, vvtssiu(21, nullptr, 1));
  EXPECT_EQ(1, c->use_array[21]);
  EXPECT_EQ(0, main()->use_array[21]);
  EXPECT_EQ(0, vvtssiu(21, nullptr, 0));
  // Indexes run from 0 to kUseArrayBytes - 1; outside that range the answer is 0, even when a
  // reset is asked for.
  EXPECT_EQ(0, vvtssiu(kUseArrayBytes, nullptr, 0));
  EXPECT_EQ(0, vvtssiu(-1, kSelf, 1));
  for (TCB *t : {a, c}) wtdelet(t, 0, 0);
}

// The first word of a block links to the next. After three pushes the list is 2, 1, 0; unlinking 1
// joins 2 to 0, and unlinking 2 makes 0 the head.
TEST_F(Tcb, BlockListsPushAndUnlink) {
  void *blocks[3][2] = {};
  for (auto &blk : blocks) EXPECT_EQ(main(), vtalcblk(kSelf, 3, blk));
  EXPECT_EQ(main()->service_blocks[3], blocks[2]);
  vtrlcblk(kSelf, 3, blocks[1]);
  EXPECT_EQ(blocks[2][0], static_cast<void *>(blocks[0]));
  vtrlcblk(kSelf, 3, blocks[2]);
  EXPECT_EQ(main()->service_blocks[3], blocks[0]);
  vtrlcblk(kSelf, 3, blocks[1]);  // not listed: nothing changes
  EXPECT_EQ(main()->service_blocks[3], blocks[0]);
  // kServiceSlots is one past the last slot: the task is still returned, but no list changes.
  EXPECT_EQ(main(), vtalcblk(kSelf, kServiceSlots, blocks[1]));
  EXPECT_EQ(main()->service_blocks[3], blocks[0]);
}

using TcbDeathTest = TaskTest;

// EXPECT_EXIT runs the deletion in a child process, since it ends the whole process. The exit code
// is 13 although 0 was passed.
TEST_F(TcbDeathTest, DeletingMainShutsDownWithThirteen) {
  EXPECT_EXIT(wtdelet(main(), 0, 0), testing::ExitedWithCode(13), "");
}

// Four earlier deletions are already counted, so this one is the fifth and exits with 1 instead of
// 13.
TEST_F(TcbDeathTest, FifthDeletionOfMainExitsWithOne) {
  tmb_.crash_count = 4;
  EXPECT_EXIT(wtdelet(kSelf, 0, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tasktest
