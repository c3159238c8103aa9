// The sweeper run by an ordinary user in a directory shared with root, as
// /tmp is: root's live processes count as alive (the null signal is refused,
// not failed), and only what the user may remove goes. A root test runs the
// program as nobody; without root there is no second user to share with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "sweep_harness.h"

namespace zyntest::sweep {
namespace {

TEST(Unprivileged, SeesRootProcessesAliveAndRemovesOnlyWhatItMay) {
  if (!running_as_root()) GTEST_SKIP() << "needs root: files and processes of root next to those of nobody, and setpriv to nobody";
  LiveChild root_owner;  // a process of root: nobody may not signal it
  const pid_t dead = dead_pid();
  const std::string host = host_name();
  ScratchDir scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const std::string dir = scratch.mkdir("shared");
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);

  const std::string roots_live = dir + "/" + work_name(1, root_owner.pid(), host);
  const std::string roots_dead = dir + "/" + work_name(2, dead, host);
  const std::string nobodys_dead = dir + "/" + work_name(3, dead, host);
  const std::string nobodys_util = dir + "/" + util_name(4, dead, host);
  scratch.write("shared/" + work_name(1, root_owner.pid(), host) + "/session.lck", "lock");
  scratch.write("shared/" + work_name(2, dead, host) + "/session.lck", "lock");
  scratch.write("shared/" + work_name(3, dead, host) + "/session.lck", "lock");
  scratch.write("shared/" + work_name(3, dead, host) + "/sub/member", "data");
  scratch.write("shared/" + util_name(4, dead, host), "");
  chown_tree(nobodys_dead, kNobodyUid, kNobodyGid);
  chown_tree(nobodys_util, kNobodyUid, kNobodyGid);
  const std::vector<std::string> before = find_tree(dir);

  const std::string in_use =
      "dirsweep: " + roots_live + " is IN USE by process id " + std::to_string(root_owner.pid()) + " \n";
  ProcessResult listed = run({"-n", dir}, RunAs::kNobody);
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(sorted_lines(listed.out), sorted_lines(roots_dead + "\n" + nobodys_dead + "\n" + nobodys_util + "\n"));
  EXPECT_EQ(listed.err, in_use);
  EXPECT_EQ(find_tree(dir), before);

  ProcessResult removed = run({dir}, RunAs::kNobody);
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "");
  // Root's directory: its file cannot be unlinked by nobody, and in a
  // sticky directory nobody may not remove root's directory at all.
  EXPECT_EQ(sorted_lines(removed.err), sorted_lines(in_use + "dirsweep: " + roots_dead + "/session.lck: Permission denied\n" +
                                                    "dirsweep: " + roots_dead + ": Operation not permitted\n"));
  EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + roots_live + "\n" + roots_live + "/session.lck\n" + roots_dead + "\n" +
                                         roots_dead + "/session.lck\n"));

  // Root itself removes what nobody could not, and still not the live one.
  ProcessResult as_root = run({dir});
  EXPECT_EQ(as_root.exit_code, 0);
  EXPECT_EQ(as_root.err, in_use);
  EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + roots_live + "\n" + roots_live + "/session.lck\n"));
}

}  // namespace
}  // namespace zyntest::sweep
