// The memory watch: checksums against a Python reference (big-endian words
// on both targets, partial words at unaligned ends), the check point with
// and without trapping, the switches and the list's limits. A trap is a
// real SIGSEGV raised on the calling thread; the tests catch it with a
// handler of their own and put the old one back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "tasks_memory_watch.h"

namespace zyntest {
namespace {

// Must be declared before the generated table below, which uses it. start is an offset into the
// 64-byte test buffer, so start + length may not pass 64.
struct WatchChecksumCase {
  int start;
  int length;
  uint64_t checksum;
};
#include "generated/watch_checksum_cases.inc"

// Plain globals serve here because the signal is raised on the thread that runs the check: the
// handler has finished before the test reads them.
int g_traps = 0;
uint64_t g_reference_at_trap = 0;
void count_trap(int) {
  ++g_traps;
  // Captured inside the handler, so a test can tell whether the reference was stored before or
  // after the signal.
  g_reference_at_trap = _wb_list[0].reference;
}

// The list and both flags are process-wide, so each test starts from the same state: empty list,
// watching on, trapping off.
class Watch : public testing::Test {
 protected:
  void SetUp() override {
    memset(_wb_list, 0, sizeof _wb_list);
    fastwb_monitor_flag = 1;
    fastwb_trap_flag = 0;
    g_traps = 0;
    struct sigaction sa{};
    sa.sa_handler = count_trap;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &saved_);
  }
  void TearDown() override {
    sigaction(SIGSEGV, &saved_, nullptr);
    // The entries hold raw addresses into this fixture, which dies after the test; a later check
    // must not read through them.
    memset(_wb_list, 0, sizeof _wb_list);
    fastwb_monitor_flag = 1;
    fastwb_trap_flag = 0;
  }
  // Watches one region and reads back the reference recorded for it. The return value of 0 means
  // no pair was left over.
  uint64_t checksum_of(const void *p, uint64_t n) {
    EXPECT_EQ(fastwb(1, p, n), 0);
    return _wb_list[0].reference;
  }
  struct sigaction saved_{};
  // The alignment makes an offset's remainder modulo 4 the address's own, so the start offsets
  // choose the partial-word cases.
  alignas(16) unsigned char bytes_[64] = {};
};

TEST_F(Watch, ChecksumsMatchTheReferenceAtEveryAlignment) {
  memcpy(bytes_, kWatchBuffer, sizeof bytes_);
  for (const WatchChecksumCase &c : kWatchChecksumCases)
    EXPECT_EQ(checksum_of(bytes_ + c.start, static_cast<uint64_t>(c.length)), c.checksum)
        << "start " << c.start << " length " << c.length;
}

// Bytes of the same words outside the region never count: the first and
// last partial words are masked to the region.
TEST_F(Watch, OnlyTheRegionsOwnBytesCount) {
  struct Region {
    int start, length;
  } regions[] = {{3, 1}, {1, 2}, {2, 1}, {1, 3}, {5, 6}, {2, 9}};
  // For example, {2, 9} covers bytes 2 to 10: the last two bytes of word 0, all of word 1 and the
  // first three of word 2.
  for (const Region &r : regions) {
    memset(bytes_, 0, sizeof bytes_);
    uint64_t quiet = checksum_of(bytes_ + r.start, static_cast<uint64_t>(r.length));
    for (int at = 0; at < 16; ++at) {
      bool inside = at >= r.start && at < r.start + r.length;
      bytes_[at] = 0xA5;
      // With trapping off, a detected change only replaces the reference, so comparing it with
      // quiet shows whether the byte counted.
      fastwb_watch_hook();
      EXPECT_EQ(_wb_list[0].reference != quiet, inside) << "region " << r.start << "+" << r.length << ", byte " << at;
      bytes_[at] = 0;
      // Records the restored bytes, so the next round starts from quiet again.
      fastwb_enable();
      EXPECT_EQ(_wb_list[0].reference, quiet);
    }
  }
  EXPECT_EQ(g_traps, 0) << "trapping is off";
}

TEST_F(Watch, ASingleByteAtRemainderThreeIsItsOwnTopByte) {
  bytes_[3] = 0x7F;
  bytes_[2] = 0xFF;
  bytes_[4] = 0xFF;
  // As part of a big-endian word, byte 3 would give 0x0000007F; a lone byte there is expected in
  // the top position instead. The 0xFF neighbours would show up if they leaked in.
  EXPECT_EQ(checksum_of(bytes_ + 3, 1), uint64_t{0x7F000000});
}

TEST_F(Watch, SumsDoNotWrapAt32Bits) {
  memset(bytes_, 0xFF, sizeof bytes_);
  // 64 bytes are 16 words of 0xFFFFFFFF, which add up to 0xFFFFFFFF0, four bits more than 32 can
  // hold.
  EXPECT_EQ(checksum_of(bytes_, 64), uint64_t{16} * 0xFFFFFFFFu);
  EXPECT_EQ(checksum_of(bytes_ + 1, 0), 0u);
}

TEST_F(Watch, AChangeIsRecordedAgainAndTrapsOnlyWhenAsked) {
  memcpy(bytes_, kWatchBuffer, sizeof bytes_);
  fastwb(1, static_cast<void *>(bytes_ + 1), uint64_t{2});
  const uint64_t before = _wb_list[0].reference;
  fastwb_watch_hook();
  EXPECT_EQ(_wb_list[0].reference, before);

  bytes_[2] ^= 1;
  fastwb_watch_hook();
  const uint64_t after = _wb_list[0].reference;
  EXPECT_NE(after, before);
  EXPECT_EQ(g_traps, 0);
  EXPECT_EQ(fastwb_monitor_flag, 1);

  fastwb_trap_flag = 1;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 0) << "no change since the last recording";
  bytes_[1] ^= 1;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 1);
  EXPECT_NE(g_reference_at_trap, after) << "the references are recorded before the fault";
  EXPECT_EQ(g_reference_at_trap, _wb_list[0].reference);
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 1) << "once recorded, the same change never traps again";
}

TEST_F(Watch, OnlyTheFirstChangedEntryIsHandledPerCheck) {
  unsigned char a[4] = {}, b[4] = {};
  // Both regions change before one check. That check traps once and records the whole list, so b's
  // change is absorbed without a trap of its own.
  fastwb(2, static_cast<void *>(a), uint64_t{4}, static_cast<void *>(b), uint64_t{4});
  fastwb_trap_flag = 1;
  a[0] = 1;
  b[0] = 1;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 1);
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 1) << "the recording after the first change took in the second too";
}

TEST_F(Watch, DisableKeepsTheRegionsEnableRecordsThemAgain) {
  fastwb(1, static_cast<void *>(bytes_), uint64_t{8});
  fastwb_trap_flag = 1;
  fastwb_disable();
  EXPECT_EQ(fastwb_monitor_flag, 0);
  bytes_[5] = 9;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 0);
  EXPECT_EQ(_wb_list[0].state, kWatchWatched);
  // Enabling records the current bytes before checks resume, so byte 5's new value becomes the
  // baseline.
  fastwb_enable();
  EXPECT_EQ(fastwb_monitor_flag, 1);
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 0) << "the change made while off is part of the new references";
}

TEST_F(Watch, TrapRecordsThenFaultsOnlyWhenTrappingIsOn) {
  fastwb(1, static_cast<void *>(bytes_), uint64_t{4});
  bytes_[0] = 3;
  fastwb_trap();
  EXPECT_EQ(g_traps, 0);
  EXPECT_EQ(_wb_list[0].reference, uint64_t{0x03000000});
  fastwb_trap_flag = 1;
  // Nothing changed since the previous call: this entry point needs no change to fault, only the
  // trap flag.
  fastwb_trap();
  EXPECT_EQ(g_traps, 1);
}

TEST_F(Watch, EntriesWithoutChecksumChangeWhenTheirReferenceIsNotOne) {
  fastwb(2, static_cast<void *>(bytes_), uint64_t{4}, static_cast<void *>(bytes_ + 8), uint64_t{4});
  _wb_list[1].state |= kWatchNotChecksummed;  // as a debugger marks one
  fastwb_enable();
  EXPECT_EQ(_wb_list[1].reference, kWatchUnchangedReference);
  bytes_[8] = 1;
  fastwb_trap_flag = 1;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 0) << "its bytes are not looked at";
  // Any value other than kWatchUnchangedReference counts as a change; the check then puts that
  // constant back.
  _wb_list[1].reference = 77;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 1);
  EXPECT_EQ(_wb_list[1].reference, kWatchUnchangedReference);
}

TEST_F(Watch, AnEmptyListWatchesNothingAndLeavesWatchingOff) {
  fastwb(1, static_cast<void *>(bytes_), uint64_t{4});
  EXPECT_EQ(fastwb(0), 0);
  for (const WatchEntry &e : _wb_list) EXPECT_EQ(e.state, 0);
  EXPECT_EQ(fastwb_monitor_flag, 0) << "nothing was recorded";
  fastwb_trap_flag = 1;
  bytes_[0] = 1;
  fastwb_watch_hook();
  EXPECT_EQ(fastwb(-5), 0) << "a negative count watches nothing";
  EXPECT_EQ(g_traps, 0);
}

// Expands to two arguments, address and length. The length is spelled as uint64_t because a bare 1
// would be passed as an int.
#define ZYN_PAIR(i) static_cast<void *>(bytes_ + (i)), uint64_t{1}
TEST_F(Watch, BeyondThirtyTwoPairsTheRestIsCountedNotWatched) {
  for (int i = 0; i < 64; ++i) bytes_[i] = static_cast<unsigned char>(i + 1);
  int32_t left = fastwb(35, ZYN_PAIR(0), ZYN_PAIR(1), ZYN_PAIR(2), ZYN_PAIR(3), ZYN_PAIR(4), ZYN_PAIR(5), ZYN_PAIR(6),
                        ZYN_PAIR(7), ZYN_PAIR(8), ZYN_PAIR(9), ZYN_PAIR(10), ZYN_PAIR(11), ZYN_PAIR(12), ZYN_PAIR(13),
                        ZYN_PAIR(14), ZYN_PAIR(15), ZYN_PAIR(16), ZYN_PAIR(17), ZYN_PAIR(18), ZYN_PAIR(19), ZYN_PAIR(20),
                        ZYN_PAIR(21), ZYN_PAIR(22), ZYN_PAIR(23), ZYN_PAIR(24), ZYN_PAIR(25), ZYN_PAIR(26), ZYN_PAIR(27),
                        ZYN_PAIR(28), ZYN_PAIR(29), ZYN_PAIR(30), ZYN_PAIR(31), ZYN_PAIR(32), ZYN_PAIR(33), ZYN_PAIR(34));
  // 35 pairs less the 32 that fit leaves 3.
  EXPECT_EQ(left, 3);
  for (int i = 0; i < kWatchEntries; ++i) {
    EXPECT_EQ(_wb_list[i].address, reinterpret_cast<uint64_t>(bytes_ + i));
    EXPECT_EQ(_wb_list[i].state, kWatchWatched);
  }
  // A new call forgets what the old one watched.
  fastwb(1, static_cast<void *>(bytes_ + 40), uint64_t{1});
  EXPECT_EQ(_wb_list[1].state, 0);
  fastwb_trap_flag = 1;
  // Byte 31 held 32 and belonged to the old list's last entry, so clearing it is a real change
  // that a stale entry would report.
  bytes_[31] = 0;
  fastwb_watch_hook();
  EXPECT_EQ(g_traps, 0);
}
#undef ZYN_PAIR

}  // namespace
}  // namespace zyntest
