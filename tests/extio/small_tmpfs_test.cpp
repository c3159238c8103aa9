// The full-disk fixture leaves no mount behind: not when its test fails
// (its destructor runs), and not when its process is killed (the next one
// made takes the orphan away).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "small_tmpfs.h"

namespace {

TEST(SmallTmpfs, FillsAndLeavesNoMountBehindEvenWhenItsProcessIsKilled) {
  zyntest::ScratchDir dir;
  {
    zyntest::SmallTmpfs probe(dir.path(), 8192);
    if (probe.path().empty()) GTEST_SKIP() << probe.why_not();
    // It is a disk of its size: a larger file meets ENOSPC.
    std::ofstream big(probe / "big");
    big << std::string(3 * 8192, 'x') << std::flush;
    EXPECT_FALSE(big.good());
  }
  EXPECT_FALSE(zyntest::small_tmpfs_mounted(dir.path())) << "unmounted with its object";

  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    close(ready[0]);
    zyntest::SmallTmpfs mounted(dir.path(), 8192);
    const char done = mounted.path().empty() ? 'n' : 'y';
    if (write(ready[1], &done, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char done = 0;
  EXPECT_EQ(1, read(ready[0], &done, 1));
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_EQ('y', done);
  EXPECT_TRUE(zyntest::small_tmpfs_mounted(dir.path())) << "a killed owner's mount is left at first";
  {
    zyntest::SmallTmpfs next(dir.path(), 8192);
    ASSERT_FALSE(next.path().empty());
  }
  EXPECT_FALSE(zyntest::small_tmpfs_mounted(dir.path())) << "the next one took the orphan away";
}

}  // namespace
