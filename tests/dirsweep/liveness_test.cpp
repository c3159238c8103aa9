// The liveness test and the bound on process ids, on the sweeper's own
// routines: the short form's candidates must reach the system's pid_max, not
// some fixed figure below it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "scratch_dir.h"
#include "sweep_harness.h"
#include "sweeper.h"

namespace zyntest::sweep {
namespace {

using zyn::dirsweep::first_alive_candidate;
using zyn::dirsweep::kPidLimitFallback;
using zyn::dirsweep::process_alive;
using zyn::dirsweep::read_pid_limit;

// The ids a fake liveness test answers alive for, and every id it was asked.
std::set<pid_t> g_alive;
std::vector<pid_t> g_asked;
bool fake_alive(pid_t pid) {
  g_asked.push_back(pid);
  return g_alive.count(pid) != 0;
}

TEST(Liveness, ShortFormCandidatesRunToTheLimit) {
  struct Case {
    const char* what;
    uint32_t low16, limit;
    std::set<pid_t> alive;
    bool found;
    pid_t expected;
  } cases[] = {
      {"first candidate", 0x1234, 4194304, {0x1234, 0x11234}, true, 0x1234},
      {"above 1,000,000, below Debian's pid_max", 0x1234, 4194304, {0x3F1234}, true, 0x3F1234},
      {"the highest id below the limit", 0xFFFF, 4194304, {0x3FFFFF}, true, 0x3FFFFF},
      {"the limit itself is not an id", 0x1234, 0x11234, {0x11234}, false, 0},
      {"a small pid_max", 0x1234, 32768, {0x11234}, false, 0},
      {"process 0", 0, 32768, {0}, true, 0},
      {"low bits above the limit", 0x9000, 32768, {0x9000}, false, 0},
      {"never a negative id, which names a process group", 0xFFFF, UINT32_MAX, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_alive = c.alive;
    g_asked.clear();
    pid_t found = -1;
    EXPECT_EQ(first_alive_candidate(c.low16, c.limit, fake_alive, found), c.found);
    if (c.found) {
      EXPECT_EQ(found, c.expected);
    }
    // Every candidate asked is below the limit, in rising steps of 65536,
    // starting from the low bits.
    for (size_t i = 0; i < g_asked.size(); ++i) {
      EXPECT_EQ(static_cast<uint64_t>(g_asked[i]), c.low16 + 65536ull * i);
      EXPECT_LT(static_cast<uint64_t>(g_asked[i]), c.limit);
      EXPECT_GE(g_asked[i], 0);
    }
    if (!c.found) {
      const uint64_t end = std::min<uint64_t>(c.limit, 0x80000000u);
      EXPECT_EQ(g_asked.size(), c.low16 < end ? (end - c.low16 - 1) / 65536 + 1 : 0u);
    }
  }
}

TEST(Liveness, PidLimitIsReadFromTheKernelFile) {
  ScratchDir scratch;
  struct Case {
    const char* contents;  // nullptr: no file
    uint32_t expected;
  } cases[] = {
      {"4194304\n", 4194304},  {"32768\n", 32768},        {"32768", 32768},
      {nullptr, kPidLimitFallback}, {"", kPidLimitFallback}, {"\n", kPidLimitFallback},
      {"0\n", kPidLimitFallback}, {"-5\n", kPidLimitFallback}, {"12ab\n", kPidLimitFallback},
      {"123 456\n", kPidLimitFallback}, {"32768\n\n", kPidLimitFallback},
      {"4294967296\n", kPidLimitFallback}, {"99999999999999999999999\n", kPidLimitFallback},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = scratch / ("pid_max" + std::to_string(n++));
    SCOPED_TRACE(c.contents ? c.contents : "(no file)");
    if (c.contents) scratch.write(path.substr(scratch.path().size() + 1), c.contents);
    EXPECT_EQ(read_pid_limit(path.c_str()), c.expected);
  }
  // The system's own file, as the program reads it.
  std::ifstream in(zyn::dirsweep::kPidLimitPath);
  uint64_t system_limit = 0;
  ASSERT_TRUE(in >> system_limit);
  EXPECT_EQ(read_pid_limit(zyn::dirsweep::kPidLimitPath), system_limit);
  // Every live id is below it.
  EXPECT_LT(static_cast<uint64_t>(getpid()), system_limit);
}

TEST(Liveness, NullSignalDecides) {
  EXPECT_TRUE(process_alive(getpid()));
  EXPECT_FALSE(process_alive(dead_pid()));
  LiveChild child;
  EXPECT_TRUE(process_alive(child.pid()));
  // Init belongs to root: to anyone else the signal is refused, which still
  // says the process exists.
  EXPECT_TRUE(process_alive(1));
}

}  // namespace
}  // namespace zyntest::sweep
