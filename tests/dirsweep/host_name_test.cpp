// The host name that suffixed names must end with, when -hostmatch does not
// give one: the name the system reports, or "LocalHost" when it has none.
// The machine is renamed in a namespace of the sweeper's own, so the test
// does not depend on what this machine is called.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "scratch_dir.h"
#include "sweep_harness.h"

namespace zyntest::sweep {
namespace {

TEST(HostName, SystemNameOrLocalHost) {
  if (!running_as_root()) GTEST_SKIP() << "needs root: renaming the machine takes a namespace of its own";
  ProcessOptions host_tool;
  host_tool.emulate = false;
  ProcessResult probe = run_program("unshare", {"--uts", "true"}, host_tool);
  if (probe.exit_code != 0) GTEST_SKIP() << "this system refuses a namespace of its own: " << probe.err;
  const pid_t dead = dead_pid();
  const std::string real = host_name();
  struct Case {
    const char* what;
    std::string system_name;  // what the system reports
    std::string matched;      // the host that names must end with
  } cases[] = {
      {"a name of its own", "sweep-test-host", "sweep-test-host"},
      {"no name at all", "", "LocalHost"},
      {"the longest name the system allows", std::string(64, 'L'), std::string(64, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string dir = scratch.mkdir("swept");
    const std::string ours = dir + "/" + work_name(1, dead, c.matched);
    const std::string real_hosts = dir + "/" + work_name(2, dead, real);
    ASSERT_EQ(mkdir(ours.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(real_hosts.c_str(), 0755), 0);

    ProcessResult listed = run_on_host(c.system_name, {"-n", dir});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, ours + "\n");
    EXPECT_EQ(listed.err, "");

    // Naming the machine by the name it reports is naming no host; naming
    // the real machine's name makes it another host.
    ProcessResult other = run_on_host(c.system_name, {"-hostmatch", real, dir});
    EXPECT_EQ(other.exit_code, 0);
    EXPECT_EQ(other.err, "dirsweep: " + real_hosts + " belongs to host " + real +
                             "; its owner cannot be tested here, not removed\n");
    ProcessResult removed = run_on_host(c.system_name, {"-hostmatch", c.matched, dir});
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + real_hosts + "\n"));
  }
}

}  // namespace
}  // namespace zyntest::sweep
