// The shutdown of a process whose socket-services monitor serves a silent
// client: the socket services' idle routine and the monitor's termination
// end the connection, so the process ends long before the receive limit.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

TEST(MonitorWqsProcess, TheShutdownEndsASilentConnection) {
  zyntest::ProcessOptions o;
  o.env["ZYNCORVA_ACTION"] = "tests";
  o.env["ZYNPOR_RECEIVE_LIMIT"] = "600000";
  o.limit = std::chrono::seconds(150);
  zyntest::ProcessResult r =
      zyntest::run_program(ZYN_MONITOR_WQS_TESTS_PATH, {"--gtest_filter=MonitorWqs.StaysConnectedUntilTheShutdown"}, o);
  EXPECT_FALSE(r.timed_out) << "the shutdown waited for the client";
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test.")) << r.out;
}

}  // namespace
