// The helpers of every child start: the PATH search done before a fork, and
// the closing of inherited descriptors in the child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/child_start.h"
#include "scoped_env.h"
#include "util_child_start.h"
#include "scratch_dir.h"

namespace {

using zyn::util::close_descriptors_from;
using zyn::util::descriptor_limit;
using zyn::programs::find_program;

TEST(FindProgram, PathSearch) {
  zyntest::ScratchDir dir;
  dir.mkdir("a");
  dir.mkdir("b");
  dir.mkdir("c/tool");                        // a directory of the name is no program
  dir.write("a/tool", "#!/bin/sh\n", 0644);   // not executable
  dir.write("b/tool", "#!/bin/sh\n", 0755);
  dir.write("b/other", "#!/bin/sh\n", 0755);
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"PATH", dir / "c" + ":" + dir / "a" + ":" + dir / "b"}});

  struct Case {
    const char *name;
    bool found;
    std::string path;
  } cases[] = {
      {"tool", true, dir / "b/tool"},
      {"other", true, dir / "b/other"},
      {"missing", false, ""},
      {"./relative/x", true, "./relative/x"},   // a name with a slash is taken as it is
      {"/no/such/file", true, "/no/such/file"},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    char out[4096] = "untouched";
    EXPECT_EQ(c.found, find_program(c.name, out, sizeof out)) << c.name;
    if (c.found) {
      EXPECT_EQ(c.path, out) << c.name;
    }
  }
  char small[8];
  EXPECT_FALSE(find_program("tool", small, sizeof small)) << "a path that does not fit is not found";
  EXPECT_FALSE(find_program("/a/long/name", small, sizeof small));
  EXPECT_FALSE(find_program(nullptr, small, sizeof small));
  EXPECT_FALSE(find_program("tool", nullptr, 100));
}

TEST(FindProgram, EmptyEntryIsTheCurrentDirectory) {
  zyntest::ScratchDir dir;
  dir.write("here", "#!/bin/sh\n", 0755);
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"PATH", std::string("/nonexistent::/also-not")}});
  char out[64];
  const bool found = find_program("here", out, sizeof out);
  chdir(saved);
  ASSERT_TRUE(found);
  EXPECT_STREQ("here", out);
}

// In a forked child: closes from 3 up but one, then reports which of a set
// of descriptors are still open through the exit status bits.
TEST(CloseDescriptors, AllButTheOneKept) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const int fds[] = {ends[0], ends[1], 200, 1000};
  ASSERT_EQ(200, dup2(ends[1], 200));
  ASSERT_EQ(1000, dup2(ends[1], 1000));
  const int keep = 200;
  const int limit = descriptor_limit();
  ASSERT_GT(limit, 1000);
  const pid_t child = fork();
  if (child == 0) {
    close_descriptors_from(3, keep, limit);
    int open_mask = 0;
    for (int i = 0; i < 4; ++i)
      if (fcntl(fds[i], F_GETFD) != -1) open_mask |= 1 << i;
    if (fcntl(0, F_GETFD) == -1 || fcntl(2, F_GETFD) == -1) open_mask |= 16;
    _exit(open_mask);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  close(200);
  close(1000);
  close(ends[0]);
  close(ends[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1 << 2, WEXITSTATUS(status)) << "only the kept descriptor stays, and 0-2 are untouched";
}

}  // namespace
