// A session's WebDAV library against a server that stalls, through the
// main image's library action in a real zyn process: SIGTERM while a
// listing waits for a trickling server ends the session in order at once,
// not when the exchange's deadline (an hour here) or the shutdown timer's
// last resort comes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "hostile_webdav.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

TEST(WebdavSession, SigtermWhileAListingStallsEndsTheSessionInOrder) {
  HostileWebdav server;
  ASSERT_TRUE(server.running());
  const std::string action = "library=" + server.url("trickle-500");
  ProcessOptions o = with_action(action.c_str());
  o.env["ZYNCORVA_LIBOPTS"] = "WEBDAV WEBDAVTIMEOUT=3600";
  o.limit = std::chrono::seconds(300);
  o.tick = std::chrono::milliseconds(100);
  bool sent = false;
  std::chrono::steady_clock::time_point signalled;
  o.on_output = [&](int pid, const ProcessResult &) {
    if (sent || !server.saw("REQUEST PROPFIND /dav/trickle-500/ 1")) return;
    sent = true;
    signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
  };
  const ProcessResult r = run_program(installed_zyn(), {}, o);
  ASSERT_TRUE(sent) << r.err;
  ASSERT_FALSE(r.timed_out) << r.err;
  // The trickled answer takes minutes and the deadline an hour; before,
  // the shutdown timer ended the process after 30 s with exit code 1. The
  // listing the signal cut short is the library action's failure (23).
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 20.0);
  EXPECT_EQ(23, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("could not list OPERLIB")) << r.err;
}

}  // namespace
}  // namespace zyntest
