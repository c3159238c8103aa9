// The debug monitor's socket-services server in a booted supervisor, end to
// end through the stand-in ZYNPOR: a port added with vtadwqs, its readiness
// posted by the module's thread, the connection accepted by EVENTTSK and
// served by the server's thread. The line client is the raw server's
// Python client; while it runs, the test's task waits on a timer so that
// EVENTTSK gets to run.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_peer.h"
#include "monitor_talk.h"
#include "other_user.h"
#include "process.h"
#include "rc_sockets.h"
#include "scoped_env.h"
#include "socket_services.h"
#include "supervisor_harness.h"
#include "tasks_items.h"
#include "tasks_monitor.h"
#include "tasks_tcb.h"

namespace monitorwqstest {
namespace {

using zyn::tasks::kMonitorPorts;
using zyn::tasks::monitor_port_at;
using zyn::tasks::monitor_port_count;
using zyntest::loopback_connect;
using zyntest::read_until;
using zyntest::wait_at_task_level;

using monitortest::Step;

// The line client, while the test's task lets EVENTTSK run.
std::vector<Step> talk(int port, const std::vector<std::string> &steps) { return monitortest::talk(port, steps, true); }

// The greeting of a new connection, read while the test's task lets
// EVENTTSK accept it; empty when none comes.
std::string greeting_of(int fd) {
  std::string greeting;
  wait_at_task_level([&] {
    char chunk[256];
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) greeting.append(chunk, static_cast<size_t>(n));
    return n == 0 || greeting.find("!\n") != std::string::npos;
  });
  return greeting;
}

// The monitor keeps its ports for the life of the process, ten at most: the
// tests of the program share one socket-services port, the first one
// listed, added by the first test.
MonitorPort *shared_port() {
  for (int32_t i = 0; i < monitor_port_count(); i++)
    if (monitor_port_at(i)->wqs_socket) return monitor_port_at(i);
  return vtadwqs(0);
}

// A raw port: the one htserv opened, else one more.
MonitorPort *raw_port() {
  for (int32_t i = 0; i < monitor_port_count(); i++)
    if (monitor_port_at(i)->fd >= 0) return monitor_port_at(i);
  return vtadport(0);
}

// Set by the process tests that run one test alone and leave what it
// opened to the shutdown.
bool left_to_the_shutdown() { return getenv("ZYN_TEST_LEAVE_RUNNING") != nullptr; }

class MonitorWqs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    EXPECT_EQ(1, htwqs()) << "the start entry opens nothing";
    record_ = shared_port();
    ASSERT_NE(nullptr, record_);
    port_ = record_->port;
    ASSERT_GT(port_, 0);
  }
  MonitorPort *record_ = nullptr;
  int port_ = 0;
};

TEST_F(MonitorWqs, APortIsASocketOfTheSocketServices) {
  EXPECT_EQ(-1, record_->fd);
  EXPECT_NE(nullptr, record_->wqs_socket);
  EXPECT_NE(0u, record_->ready.flags & ECB_EXTERNAL_POST);
  if (monitor_port_count() < kMonitorPorts) {
    MonitorPort *added = vtadwqs(0);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(added, monitor_port_at(monitor_port_count() - 1)) << "a new port is listed last";
  }
  int32_t bound = 0;
  ASSERT_EQ(0, wqsgtpt_DEST_443_18(reinterpret_cast<WqsHandle>(record_->wqs_socket), &bound));
  EXPECT_EQ(port_, bound);
  if (access("/usr/bin/ss", X_OK) == 0 || access("/bin/ss", X_OK) == 0) {
    zyntest::ProcessOptions o;
    o.emulate = false;
    zyntest::ProcessResult r = zyntest::run_program("ss", {"-ltnH", "sport = :" + std::to_string(port_)}, o);
    EXPECT_NE(std::string::npos, r.out.find("127.0.0.1:" + std::to_string(port_))) << r.out;
  }
}

// The address a socket-services port binds, as SERVER_ADDRESS names it.
TEST_F(MonitorWqs, TheBindAddressIsLoopbackUnlessNamed) {
  const struct {
    const char *value;
    const char *bound;
  } cases[] = {{nullptr, "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}, {"127.0.0.2", "127.0.0.2"}, {"junk", "127.0.0.1"},
               {"", "127.0.0.1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"SERVER_ADDRESS", c.value ? std::optional<std::string>(c.value)
                                                                                : std::nullopt}});
    int32_t port = 0;
    void *socket = vtwqscon(&port);
    ASSERT_NE(nullptr, socket);
    std::string bound;
    for (int fd = 3; fd < 1024 && bound.empty(); fd++) {
      sockaddr_in a{};
      socklen_t n = sizeof a;
      char text[INET_ADDRSTRLEN] = {};
      if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0 && a.sin_family == AF_INET &&
          ntohs(a.sin_port) == port)
        bound = inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    }
    EXPECT_EQ(c.bound, bound);
    wqsclos_DEST_443_4(reinterpret_cast<WqsHandle>(socket));
  }
}

TEST_F(MonitorWqs, GreetsAnswersItsOwnWayAndCloses) {
  std::vector<Step> s = talk(port_, {"\t!\n", "help\n\t214 End", "\n\t214 End", "whoru\n\t<QUIET>",
                                     "tasks\n\tEnd of Task List\n", "tb 1\n\tEnd of traceback\n",
                                     "getport alpha\n\t<QUIET>", "nameconn task\n\t\n", "nameconn nosuch\n\t\n",
                                     "task\n\t<QUIET>", "xyz\n\t214 End", "options a\n\t>\n",
                                     "desc\n\tdelete\n", "go\n\t<EOF>"});
  ASSERT_EQ(14u, s.size());
  EXPECT_EQ(0u, s[0].reply.rfind("230 Welcome to ZYN ", 0)) << s[0].reply;
  const std::string &help = s[1].reply;
  EXPECT_EQ(0u, help.rfind("214- Help for ZYN Monitor\nValid commands:\n", 0));
  size_t rows = 0;
  for (size_t at = help.find("\n    "); at != std::string::npos; at = help.find("\n    ", at + 1)) rows++;
  EXPECT_EQ(19u, rows) << help;
  EXPECT_EQ(help, s[2].reply);
  EXPECT_EQ("", s[3].reply) << "whoru sends nothing here";
  EXPECT_EQ(0u, s[4].reply.rfind("200- Task List\n", 0)) << s[4].reply;
  EXPECT_NE(std::string::npos, s[4].reply.find("EVENTTSK"));
  EXPECT_EQ(0u, s[5].reply.rfind("200- Traceback\n", 0)) << s[5].reply;
  EXPECT_EQ("", s[6].reply) << "getport sends nothing here";
  void *item = nullptr;
  EXPECT_NE(0, vtgtitem("alpha_port", &item)) << "nor opens a port";
  EXPECT_EQ("OK\n", s[7].reply);
  EXPECT_EQ("OK\n", s[8].reply) << "nameconn attaches nothing and says OK";
  EXPECT_EQ("", s[9].reply);
  EXPECT_EQ(0u, s[10].reply.rfind("ERROR: Invalid command \"xyz\n\"\n\n214- Help for ZYN Monitor\n", 0)) << s[10].reply;
  EXPECT_EQ("200 Opts Cmd: <options a\n>\n", s[11].reply);
  EXPECT_EQ("- task     Update status of Tasks for create/dispatch/delete\n", s[12].reply);
  EXPECT_EQ("200 OK\n", s[13].reply);
  EXPECT_TRUE(s[13].closed);
}

TEST_F(MonitorWqs, PoolsAndRtmGoThroughTheSocketServices) {
  std::vector<Step> s = talk(port_, {"\t!\n", "pools\n\tPeak pool memory usage", "rtm ONE\n\t---one---\n",
                                     "pool 0x10\n\tnot found!\n---\n", "\\x04\t<EOF>"});
  ASSERT_EQ(5u, s.size());
  EXPECT_NE(std::string::npos, s[1].reply.find("Totals:")) << s[1].reply.substr(0, 200);
  EXPECT_NE(std::string::npos, s[2].reply.find("---one---\n"));
  EXPECT_EQ("---\nERROR: Pool 0x10 not found!\n---\n", s[3].reply);
  EXPECT_EQ("200 OK\n", s[4].reply);
  EXPECT_TRUE(s[4].closed) << "Ctrl-D closes";
}

TEST_F(MonitorWqs, ReturnLeavesTheConnectionAndServesTheNext) {
  std::vector<Step> s =
      talk(port_, {"\t!\n", "return\n\t200 OK\n", "connect", "\t!\n", "help\n\t214 End", "go\n\t<EOF>"});
  ASSERT_EQ(5u, s.size());
  EXPECT_EQ("200 OK\n", s[1].reply);
  EXPECT_FALSE(s[1].closed);
  EXPECT_EQ(0u, s[2].reply.rfind("230 Welcome to ZYN ", 0)) << s[2].reply;
  EXPECT_NE(std::string::npos, s[3].reply.find("214 End"));
  EXPECT_TRUE(s[4].closed);
}

// A silent client holds the server's thread only: EVENTTSK goes on
// delivering posts, and the client is closed at the receive limit.
TEST_F(MonitorWqs, ASilentClientHoldsNoTask) {
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNPOR_RECEIVE_LIMIT", "1500"}});
  int silent = loopback_connect(port_);
  ASSERT_GE(silent, 0);
  std::string greeting = greeting_of(silent);
  EXPECT_EQ(0u, greeting.rfind("230 Welcome", 0));
  ECB posted{};
  ASSERT_EQ(0, vtextpst(nullptr, &posted, 0));
  EXPECT_TRUE(wait_at_task_level([&] { return posted.posted != 0; }, 30000)) << "EVENTTSK is free";
  bool closed = false;
  EXPECT_EQ("", read_until(silent, "", 60000, &closed));
  EXPECT_TRUE(closed) << "closed at the receive limit";
  close(silent);
  std::vector<Step> s = talk(port_, {"\t!\n", "go\n\t<EOF>"});
  ASSERT_EQ(2u, s.size());
  EXPECT_TRUE(s[1].closed);
}

// Both servers at once, each on its own thread: every listing arrives
// whole, framed once, with each task once.
TEST_F(MonitorWqs, BothServersAnswerAtOnce) {
  MonitorPort *raw = raw_port();
  ASSERT_NE(nullptr, raw);
  std::vector<std::string> steps = {"\t!\n"};
  for (int i = 0; i < 25; i++) steps.push_back("tasks\n\tEnd of Task List\n");
  steps.push_back("go\n\t<EOF>");
  zyntest::ProcessResult raw_run;
  std::thread raw_client([&] {
    std::vector<std::string> args = {zyntest::source_dir() + "/tests/tasks/monitor_client.py",
                                     std::to_string(raw->port)};
    args.insert(args.end(), steps.begin(), steps.end());
    zyntest::ProcessOptions o;
    o.emulate = false;
    o.limit = std::chrono::seconds(150);
    raw_run = zyntest::run_program("python3", args, o);
  });
  std::vector<Step> wqs = talk(port_, steps);
  raw_client.join();
  ASSERT_EQ(0, raw_run.exit_code) << raw_run.err;
  auto whole = [](const std::string &reply, const char *header) {
    size_t first = reply.find("EVENTTSK");
    return reply.rfind(header, 0) == 0 && reply.find("200- Task List", 1) == std::string::npos &&
           reply.find("200 End of Task List\n") == reply.size() - strlen("200 End of Task List\n") &&
           first != std::string::npos && reply.find("EVENTTSK", first + 1) == std::string::npos;
  };
  ASSERT_EQ(steps.size(), wqs.size());
  for (size_t i = 1; i + 1 < wqs.size(); i++) EXPECT_TRUE(whole(wqs[i].reply, "200- Task List\n")) << wqs[i].reply;
  size_t listings = 0;
  for (size_t at = raw_run.out.find("<<<STEP "); at != std::string::npos; at = raw_run.out.find("<<<STEP ", at + 1)) {
    size_t body = raw_run.out.find('\n', at) + 1;
    std::string reply = raw_run.out.substr(body, raw_run.out.find("\n>>>", body) - body);
    if (reply.find("Task List") == std::string::npos) continue;
    listings++;
    EXPECT_TRUE(whole(reply, "200- Task List:\n")) << reply;
  }
  EXPECT_EQ(25u, listings);
}

// While one client holds the server's thread, sixteen accepted connections
// wait their turn; one more is closed at once; the waiting ones are served
// in the order they came once the thread is free.
TEST_F(MonitorWqs, SixteenConnectionsWaitAndMoreAreClosed) {
  int first = loopback_connect(port_);
  ASSERT_GE(first, 0);
  ASSERT_EQ(0u, greeting_of(first).rfind("230 Welcome", 0));
  std::vector<int> waiting;
  for (int i = 0; i < 16; i++) {
    waiting.push_back(loopback_connect(port_));
    ASSERT_GE(waiting.back(), 0);
    // Each is accepted and waiting before the next comes.
    ASSERT_TRUE(wait_at_task_level([&] { return zyn::tasks::monitor_wqs_waiting() == i + 1; })) << i;
  }
  int extra = loopback_connect(port_);
  ASSERT_GE(extra, 0);
  bool closed = false;
  std::string refused;
  ASSERT_TRUE(wait_at_task_level([&] {
    char chunk[64];
    ssize_t n = recv(extra, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) refused.append(chunk, static_cast<size_t>(n));
    closed = n == 0;
    return closed;
  }));
  EXPECT_EQ("", refused) << "closed without a greeting";
  EXPECT_EQ(16, zyn::tasks::monitor_wqs_waiting());
  ASSERT_EQ(3, send(first, "go\n", 3, 0));
  EXPECT_EQ("200 OK\n", read_until(first, "200 OK\n"));
  for (int fd : waiting) {
    EXPECT_EQ(0u, read_until(fd, "!\n").rfind("230 Welcome", 0));
    ASSERT_EQ(3, send(fd, "go\n", 3, 0));
    read_until(fd, "200 OK\n");
    close(fd);
  }
  close(first);
  close(extra);
}

TEST_F(MonitorWqs, AnotherUsersConnectionIsRefused) {
  std::string why;
  std::vector<std::string> as_user = zyntest::as_other_user({zyntest::kSystemPython}, &why);
  if (as_user.empty()) GTEST_SKIP() << why;
  std::vector<Step> s = monitortest::talk(port_, {"\t<EOF>"}, true, as_user);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(zyn::tasks::kMonitorRefusedReply, s[0].reply);
  EXPECT_TRUE(s[0].closed);
  s = talk(port_, {"\t!\n", "go\n\t<EOF>"});
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(0u, s[0].reply.rfind("230 Welcome to ZYN ", 0)) << s[0].reply;
}

TEST_F(MonitorWqs, AClientThatKeepsTalkingIsClosedAtTheConnectionLimit) {
  const int32_t usual = zyn::tasks::monitor_connection_limit();
  zyn::tasks::monitor_set_connection_limit(500);
  int fd = loopback_connect(port_);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0u, greeting_of(fd).rfind("230 Welcome", 0));
  std::string received;
  bool closed = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!closed && std::chrono::steady_clock::now() < end) {
    if (send(fd, "options x\n", 10, MSG_NOSIGNAL) != 10) break;
    received += read_until(fd, ">\n", 30000, &closed);
  }
  if (!closed) received += read_until(fd, "", 30000, &closed);
  close(fd);
  zyn::tasks::monitor_set_connection_limit(usual);
  EXPECT_TRUE(closed);
  const std::string up = zyn::tasks::kMonitorTimeUpReply;
  ASSERT_GE(received.size(), up.size());
  EXPECT_EQ(up, received.substr(received.size() - up.size()));
}

// Left open by "return", connections are kept to a bounded number: one
// more closes the oldest.
TEST_F(MonitorWqs, ConnectionsLeftOpenAreBoundedOldestFirst) {
  std::vector<int> left;
  for (int i = 0; i <= zyn::tasks::kMonitorWqsHeld; i++) {
    int fd = loopback_connect(port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0u, greeting_of(fd).rfind("230 Welcome", 0)) << i;
    ASSERT_EQ(7, send(fd, "return\n", 7, 0));
    ASSERT_EQ("200 OK\n", read_until(fd, "200 OK\n", 30000)) << i;
    left.push_back(fd);
  }
  bool closed = false;
  EXPECT_EQ("", read_until(left.front(), "", 30000, &closed));
  EXPECT_TRUE(closed) << "the oldest stays open";
  char byte;
  EXPECT_EQ(-1, recv(left.back(), &byte, 1, MSG_DONTWAIT)) << "the newest is open";
  for (int fd : left) close(fd);
}

// Left connected and silent: the process test of the shutdown runs this one
// and sees the process end well before the receive limit. Run with the
// other tests of the program, it closes the connection again.
TEST_F(MonitorWqs, StaysConnectedUntilTheShutdown) {
  int silent = loopback_connect(port_);
  ASSERT_GE(silent, 0);
  EXPECT_EQ(0u, greeting_of(silent).rfind("230 Welcome", 0));
  if (left_to_the_shutdown()) return;
  ASSERT_EQ(3, send(silent, "go\n", 3, 0));
  EXPECT_EQ("200 OK\n", read_until(silent, "200 OK\n"));
  close(silent);
}

// Run by the process test only: prints the port and waits for a client's
// "abort" to bring the process down.
TEST_F(MonitorWqs, WaitsForAnAbort) {
  if (!getenv("ZYN_MONITOR_ABORT_TEST")) GTEST_SKIP() << "run by the process test";
  MonitorPort *raw = raw_port();
  ASSERT_NE(nullptr, raw);
  printf("PORT=%d RAW=%d\n", port_, raw->port);
  fflush(stdout);
  // Left in the buffer: the crash path's exit is to write it out.
  printf("Waiting for the abort.\n");
  wait_at_task_level([] { return false; }, 100000);
  ADD_FAILURE() << "no abort came";
}

// A port whose readiness cannot be registered would never be served: it is
// closed and gives its place back, so a later port can still be added.
TEST_F(MonitorWqs, APortThatCannotBeRegisteredIsClosedAndUnlisted) {
  const int32_t ports = monitor_port_count();
  // The server end of an earlier test's connection closes when EVENTTSK
  // reads its end: let it run until the count holds still, so that close
  // does not pass for this one's.
  size_t descriptors = zyntest::open_descriptors();
  int still = 0;
  wait_at_task_level([&] {
    size_t now = zyntest::open_descriptors();
    still = now == descriptors ? still + 1 : 0;
    descriptors = now;
    return still >= 5;
  });
  {
    zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNPOR_REFUSE_REGISTRATION", std::string("1")}});
    EXPECT_EQ(nullptr, vtadwqs(0));
  }
  EXPECT_EQ(ports, monitor_port_count());
  EXPECT_EQ(descriptors, zyntest::open_descriptors());
  MonitorPort *next = vtadwqs(0);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(next, monitor_port_at(ports));
  std::vector<Step> s = talk(next->port, {"\t!\n", "go\n\t<EOF>"});
  ASSERT_EQ(2u, s.size());
}

// A supervisor of its own: the ports it adds stay for the life of the process.
TEST_F(MonitorWqs, TenPortsAtMostWhicheverTransportAddsThem) {
  if (!zyntest::in_own_supervisor()) return;
  while (monitor_port_count() < kMonitorPorts)
    ASSERT_NE(nullptr, monitor_port_count() % 2 ? vtadwqs(0) : vtadport(0));
  EXPECT_EQ(nullptr, vtadwqs(0));
  EXPECT_EQ(nullptr, vtadport(0));
  // The last socket-services port serves like the first.
  MonitorPort *last = nullptr;
  for (int32_t i = 0; i < monitor_port_count(); i++)
    if (monitor_port_at(i)->wqs_socket) last = monitor_port_at(i);
  ASSERT_NE(nullptr, last);
  std::vector<Step> s = talk(last->port, {"\t!\n", "go\n\t<EOF>"});
  ASSERT_EQ(2u, s.size());
  EXPECT_TRUE(s[1].closed);
}

// The socket-services forms of the socket routines, called directly.
TEST_F(MonitorWqs, TheConnectionRoutinesOnTheirOwn) {
  int32_t port = 0;
  void *listener = vtwqscon(&port);
  ASSERT_NE(nullptr, listener);
  ASSERT_GT(port, 0);
  MonitorPort record{};
  record.fd = -1;
  record.wqs_socket = listener;
  int64_t conn = 0;
  EXPECT_EQ(-1, make_wqsconn(&record, &conn)) << "nothing pending";
  int client = loopback_connect(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(wait_at_task_level([&] { return make_wqsconn(&record, &conn) == 0; }));
  EXPECT_EQ(0, send_wqs(conn, "line one\n"));
  EXPECT_EQ(0, send_wqs(conn, ""));
  EXPECT_EQ("line one\n", read_until(client, "\n"));
  // A line longer than a receive: the first 256 bytes, then the rest.
  std::string longer(300, 'x');
  ASSERT_EQ(300, send(client, longer.data(), longer.size(), 0));
  char buffer[zyn::tasks::kMonitorLineBytes + 1];
  memset(buffer, 'z', sizeof buffer);
  ASSERT_TRUE(wait_at_task_level([&] { int64_t n = 0; return wqsdrdy_DEST_443_6(conn, &n) == 0 && n == 300; }));
  EXPECT_EQ(1, receive_wqs(conn, buffer));
  EXPECT_EQ(std::string(256, 'x'), buffer);
  EXPECT_EQ(1, receive_wqs(conn, buffer));
  EXPECT_EQ(std::string(44, 'x'), buffer);
  close(client);
  EXPECT_EQ(-1, receive_wqs(conn, buffer)) << "the peer closed";
  EXPECT_EQ(0, wqsclos_DEST_443_4(conn));
  EXPECT_EQ(-1, send_wqs(conn, "gone\n"));
  EXPECT_EQ(-1, make_wqsconn(nullptr, &conn));
  wqsclos_DEST_443_4(reinterpret_cast<WqsHandle>(listener));
}

}  // namespace
}  // namespace monitorwqstest
