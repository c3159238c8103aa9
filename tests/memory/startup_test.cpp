// Memory start-up and the options it applies, the per-owner hooks, the
// deficit and the small queries of the service vector.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "memory_fixture.h"
#include "options_message_vector.h"
#include "scoped_env.h"
#include "unnamed_codes.h"
#include "rc_options.h"

namespace memtest {
namespace {

using Startup = MemoryTest;
constexpr int64_t MiB = 1024 * 1024;

// One case for `vmo_size`: `value` goes in, `stored` must come back through the same pointer and
// also land in `mem_limit`, and `answer` is the return code, which in the cases below is 0x6018
// when the value was changed and 0 when it was kept.
struct SizeOptionCase {
  const char *name;
  int64_t value;
  int64_t stored;
  int32_t answer;
};

class MemsizeOption : public MemoryTest, public testing::WithParamInterface<SizeOptionCase> {};

TEST_P(MemsizeOption, StoresTheLimit) {
  int64_t v = GetParam().value;
  EXPECT_EQ(GetParam().answer, vmo_size(&v));
  EXPECT_EQ(GetParam().stored, v);
  EXPECT_EQ(static_cast<uint64_t>(GetParam().stored), g()->mem_limit);
}

// The floor is 14 * 1048576 = 14680064 and is inclusive: exactly that value is kept with answer 0.
// Zero is handled apart from the floor and becomes INT64_MAX, while -5 is raised like any other
// small value.
INSTANTIATE_TEST_SUITE_P(Startup, MemsizeOption,
                         testing::Values(SizeOptionCase{"ZeroIsNoLimit", 0, INT64_MAX, 0x6018},
                                         SizeOptionCase{"SmallIsRaisedTo14MiB", 1000, 14680064, 0x6018},
                                         SizeOptionCase{"OneMiBIsRaised", MiB, 14680064, 0x6018},
                                         SizeOptionCase{"NegativeIsRaised", -5, 14680064, 0x6018},
                                         SizeOptionCase{"Exactly14MiBIsKept", 14680064, 14680064, 0},
                                         SizeOptionCase{"LargeIsKept", 512 * MiB, 512 * MiB, 0}),
                         [](const testing::TestParamInfo<SizeOptionCase> &i) { return std::string(i.param.name); });

TEST_F(Startup, OtherOptionsAreStored) {
  // A negative size is replaced by 0 in the caller's variable and reported with 0x6018, whereas 8
  // MiB passes unchanged.
  int64_t v = -3;
  EXPECT_EQ(0x6018, vmo_realmemsize(&v));
  EXPECT_EQ(0, v);
  v = 8 * MiB;
  EXPECT_EQ(0, vmo_realmemsize(&v));
  EXPECT_EQ(8 * MiB, g()->realmemsize);
  v = 6 * MiB;
  EXPECT_EQ(0, vmo_query(&v));
  EXPECT_EQ(6 * MiB, g()->maxmemquery);
  v = 3;
  EXPECT_EQ(0, vmo_procleave(&v));
  v = 4;
  EXPECT_EQ(0, vmo_sysleave(&v));
  EXPECT_EQ(3, g()->procleave);
  EXPECT_EQ(4, g()->sysleave);
  EXPECT_EQ(0, vmo_wmdebug("SCANFREES", 9));
  EXPECT_EQ(0x1000u, g()->debug_flags);
  EXPECT_EQ(0, vmo_wmdebug(nullptr, 0));  // no value: RESET
  EXPECT_EQ(0u, g()->debug_flags);
}

// `flags` is the whole of `debug_flags` after the parse, so a case also fails when a word sets a
// bit it should not. It is compared for rejected texts too.
struct GrammarCase {
  const char *text;
  int32_t answer;
  uint32_t flags;
};

class Grammar : public MemoryTest, public testing::WithParamInterface<GrammarCase> {};

TEST_P(Grammar, WordsTakeEffect) {
  const GrammarCase &c = GetParam();
  EXPECT_EQ(c.answer, vmoparse(nullptr, c.text, static_cast<int64_t>(strlen(c.text))));
  EXPECT_EQ(c.flags, g()->debug_flags);
}

// An unknown word does not stop the parse: "CHECK BOGUS FILL" answers RC_OPTION_INVALID yet ends
// with the same 0x3 as "CHECK FILL". A later word can undo an earlier one, as NOKEEPFREES does to
// KEEPFREES.
INSTANTIATE_TEST_SUITE_P(Startup, Grammar,
                         testing::Values(GrammarCase{"CHECK FILL", 0, 0x3},
                                         GrammarCase{"CHECK BOGUS FILL", RC_OPTION_INVALID, 0x3},
                                         GrammarCase{"ABC", 0, 0}, GrammarCase{"ON", RC_OPTION_INVALID, 0},
                                         GrammarCase{"( SCANFREES )", 0, 0x1000},
                                         GrammarCase{"KEEPFREES NOKEEPFREES", 0, 0},
                                         GrammarCase{"WMNATIVE", RC_OPTION_INVALID, 0},
                                         GrammarCase{"PADCHAR", RC_OPTION_INVALID, 0},
                                         GrammarCase{"FILL 12345", RC_OPTION_INVALID, 0}));

TEST_F(Startup, GrammarValues) {
  // The two characters of 'AB' are spread separately: A gives the allocation fill 0xAA in all
  // eight bytes, B the free fill 0xBB. PADSIZE 3 ends up as 8.
  const char *first = "FILL 'AB' MERGELIMIT 7 NOMEMCOUNT 2 PADSIZE 3 TKM";
  EXPECT_EQ(0, vmoparse(nullptr, first, static_cast<int64_t>(strlen(first))));
  const uint8_t a[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  const uint8_t b[8] = {0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB};
  EXPECT_EQ(0, memcmp(&g()->alloc_fill, a, 8));
  EXPECT_EQ(0, memcmp(&g()->free_fill, b, 8));
  EXPECT_EQ(7u, g()->merge_limit);
  EXPECT_EQ(2, g()->nomem_count);
  EXPECT_EQ(8u, g()->pad_size);
  EXPECT_EQ(1, g()->tkm_mode);
  // This parse runs on the state the first one left, so NOTKM has a 1 to clear. Four hex digits
  // are split into bytes, the first pair, A5, becoming the allocation fill. FREQ ends the text
  // without a number and leaves `check_freq` at 0.
  const char *second = "FILL A5F4 PROTPOOL ALLOC NOTKM FREQ";
  EXPECT_EQ(0, vmoparse(nullptr, second, static_cast<int64_t>(strlen(second))));
  const uint8_t a5[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
  EXPECT_EQ(0, memcmp(&g()->alloc_fill, a5, 8));
  EXPECT_EQ(-1, g()->protect_pool);
  EXPECT_EQ(0, g()->tkm_mode);
  EXPECT_EQ(0, g()->check_freq);
}

// Lines written to the REB log through the message vector: the format is
// the system formatter's, whose %n is a new line.
std::vector<std::string> logged;
// Expands only a leading "%s", from the first variable argument, and keeps the rest of the format
// as it is. That is why the expected lines still end in a literal "%n". The argument is read only
// when the prefix is there, since otherwise none may have been passed.
void reb_log(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = format;
  if (line.rfind("%s", 0) == 0) line = std::string(va_arg(args, const char *)) + line.substr(2);
  va_end(args);
  logged.push_back(line);
}
// Names of the options written back as 0. It sits at namespace scope, like `logged`, because the
// reader lambdas capture nothing and can reach only such objects.
std::vector<std::string> zeroed;

// The two reserves add up to 10 + 8 = 18 MiB against a limit of 16 MiB, so `vminit` must zero
// both, log two lines and write the zeros back through `set_number`. The limit itself stays at 16
// MiB.
TEST_F(Startup, ReservesAboveTheLimitAreDropped) {
  MessageVector mv{};
  mv.slot[kMvRebLog] = reinterpret_cast<void *>(reb_log);
  gcb_.message_vector = &mv;
  logged.clear();
  zeroed.clear();
  VmOptionReaders r{};
  r.number = [](const char *name, int64_t *value) {
    const std::string n = name;
    if (n == "MEMSIZE") *value = int64_t{16} * MiB;
    else if (n == "SYSLEAVE") *value = int64_t{10} * MiB;
    else if (n == "PROCLEAVE") *value = int64_t{8} * MiB;
    else return false;
    return true;
  };
  r.set_number = [](const char *name, int64_t value) {
    if (value == 0) zeroed.push_back(name);
  };
  vm_set_option_readers(&r);
  // `vminit` sets `memory_mutex` up again, which the last check of this test relies on.
  zyn::memory::memory_mutex_destroy();
  EXPECT_EQ(0, vminit());
  vm_set_option_readers(nullptr);
  // `mv` is local to this test, so the pointer to it must be gone before the function returns.
  gcb_.message_vector = nullptr;
  EXPECT_EQ(uint64_t{16} * MiB, g()->mem_limit);
  EXPECT_EQ(0, g()->sysleave);
  EXPECT_EQ(0, g()->procleave);
  ASSERT_EQ(2u, logged.size());
  EXPECT_EQ("SYSLEAVE + PROCLEAVE greater than MEMSIZE%n", logged[0]);
  EXPECT_EQ("SYSLEAVE and PROCLEAVE set to zero.%n", logged[1]);
  // The whole vector is compared, so the order matters, PROCLEAVE first, and no other option may
  // have been set to zero.
  EXPECT_EQ((std::vector<std::string>{"PROCLEAVE", "SYSLEAVE"}), zeroed);
  EXPECT_NE(nullptr, g()->memory_mutex);
}

TEST_F(Startup, DefaultsApplyWithoutTheOptionService) {
  zyn::memory::memory_mutex_destroy();
  EXPECT_EQ(0, vminit());
  EXPECT_EQ(zyn::memory::kUnlimited, g()->mem_limit);
  EXPECT_EQ(6 * MiB, g()->maxmemquery);
  EXPECT_EQ(0, g()->realmemsize);
  EXPECT_EQ(0, vmterm());
  EXPECT_EQ(nullptr, g()->memory_mutex);
}

// Clears routines in an ordinary pool, in the current pool and in the type table, then expects
// `vminitad` to fill them in again. The table entry is cleared as well, so a plain copy from it
// would leave `p->allocate` null.
TEST_F(Startup, RebindingRestoresEveryPoolsRoutines) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 0, 1024, 0, &main_task_));
  p->allocate = nullptr;
  g()->current_pool->free = nullptr;
  g()->types[WM_TYPE_KIBBLES].allocate = nullptr;
  EXPECT_EQ(0, vminitad());
  EXPECT_EQ(zyn::memory::local_funptrs[WM_TYPE_KIBBLES].allocate, p->allocate);
  // `base_free` comes from entry 0 of `local_funptrs`, not from the entry of the pool's own type.
  EXPECT_EQ(zyn::memory::local_funptrs[0].free, p->base_free);
  EXPECT_NE(nullptr, g()->current_pool->free);
  EXPECT_NE(nullptr, vmalloc_handler(p, 10, 0));
  EXPECT_EQ(0, wmpoold(p));
}

// Two pools belong to the task and one to the reb. `vmtterm` must empty the task's list and leave
// the reb's pool in place until `vmrterm` runs.
TEST_F(Startup, OwnerHooksReleaseTheOwnersPools) {
  FakeTask task;
  FakeReb reb{{}, &task, nullptr};
  MemoryPool *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(0, wmtpc(&a, 4096, 1024, 0, &task));
  ASSERT_EQ(0, wmtpcf(&b, 64, 8, 8, 0, &task));
  ASSERT_EQ(0, wmrpc(&c, 4096, 1024, 0, &reb));
  // The pools already exist when `vmtinit` runs, and `vmtterm` still finds `a` afterwards, so the
  // hook must not drop a list that is in use.
  EXPECT_EQ(0, vmtinit(&task));
  EXPECT_EQ(zyntest::unnamed_error(0x0000), task.pools.flags);
  EXPECT_EQ(0, vmtterm(&task));
  EXPECT_EQ(nullptr, task.pools.first);
  EXPECT_EQ(0u, task.pools.total);
  EXPECT_EQ(WM_TYPE_DELETED, a->type);
  EXPECT_EQ(reinterpret_cast<MemoryPool *>(c), reb.pools.first);
  EXPECT_EQ(0, vmrterm(&reb));
  EXPECT_EQ(nullptr, reb.pools.first);
  EXPECT_EQ(0u, task.memory);
  // Without a task there is nothing to release, and the system pools stay.
  EXPECT_EQ(0, vmtterm(nullptr));
  EXPECT_EQ(WM_TYPE_KIBBLES, g()->heap_pool->type);
}

// The setter accepts 2^60 with answer 0, and the getter returns 2^53. The second pair sets through
// one owner pointer and reads through another, yet gets 12345 back, so the owner does not select a
// separate value.
TEST_F(Startup, DeficitIsCappedWhenRead) {
  EXPECT_EQ(0, wmsetdef(&main_task_, int64_t{1} << 60));
  EXPECT_EQ(int64_t{1} << 53, wmgetdef(&main_task_));
  EXPECT_EQ(0, wmsetdef(reinterpret_cast<void *>(1), 12345));
  EXPECT_EQ(12345, wmgetdef(&main_task_));
}

TEST_F(Startup, SmallQueries) {
  EXPECT_EQ(3, wmmodel());
  EXPECT_EQ(0, wmglve());
  EXPECT_EQ(0, wmopts());
  EXPECT_EQ(static_cast<uint64_t>(sysconf(_SC_PAGESIZE)), wmpgsiz());
  char buffer[64];
  // The answer is the text's length including the newline but not the terminating null, so the
  // buffer needs at least 35 bytes.
  EXPECT_EQ(34, vmtstat(buffer));
  EXPECT_STREQ("WM statistics were not collected.\n", buffer);
  EXPECT_EQ(0, vmtstatl());
  EXPECT_EQ(9, vmslevel(9));
  EXPECT_EQ(11, vmmemful(11));
}

// ZYN_MEMORY_DEBUG is read at start-up, upper-cased.
class DebugEnvironment : public MemoryTest {
 protected:
  void SetUp() override {
    // The variable has to be set before the base `SetUp`, because start-up reads it there; setting
    // it later would leave the defaults in force.
    env_.set("ZYN_MEMORY_DEBUG", "scanfrees mergelimit 9");
    MemoryTest::SetUp();
  }
  void TearDown() override {
    MemoryTest::TearDown();
    env_.restore();
  }
  zyntest::ScopedEnv env_;
};

TEST_F(DebugEnvironment, LowerCaseSettingsTakeEffect) {
  EXPECT_EQ(0x1000u, g()->debug_flags);
  EXPECT_EQ(9u, g()->merge_limit);
  ASSERT_NE(nullptr, g()->debug_text);
  EXPECT_STREQ("SCANFREES MERGELIMIT 9", g()->debug_text);
  // SCANFREES checks frees against the pool's puddles.
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4096, 1024, 0, &main_task_));
  alignas(16) static char foreign[64];
  // The death test runs the statement in a child process, so the parent's pool is untouched and
  // can still be deleted below. `foreign` is static storage and therefore lies in none of the
  // pool's puddles.
  EXPECT_DEATH(vmfree_handler(p, foreign, 64, 0), "");
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest
