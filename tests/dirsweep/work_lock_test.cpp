// A work directory whose name says its owner is gone, but whose lock file
// a running session holds (another user renamed a live one, say): passed
// by, and said why; removed once nobody holds it. What is at the lock
// file's name is never waited on nor followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "scratch_dir.h"
#include "sweep_harness.h"

namespace zyntest::sweep {
namespace {

// The lock a session holds on its lock file (an open-file-description
// lock, as the lock manager takes it), while this lives.
class HeldLock {
 public:
  explicit HeldLock(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldLock(const HeldLock &) = delete;
  HeldLock &operator=(const HeldLock &) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

TEST(WorkLock, ADirectoryWhoseLockFileIsHeldIsKeptWhateverItsName) {
  ScratchDir scratch;
  const std::string dir = scratch.mkdir("swept");
  const std::string work = dir + "/" + work_name(1, dead_pid(), host_name());
  scratch.write("swept/" + work.substr(dir.size() + 1) + "/zyn.lck", "");
  scratch.write("swept/" + work.substr(dir.size() + 1) + "/member.zyn7butl", "pages");
  const std::string kept = "dirsweep: " + work + " is IN USE: its lock file zyn.lck is held by a running session\n";
  {
    HeldLock session(work + "/zyn.lck");
    ASSERT_TRUE(session.held());
    ProcessResult listed = run({"-n", dir});
    EXPECT_EQ(0, listed.exit_code);
    EXPECT_EQ("", listed.out) << "not listed as removable";
    EXPECT_EQ(kept, listed.err);
    ProcessResult r = run({dir});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(kept, r.err);
    EXPECT_EQ("pages", read_file(work + "/member.zyn7butl"));
  }
  ProcessResult r = run({dir});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_NE(0, access(work.c_str(), F_OK)) << "nobody holds it now";
}

// A FIFO or a link at the lock file's name holds nothing: the directory
// of a dead owner goes, at once.
TEST(WorkLock, WhatIsNoLockFileHoldsNothingUp) {
  ScratchDir scratch;
  const std::string dir = scratch.mkdir("swept");
  const std::string elsewhere = scratch.write("elsewhere/zyn.lck", "");
  HeldLock other(elsewhere);
  ASSERT_TRUE(other.held());
  const std::string fifo = dir + "/" + work_name(2, dead_pid(), host_name());
  const std::string linked = dir + "/" + work_name(3, dead_pid(), host_name());
  ASSERT_EQ(0, mkdir(fifo.c_str(), 0700));
  ASSERT_EQ(0, mkfifo((fifo + "/zyn.lck").c_str(), 0600));
  ASSERT_EQ(0, mkdir(linked.c_str(), 0700));
  ASSERT_EQ(0, symlink(elsewhere.c_str(), (linked + "/zyn.lck").c_str()));
  ProcessResult r = run({dir});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(std::vector<std::string>{}, names_in(dir));
  EXPECT_EQ("", read_file(elsewhere)) << "the link's target stays";
}

}  // namespace
}  // namespace zyntest::sweep
