// A server session whose only link is lost ends the process in order with
// exit code 44, whichever way the link went: its partner hung up during
// the hello or between frames, or sent a header with a wrong magic. Each
// way runs in a process of its own (this program again, booted for the
// one test that loses the link).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "process.h"
#include "send_receive_fixture.h"

namespace rlinksessionendtest {
namespace {

using namespace zyn::rlink;
using zyntest::wait_at_task_level;

constexpr char kWayVariable[] = "ZYN_TEST_LOST_LINK";

class SessionEnd : public rlinksendrcvtest::SendReceiveFixture {};

// Run by the test below in a process of its own; the way the link is lost
// comes from kWayVariable. The process must end before the last wait does.
TEST_F(SessionEnd, DISABLED_LosesItsOnlyLink) {
  const char *way = getenv(kWayVariable);
  ASSERT_NE(nullptr, way);
  const int port = serve();
  const std::string how = way;
  int fd = -1;
  if (how == "hello") {
    fd = zyntest::loopback_connect(port);
    ASSERT_TRUE(wait_at_task_level([&] { return elements_in(kReceiveHello) > 0; }, 20000));
  } else {
    fd = greeted(port);
  }
  ASSERT_GE(fd, 0);
  for (int64_t i = 0; i < amcb->element_slots; i++)
    if (amcb->elements[i] && amcb->elements[i]->open) amcb->elements[i]->flags |= kElementFlagOnlyLink;
  if (how == "magic") {
    rlinksendrcvtest::send_all(fd, rlinksendrcvtest::frame(kFramePing, 0, 0, 0x1baa2bae));
  } else {
    close(fd);
  }
  wait_at_task_level([] { return false; }, 30000);
  ADD_FAILURE() << "the session did not end";
}

TEST(SessionEndProcess, AServerSessionThatLosesItsOnlyLinkEndsWithCode44) {
  const std::string self = zyntest::self_program();
  ASSERT_FALSE(self.empty());
  const struct Case {
    const char *way;
    const char *reason;
  } cases[] = {
      {"hello", "readcon #1 failed on only link."},
      {"header", "readcon #2 failed on only link."},
      {"magic", "inb msg hdr invalid."},
  };
  for (const Case &c : cases) {
    zyntest::ProcessOptions run;
    run.limit = std::chrono::seconds(120);
    run.env[kWayVariable] = c.way;
    // The session ends the process from inside its listen task: what only
    // that task's stack held would look lost to a sanitized build's leak
    // checker, which runs once the supervisor thread has gone.
    zyntest::without_leak_checks(run);
    const zyntest::ProcessResult r = zyntest::run_program(
        self, {"--gtest_filter=SessionEnd.DISABLED_LosesItsOnlyLink", "--gtest_also_run_disabled_tests"}, run);
    EXPECT_FALSE(r.timed_out) << c.way;
    EXPECT_EQ(0, r.signal) << c.way << ": no crash path";
    EXPECT_EQ(kSessionLostExit, r.exit_code) << c.way << ": " << c.reason << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace rlinksessionendtest
