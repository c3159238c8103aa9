// The shutdown of a process whose socket-services monitor serves a silent
// client: the socket services' idle routine and the monitor's termination
// end the connection, so the process ends long before the receive limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <string>

#include "loopback_peer.h"
#include "process.h"

namespace {

TEST(MonitorWqsProcess, TheShutdownEndsASilentConnection) {
  zyntest::ProcessOptions o;
  o.env["ZYNCORVA_ACTION"] = "tests";
  o.env["ZYNPOR_RECEIVE_LIMIT"] = "600000";
  o.env["ZYN_TEST_LEAVE_RUNNING"] = "1";
  o.limit = std::chrono::seconds(150);
  zyntest::ProcessResult r =
      zyntest::run_program(ZYN_MONITOR_WQS_TESTS_PATH, {"--gtest_filter=MonitorWqs.StaysConnectedUntilTheShutdown"}, o);
  EXPECT_FALSE(r.timed_out) << "the shutdown waited for the client";
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test.")) << r.out;
}

}  // namespace

namespace {

// "abort" from a client of either server: the reply, then the crash path,
// taken by EVENTTSK, ends the process with the crash exit code, keeping the
// traceback and what the program wrote before it (a line it never flushed
// too). `options`, when given, are the child's supervisor options.
void expect_abort_takes_the_crash_path(const char *options) {
  for (const char *server : {"PORT=", "RAW="}) {
    SCOPED_TRACE(server);
    zyntest::ProcessOptions o;
    o.env["ZYNCORVA_ACTION"] = "tests";
    o.env["ZYN_MONITOR_ABORT_TEST"] = "1";
    if (options) o.env["ZYNV9_OPTIONS"] = options;
    o.limit = std::chrono::seconds(150);
    // The crash path ends the process in the middle of a test, whose
    // fixture is then never freed.
    zyntest::without_leak_checks(o);
    std::string reply;
    bool sent = false;
    o.on_output = [&](int, const zyntest::ProcessResult &so_far) {
      size_t at = so_far.out.find(server);
      if (sent || at == std::string::npos || so_far.out.find('\n', at) == std::string::npos) return;
      sent = true;
      int fd = zyntest::loopback_connect(atoi(so_far.out.c_str() + at + strlen(server)));
      if (fd < 0) return;
      reply = zyntest::read_until(fd, "!\n");
      (void)!write(fd, "abort\n", 6);
      reply += zyntest::read_until(fd, "Aborting...\n");
      close(fd);
    };
    zyntest::ProcessResult r =
        zyntest::run_program(ZYN_MONITOR_WQS_TESTS_PATH, {"--gtest_filter=MonitorWqs.WaitsForAnAbort"}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(sent) << r.out;
    EXPECT_NE(std::string::npos, reply.find("!\n200 ZYN Aborting...\n")) << reply;
    EXPECT_EQ(0, r.signal) << r.out << r.err;
    EXPECT_EQ(5, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Waiting for the abort.\n")) << r.out;
    const std::string both = r.out + r.err;
    // The traceback the crash path prints is a task's, not a server thread's.
    EXPECT_NE(std::string::npos, both.find("Traceback\n")) << both;
    EXPECT_NE(std::string::npos, both.find(":vvtevnt+")) << both;
    EXPECT_EQ(std::string::npos, both.find("FATAL ERROR")) << both;
  }
}

TEST(MonitorWqsProcess, AbortTakesTheCrashPath) { expect_abort_takes_the_crash_path(nullptr); }

// Every task is a thread of its own there: the shutdown that follows the
// crash must not wait for the threads of tasks that will never run again
// (the crashed EVENTTSK among them), or the shutdown timer ends the process
// by a signal instead of the crash exit code.
TEST(MonitorWqsProcess, AbortTakesTheCrashPathInThreadMode) { expect_abort_takes_the_crash_path("-NOSETJMP"); }

}  // namespace
