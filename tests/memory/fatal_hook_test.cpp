// The memory manager's fatal errors go up through its neighbour table. Before
// the message path registers there, a fatal error still ends the process
// with the crash path's exit code and one line on standard error; once it is
// registered, the line is the registered service's to write, and a service
// that comes back does not let the process go on.
#include <gtest/gtest.h>

#include <cstdio>

#include "base_crash.h"
#include "rc_common.h"
#include "vm_internal.h"

namespace {

void fatal_without_hooks() {
  vm_set_neighbours(nullptr);
  zyn::memory::fatal(RC_CHAIN_REMAINDER, "vvmcget", "Unexpected remainder too small for free chain");
}

TEST(MemoryFatalDeathTest, BeforeStartUpALineAndTheCrashExitCode) {
  EXPECT_EXIT(fatal_without_hooks(), testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE),
              "^FATAL ERROR: WRCODE=80000809, MODULE='vvmcget': Unexpected remainder too small for free chain\n$");
}

void registered_fatal(int32_t code, const char *module, const char *text) {
  fprintf(stderr, "registered %08x %s %s\n", static_cast<unsigned>(code), module, text);
  // Comes back: the memory manager must not carry on.
}

void fatal_with_a_service_that_returns() {
  VmNeighbours n{};
  n.fatal = registered_fatal;
  vm_set_neighbours(&n);
  zyn::memory::fatal(RC_NOMEM, "vmtest", "broken");
}

TEST(MemoryFatalDeathTest, TheRegisteredServiceWritesAndTheProcessStillEnds) {
  EXPECT_EXIT(fatal_with_a_service_that_returns(), testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE),
              "^registered 80000803 vmtest broken\nFATAL ERROR: WRCODE=80000803");
}

// Null pieces of the text are written as empty, not dereferenced.
TEST(MemoryFatalDeathTest, NullModuleAndTextAreEmpty) {
  EXPECT_EXIT(
      {
        vm_set_neighbours(nullptr);
        zyn::memory::fatal(RC_NOMEM, nullptr, nullptr);
      },
      testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE), "^FATAL ERROR: WRCODE=80000803, MODULE='': \n$");
}

// Before the supervisor registers its crash path, a memory crash or a bad
// free writes its text straight to standard error and ends the process
// with the crash path's exit code, never by an abort signal.
struct CrashCase {
  const char *name;
  void (*act)();
  const char *text;
};

void crash_without_hooks() {
  vm_set_neighbours(nullptr);
  zyn::memory::crash(nullptr, "Invalid wmfree() attempt to WM_NOFRE pool!");
}
void foreign_free_without_hooks() {
  vm_set_neighbours(nullptr);
  zyn::memory::vvmbdfre(0);
}
void overlap_free_without_hooks() {
  vm_set_neighbours(nullptr);
  zyn::memory::vvmbdfre(1);
}
void crash_with_a_hook_that_returns() {
  VmNeighbours n{};
  n.crash = [](MemoryPool *, const char *) { fprintf(stderr, "crash path reached\n"); };
  vm_set_neighbours(&n);
  zyn::memory::crash(nullptr, "Invalid free() attempt to deleted pool");
}

class MemoryCrashDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(MemoryCrashDeathTest, EndsWithTheCrashExitCode) {
  EXPECT_EXIT(GetParam().act(), testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MemoryCrashDeathTest,
    testing::Values(CrashCase{"Crash", crash_without_hooks, "^\n\nInvalid wmfree\\(\\) attempt to WM_NOFRE pool!\n$"},
                    CrashCase{"ForeignFree", foreign_free_without_hooks, "^ELEMENT BEING FREED DOES NOT BELONG IN POOL\n$"},
                    CrashCase{"OverlapFree", overlap_free_without_hooks, "^ELEMENT BEING FREED CAUSES MEMORY OVERLAP\n$"},
                    CrashCase{"HookThatReturns", crash_with_a_hook_that_returns, "crash path reached\n$"}),
    [](const testing::TestParamInfo<CrashCase> &i) { return std::string(i.param.name); });

}  // namespace
