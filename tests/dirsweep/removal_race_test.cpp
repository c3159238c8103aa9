// The removal walk with a directory swapped for a symbolic link at the worst
// moment: after its status was read, just before it is opened. The program's
// openat is wrapped at link time to make the swap there. The walk must fail
// that step and leave the link's target alone, instead of emptying it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "scratch_dir.h"
#include "sweep_harness.h"
#include "sweeper.h"

extern "C" int __real_openat(int dirfd, const char* name, int flags, ...);

namespace {

// The swap to make: the entry `name` of the directory the walk is in is
// moved to `moved` and replaced by a link to `target`. Disarmed after once.
struct Swap {
  bool armed = false;
  const char* name = nullptr;
  std::string moved;
  std::string target;
} g_swap;

}  // namespace

extern "C" int __wrap_openat(int dirfd, const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (g_swap.armed && strcmp(name, g_swap.name) == 0) {
    g_swap.armed = false;
    if (renameat(dirfd, name, AT_FDCWD, g_swap.moved.c_str()) != 0 ||
        symlinkat(g_swap.target.c_str(), dirfd, name) != 0)
      ADD_FAILURE() << "swap failed: " << strerror(errno);
  }
  return __real_openat(dirfd, name, flags, mode);
}

namespace zyntest::sweep {
namespace {

TEST(RemovalRace, DirectorySwappedForALinkBeforeItIsOpened) {
  struct Case {
    const char* what;
    const char* swapped;  // name of the directory swapped
    bool top;             // the work directory itself, else one below it
  } cases[] = {{"the work directory itself", nullptr, true}, {"a directory inside it", "sub", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir outside;
    outside.write("precious/file", "keep");
    outside.write("precious/dir/file", "keep");
    const std::vector<std::string> outside_before = find_tree(outside.path());

    ScratchDir scratch;
    const std::string dir = scratch.mkdir("swept");
    const std::string name = work_name(1, 0x7FFFFFFF, host_name());
    scratch.write("swept/" + name + "/sub/file", "x");
    scratch.write("swept/" + name + "/other", "x");

    g_swap.armed = true;
    g_swap.name = c.top ? name.c_str() : c.swapped;
    g_swap.moved = scratch / "moved-away";
    g_swap.target = outside / "precious";

    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    zyn::dirsweep::PathBuffer path;
    ASSERT_TRUE(path.assign(dir.c_str()));
    ASSERT_TRUE(path.append(name.c_str()));
    ASSERT_TRUE(path.sane());
    testing::internal::CaptureStderr();
    zyn::dirsweep::remove_entry(dir_fd, name.c_str(), path);
    const std::string err = testing::internal::GetCapturedStderr();
    close(dir_fd);
    EXPECT_FALSE(g_swap.armed) << "the walk never opened the directory";
    // The walk hands the path back as it got it.
    EXPECT_TRUE(path.sane());
    EXPECT_EQ(std::string(path.text), dir + "/" + name);

    EXPECT_EQ(find_tree(outside.path()), outside_before);
    const std::string work = dir + "/" + name;
    const std::string swapped = c.top ? work : work + "/sub";
    // The open refuses the link (the kernel answers ELOOP or, asked for a
    // directory, ENOTDIR), then the link is not a directory to remove.
    std::string tail = "dirsweep: " + swapped + ": Not a directory\n";
    if (!c.top) tail += "dirsweep: " + work + ": Directory not empty\n";
    EXPECT_TRUE(err == "dirsweep: " + swapped + ": Too many levels of symbolic links\n" + tail ||
                err == "dirsweep: " + swapped + ": Not a directory\n" + tail)
        << err;
    // What was moved away was never reached either.
    EXPECT_EQ(read_file(c.top ? g_swap.moved + "/sub/file" : g_swap.moved + "/file"), "x");
  }
}

}  // namespace
}  // namespace zyntest::sweep
