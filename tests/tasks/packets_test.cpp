// Packet connections and task-status packets, read back from socket pairs
// with a decoder of this file's own (bytes, most significant first), and
// the launchers of the packet monitor and the debugger, run against
// recording scripts.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "rc_common.h"
#include "tasks_sem.h"
#include "child_report.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "task_fixture.h"
#include "tasks_packets.h"

namespace tasktest {
namespace {

// ---- An independent reader of the wire format ------------------------------
uint64_t be(const std::vector<uint8_t> &b, size_t at) {
  // Each step moves the value up by one byte and adds the next, so the bytes 0 0 0 0 0 0 1 2 give
  // 258. The checked at() throws on a packet that is too short instead of reading past its end.
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v * 256 + b.at(at + i);
  return v;
}
int64_t sbe(const std::vector<uint8_t> &b, size_t at) { return static_cast<int64_t>(be(b, at)); }
std::string cstr(const std::vector<uint8_t> &b, size_t at) {
  // Collects up to the closing zero byte, which is not part of the result. A text without one runs
  // into the end of the packet, where at() throws and the test fails.
  std::string s;
  while (b.at(at) != 0) s += static_cast<char>(b.at(at++));
  return s;
}

// A monitor's end of a socket pair.
struct Peer {
  // A value of -1 marks an end that is not open, and the destructor skips it. A test that closes
  // an end itself must set it to -1, or the number would be closed a second time.
  int ours = -1, theirs = -1;
  Peer() {
    int sv[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    ours = sv[0];
    theirs = sv[1];
    fcntl(theirs, F_SETFL, O_NONBLOCK);
  }
  ~Peer() {
    if (ours >= 0) close(ours);
    if (theirs >= 0) close(theirs);
  }
  // Reads one packet: its length word, then that many bytes.
  std::vector<uint8_t> packet() {
    std::vector<uint8_t> b = take(8);
    // Nothing, or less than a length word, has arrived: an empty vector tells the test that there
    // was no packet. The length word counts the bytes after itself, so 8 is not part of it.
    if (b.size() < 8) return {};
    std::vector<uint8_t> rest = take(be(b, 0));
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  }
  // True when nothing is waiting. A waiting byte is taken off the stream by this check, so after a
  // false result the next packet can no longer be read in step.
  bool quiet() {
    uint8_t c;
    return recv(theirs, &c, 1, MSG_DONTWAIT) < 0;
  }
  std::vector<uint8_t> take(uint64_t n) {
    std::vector<uint8_t> b;
    while (b.size() < n) {
      uint8_t chunk[4096];
      // Asks for no more than is still missing, so that the start of the next packet stays in the
      // socket.
      ssize_t got = recv(theirs, chunk, std::min<uint64_t>(sizeof chunk, n - b.size()), MSG_DONTWAIT);
      if (got <= 0) break;  // everything was written before the sender returned
      b.insert(b.end(), chunk, chunk + got);
    }
    return b;
  }
};

// One expected line of the metadata: the two texts, the column number, the type code and the
// number of data bytes.
struct Row {
  const char *name, *description;
  int64_t column, type, length;
};
// The rows stand in the order they have on the wire. The column numbers jump from 16 to 19, so a
// row's index cannot stand in for its column. Rows of length 0 take no room in the task packet.
const Row kTaskRows[] = {
    {"blank", "         ", 0, 6, 0},         {"uid", "Unique ID", 1, 1, 8},
    {"state", "State", 2, 3, 8},             {"name", "Task Name", 3, 4, 16},
    {"taskid", "Task ID", 4, 2, 8},          {"parent", "Parent", 5, 2, 8},
    {"curmem", "Current Memory", 6, 1, 8},   {"maxmem", "Max Memory", 7, 1, 8},
    {"cpu", "Cpu Time", 8, 5, 8},            {"system", "System Time", 9, 5, 8},
    {"real", "Elapsed Time", 10, 5, 8},      {"cont", "Dispatches", 11, 1, 8},
    {"stack  size", "Stack Size", 12, 1, 8}, {"stackused", "Stack Used", 13, 1, 8},
    {"semexcl", "Excl Sema", 14, 1, 8},      {"semshare", "Shared Sema", 15, 1, 8},
    {"semwait", "Waited on Sema", 16, 1, 8}, {"traceback", "Task Traceback", 19, 7, 0},
    {"semaphores", "Semaphores Held", 20, 7, 0}, {"images", "Loaded Images", 21, 7, 0},
};

class Packets : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The connection table belongs to the process and would carry entries over from the test
    // before. After the reset the callback puts the "task" connection back, which the sending
    // tests need.
    zyn::tasks::reset_packet_connections();
    ASSERT_EQ(0, ht_add_serv_task_callback());
  }
  void TearDown() override {
    zyn::tasks::reset_packet_connections();
    TaskTest::TearDown();
  }
  PacketConnection *task() { return vt_lookup_conn("task"); }
};

// Written by on_attach, which adds up the event numbers and keeps the last connection. Tests that
// count attachments set attach_events to 0 first.
int32_t attach_events = 0;
PacketConnection *attached_to = nullptr;
void on_attach(int32_t event, PacketConnection *c) {
  attach_events += event;
  attached_to = c;
}

// ---- The connection table ---------------------------------------------------

TEST_F(Packets, TableRefusesTheTwentyFirstConnectionAndKeepsTheOthers) {
  PacketConnection *c = nullptr;
  // The "task" connection from SetUp already takes one place, so it goes in as element 0 and the
  // loop starts at 1. That fills the table exactly.
  std::vector<PacketConnection *> made{task()};
  for (int i = 1; i < kPacketConnections; ++i) {
    std::string name = "c" + std::to_string(i);
    ASSERT_EQ(0, vt_install_pktm(name.c_str(), "d", nullptr, nullptr, nullptr, nullptr, &c)) << i;
    made.push_back(c);
  }
  // The address 1 is a mark and is not followed. If it is still there after the refused call, the
  // output was left alone.
  PacketConnection *untouched = reinterpret_cast<PacketConnection *>(0x1);
  EXPECT_EQ(1, vt_install_pktm("extra", "d", nullptr, nullptr, nullptr, nullptr, &untouched));
  EXPECT_EQ(reinterpret_cast<PacketConnection *>(0x1), untouched);
  EXPECT_EQ(nullptr, vt_lookup_conn("extra"));
  EXPECT_EQ(made[0], vt_lookup_conn("task"));
  for (int i = 1; i < kPacketConnections; ++i) EXPECT_EQ(made[i], vt_lookup_conn(("c" + std::to_string(i)).c_str()));
  // Newest first.
  EXPECT_EQ(made[kPacketConnections - 2], made.back()->next);
}

TEST_F(Packets, NamesAreWholeAndCutToTheirField) {
  // Both texts are longer than their fields. They must be cut to one byte less than the field,
  // leaving room for the closing zero.
  std::string long_name(200, 'n'), long_text(500, 'd');
  PacketConnection *c = nullptr;
  ASSERT_EQ(0, vt_install_pktm(long_name.c_str(), long_text.c_str(), nullptr, nullptr, nullptr, nullptr, &c));
  EXPECT_EQ(std::string(kPacketNameBytes - 1, 'n'), c->name);
  EXPECT_EQ(std::string(kPacketDescriptionBytes - 1, 'd'), c->description);
  EXPECT_EQ(0, c->entry_count);  // nothing spilled past the texts
  // A name must match in full and in case. A shorter, longer or padded form of "task" finds
  // nothing, and nothing can be attached under it.
  for (const char *name : {"tas", "task ", "TASK", "", "taskx"}) {
    EXPECT_EQ(nullptr, vt_lookup_conn(name)) << name;
    EXPECT_EQ(1, vt_add_connection(name, 5, 0)) << name;
  }
  EXPECT_EQ(nullptr, vt_lookup_conn(nullptr));
}

// One word holds the descriptor in its low bits and the marks above them. A new entry is marked as
// new and as still owed the metadata; the third argument of 1 adds the temporary mark.
TEST_F(Packets, AttachingMarksTheEntryAndRaisesTheCounters) {
  int32_t counter = 0;
  PacketConnection *c = nullptr;
  attach_events = 0;
  ASSERT_EQ(0, vt_install_pktm("watch", "d", &counter, nullptr, on_attach, nullptr, &c));
  // Cleared first so that the check further down proves that attaching set it, whatever it was
  // before.
  b()->flags &= ~TM_MONITOR_ATTENTION;
  ASSERT_EQ(0, vt_add_connection("watch", 7, 0));
  ASSERT_EQ(0, vt_add_connection("watch", 9, 1));
  EXPECT_EQ(2, c->entry_count);
  EXPECT_EQ(7 | PACKET_ENTRY_OWED_METADATA | PACKET_ENTRY_NEW, c->entries[0]);
  EXPECT_EQ(9 | PACKET_ENTRY_OWED_METADATA | PACKET_ENTRY_NEW | PACKET_ENTRY_TEMPORARY, c->entries[1]);
  EXPECT_EQ(2, counter);
  EXPECT_EQ(1, c->changed);
  EXPECT_NE(0, b()->flags & TM_MONITOR_ATTENTION);
  EXPECT_EQ(2, attach_events);
  EXPECT_EQ(c, attached_to);
  // Descriptors that do not fit beside the marks are refused.
  EXPECT_EQ(1, vt_add_connection("watch", -1, 0));
  // 0x1000000 is the first number that needs a 25th bit. Stored in the entry it would run into the
  // marks, so it is refused like a negative one and the count stays at 2.
  EXPECT_EQ(1, vt_add_connection("watch", 0x1000000, 0));
  EXPECT_EQ(2, c->entry_count);
}

// The descriptors here are plain numbers. Nothing is sent, so they need not be open.
TEST_F(Packets, SixtySecondEntryIsRefused) {
  int32_t counter = 0;
  PacketConnection *c = nullptr;
  ASSERT_EQ(0, vt_install_pktm("full", "d", &counter, nullptr, nullptr, nullptr, &c));
  PacketConnection *after = nullptr;
  // Installed to sit behind the full connection in the table. If the refused entry were written
  // anyway it would spoil this record, which the name and count checks would show.
  ASSERT_EQ(0, vt_install_pktm("after", "d", nullptr, nullptr, nullptr, nullptr, &after));
  for (int i = 0; i < kPacketEntries; ++i) ASSERT_EQ(0, vt_add_connection("full", 100 + i, 0)) << i;
  EXPECT_EQ(1, vt_add_connection("full", 500, 0));
  EXPECT_EQ(kPacketEntries, c->entry_count);
  EXPECT_EQ(kPacketEntries, counter);
  EXPECT_EQ(100 + kPacketEntries - 1, c->entries[kPacketEntries - 1] & PACKET_ENTRY_FD_MASK);
  // The record after it in the table is whole.
  EXPECT_STREQ("after", after->name);
  EXPECT_EQ(0, after->entry_count);
  // A slot freed is a slot to be had again.
  EXPECT_EQ(0, vt_close_connection(100, c));
  EXPECT_EQ(0, vt_add_connection("full", 500, 0));
  EXPECT_EQ(500, c->entries[kPacketEntries - 1] & PACKET_ENTRY_FD_MASK);
}

// Each case attaches a list, closes one descriptor or all temporary ones, and compares what is
// left. The order of the remaining entries must not change and there may be no gap.
TEST_F(Packets, ClosingMovesTheLaterEntriesUp) {
  struct Case {
    const char *what;
    std::vector<int32_t> attach;  // descriptors; negative: temporary
    int32_t close;                // descriptor to close, or -1: close temporaries
    int32_t result;
    std::vector<int32_t> left;
  };
  const Case cases[] = {
      {"middle", {3, 4, 5}, 4, 0, {3, 5}},
      {"first", {3, 4, 5}, 3, 0, {4, 5}},
      {"last", {3, 4, 5}, 5, 0, {3, 4}},
      {"not attached", {3, 4}, 9, 1, {3, 4}},
      {"empty", {}, 3, 1, {}},
      {"marks do not hide the descriptor", {3, 4}, 4 | PACKET_ENTRY_TEMPORARY, 0, {3}},
      {"temporaries", {3, -4, 5, -6, -7}, -1, 0, {3, 5}},
      {"no temporaries", {3, 5}, -1, 0, {3, 5}},
      {"only temporaries", {-3, -5}, -1, 0, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    zyn::tasks::reset_packet_connections();
    int32_t counter = 0;
    PacketConnection *c = nullptr;
    ASSERT_EQ(0, vt_install_pktm("x", "d", &counter, nullptr, nullptr, nullptr, &c));
    // The sign carries the temporary mark: -4 attaches descriptor 4 with the mark, 3 attaches
    // descriptor 3 without it.
    for (int32_t d : k.attach) ASSERT_EQ(0, vt_add_connection("x", d < 0 ? -d : d, d < 0));
    // A close value of -1 is no descriptor but selects the call that removes all temporary
    // entries. It returns 0 even when there are none; closing a descriptor that is not attached
    // returns 1.
    int32_t rc = k.close == -1 ? vt_close_temp_connection("x") : vt_close_connection(k.close, c);
    EXPECT_EQ(k.result, rc);
    ASSERT_EQ(static_cast<int32_t>(k.left.size()), c->entry_count);
    EXPECT_EQ(c->entry_count, counter);
    for (size_t i = 0; i < k.left.size(); ++i) EXPECT_EQ(k.left[i], c->entries[i] & PACKET_ENTRY_FD_MASK);
    // The places behind the last entry must be zero, so that no old descriptor is left there after
    // the move.
    for (int32_t i = c->entry_count; i < kPacketEntries; ++i) EXPECT_EQ(0, c->entries[i]) << i;
  }
  EXPECT_EQ(1, vt_close_temp_connection("nothing"));
  EXPECT_EQ(1, vt_close_connection(3, nullptr));
}

// ---- Packets on the wire ----------------------------------------------------

void expect_metadata(const std::vector<uint8_t> &m) {
  // The packet starts with four 8-byte words: the length of the rest, 1, -1 and the row count. A
  // shorter one would make the reads below throw, so the check ends this helper early.
  ASSERT_GE(m.size(), 32u);
  EXPECT_EQ(m.size() - 8, be(m, 0));
  EXPECT_EQ(0u, m.size() % 8);
  EXPECT_EQ(1, sbe(m, 8));
  EXPECT_EQ(-1, sbe(m, 16));
  ASSERT_EQ(20, sbe(m, 24));
  // Twenty rows of six 8-byte words follow the 32-byte header, so the texts start at 32 + 20 * 48
  // = 992. Rows give the place of their texts as offsets from there.
  size_t strings = 32 + 20 * 48;
  int64_t data = 0;
  for (int i = 0; i < 20; ++i) {
    const Row &r = kTaskRows[i];
    size_t at = 32 + i * 48;
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, cstr(m, strings + be(m, at)));
    EXPECT_EQ(r.description, cstr(m, strings + be(m, at + 8)));
    EXPECT_EQ(r.column, sbe(m, at + 16));
    EXPECT_EQ(r.type, sbe(m, at + 24));
    // A row's data offset is the sum of the lengths before it. uid and state take 8 each, so name
    // starts at 16; name takes 16, so taskid starts at 32.
    EXPECT_EQ(data, sbe(m, at + 32));
    EXPECT_EQ(r.length, sbe(m, at + 40));
    data += r.length;
  }
  EXPECT_EQ(kTaskPacketDataBytes, data);
}

// Checks the order of the first packets to a new monitor, metadata, task packet, traceback, and
// then the task packet byte by byte.
TEST_F(Packets, MonitorGetsMetadataThenTaskPacketThenTraceback) {
  Peer peer;
  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  EXPECT_EQ(1, zyn::tasks::task_monitor_count());
  TCB *m = main();
  // The values are chosen to show mistakes. The distinct bytes of memory_in_use give away a wrong
  // byte order, and the -2 gives away a 32-bit figure that is widened with its sign.
  m->usage.user_cpu = 0x12345678;
  m->usage.system_cpu = -2;
  m->usage.memory_in_use = 0x0102030405060708;
  m->stack_size = 65536;
  m->dispatch_count = 42;
  ASSERT_EQ(0, vtupdtid(m, 1));
  // Sending has dealt with the new entry, so the attention flag and the connection's changed mark
  // are both taken back.
  EXPECT_EQ(0, b()->flags & TM_MONITOR_ATTENTION);
  EXPECT_EQ(0, task()->changed);
  expect_metadata(peer.packet());

  std::vector<uint8_t> t = peer.packet();
  ASSERT_EQ(size_t(kTaskPacketHeaderBytes + kTaskPacketDataBytes), t.size());
  EXPECT_EQ(1, sbe(t, 8));
  EXPECT_EQ(m->sequence_id, sbe(t, 16));
  // The data part starts behind a 24-byte header, and the offsets added to d are those of the
  // metadata: 64 is cpu, 72 is system, 88 is cont and 96 is the stack size.
  const size_t d = 24;
  EXPECT_EQ(m->sequence_id, sbe(t, d + 0));
  EXPECT_EQ(m->state, sbe(t, d + 8));
  EXPECT_EQ("MAIN", cstr(t, d + 16));
  // The name field has 16 bytes and its last one is always kept zero, so a reader finds an end to
  // the text.
  EXPECT_EQ(0, t[d + 16 + 15]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m), be(t, d + 32));
  EXPECT_EQ(0x0102030405060708, sbe(t, d + 48));
  // 32-bit figures: the value in the low half, the upper half zero.
  EXPECT_EQ(0x12345678u, be(t, d + 64));
  EXPECT_EQ(0xFFFFFFFEu, be(t, d + 72));
  EXPECT_EQ(42u, be(t, d + 88));
  EXPECT_EQ(65536u, be(t, d + 96));

  std::vector<uint8_t> tb = peer.packet();
  ASSERT_GE(tb.size(), size_t(kDetailHeaderBytes + 2));
  EXPECT_EQ(PACKET_ACTION_SET, sbe(tb, 8));
  EXPECT_EQ(m->sequence_id, sbe(tb, 16));
  EXPECT_EQ(PACKET_COLUMN_TRACEBACK, sbe(tb, 24));
  EXPECT_EQ(1, sbe(tb, 32));
  EXPECT_GT(sbe(tb, 40), 1600000000);
  char label[64];
  // The label is the low 32 bits of the task block's address as eight hex digits, followed by the
  // task name. The full address is in the task packet itself, at offset 32 of the data.
  snprintf(label, sizeof label, "%8.8x MAIN", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m)));
  EXPECT_EQ(label, cstr(tb, 48));
  // The packet is exactly a 48-byte header, the label with its zero byte and the traceback text
  // with its zero byte, with no padding after it.
  EXPECT_EQ(tb.size(), 48 + strlen(label) + 1 + cstr(tb, 48 + strlen(label) + 1).size() + 1);
  EXPECT_TRUE(peer.quiet());

  // The next packet comes without metadata; the traceback counter goes on.
  ASSERT_EQ(0, vtupdtb(m, nullptr));
  std::vector<uint8_t> again = peer.packet();
  EXPECT_EQ(PACKET_COLUMN_TRACEBACK, sbe(again, 24));
  EXPECT_EQ(2, sbe(again, 32));
  EXPECT_TRUE(peer.quiet());
}

// A descriptor attached twice (a monitor client's second "nameconn") is
// one entry: it receives each packet once, and a lasting attachment makes
// a temporary one lasting.
TEST_F(Packets, ADescriptorAttachedTwiceGetsEachPacketOnce) {
  Peer peer;
  int32_t counter = 0;
  attach_events = 0;
  PacketConnection *c = nullptr;
  ASSERT_EQ(0, vt_install_pktm("watch", "d", &counter, nullptr, on_attach, nullptr, &c));
  ASSERT_EQ(0, vt_add_connection("watch", 7, 1));
  // The second attach is lasting and takes the temporary mark away. The third is temporary again
  // but must not bring the mark back. Since no entry was added, the counter and the callback stay
  // at one.
  ASSERT_EQ(0, vt_add_connection("watch", 7, 0));
  ASSERT_EQ(0, vt_add_connection("watch", 7, 1));
  ASSERT_EQ(1, c->entry_count);
  EXPECT_EQ(7 | PACKET_ENTRY_OWED_METADATA | PACKET_ENTRY_NEW, c->entries[0]);
  EXPECT_EQ(1, counter);
  EXPECT_EQ(1, attach_events);

  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  EXPECT_EQ(1, zyn::tasks::task_monitor_count());
  ASSERT_EQ(0, vtupdinc(main(), 5, nullptr));
  expect_metadata(peer.packet());
  EXPECT_EQ(size_t(kIncrementPacketBytes), peer.packet().size());
  EXPECT_TRUE(peer.quiet()) << "a packet came twice";
}

// The metadata is owed to each entry separately. The first monitor has had it through vtpktsync,
// so when the second one joins, the next packet brings metadata to the newcomer alone and the
// increment to both.
TEST_F(Packets, SecondMonitorAloneGetsTheMetadata) {
  Peer first, second;
  ASSERT_EQ(0, vt_add_connection("task", first.ours, 0));
  ASSERT_EQ(0, vtpktsync());
  expect_metadata(first.packet());
  ASSERT_EQ(0, vt_add_connection("task", second.ours, 0));
  ASSERT_EQ(0, vtupdinc(main(), 77, nullptr));
  expect_metadata(second.packet());
  for (Peer *p : {&first, &second}) {
    std::vector<uint8_t> inc = p->packet();
    ASSERT_EQ(size_t(kIncrementPacketBytes), inc.size());
    // An increment packet has 32 bytes: the length word with 24, then the kind 3, the amount and a
    // further word. That word is 0 when the caller passes a null pointer.
    EXPECT_EQ(24u, be(inc, 0));
    EXPECT_EQ(3, sbe(inc, 8));
    EXPECT_EQ(77, sbe(inc, 16));
    EXPECT_EQ(0, sbe(inc, 24));
    EXPECT_TRUE(p->quiet());
  }
  int64_t word = -5;
  // With a pointer given, the value it points to is sent in the last word, here -5.
  ASSERT_EQ(0, vtupdinc(main(), 1, &word));
  EXPECT_EQ(-5, sbe(first.packet(), 24));
}

// A packet of kind GONE is the last one about a task. After it the calls for that task still
// return 0 but send nothing, so a monitor does not see the task come back.
TEST_F(Packets, GoneTaskGetsNoFurtherPacket) {
  Peer peer;
  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  ASSERT_EQ(0, vtupdtid(main(), PACKET_KIND_GONE));
  expect_metadata(peer.packet());
  std::vector<uint8_t> t = peer.packet();
  EXPECT_EQ(PACKET_KIND_GONE, sbe(t, 8));
  EXPECT_TRUE(peer.quiet());  // no traceback after it
  int64_t word = 1;
  int sem = 0;
  EXPECT_EQ(0, vtupdtid(main(), 1));
  EXPECT_EQ(0, vtupdtb(main(), nullptr));
  EXPECT_EQ(0, vtupdsem(main(), &sem, 1));
  EXPECT_EQ(0, vtupdimage(main(), "IMG", 1, 1));
  EXPECT_EQ(0, vtupdinc(main(), 1, &word));
  EXPECT_TRUE(peer.quiet());
  // MAIN was not really gone and is used further after this test, so its mark is taken back.
  main()->packet_gone = 0;
}

TEST_F(Packets, FailingMonitorIsDroppedAndTheNextStillReceives) {
  Peer dead, live;
  // With the far end closed, a write to this socket fails, and by default it would also raise
  // SIGPIPE. The sender must survive that and go on to the next monitor.
  close(dead.theirs);
  dead.theirs = -1;
  ASSERT_EQ(0, vt_add_connection("task", dead.ours, 0));
  ASSERT_EQ(0, vt_add_connection("task", live.ours, 0));
  ASSERT_EQ(2, zyn::tasks::task_monitor_count());
  ASSERT_EQ(0, vtupdinc(main(), 9, nullptr));
  // The live monitor stands second in the list. Dropping the failed entry moves it to place 0 in
  // the middle of the sending, and it must still get each packet once.
  expect_metadata(live.packet());
  EXPECT_EQ(9, sbe(live.packet(), 16));
  EXPECT_EQ(1, task()->entry_count);
  EXPECT_EQ(live.ours, task()->entries[0] & PACKET_ENTRY_FD_MASK);
  EXPECT_EQ(1, zyn::tasks::task_monitor_count());
  // The socket itself is left to its owner.
  EXPECT_NE(-1, fcntl(dead.ours, F_GETFD));
}

TEST_F(Packets, SemaphoreAndImageDetails) {
  Peer peer;
  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  ASSERT_EQ(0, vtpktsync());
  // Takes the metadata off the socket, so that each later read returns the detail packet just
  // sent.
  peer.packet();
  int sem = 0;
  char prefix[32];
  snprintf(prefix, sizeof prefix, "%8.8x MAIN ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(main())));
  struct Case {
    int32_t mode;
    int64_t action;
    const char *word;
  };
  // Mode 1 is an exclusive hold, 2 a shared one and 0 a release. The first two add a line to the
  // monitor's list with action 11, the release removes it with 12. The semaphore's address names
  // the line.
  for (const Case &k : {Case{1, 11, "Exclusive"}, Case{2, 11, "Shared"}, Case{0, 12, "Free"}}) {
    ASSERT_EQ(0, vtupdsem(main(), &sem, k.mode));
    std::vector<uint8_t> p = peer.packet();
    EXPECT_EQ(k.action, sbe(p, 8)) << k.word;
    EXPECT_EQ(PACKET_COLUMN_SEMAPHORES, sbe(p, 24));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&sem), be(p, 32));
    EXPECT_EQ(std::string(prefix) + k.word, cstr(p, 48));
  }
  // Images work the same way: a flag of 1 adds the line, 0 removes it, and the number 321 names it
  // in place of an address.
  for (int32_t flag : {1, 0}) {
    ASSERT_EQ(0, vtupdimage(main(), "MYIMAGE", 321, flag));
    std::vector<uint8_t> p = peer.packet();
    EXPECT_EQ(flag ? 11 : 12, sbe(p, 8));
    EXPECT_EQ(PACKET_COLUMN_IMAGES, sbe(p, 24));
    EXPECT_EQ(321, sbe(p, 32));
    EXPECT_EQ(std::string(prefix) + "MYIMAGE", cstr(p, 48));
  }
  EXPECT_TRUE(peer.quiet());
}

TEST_F(Packets, DetailTextsAreCutToTheSendBuffer) {
  Peer peer;
  int size = 1 << 16;
  // The whole packet is written before this thread starts to read, so the socket must be able to
  // hold all of it.
  setsockopt(peer.ours, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  ASSERT_EQ(0, vtpktsync());
  peer.packet();
  std::string label(9000, 'L'), text(9000, 'T');
  ASSERT_EQ(0, vtdetail(5, 19, 1, label.c_str(), text.c_str(), 1));
  std::vector<uint8_t> p = peer.packet();
  ASSERT_EQ(size_t(kPacketSendBytes), p.size());
  std::string got_label = cstr(p, 48);
  // Of kPacketSendBytes, 48 go to the header and 2 to the closing zeros of both texts. The label
  // is placed first and takes all the rest, so the text ends up empty.
  EXPECT_EQ(size_t(kPacketSendBytes - 48 - 2), got_label.size());
  EXPECT_EQ("", cstr(p, 48 + got_label.size() + 1));
  ASSERT_EQ(0, vtdetail(5, 19, 1, "short", text.c_str(), 0));
  p = peer.packet();
  EXPECT_EQ(12, sbe(p, 8));
  EXPECT_EQ("short", cstr(p, 48));
  // "short" takes 5 bytes and its zero, so the text starts at 48 + 5 + 1 = 54 and is cut to what
  // the label leaves over.
  EXPECT_EQ(size_t(kPacketSendBytes - 48 - 2 - 5), cstr(p, 54).size());
}

TEST_F(Packets, MetadataTooLargeForItsBlockIsRefused) {
  static std::string big(300, 'x');
  // Four rows with two texts of 300 characters need 8 * 301 = 2408 bytes for the texts alone, more
  // than the metadata block has. The row with null names ends the table.
  static const PacketFieldDescriptor rows[] = {
      {big.c_str(), big.c_str(), 1, 1, 8, 0, nullptr, 0, 0, nullptr, 1, 0},
      {big.c_str(), big.c_str(), 2, 1, 8, 0, nullptr, 0, 0, nullptr, 1, 0},
      {big.c_str(), big.c_str(), 3, 1, 8, 0, nullptr, 0, 0, nullptr, 1, 0},
      {big.c_str(), big.c_str(), 4, 1, 8, 0, nullptr, 0, 0, nullptr, 1, 0},
      {nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0},
  };
  PacketConnection *c = nullptr;
  ASSERT_EQ(0, vt_install_pktm("big", "d", nullptr, nullptr, nullptr, rows, &c));
  Peer peer;
  ASSERT_EQ(0, vt_add_connection("big", peer.ours, 0));
  EXPECT_EQ(RC_NOMEM, vt_get_metadata(c));
  EXPECT_EQ(RC_NOMEM, vt_send_metadata(c));
  EXPECT_EQ(nullptr, c->metadata);
  // The entry keeps its owed mark after the failure, since the monitor has not received anything.
  EXPECT_NE(0, c->entries[0] & PACKET_ENTRY_OWED_METADATA);
  EXPECT_TRUE(peer.quiet());
}

TEST_F(Packets, SendersDoNothingWithoutTheTaskConnection) {
  // Removes the "task" connection that SetUp installed. The senders then count as successful
  // without doing anything, while vtpktmtemp, which needs the connection, returns -1.
  zyn::tasks::reset_packet_connections();
  int64_t word = 0;
  int sem = 0;
  EXPECT_EQ(0, vtupdtid(main(), 1));
  EXPECT_EQ(0, vtupdtb(main(), nullptr));
  EXPECT_EQ(0, vtupdsem(main(), &sem, 1));
  EXPECT_EQ(0, vtupdimage(main(), "x", 1, 1));
  EXPECT_EQ(0, vtupdinc(main(), 1, &word));
  EXPECT_EQ(0, vtpktsync());
  EXPECT_EQ(0, vtdetail(1, 19, 1, "a", "b", 1));
  EXPECT_EQ(0, vt_sync_with_temp());
  EXPECT_EQ(-1, vtpktmtemp());
}

// ---- Counters the task packet reports -----------------------------------------

class PacketCounts : public BothModes {
 protected:
  // The same preparation as in Packets, repeated because this fixture derives from BothModes to
  // run in both task modes.
  void SetUp() override {
    BothModes::SetUp();
    zyn::tasks::reset_packet_connections();
    ASSERT_EQ(0, ht_add_serv_task_callback());
  }
  void TearDown() override {
    zyn::tasks::reset_packet_connections();
    BothModes::TearDown();
  }
};

// Shared by MAIN and the counted task. They outlive a test and are used again in the second mode,
// so the test must initialise the semaphores and clear the events before it spawns the task.
TaskSemaphore g_held, g_free;
ECB g_phase, g_packet_go;
uint32_t g_last_count = 0;

void wait_on(ECB *e) {
  ECB *v[] = {e};
  int32_t index = -1;
  EXPECT_EQ(0, wtgwait(&index, 1, 1, v));
}

// Waits for MAIN's semaphore (shared), then takes and gives back a free one
// (exclusive, no wait), reports and waits to be let go.
int32_t counted_task(int32_t, void **) {
  // MAIN holds this semaphore exclusively, so the request has to wait. It is the single wait of
  // the task; the requests on g_free below find it free and do not add to the wait count.
  EXPECT_EQ(0, vtsgt(&g_held, SEM_SHARED));
  vtsfr(&g_held);
  EXPECT_EQ(0, vtsgt(&g_free, SEM_EXCLUSIVE));
  vtsfr(&g_free);
  EXPECT_EQ(0, vtsgt(&g_free, SEM_SHARED | SEM_NOWAIT));
  vtsfr(&g_free);
  wtgpost(&g_phase, 0);
  wait_on(&g_packet_go);
  // The task copies its own count after its last dispatch, because the test cannot rely on the
  // task's block once the task has ended.
  g_last_count = wtselfo()->dispatch_count;
  return 0;
}

// Switches to a task, its semaphore waits and its holds by mode are
// counted where they happen and reach the packet; a yield that keeps the
// processor is no dispatch.
TEST_P(PacketCounts, DispatchesAndSemaphoresAreCountedAndSent) {
  wtsini(&g_held);
  wtsini(&g_free);
  wtgclr(&g_phase);
  wtgclr(&g_packet_go);
  TCB *m = main();
  // MAIN has been dispatched before the test starts, so its count is compared with this start
  // value and not with a fixed number.
  const uint32_t main_before = m->dispatch_count;
  ASSERT_EQ(0, vtsgt(&g_held, SEM_EXCLUSIVE));
  ECB end{};
  TCB *w = spawn("W", counted_task, kDefaultPriority, 0, nullptr, &end);
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(0u, w->dispatch_count);
  vtdoit();  // W runs (1) and waits for the semaphore
  EXPECT_EQ(1u, w->dispatch_count);
  EXPECT_EQ(1u, w->semaphore_waits);
  EXPECT_EQ(0u, w->semaphores_shared);
  EXPECT_EQ(main_before + 1, m->dispatch_count);
  vtsfr(&g_held);  // handed to W, shared
  // The hold is counted when the semaphore is handed over, before W has run again. With the later
  // shared request the total becomes 2, and the exclusive one makes 1.
  EXPECT_EQ(1u, w->semaphores_shared);
  wait_on(&g_phase);  // W runs (2) to its report
  EXPECT_EQ(2u, w->dispatch_count);
  EXPECT_EQ(1u, w->semaphore_waits);
  EXPECT_EQ(1u, w->semaphores_exclusive);
  EXPECT_EQ(2u, w->semaphores_shared);
  EXPECT_EQ(main_before + 2, m->dispatch_count);
  EXPECT_EQ(1u, m->semaphores_exclusive);
  EXPECT_EQ(0u, m->semaphore_waits);
  // MAIN alone may run: its yield keeps the processor.
  for (TCB *t : ring()) {
    if (t != m) {
      ASSERT_NE(TASK_READY, t->state) << t->name;
    }
  }
  vtdoit();
  EXPECT_EQ(main_before + 2, m->dispatch_count);

  Peer peer;
  ASSERT_EQ(0, vt_add_connection("task", peer.ours, 0));
  ASSERT_EQ(0, vtupdtid(w, 2));
  expect_metadata(peer.packet());
  std::vector<uint8_t> t = peer.packet();
  ASSERT_EQ(size_t(kTaskPacketHeaderBytes + kTaskPacketDataBytes), t.size());
  const size_t d = kTaskPacketHeaderBytes;
  // The offsets follow from the metadata lengths: cont at 88, then stack size at 96 and stack used
  // at 104, which puts the three semaphore counters at 112, 120 and 128.
  EXPECT_EQ(2u, be(t, d + 88));   // cont
  EXPECT_EQ(1u, be(t, d + 112));  // semexcl
  EXPECT_EQ(2u, be(t, d + 120));  // semshare
  EXPECT_EQ(1u, be(t, d + 128));  // semwait

  // A counter past 2^31 wraps as an unsigned count and is sent whole.
  w->dispatch_count = 0x7FFFFFFFu;
  wtgpost(&g_packet_go, 0);
  wait_on(&end);  // W runs (2^31) to its end
  EXPECT_EQ(0x80000000u, g_last_count);
}

INSTANTIATE_TEST_SUITE_P(Modes, PacketCounts, ::testing::Bool(), mode_name);

// ---- External programs ------------------------------------------------------

// A script that writes its arguments, one a line, to `out`.
std::string recorder(const zyntest::ScratchDir &dir, const std::string &out) {
  // The quoted "$@" keeps each argument whole, so one with spaces still gives one line and an
  // empty one gives an empty line. The output path stands in single quotes and must not contain
  // one.
  return dir.write("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n", 0755);
}

// Reaps the one child the launcher left running, if it did.
void reap() {
  int status;
  // Blocks until this process has no child left. The script has then ended and its output file is
  // complete, so the test may read it.
  while (waitpid(-1, &status, 0) > 0) {
  }
}

TEST(PacketPrograms, DebuggerGetsJoinedPidAndProgramPath) {
  zyntest::ScratchDir dir;
  std::string out = dir / "args";
  zyntest::ScopedEnv env({{"ZYN_DEBUGGER", recorder(dir, out)}});
  ht_invoke_debugger();
  reap();
  std::string pid = std::to_string(getpid());
  // Without a supervisor block the program path is empty.
  EXPECT_EQ("-joined\n-pid\n" + pid + "\n\n", zyntest::read_file(out));
}

// Polls, bounded, until `done` holds.
template <class Done>
bool within_seconds(int seconds, Done done) {
  // Looks about 100 times a second, with 10 ms between tries. The last look after the loop catches
  // a condition that came true during the final sleep.
  for (int i = 0; i < seconds * 100; ++i) {
    if (done()) return true;
    struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  return done();
}

// Gone for good: a zombie still answers a null signal.
bool reaped(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A script that records its pid in `out` (whole, by rename), then waits
// for a line on `gate` when one is named.
std::string pid_recorder(const zyntest::ScratchDir &dir, const std::string &out, const std::string &gate = "") {
  // Opening the FIFO for reading blocks the script until somebody opens it for writing, which
  // keeps the program alive for as long as the test wants.
  std::string wait = gate.empty() ? "" : "read line < '" + gate + "'\n";
  return dir.write("pid.sh", "#!/bin/sh\necho $$ > '" + out + ".new'\nmv '" + out + ".new' '" + out + "'\n" + wait,
                   0755);
}

pid_t recorded_pid(const std::string &out) {
  // The file appears under its final name only by the rename, with its content already written. So
  // as soon as it exists, its pid can be read in full.
  EXPECT_TRUE(within_seconds(60, [&] { return access(out.c_str(), F_OK) == 0; })) << "the program never ran";
  return static_cast<pid_t>(atol(zyntest::read_file(out).c_str()));
}

// The debugger starts as any program does, whatever the process that
// starts it ignores, blocks or holds open.
TEST(PacketPrograms, TheDebuggerStartsWithDefaultSignalsAndDescriptorsZeroToTwoAlone) {
  zyntest::ScratchDir dir;
  const std::string report = dir / "report";
  // The shell hands its own start over unchanged to the program it becomes.
  const std::string debugger =
      dir.write("report.sh", "#!/bin/sh\nexec '" + std::string(ZYN_PRINT_ARGS) + "' --report '" + report + "'\n", 0755);
  zyntest::ScopedEnv env({{"ZYN_DEBUGGER", debugger}});
  {
    // The unfit state lasts for this inner block and covers the launch alone. The polling and
    // reading below run in the normal state again.
    zyntest::UnfitStartState unfit;
    ht_invoke_debugger();
  }
  EXPECT_TRUE(within_seconds(60, [&] { return zyntest::read_child_report(report).read; })) << "it never ran";
  const zyntest::ChildReport r = zyntest::read_child_report(report);
  EXPECT_TRUE(zyntest::started_clean(r)) << zyntest::describe(r);
}

TEST(PacketPrograms, AnEndedDebuggerIsReapedAndNoOtherChildIs) {
  zyntest::ScratchDir dir;
  // A child of someone else, ended before the debugger and not yet waited for.
  char sh[] = "/bin/sh", c[] = "-c", code[] = "exit 7";
  char *argv[] = {sh, c, code, nullptr};
  pid_t other = -1;
  ASSERT_EQ(0, posix_spawn(&other, "/bin/sh", nullptr, nullptr, argv, environ));
  siginfo_t info{};
  // WNOWAIT waits for the child to end but leaves its status uncollected. It is thus an ended
  // child that any careless wait for "some child" would pick up first.
  ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOWAIT));

  std::string out = dir / "pid";
  zyntest::ScopedEnv env({{"ZYN_DEBUGGER", pid_recorder(dir, out)}});
  ht_invoke_debugger();
  pid_t debugger = recorded_pid(out);
  ASSERT_GT(debugger, 0);
  EXPECT_TRUE(within_seconds(60, [&] { return reaped(debugger); })) << "the debugger is left a zombie";

  int status = 0;
  // If the launcher had collected this child too, waitpid would fail here and the exit code 7
  // would be lost.
  ASSERT_EQ(other, waitpid(other, &status, 0)) << "the other child's status was taken";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(7, WEXITSTATUS(status));
}

TEST(PacketPrograms, AMonitorThatOutlivesItsStartIsReapedWhenItEnds) {
  zyntest::ScratchDir dir;
  std::string out = dir / "pid", gate = dir / "gate";
  // The monitor script reads from this FIFO and so outlives vtpktm. That separates the two moments
  // at which a launched program can be collected: during the start and long after it.
  ASSERT_EQ(0, mkfifo(gate.c_str(), 0600));
  zyntest::ScopedEnv env({{"ZYN_PACKET_MONITOR", pid_recorder(dir, out, gate)}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, vtpktm());  // back after its second, the monitor still waiting
  testing::internal::GetCapturedStdout();
  pid_t monitor = recorded_pid(out);
  ASSERT_GT(monitor, 0);
  // Still there after vtpktm has returned. Without this check a monitor that ended too early would
  // make the later one pass for the wrong reason.
  EXPECT_FALSE(reaped(monitor));
  // This open waits until the script has opened its end, so the line cannot be lost. Reading it
  // lets the script run to its end.
  int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(3, write(fd, "go\n", 3));
  close(fd);
  EXPECT_TRUE(within_seconds(60, [&] { return reaped(monitor); })) << "the monitor is left a zombie";
}

TEST(PacketPrograms, DebuggerThatCannotStartLeavesTheProcessRunning) {
  zyntest::ScratchDir dir;
  zyntest::ScopedEnv env({{"ZYN_DEBUGGER", dir / "missing"}});
  testing::internal::CaptureStderr();
  ht_invoke_debugger();
  std::string err = testing::internal::GetCapturedStderr();
  // That this line runs at all shows that the failed start came back to the caller. The message
  // must name the program that could not be started.
  EXPECT_NE(std::string::npos, err.find("Debugger exec failed  \"" + (dir / "missing") + "\""));
}

TEST(PacketPrograms, MonitorGetsPidAndMirrorAsSeparateArguments) {
  zyntest::ScratchDir dir;
  std::string out = dir / "args";
  // The name contains a semicolon, quotes and a command. If the arguments were put together into
  // one shell line, the command would run and create the file that the last check looks for.
  std::string mirror = dir / "mirror; touch '" + (dir / "injected") + "'";
  zyntest::ScopedEnv env({{"ZYN_PACKET_MONITOR", recorder(dir, out)}, {"ZYN_PACKET_MIRROR", mirror}});
  EXPECT_EQ(0, vtpktm());
  reap();
  // Four arguments, one a line, with the mirror name unchanged in the last. A name split at its
  // spaces would give more lines.
  EXPECT_EQ("-pid\n" + std::to_string(getpid()) + "\n-mirror\n" + mirror + "\n", zyntest::read_file(out));
  EXPECT_NE(0, access((dir / "injected").c_str(), F_OK));
}

TEST(PacketPrograms, MonitorThatCannotStartIsReported) {
  zyntest::ScratchDir dir;
  zyntest::ScopedEnv env({{"ZYN_PACKET_MONITOR", dir / "missing"}});
  testing::internal::CaptureStderr();
  // Unlike the debugger launcher, this one returns its result: -1 when the program cannot be
  // started, along with a message on stderr.
  EXPECT_EQ(-1, vtpktm());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("fork failed"));
}

}  // namespace
}  // namespace tasktest
