// The host memory layer: the initial area and its size text, the stop when
// it cannot be mapped, and descriptor areas at fixed addresses.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/host_memory.h"
#include "memory_services.h"
#include "scoped_env.h"

namespace {

uint64_t page() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

// Sets or removes ZYN_MEMORY_INITIAL for its lifetime.
struct InitialSize : zyntest::ScopedEnv {
  explicit InitialSize(const char *value) {
    set("ZYN_MEMORY_INITIAL", value ? std::optional<std::string>(value) : std::nullopt);
  }
};

struct SizeCase {
  const char *text;
  uint64_t bytes;
};

class SizeText : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeText, Converts) { EXPECT_EQ(GetParam().bytes, vm_convert(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(HostMemory, SizeText,
                         testing::Values(SizeCase{"64K", 65536}, SizeCase{"2m", 2097152}, SizeCase{"10", 10},
                                         SizeCase{"3G", 3ull << 30}, SizeCase{"1T", 1ull << 40},
                                         SizeCase{"K", 1ull << 53}, SizeCase{"", 1ull << 53},
                                         SizeCase{"9000T", 1ull << 53}));

struct InitialCase {
  const char *value;  // null: unset
  uint64_t asked;     // rounded up to the page size
};

class Initial : public testing::TestWithParam<InitialCase> {};

TEST_P(Initial, AreaIsTheAskedSizeRoundedToPages) {
  InitialSize env(GetParam().value);
  HmBootRecord b{};
  hminit(&b);
  uint64_t expect = (GetParam().asked + page() - 1) / page() * page();
  EXPECT_EQ(expect, b.size);
  EXPECT_EQ(page(), b.page_size);
  EXPECT_EQ(262144u, b.chunk_size);
  EXPECT_EQ(1024u, b.min_puddle);
  EXPECT_EQ(0u, b.limit);
  ASSERT_NE(nullptr, b.base);
  b.base[b.size - 1] = 1;  // the whole area is usable
  EXPECT_EQ(0, hmfmem(b.base, b.size));
}

INSTANTIATE_TEST_SUITE_P(HostMemory, Initial,
                         testing::Values(InitialCase{nullptr, 65536}, InitialCase{"100K", 102400},
                                         InitialCase{"1m", 1048576}));

// With no initial area the process writes the 17-character text and its
// terminating zero to descriptor 2 and ends with 42.
TEST(HostMemory, NoInitialAreaEndsTheProcessWith42) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    HmMapper failing{[](void *, uint64_t) -> void * { return nullptr; },
                     [](void *, void *, uint64_t) -> int32_t { return -1; }, nullptr};
    hm_set_mapper(&failing);
    HmBootRecord b{};
    hminit(&b);
    _exit(0);
  }
  close(fds[1]);
  std::string err;
  char buf[64];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(42, WEXITSTATUS(status));
  EXPECT_EQ(std::string("ERROR: NO MEMORY\n", 18), err);
}

// A window of free address space for descriptor tests: reserved, then given
// back, so nothing else is there when the test starts.
struct Window {
  explicit Window(uint64_t pages) {
    void *p = mmap(nullptr, pages * page(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = reinterpret_cast<uint64_t>(p);
    munmap(p, pages * page());
    area = {base, base, base + pages * page()};
  }
  ~Window() { munmap(reinterpret_cast<void *>(base), area.end - base); }
  uint64_t base;
  DescriptorArea area;
};

bool mapped(uint64_t address) {
  return msync(reinterpret_cast<void *>(address), page(), MS_ASYNC) == 0;
}

TEST(HostMemory, DescriptorPagesLeaveAHoleBehindThem) {
  Window w(16);
  void *a = hmgdesc(&w.area, 2, 1);
  ASSERT_EQ(reinterpret_cast<void *>(w.base), a);
  static_cast<char *>(a)[2 * page() - 1] = 1;
  EXPECT_TRUE(mapped(w.base + page()));
  EXPECT_FALSE(mapped(w.base + 2 * page()));
  EXPECT_EQ(w.base + 3 * page(), w.area.next);
  EXPECT_EQ(reinterpret_cast<void *>(w.base + 3 * page()), hmgdesc(&w.area, 1, 0));
  EXPECT_EQ(0, hmfdesc(a, 2));
}

TEST(HostMemory, DescriptorAreaWrapsOnceThenGivesUp) {
  Window w(8);
  w.area.next = w.base + 6 * page();
  void *a = hmgdesc(&w.area, 3, 0);  // does not fit before the end: back to the start
  EXPECT_EQ(reinterpret_cast<void *>(w.base), a);
  EXPECT_EQ(nullptr, hmgdesc(&w.area, 8, 0));
  EXPECT_EQ(0, hmfdesc(a, 3));
}

TEST(HostMemory, DescriptorPagesNeverReplaceAMapping) {
  Window w(8);
  char *mine = static_cast<char *>(mmap(reinterpret_cast<void *>(w.base), page(), PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
  ASSERT_EQ(reinterpret_cast<char *>(w.base), mine);
  mine[0] = 42;
  void *a = hmgdesc(&w.area, 1, 0);
  EXPECT_NE(static_cast<void *>(mine), a);
  EXPECT_EQ(42, mine[0]);
  EXPECT_NE(nullptr, a);
  if (a) {
    EXPECT_EQ(0, hmfdesc(a, 1));
  }
  munmap(mine, page());
}

TEST(HostMemory, RealMemoryAndValidityAreConstantsOnThisHost) {
  int64_t v = 7;
  EXPECT_EQ(0, hmrlmem(&v));
  EXPECT_EQ(0, v);
  EXPECT_EQ(4096, hmvalid(nullptr, 4096));
  EXPECT_EQ(5, hmterm(5));
}

}  // namespace
