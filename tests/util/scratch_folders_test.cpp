// The suites' scratch folders (tests/support/scratch_dir.h) when a death
// test's process dies holding one: natively such a process runs the test
// again from its start ("threadsafe" style) and never removes what it made,
// so its folders must lie where the test program's own process sweeps them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_dir.h"

namespace {

TEST(ScratchFoldersDeathTest, ADyingTestProcessMakesItsFolderWhereTheProgramSweepsIt) {
  if (std::string(GTEST_FLAG_GET(death_test_style)) != "threadsafe")
    GTEST_SKIP() << "death tests fork here: the test process's own folder goes at its end";
  const char *base = getenv("TMPDIR");
  const std::string swept =
      std::string(base && *base ? base : "/tmp") + "/zyntest-children." + std::to_string(getpid()) + "/zyntest\\.";
  EXPECT_EXIT(
      {
        zyntest::ScratchDir dir;
        fprintf(stderr, "folder %s\n", dir.path().c_str());
        _exit(3);
      },
      testing::ExitedWithCode(3), "folder " + swept);
}

}  // namespace
