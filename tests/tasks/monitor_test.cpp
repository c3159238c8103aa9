// The debug monitor's raw-socket server seen from outside: a Python line
// client on 127.0.0.1 talks to the test process, whose monitor thread
// serves it while the test waits for the client. Every test binds ports
// the host chooses or that it has just found free.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "descriptor_limit.h"
#include "log_lines.h"
#include "loopback_peer.h"
#include "monitor_talk.h"
#include "other_user.h"
#include "options_message_vector.h"
#include "process.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "task_fixture.h"
#include "tasks_monitor.h"
#include "tasks_packets.h"

using namespace tasktest;
using zyn::tasks::monitor_command_row;
using zyn::tasks::monitor_port_at;
using zyn::tasks::monitor_port_count;

namespace {

// A listening socket on 127.0.0.1 held by the test; port 0 lets the host choose.
int hold_port(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  return ntohs(a.sin_port);
}

// Ten consecutive free ports, all held; base in *base. Empty when none found.
std::vector<int> hold_ten(int *base) {
  for (int attempt = 0; attempt < 50; attempt++) {
    int probe = hold_port(0);
    int first = bound_port(probe);
    close(probe);
    if (first > 65000) continue;
    std::vector<int> held;
    for (int i = 0; i < 10; i++) {
      int fd = hold_port(first + i);
      if (fd < 0) break;
      held.push_back(fd);
    }
    if (held.size() == 10) {
      *base = first;
      return held;
    }
    for (int fd : held) close(fd);
  }
  return {};
}

using monitortest::Step;
using monitortest::talk;

// The monitor's own port for a test: one more that the host chooses. The
// monitor's end closes it and every port the test added.
class Monitor : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The port htserv opened, else one the host chooses.
    MonitorPort *p = monitor_port_count() > 0 ? monitor_port_at(0) : vtadport(0);
    ASSERT_NE(nullptr, p) << "no monitor port";
    port_ = p->port;
  }
  void TearDown() override {
    htservt();
    TaskTest::TearDown();
  }
  int port_ = 0;
};

std::string pid_line() { return "200 " + std::to_string(getpid()) + "\n"; }

// The monitor thread has served a whole connection after whatever it was
// told before; true once `done` holds, false when limit_ms pass first.
bool settles(int port, const std::function<bool()> &done, int limit_ms = 60000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    int fd = zyntest::loopback_connect(port);
    if (fd < 0) return false;
    bool closed = false;
    zyntest::read_until(fd, "!\n", 30000);
    (void)!send(fd, "go\n", 3, MSG_NOSIGNAL);
    zyntest::read_until(fd, "", 30000, &closed);
    close(fd);
    if (!closed) return false;
  }
  return true;
}

// True once `done` holds, looked at every millisecond; false when limit_ms
// pass first. The monitor's thread is no task: the test's own task need
// not let others run meanwhile (nor could it: no idle task here).
bool soon(const std::function<bool()> &done, int limit_ms = 30000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

// A greeted in-process client of the port; -1 when no greeting came.
int greeted_client(int port) {
  int fd = zyntest::loopback_connect(port);
  if (fd < 0) return -1;
  if (zyntest::read_until(fd, "!\n", 30000).rfind("230 Welcome to ZYN ", 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}


TEST(MonitorCommands, LinesSelectRowsInTableOrder) {
  const struct {
    const char *line;
    int32_t row;
  } cases[] = {
      {"help\n", 0}, {"whoru\n", 1},  {"tasks\n", 2},     {"tb 3\n", 3},      {"tbx", 3},
      {"runq\n", 4}, {"pools\n", 5},  {"pool 0x10\n", 6}, {"poolx", 6},       {"goodbye\n", 7},
      {"\x04", 8},   {"\n", 9},       {"abort\n", 10},    {"getport a\n", 11}, {"return\n", 12},
      {"desc\n", 13}, {"nameconn task\n", 14}, {"traceoff\n", 16}, {"options x\n", 17}, {"vm\n", 18},
      {"rtm\n", 19}, {"task\n", 20},  {"tas\n", 21},      {"Help\n", 21},     {"xyz\n", 21},
      {"", 21},      {"po\n", 21},
  };
  for (const auto &c : cases) EXPECT_EQ(c.row, monitor_command_row(c.line)) << c.line;
}

TEST_F(Monitor, GreetsListsAndCloses) {
  std::vector<Step> s = talk(port_, {"\t!\n", "help\n\t214 End", "\n\t214 End", "whoru\n\t\n", "tasks\n\tTask List\n",
                                     "runq\n\tRun Queue\n", "tb 1\n\ttraceback\n", "options a\\\"b\n\t>\n",
                                     "xyz\n\t214 End", "go\n\t<EOF>"});
  ASSERT_EQ(10u, s.size());
  EXPECT_EQ(0u, s[0].reply.rfind("230 Welcome to ZYN ", 0)) << s[0].reply;
  EXPECT_EQ('!', s[0].reply[s[0].reply.size() - 2]);
  // Help: header, the 19 rows that carry a help text, trailer.
  const std::string &help = s[1].reply;
  EXPECT_EQ(0u, help.rfind("214- Help for ZYN Monitor\nValid commands:\n", 0));
  size_t rows = 0;
  for (size_t at = help.find("\n    "); at != std::string::npos; at = help.find("\n    ", at + 1)) rows++;
  EXPECT_EQ(19u, rows) << help;
  EXPECT_NE(std::string::npos, help.find("    help      List available commands\n    whoru     Print current pid\n"));
  EXPECT_NE(std::string::npos, help.find("    pool x    Info about pool x\n    go        Disconnect"));
  EXPECT_NE(std::string::npos, help.find("    abort     Abort ZYN\n"));
  EXPECT_EQ(help.size() - strlen("214 End of ZYN Monitor Help\n"), help.find("214 End of ZYN Monitor Help\n"));
  EXPECT_EQ(help, s[2].reply);  // an empty line is help
  EXPECT_EQ(pid_line(), s[3].reply);
  EXPECT_EQ(0u, s[4].reply.rfind("200- Task List:\n", 0));
  EXPECT_NE(std::string::npos, s[4].reply.find("MAIN"));
  EXPECT_EQ(s[4].reply.size() - strlen("200 End of Task List\n"), s[4].reply.find("200 End of Task List\n"));
  EXPECT_EQ(0u, s[5].reply.rfind("200- Run Queue:\n", 0));
  EXPECT_NE(std::string::npos, s[5].reply.find("200 End of Run Queue\n"));
  EXPECT_EQ(0u, s[6].reply.rfind("200- Traceback:\n", 0));
  EXPECT_NE(std::string::npos, s[6].reply.find("200 End of traceback\n"));
  EXPECT_EQ("200 Opts Cmd: <options a\\\"b\n>\n", s[7].reply);
  EXPECT_EQ(0u, s[8].reply.rfind("ERROR: Invalid command \"xyz\n\"\n\n214- Help for ZYN Monitor\n", 0)) << s[8].reply;
  EXPECT_EQ("200 OK\n", s[9].reply);
  EXPECT_TRUE(s[9].closed);
}

TEST_F(Monitor, CtrlDClosesAndTaskAnswersNothing) {
  b()->flags &= ~TM_MONITOR_ATTENTION;
  std::vector<Step> s = talk(port_, {"\t!\n", "task\n\t<QUIET>", "whoru\n\t" + pid_line(), "\\x04\t<EOF>"});
  ASSERT_EQ(4u, s.size());
  EXPECT_EQ("", s[1].reply);  // "task" answers nothing
  EXPECT_EQ(pid_line(), s[2].reply);
  EXPECT_NE(0, b()->flags & TM_MONITOR_ATTENTION);
  EXPECT_EQ("200 OK\n", s[3].reply);
  EXPECT_TRUE(s[3].closed);
}

TEST_F(Monitor, PoolsAndABadPoolAddress) {
  std::vector<Step> s = talk(port_, {"\t!\n", "pools\n\tCurrent memory usage", "whoru\n\t" + pid_line(), "pool 0x10\n\tnot found!\n---\n",
                                     "whoru\n\t" + pid_line(), "go\n\t<EOF>"});
  ASSERT_EQ(6u, s.size());
  std::string pools = s[1].reply + s[2].reply;
  EXPECT_NE(std::string::npos, pools.find("Totals:")) << pools;
  EXPECT_EQ(pools.size() - pid_line().size(), pools.rfind(pid_line()));
  EXPECT_EQ("---\nERROR: Pool 0x10 not found!\n---\n", s[3].reply);
  EXPECT_EQ(pid_line(), s[4].reply);
  EXPECT_TRUE(s[5].closed);
}

TEST_F(Monitor, ReturnLeavesTheConnectionAndServesTheNext) {
  std::vector<Step> s = talk(port_, {"\t!\n", "return\n\t200 OK\n", "connect", "\t!\n", "whoru\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(5u, s.size());
  EXPECT_EQ("200 OK\n", s[1].reply);
  EXPECT_FALSE(s[1].closed);
  EXPECT_EQ(0u, s[2].reply.rfind("230 Welcome to ZYN ", 0));
  EXPECT_EQ(pid_line(), s[3].reply);
  EXPECT_TRUE(s[4].closed);
}

TEST_F(Monitor, ASilentClientIsClosedAfterTheIdleLimit) {
  zyn::tasks::monitor_set_idle_limit(300);
  std::vector<Step> s = talk(port_, {"\t!\n", "\t<EOF>", "connect", "\t!\n", "go\n\t<EOF>"});
  zyn::tasks::monitor_set_idle_limit(120000);
  ASSERT_EQ(4u, s.size());
  EXPECT_EQ("", s[1].reply);
  EXPECT_TRUE(s[1].closed);
  EXPECT_TRUE(s[3].closed);
}

TEST_F(Monitor, GetportKeepsItsPortAndRunsOutAfterTen) {
  std::vector<Step> s = talk(port_, {"\t!\n", "getport alpha\n\t\n", "getport alpha\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(4u, s.size());
  ASSERT_EQ(0u, s[1].reply.rfind("PORT=", 0)) << s[1].reply;
  EXPECT_NE("PORT=UNKNOWN\n", s[1].reply);
  EXPECT_EQ(s[1].reply, s[2].reply);
  int named = atoi(s[1].reply.c_str() + 5);
  EXPECT_EQ(named, monitor_port_at(monitor_port_count() - 1)->port);
  // The named port is a monitor port of its own.
  std::vector<Step> again = talk(named, {"\t!\n", "go\n\t<EOF>"});
  ASSERT_EQ(2u, again.size());
  EXPECT_EQ(0u, again[0].reply.rfind("230 Welcome", 0));
  while (monitor_port_count() < zyn::tasks::kMonitorPorts) ASSERT_NE(nullptr, vtadport(0));
  EXPECT_EQ(nullptr, vtadport(0));
  s = talk(port_, {"\t!\n", "getport alpha\n\t\n", "getport beta\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(4u, s.size());
  EXPECT_EQ(s[1].reply, "PORT=" + std::to_string(named) + "\n");
  EXPECT_EQ("PORT=UNKNOWN\n", s[2].reply);
}

TEST_F(Monitor, LongLinesAreCutToTheirBuffers) {
  // Lines of the full 256 bytes, one receive each: the getport names
  // differ only past the part kept, so both name one port.
  std::string getport_a = "getport " + std::string(247, 'n') + "a";
  std::string getport_b = "getport " + std::string(247, 'n') + "b";
  std::string options = "options " + std::string(248, 'o');
  std::string junk(256, 'x');
  std::vector<Step> s = talk(port_, {"\t!\n", getport_a + "\t\n", getport_b + "\t\n", options + "\t>\n",
                                     junk + "\t214 End of ZYN Monitor Help\n", "whoru\n\t" + pid_line(), "go\n\t<EOF>"});
  ASSERT_EQ(7u, s.size());
  EXPECT_EQ(0u, s[1].reply.rfind("PORT=", 0)) << s[1].reply;
  EXPECT_NE("PORT=UNKNOWN\n", s[1].reply);
  EXPECT_EQ(s[1].reply, s[2].reply);
  EXPECT_EQ("200 Opts Cmd: <" + options + ">\n", s[3].reply);
  EXPECT_EQ(0u, s[4].reply.rfind("ERROR: Invalid command \"" + junk + "\"\n\n214- Help", 0)) << s[4].reply;
  EXPECT_EQ(pid_line(), s[5].reply);
  EXPECT_TRUE(s[6].closed);
}

TEST_F(Monitor, ListensOnLoopbackOnly) {
  if (access("/usr/bin/ss", X_OK) != 0 && access("/bin/ss", X_OK) != 0) GTEST_SKIP() << "ss is not installed";
  zyntest::ProcessOptions o;
  o.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program("ss", {"-ltnH", "sport = :" + std::to_string(port_)}, o);
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("127.0.0.1:" + std::to_string(port_))) << r.out;
}

// ---- Packet connections through the monitor --------------------------------

// The monitor with a known table of packet connections: the task connection
// alone, as the pre-initialiser leaves it.
class MonitorPackets : public Monitor {
 protected:
  void SetUp() override {
    Monitor::SetUp();
    zyn::tasks::reset_packet_connections();
    ASSERT_EQ(0, ht_add_serv_task_callback());
  }
  void TearDown() override {
    zyn::tasks::reset_packet_connections();
    Monitor::TearDown();
  }
  PacketConnection *task() { return vt_lookup_conn("task"); }
};

const char kTaskDesc[] = "- task     Update status of Tasks for create/dispatch/delete\n";

TEST_F(MonitorPackets, DescListsTheConnectionsNewestFirst) {
  std::vector<Step> s = talk(port_, {"\t!\n", "desc\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(kTaskDesc, s[1].reply);
  PacketConnection *c = nullptr;
  ASSERT_EQ(0, vt_install_pktm("mem", "Memory pools", nullptr, nullptr, nullptr, nullptr, &c));
  ASSERT_EQ(0, vt_install_pktm("longer-than-eight", "x", nullptr, nullptr, nullptr, nullptr, &c));
  s = talk(port_, {"\t!\n", "desc\n\tdelete\n", "go\n\t<EOF>"});
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(std::string("  longer-than-eight x\n  mem      Memory pools\n") + kTaskDesc, s[1].reply);
}

TEST_F(MonitorPackets, NameconnAttachesTheSocketToANamedConnection) {
  b()->flags &= ~TM_MONITOR_ATTENTION;
  int fd = greeted_client(port_);
  ASSERT_GE(fd, 0);
  // Unknown names, a name cut at its blank with the unused second word,
  // then one the telnet way (CR LF).
  const struct {
    const char *line, *reply;
  } steps[] = {{"nameconn tas\n", "Name Not Found\n"},  {"nameconn TASK\n", "Name Not Found\n"},
               {"nameconn\n", "Name Not Found\n"},      {"nameconn task 1f\n", "OK\n"},
               {"nameconn task\r\n", "OK\n"},          {"return\n", "200 OK\n"}};
  for (const auto &step : steps) {
    ASSERT_EQ(static_cast<ssize_t>(strlen(step.line)), send(fd, step.line, strlen(step.line), 0));
    EXPECT_EQ(step.reply, zyntest::read_until(fd, "\n", 30000)) << step.line;
  }
  // Named twice, the socket is attached once: two entries would send it
  // every packet twice.
  ASSERT_EQ(1, task()->entry_count);
  EXPECT_EQ(1, zyn::tasks::task_monitor_count());
  EXPECT_EQ(1, task()->changed);
  EXPECT_NE(0, b()->flags & TM_MONITOR_ATTENTION);
  EXPECT_EQ(PACKET_ENTRY_OWED_METADATA | PACKET_ENTRY_NEW, task()->entries[0] & ~PACKET_ENTRY_FD_MASK);
  // Left open, it stays attached while its peer lives, and leaves once the
  // peer has gone.
  close(fd);
  EXPECT_TRUE(soon([&] { return task()->entry_count == 0; }));
  EXPECT_EQ(0, zyn::tasks::task_monitor_count());
}

TEST_F(MonitorPackets, AClosedConnectionLeavesThePacketConnections) {
  // Closed by go, by Ctrl-D and by the peer: a descriptor number the monitor
  // closed may be any file's next, so no packet may follow it there.
  for (const char *end : {"go\n\t<EOF>", "\\x04\t<EOF>", "\t<QUIET>"}) {
    SCOPED_TRACE(end);
    std::vector<Step> s = talk(port_, {"\t!\n", "nameconn task\n\tOK\n", end});
    ASSERT_EQ(3u, s.size());
    // The client is gone; the monitor served it to its end before it reads
    // the next connection, which this one is.
    s = talk(port_, {"\t!\n", "go\n\t<EOF>"});
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ(0, task()->entry_count);
    EXPECT_EQ(0, zyn::tasks::task_monitor_count());
  }
}

TEST_F(MonitorPackets, AttachmentsComeAndGoWhileATaskSendsPackets) {
  // The monitor thread attaches and detaches while MAIN walks the entries
  // with its packets: every entry the walk meets is whole, and none is left.
  std::vector<std::string> steps;
  for (int i = 0; i < 20; ++i) {
    if (i) steps.push_back("connect");
    steps.insert(steps.end(), {"\t!\n", "nameconn task\n\tOK\n", "go\n\t<EOF>"});
  }
  int64_t sent = 0;
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(120);
  o.tick = std::chrono::milliseconds(2);
  o.on_output = [&](int, const zyntest::ProcessResult &) { EXPECT_EQ(0, vtupdinc(main(), ++sent, nullptr)); };
  std::vector<std::string> args = {zyntest::source_dir() + "/tests/tasks/monitor_client.py", std::to_string(port_)};
  args.insert(args.end(), steps.begin(), steps.end());
  zyntest::ProcessResult r = zyntest::run_program("python3", args, o);
  ASSERT_EQ(0, r.exit_code) << r.err;
  // The connection is attached before "OK\n" is written, so a packet MAIN
  // sends meanwhile may stand before or after it in the nameconn reply.
  size_t attached = 0;
  for (size_t n = 0; n < steps.size(); ++n) {
    if (steps[n].rfind("nameconn", 0) != 0) continue;
    const std::string head = "<<<STEP " + std::to_string(n) + "\n";
    const size_t body = r.out.find(head);
    if (body == std::string::npos) continue;
    const size_t from = body + head.size();
    const size_t end = r.out.find("\n>>>", from);
    if (end != std::string::npos && r.out.substr(from, end - from + 1).find("OK\n") != std::string::npos) ++attached;
  }
  EXPECT_EQ(20u, attached) << r.out;
  EXPECT_GT(sent, 0);
  EXPECT_EQ(0, task()->entry_count);
  EXPECT_EQ(0, zyn::tasks::task_monitor_count());
}

TEST_F(MonitorPackets, AFullConnectionIsNotReportedAsAttached) {
  for (int i = 0; i < kPacketEntries; ++i) ASSERT_EQ(0, vt_add_connection("task", 1000 + i, 0));
  std::vector<Step> s = talk(port_, {"\t!\n", "nameconn task\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ("Connection Full\n", s[1].reply);
  EXPECT_EQ(kPacketEntries, task()->entry_count);
  EXPECT_EQ(1000 + kPacketEntries - 1, task()->entries[kPacketEntries - 1] & PACKET_ENTRY_FD_MASK);
}

// An outside monitor over TCP: it attaches, leaves the connection open and
// decodes the metadata and a task packet with Python's struct module.
TEST_F(MonitorPackets, AnOutsideMonitorDecodesMetadataAndTaskPackets) {
  TCB *m = main();
  m->dispatch_count = 0xFFFFFFFFu;
  m->semaphore_waits = 3;
  m->stack_size = 0x10000;
  bool sent = false;
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(120);
  o.on_output = [&](int, const zyntest::ProcessResult &so_far) {
    if (sent || so_far.out.find("ATTACHED\n") == std::string::npos) return;
    sent = true;
    EXPECT_EQ(0, vtupdtid(m, 2));
  };
  zyntest::ProcessResult r = zyntest::run_program(
      "python3", {zyntest::source_dir() + "/tests/tasks/packet_client.py", std::to_string(port_), "3"}, o);
  ASSERT_EQ(0, r.exit_code) << r.err << r.out;
  ASSERT_TRUE(sent);
  std::vector<std::string> lines = zyntest::lines_of(r.out);
  ASSERT_EQ(4u + 1 + 20 + 2, lines.size()) << r.out;
  EXPECT_EQ(0u, lines[0].rfind("GREETING 230 Welcome to ZYN ", 0)) << lines[0];
  EXPECT_EQ("NAMECONN OK", lines[1]);
  EXPECT_EQ("RETURN 200 OK", lines[2]);
  EXPECT_EQ("ATTACHED", lines[3]);
  EXPECT_EQ("META 1 -1 20", lines[4]);
  const char *rows[] = {
      "blank|         |0|6|0|0",          "uid|Unique ID|1|1|0|8",         "state|State|2|3|8|8",
      "name|Task Name|3|4|16|16",         "taskid|Task ID|4|2|32|8",       "parent|Parent|5|2|40|8",
      "curmem|Current Memory|6|1|48|8",   "maxmem|Max Memory|7|1|56|8",    "cpu|Cpu Time|8|5|64|8",
      "system|System Time|9|5|72|8",      "real|Elapsed Time|10|5|80|8",   "cont|Dispatches|11|1|88|8",
      "stack  size|Stack Size|12|1|96|8", "stackused|Stack Used|13|1|104|8", "semexcl|Excl Sema|14|1|112|8",
      "semshare|Shared Sema|15|1|120|8",  "semwait|Waited on Sema|16|1|128|8", "traceback|Task Traceback|19|7|136|0",
      "semaphores|Semaphores Held|20|7|136|0", "images|Loaded Images|21|7|136|0",
  };
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::string("ROW ") + rows[i], lines[5 + i]);
  char task_line[512];
  snprintf(task_line, sizeof task_line,
           "TASK 2 %lld 136 uid=%llx state=%x name=MAIN taskid=%llx parent=0 curmem=%llx maxmem=%llx cpu=%x "
           "system=%x real=%x cont=ffffffff stack  size=10000 stackused=%llx semexcl=0 semshare=0 semwait=3",
           static_cast<long long>(m->sequence_id), static_cast<unsigned long long>(m->sequence_id),
           static_cast<unsigned>(m->state), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m)),
           static_cast<unsigned long long>(m->usage.memory_in_use),
           static_cast<unsigned long long>(m->usage.memory_high), static_cast<unsigned>(m->usage.user_cpu),
           static_cast<unsigned>(m->usage.system_cpu), static_cast<unsigned>(m->usage.elapsed_seconds),
           static_cast<unsigned long long>(m->usage.stack_used));
  EXPECT_EQ(task_line, lines[25]);
  char detail[128];
  snprintf(detail, sizeof detail, "DETAIL 11 %lld 19 1 %8.8x MAIN", static_cast<long long>(m->sequence_id),
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m)));
  EXPECT_EQ(detail, lines[26]);
}

TEST_F(Monitor, CurlTelnetSeesTheGreeting) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  zyntest::ProcessOptions o;
  o.emulate = false;
  // curl's telnet stays connected until the server closes or its own time
  // limit; the greeting comes first either way.
  zyntest::ProcessResult r =
      zyntest::run_program("curl", {"-sS", "--max-time", "3", "telnet://127.0.0.1:" + std::to_string(port_)}, o);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 28) << r.exit_code << r.err;
  EXPECT_EQ(0u, r.out.rfind("230 Welcome to ZYN ", 0)) << r.out;
}

// ---- Logged texts --------------------------------------------------------------

// The monitor's warnings reach the running REB's log (slot 26).
class MonitorLog : public Monitor {
 protected:
  void SetUp() override {
    Monitor::SetUp();
    gcb_.message_vector = &vector_;
  }
  void TearDown() override {
    gcb_.message_vector = nullptr;
    Monitor::TearDown();
  }
  MessageVector vector_{};
};

TEST_F(MonitorLog, ReceiveErrorsAreLoggedWithTheirTexts) {
  int pipefd[2];
  ASSERT_EQ(0, pipe(pipefd));
  int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
  int closed[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, closed));
  close(closed[1]);
  zyn::tasks::monitor_set_idle_limit(50);
  const struct {
    const char *what;
    int fd;
    const char *logged;  // null: nothing
  } cases[] = {
      {"not a socket", pipefd[0], "    Bad arg, socket, out-of-band data, bad msghdr"},
      {"bad descriptor", -1, "    Bad arg, socket, out-of-band data, bad msghdr"},
      {"not connected", unconnected, "    recv on socket not yet connected"},
      {"silent past the idle limit", pair[0], "    recv would block for non-blocking socket"},
      {"peer closed", closed[0], nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    zyntest::LogLineCapture capture(&vector_);
    char line[zyn::tasks::kMonitorLineBytes + 1];
    EXPECT_EQ(0, receive_msg(c.fd, line, &reb_));
    if (c.logged)
      EXPECT_EQ(std::vector<std::string>{c.logged}, zyntest::log_lines());
    else
      EXPECT_TRUE(zyntest::log_lines().empty());
  }
  zyn::tasks::monitor_set_idle_limit(120000);
  // A line that arrives is read, with its NUL, and logs nothing.
  zyntest::LogLineCapture capture(&vector_);
  ASSERT_EQ(3, write(pair[1], "go\n", 3));
  char line[zyn::tasks::kMonitorLineBytes + 1];
  EXPECT_EQ(1, receive_msg(pair[0], line, &reb_));
  EXPECT_STREQ("go\n", line);
  EXPECT_TRUE(zyntest::log_lines().empty());
  for (int fd : {pipefd[0], pipefd[1], unconnected, pair[0], pair[1], closed[0]}) close(fd);
}

TEST_F(MonitorLog, SignalDrivenModeFailuresAreWarnings) {
  zyntest::LogLineCapture capture(&vector_);
  EXPECT_EQ(1, set_async(-1, 1));
  std::string error = strerror(EBADF);
  EXPECT_EQ((std::vector<std::string>{"Warning:(htserv) ioctl SIOCSPGRP Failed: " + error,
                                      "Warning:(htserv) ioctl FIOASYNC Failed: " + error}),
            zyntest::log_lines());
}

void crash_hook() { _exit(77); }

TEST_F(Monitor, AbortTakesTheCrashPath) {
  // The emulator cannot start a thread in a forked child (its plugin
  // layer asserts), and it cannot re-execute the test program.
  if (emulated()) GTEST_SKIP() << "no thread in a forked child under the emulator";
  // The monitor thread is not copied by fork: the parent's stops before,
  // and the child starts its own with a port of its own.
  htservt();
  EXPECT_EXIT(
      {
        hooks_.crash = crash_hook;
        vt_set_neighbours(&hooks_);
        MonitorPort *p = vtadport(0);
        if (!p) _exit(3);
        talk(p->port, {"\t!\n", "abort\n\t<EOF>"});
        _exit(0);
      },
      ::testing::ExitedWithCode(77), "");
}

// htserv's port choice, in a child so that its port table starts as the
// parent left it and the parent's stays untouched.
int htserv_in_child(const char *server_port, int *chosen) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    if (server_port) setenv("SERVER_PORT", server_port, 1);
    else unsetenv("SERVER_PORT");
    int rc = htserv();
    int port = rc == 0 ? monitor_port_at(monitor_port_count() - 1)->port : -1;
    (void)!write(pipefd[1], &port, sizeof port);
    _exit(rc);
  }
  close(pipefd[1]);
  *chosen = -1;
  (void)!read(pipefd[0], chosen, sizeof *chosen);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MonitorPorts, ServerPortChoosesTheFirstFreeOfTen) {
  if (monitor_port_count() == zyn::tasks::kMonitorPorts) GTEST_SKIP() << "this process has its ten ports";
  int base = 0;
  std::vector<int> held = hold_ten(&base);
  ASSERT_EQ(10u, held.size()) << "no ten free ports";
  std::string text = std::to_string(base);
  int chosen = 0;
  EXPECT_EQ(1, htserv_in_child(text.c_str(), &chosen));  // all ten taken: no monitor
  close(held[6]);
  EXPECT_EQ(0, htserv_in_child(text.c_str(), &chosen));
  EXPECT_EQ(base + 6, chosen);
  close(held[3]);
  EXPECT_EQ(0, htserv_in_child(text.c_str(), &chosen));
  EXPECT_EQ(base + 3, chosen);
  for (int fd : held) close(fd);
}

// A session whose ten ports another process holds goes on without a
// monitor, and says so in its log with the ports it tried.
TEST(MonitorPorts, NoPortToBeHadIsToldWithThePortsTried) {
  int base = 0;
  std::vector<int> held = hold_ten(&base);
  ASSERT_EQ(10u, held.size()) << "no ten free ports";
  zyntest::ProcessOptions o;
  o.env["SERVER_PORT"] = std::to_string(base);
  for (const char *name : {"QKRN", "TKPATH", "WHICHTK", "QKRN_FAIL", "QKRN_FAIL_BOOT", "QKRN_REGISTRY",
                           "ZYN_MEMORY_INITIAL", "ZYN_MEMORY_DEBUG", "ZYNCORVA_ACTION", "ZYNV9_OPTIONS"})
    o.env[name] = std::nullopt;
  const zyntest::ProcessResult r = zyntest::run_program(zyntest::root_dir() + "/zyn", {}, o);
  for (int fd : held) close(fd);
  EXPECT_EQ(0, r.exit_code) << r.err;
  const std::string told = "WARNING: The debug monitor has no port: none of ports " + std::to_string(base) + " to " +
                           std::to_string(base + 9) + " could be had (" + strerror(EADDRINUSE) + ").";
  EXPECT_NE(std::string::npos, r.err.find(told)) << told << "\n" << r.err;
}

TEST(MonitorPorts, WithoutServerPortTheUserIdNamesTheRange) {
  const int base = static_cast<int>(getuid()) | zyn::tasks::kMonitorPortBase;
  for (const char *value : {static_cast<const char *>(nullptr), "0", "junk"}) {
    int chosen = 0;
    // Other processes of this user may hold the range: then there is none.
    if (htserv_in_child(value, &chosen) != 0) continue;
    EXPECT_GE(chosen, base) << (value ? value : "unset");
    EXPECT_LT(chosen, base + 10);
  }
}


// ---- Hostile clients -------------------------------------------------------------

TEST_F(Monitor, ConnectionsLeftOpenAreClosedWhenTheirPeerHangsUp) {
  const size_t before = zyntest::open_descriptors();
  for (int i = 0; i < 100; i++) {
    SCOPED_TRACE(i);
    int fd = greeted_client(port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(7, send(fd, "return\n", 7, 0));
    ASSERT_EQ("200 OK\n", zyntest::read_until(fd, "200 OK\n", 30000));
    // What the peer sends then is no command: nothing answers it.
    if (i % 2) {
      ASSERT_EQ(6, send(fd, "whoru\n", 6, 0));
    }
    close(fd);
  }
  EXPECT_TRUE(settles(port_, [&] {
    return zyn::tasks::monitor_held_connections() == 0 && zyntest::open_descriptors() <= before;
  })) << zyntest::open_descriptors() << " descriptors, " << before << " before";
}

TEST_F(Monitor, ConnectionsLeftOpenAreBounded) {
  std::vector<int> open;
  for (int i = 0; i < zyn::tasks::kMonitorHeld; i++) {
    int fd = greeted_client(port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(7, send(fd, "return\n", 7, 0));
    ASSERT_EQ("200 OK\n", zyntest::read_until(fd, "200 OK\n", 30000)) << i;
    open.push_back(fd);
  }
  int fd = greeted_client(port_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(7, send(fd, "return\n", 7, 0));
  bool closed = false;
  EXPECT_EQ(zyn::tasks::kMonitorNoRoomReply, zyntest::read_until(fd, "", 30000, &closed));
  EXPECT_TRUE(closed);
  close(fd);
  for (int held : open) close(held);
  EXPECT_TRUE(settles(port_, [] { return zyn::tasks::monitor_held_connections() == 0; }));
}

// Sets a limit of the monitor for one test.
class MonitorLimit {
 public:
  MonitorLimit(void (*set)(int32_t), int32_t value, int32_t usual) : set_(set), usual_(usual) { set(value); }
  ~MonitorLimit() { set_(usual_); }

 private:
  void (*set_)(int32_t);
  int32_t usual_;
};

TEST_F(Monitor, AnAcceptWithoutDescriptorsRestsThePort) {
  MonitorPort *second = vtadport(0);
  ASSERT_NE(nullptr, second);
  MonitorLimit rest(zyn::tasks::monitor_set_accept_rest, 600000, 1000);
  const int64_t failures = zyn::tasks::monitor_accept_failures();
  int first_client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int second_client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first_client, 0);
  ASSERT_GE(second_client, 0);
  ASSERT_GE(null, 0);
  {
    zyntest::DescriptorLimit limit;
    ASSERT_TRUE(limit.set_room(64));
    std::vector<int> fillers = zyntest::fill_descriptors(null);
    ASSERT_EQ(EMFILE, errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(0, connect(first_client, reinterpret_cast<sockaddr *>(&a), sizeof a));
    bool failed = soon([&] { return zyn::tasks::monitor_accept_failures() > failures; });
    // Room for the second port's connection and the look-up of its peer.
    for (int i = 0; i < 4; i++) {
      close(fillers.back());
      fillers.pop_back();
    }
    ASSERT_TRUE(failed) << "the accept never failed";
    a.sin_port = htons(static_cast<uint16_t>(second->port));
    ASSERT_EQ(0, connect(second_client, reinterpret_cast<sockaddr *>(&a), sizeof a));
    // The first port rests: the second one's client is served meanwhile.
    EXPECT_EQ(0u, zyntest::read_until(second_client, "!\n", 30000).rfind("230 Welcome to ZYN ", 0));
    EXPECT_EQ(failures + 1, zyn::tasks::monitor_accept_failures()) << "the failed accept was tried again";
    for (int fd : fillers) close(fd);
  }
  ASSERT_EQ(3, send(second_client, "go\n", 3, 0));
  EXPECT_EQ("200 OK\n", zyntest::read_until(second_client, "200 OK\n", 30000));
  close(first_client);
  close(second_client);
  close(null);
}

TEST_F(Monitor, APortOnADescriptorPast1024IsServed) {
  zyntest::DescriptorLimit limit;
  if (!limit.set(2048)) GTEST_SKIP() << "the descriptor limit cannot reach 2048";
  // Every descriptor below 1,024 taken: the port's socket gets one past it.
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    fillers.push_back(fd);
    if (fd >= 1023) break;
  }
  MonitorPort *high = vtadport(0);
  for (int fd : fillers) close(fd);
  ASSERT_NE(nullptr, high);
  ASSERT_GE(high->fd, 1024);
  std::vector<Step> s = talk(high->port, {"\t!\n", "whoru\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(0u, s[0].reply.rfind("230 Welcome to ZYN ", 0)) << s[0].reply;
  EXPECT_EQ(pid_line(), s[1].reply);
  EXPECT_TRUE(s[2].closed);
}

TEST_F(Monitor, AnotherUsersConnectionIsRefused) {
  std::string why;
  std::vector<std::string> as_user = zyntest::as_other_user({zyntest::kSystemPython}, &why);
  if (as_user.empty()) GTEST_SKIP() << why;
  // Refused before the greeting, and closed.
  std::vector<Step> s = talk(port_, {"\t<EOF>"}, false, as_user);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(zyn::tasks::kMonitorRefusedReply, s[0].reply);
  EXPECT_TRUE(s[0].closed);
  // This process's own user is served as before.
  s = talk(port_, {"\t!\n", "whoru\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(pid_line(), s[1].reply);
}

TEST_F(Monitor, AClientThatKeepsTalkingIsClosedAtTheConnectionLimit) {
  MonitorLimit whole(zyn::tasks::monitor_set_connection_limit, 500, 300000);
  int fd = greeted_client(port_);
  ASSERT_GE(fd, 0);
  std::string received;
  bool closed = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!closed && std::chrono::steady_clock::now() < end) {
    if (send(fd, "whoru\n", 6, MSG_NOSIGNAL) != 6) break;
    received += zyntest::read_until(fd, "\n", 30000, &closed);
  }
  if (!closed) received += zyntest::read_until(fd, "", 30000, &closed);
  close(fd);
  EXPECT_TRUE(closed);
  const std::string up = zyn::tasks::kMonitorTimeUpReply;
  ASSERT_GE(received.size(), up.size());
  EXPECT_EQ(up, received.substr(received.size() - up.size()));
  // The next client is served.
  std::vector<Step> s = talk(port_, {"\t!\n", "go\n\t<EOF>"});
  ASSERT_EQ(2u, s.size());
  EXPECT_TRUE(s[1].closed);
}

TEST_F(Monitor, TenThousandConnectsLeaveNothingBehind) {
  const size_t before = zyntest::open_descriptors();
  // The emulator's look-up reads the kernel's text table, which holds every
  // connection just closed: fewer there.
  const int connects = zyntest::emulated() ? 300 : 10000;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_));
  for (int i = 0; i < connects; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    // Connected or still on its way: closed at once either way.
    (void)!connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(fd);
  }
  EXPECT_TRUE(settles(port_, [&] { return zyntest::open_descriptors() <= before; }))
      << zyntest::open_descriptors() << " descriptors, " << before << " before";
  std::vector<Step> s = talk(port_, {"\t!\n", "whoru\n\t\n", "go\n\t<EOF>"});
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(pid_line(), s[1].reply);
}

// ---- Termination -------------------------------------------------------------

TEST_F(Monitor, TerminationStopsTheMonitorAndRemovesItsHandler) {
  struct sigaction current {};
  ASSERT_EQ(0, sigaction(SIGPOLL, nullptr, &current));
  ASSERT_EQ(&vvtsigio, current.sa_handler);
  // A client in service, silent: termination does not wait for it.
  int silent = greeted_client(port_);
  ASSERT_GE(silent, 0);
  htservt();
  EXPECT_FALSE(zyn::tasks::monitor_thread_running());
  bool closed = false;
  EXPECT_EQ("", zyntest::read_until(silent, "", 30000, &closed));
  EXPECT_TRUE(closed);
  close(silent);
  ASSERT_EQ(0, sigaction(SIGPOLL, nullptr, &current));
  EXPECT_NE(&vvtsigio, current.sa_handler) << "a late SIGPOLL would still run the monitor's handler";
  // One still on its way ends nothing.
  EXPECT_EQ(0, raise(SIGPOLL));
}

bool monitor_ran_at_task_end = true;
int32_t note_monitor_at_task_end(void *) {
  monitor_ran_at_task_end = zyn::tasks::monitor_thread_running();
  return 0;
}
int32_t wait_for_ever(int32_t, void **) {
  ECB never{};
  ECB *list[] = {&never};
  int32_t index = 0;
  wtgwait(&index, 1, 1, list);
  return 0;
}

TEST_F(Monitor, TheTerminatorStopsTheMonitorBeforeItDeletesTasks) {
  ASSERT_TRUE(zyn::tasks::monitor_thread_running());
  hooks_.end_hooks[0] = note_monitor_at_task_end;
  vt_set_neighbours(&hooks_);
  monitor_ran_at_task_end = true;
  ASSERT_NE(nullptr, spawn("WAITER", wait_for_ever));
  vtdoit();
  vtterm();
  EXPECT_FALSE(monitor_ran_at_task_end);
}

// The fixture's own end stops the monitor before the kernel and the pools go.
TEST(MonitorFixture, TheFixtureStopsTheMonitorBeforeItsKernelGoes) {
  struct Probe : TaskTest {
    void TestBody() override {}
    using TaskTest::SetUp;
    using TaskTest::TearDown;
  } probe;
  probe.SetUp();
  ASSERT_TRUE(zyn::tasks::monitor_port_count() > 0 || vtadport(0));
  EXPECT_TRUE(zyn::tasks::monitor_thread_running());
  probe.TearDown();
  EXPECT_FALSE(zyn::tasks::monitor_thread_running());
}

}  // namespace
