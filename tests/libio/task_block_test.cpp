// The per-task library block: made once per task in its service slot, its
// two path buffers the task's own, so that two tasks deleting members at
// once each delete the member they named.
#include <unistd.h>

#include <cstring>
#include <string>

#include "libio_host.h"
#include "open_member_fixture.h"
#include "task_waits.h"

namespace libiotest {
namespace {

VcTaskBlock *slot_block(TCB *t) { return static_cast<VcTaskBlock *>(t->service_blocks[kTaskBlockLibrary]); }

class TaskBlocks : public OpenMembers {};

TEST_F(TaskBlocks, TheRunningTaskKeepsOneBlockOfTwoSeparateBuffers) {
  TCB *self = wtselfo();
  // Assignment (the fixture's) has made it already.
  VcTaskBlock *b = slot_block(self);
  ASSERT_NE(nullptr, b);
  ASSERT_NE(nullptr, b->path1);
  ASSERT_NE(nullptr, b->path2);
  EXPECT_NE(b->path1, b->path2);
  // Each buffer takes a whole path, neither running into the other.
  memset(b->path1, 'a', kTaskPathBytes);
  memset(b->path2, 'b', kTaskPathBytes);
  EXPECT_EQ(std::string(kTaskPathBytes, 'a'), std::string(b->path1, kTaskPathBytes));
  // Member management uses it and makes no second one.
  write_member("here", 1);
  MemberRef member{};
  member.entry = *lib;
  member.name_len = 4;
  memset(member.name, ' ', sizeof member.name);
  memcpy(member.name, "here", 4);
  memcpy(member.type, "DATA    ", 8);
  EXPECT_EQ(0, wcexist(&member));
  EXPECT_EQ(b, slot_block(self));
  EXPECT_EQ(member_path("here.zyn7bdat"), std::string(b->path1));
}

// A device row whose delete waits, once, at a gate: the first task to
// delete is held between building its path and using it.
struct Gate {
  HcDeviceRow row{};
  ECB open{};
  bool held = false;
};
Gate g_gate;

int32_t delete_after_gate(const char *path, int32_t length, MemberRef *m, VC_PDI *pdi) {
  if (!g_gate.held) {
    g_gate.held = true;
    zyntest::wait_for(&g_gate.open, 20000);
  }
  return hc_disk_delete(path, length, m, pdi);
}

struct Deleter {
  MemberRef member{};
  ECB done{};
  int32_t rc = -1;
  VcTaskBlock *block = nullptr;
  std::string path_after;  // the task's first path buffer after its delete
};
Deleter g_deleters[2];

int32_t delete_body(int32_t, void **argv) {
  Deleter *d = &g_deleters[argv && argv[0] ? 1 : 0];
  d->rc = wcdel(&d->member, 0);
  d->block = slot_block(wtselfo());
  if (d->block) d->path_after = d->block->path1;
  wtgpost(&d->done, 0);
  return 0;
}
int32_t first_deleter(int32_t argc, void **) {
  void *none[1] = {nullptr};
  return delete_body(argc, none);
}
int32_t second_deleter(int32_t argc, void **) {
  void *one[1] = {reinterpret_cast<void *>(1)};
  return delete_body(argc, one);
}

TEST_F(TaskBlocks, TwoTasksDeletingAtOnceEachDeleteTheirOwnMember) {
  write_member("first", 1);
  write_member("second", 1);
  g_gate = Gate{};
  g_gate.row = hc_vector[HC_DEVICE_DISK];
  g_gate.row.remove = delete_after_gate;
  wtgclr(&g_gate.open);
  HcDeviceRow *saved = lib->pdi->device_vector;
  lib->pdi->device_vector = &g_gate.row;
  const char *names[2] = {"first", "second"};
  for (int i = 0; i < 2; ++i) {
    g_deleters[i] = Deleter{};
    wtgclr(&g_deleters[i].done);
    MemberRef &m = g_deleters[i].member;
    m.entry = *lib;
    m.name_len = static_cast<int16_t>(strlen(names[i]));
    memset(m.name, ' ', sizeof m.name);
    memcpy(m.name, names[i], strlen(names[i]));
    memcpy(m.type, "DATA    ", 8);
  }
  TCB *one = nullptr, *two = nullptr;
  ASSERT_EQ(0, vtcrtsk(wtselfo(), "DELETER1", first_deleter, 5, 0, &one));
  // The first task stops at the gate with its path built.
  bool held = false;
  for (int turn = 0; turn < 100000 && !held; ++turn) {
    vtdoit();
    held = g_gate.held && one->state == TASK_WAITING;
  }
  ASSERT_TRUE(held);
  ASSERT_EQ(0, vtcrtsk(wtselfo(), "DELETER2", second_deleter, 5, 0, &two));
  ASSERT_TRUE(zyntest::wait_for(&g_deleters[1].done, 20000));
  EXPECT_FALSE(g_deleters[0].done.posted);
  wtgpost(&g_gate.open, 0);
  ASSERT_TRUE(zyntest::wait_for(&g_deleters[0].done, 20000));
  lib->pdi->device_vector = saved;

  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(0, g_deleters[i].rc) << names[i];
    EXPECT_FALSE(access(member_path(std::string(names[i]) + ".zyn7bdat").c_str(), F_OK) == 0) << names[i];
    EXPECT_EQ(member_path(std::string(names[i]) + ".zyn7bdat"), g_deleters[i].path_after) << names[i];
  }
  ASSERT_NE(nullptr, g_deleters[0].block);
  ASSERT_NE(nullptr, g_deleters[1].block);
  EXPECT_NE(g_deleters[0].block, g_deleters[1].block);
  EXPECT_NE(g_deleters[0].block, slot_block(wtselfo()));
}

}  // namespace
}  // namespace libiotest
