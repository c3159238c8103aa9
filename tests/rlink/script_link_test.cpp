// A sign-on link allocated the script way: the script signs on at a
// telnet-speaking host (the small script_host.py, or inetutils' telnetd
// with the tests' log-on program), the host announces where the partner
// session listens, the link is made with the Python server
// allocation_peer.py there, the host's later output is shown as REMOTE
// lines, and severing the link runs the script's sign-off part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "installed_method.h"
#include "log_lines.h"
#include "loopback_peer.h"
#include "process.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "records.h"
#include "remote_definition.h"
#include "rlink_access_method.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "script_control_block.h"
#include "send_receive.h"
#include "telnetd_fixture.h"

namespace rlinkscriptlinktest {
namespace {

using namespace zyn::rlink;

// A Python program of tests/rlink with its first output line (a port).
struct Program {
  pid_t pid = -1;
  int in = -1, out = -1;
  int port = 0;
  explicit Program(const std::vector<std::string> &args) {
    pid = zyntest::spawn_python("tests/rlink", args, &in, &out);
    if (pid > 0) port = std::stoi("0" + zyntest::read_line(out));
  }
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;
  // Its next line after its input has ended, and whether it ended well.
  std::string finish(bool *well = nullptr) {
    if (in >= 0) close(in);
    in = -1;
    const std::string line = zyntest::read_line(out);
    const bool ended = zyntest::ended_well(pid);
    if (well) *well = ended;
    pid = -1;
    return line;
  }
  ~Program() {
    if (in >= 0) close(in);
    if (pid > 0) zyntest::ended_well(pid);
    if (out >= 0) close(out);
  }
};

// The partner session's stand-in: answers the hello, then closes.
Program partner() { return Program({"python3", "allocation_peer.py", "0", "1024"}); }

class ScriptLink : public rlinktest::InstalledMethod {
 protected:
  // A sign-on link to the host at 127.0.0.1:port with `script`.
  QLNK *script_link(int port, const char *script) {
    if (install() != 0) return nullptr;
    QLNK *link = free_link();
    if (!link) return nullptr;
    memcpy(application_.name, kRlinkSignOnApplication, sizeof application_.name);
    link->application = &application_;
    service_ = std::to_string(port);
    definition_ = RemoteDefinition{"127.0.0.1", 9, service_.c_str(), static_cast<int32_t>(service_.size()), nullptr,
                                   nullptr};
    link->remote_definition = &definition_;
    script_ = script;
    link->script_text = script_.data();
    return link;
  }
  // The REMOTE lines logged until `count` have come (bounded).
  static std::vector<std::string> remote_lines(size_t count) {
    std::vector<std::string> remote;
    zyntest::wait_at_task_level(
        [&] {
          remote.clear();
          for (const std::string &line : zyntest::log_lines())
            if (line.rfind("REMOTE(", 0) == 0) remote.push_back(line);
          return remote.size() >= count;
        },
        20000);
    return remote;
  }
  RlinkApplication application_{};
  std::string service_;
  std::string script_;
  RemoteDefinition definition_{};
};

// Both runs open (the sign-off finds the terminal connected); the sign-on
// waits for the announcement, the sign-off logs out.
constexpr char kScript[] =
    "open\n"
    "signon\n"
    "  wait 20000 \"login: \"\n"
    "  type \"daemon\\r\"\n"
    "  wait 20000 \"Password: \"\n"
    "  type \"secret\\r\"\n"
    "  wait 20000 \"ESTABLISHED.\"\n"
    "  end\n"
    "signoff\n"
    "  type \"logout\\r\"\n"
    "  wait 20000 \"bye\"\n";

TEST_F(ScriptLink, TheScriptLearnsThePortTheLinkIsMadeAndTheSeverSignsOff) {
  Program peer = partner();
  ASSERT_GT(peer.port, 0);
  Program host({"python3", "script_host.py", std::to_string(peer.port)});
  ASSERT_GT(host.port, 0);
  QLNK *link = script_link(host.port, kScript);
  ASSERT_NE(nullptr, link);
  zyntest::LogLineCapture capture;
  ASSERT_EQ(0, allocate(link));
  ASSERT_NE(nullptr, link->element);
  ASSERT_NE(nullptr, link->script_element) << "the terminal stays after the sign-on";
  EXPECT_NE(link->element, link->script_element);
  EXPECT_EQ(1, link->script_element->registered) << "its output is the send/receive task's to show";
  EXPECT_EQ(0u, amcb_->break_trap_uses) << "the script's use of the break trap is given back";

  const std::vector<std::string> expected = {"REMOTE(127.0.0.1): A", "REMOTE(127.0.0.1): B", "REMOTE(127.0.0.1): ",
                                             "REMOTE(127.0.0.1): C" + std::string(131, 'x'),
                                             "REMOTE(127.0.0.1): " + std::string(132, 'x'),
                                             "REMOTE(127.0.0.1): " + std::string(37, 'x')};
  EXPECT_EQ(expected, remote_lines(expected.size()));

  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(nullptr, link->script_element) << "the sign-off closes the terminal";
  EXPECT_EQ(nullptr, link->script_block);
  bool well = false;
  EXPECT_EQ(0u, host.finish(&well).rfind("user=daemon password=secret command=logout", 0));
  EXPECT_TRUE(well);
  EXPECT_EQ("hello deferred=1 clear=0", peer.finish()) << "the link was made at the announced port";
}

// Trace flags that were left set while no trace was set up start the
// trace once the script has run; the link and the terminal trace with them.
TEST_F(ScriptLink, TraceFlagsLeftByTheScriptStartTheTraceAfterIt) {
  zyntest::ScratchDir dir;
  const std::string path = dir / "trace.txt";
  zyntest::ScopedEnv env({{"TCPDEBUG", std::nullopt}, {"TCPDFILE", path}});
  Program peer = partner();
  ASSERT_GT(peer.port, 0);
  Program host({"python3", "script_host.py", std::to_string(peer.port)});
  ASSERT_GT(host.port, 0);
  QLNK *link = script_link(host.port, kScript);
  ASSERT_NE(nullptr, link);
  ASSERT_EQ(nullptr, amcb_->trace.file) << "no trace at the start";
  amcb_->trace_flags = 0x10;
  ASSERT_EQ(0, allocate(link));
  ASSERT_NE(nullptr, amcb_->trace.file);
  EXPECT_EQ(uint64_t{0x10}, amcb_->trace_flags);
  EXPECT_EQ(uint64_t{0x10}, link->trace_flags);
  ASSERT_NE(nullptr, link->script_element);
  EXPECT_EQ(uint64_t{0x10}, link->script_element->trace_flags);
  EXPECT_EQ(static_cast<void *>(&amcb_->trace), link->script_element->trace_record);
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  host.finish();
  peer.finish();
  call(kRlinkTerminate);
  const std::vector<std::string> lines = zyntest::lines_of(zyntest::read_file(path));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("TCP Debugging is enabled.", lines[0]);
}

// A script that signs on without learning the partner's port, or fails,
// leaves the link without terminal, control block or element.
TEST_F(ScriptLink, AScriptWithoutThePortOrThatFailsLeavesNothingBehind) {
  const struct {
    const char *script;
    int32_t code;
  } cases[] = {
      {"wait 20000 \"login: \"\nend\n", RC_RLINK_SCRIPT_NO_PORT},
      {"launch\n", RC_INVALID_VALUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    Program host({"python3", "script_host.py"});
    ASSERT_GT(host.port, 0);
    QLNK *link = script_link(host.port, c.script);
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(c.code, allocate(link));
    EXPECT_EQ(nullptr, link->script_element);
    EXPECT_EQ(nullptr, link->script_block);
    EXPECT_EQ(nullptr, link->element);
    EXPECT_EQ(0u, amcb_->break_trap_uses);
    host.finish();
    call(kRlinkTerminate);
  }
}

// The same at a real telnet server: the script logs on with the tests'
// log-on program, whose command announces the partner and then talks.
TEST_F(ScriptLink, AScriptSignsOnAtARealTelnetServerAndTheSessionsOutputIsShown) {
  ZYN_SKIP_WITHOUT_TELNETD();
  Program peer = partner();
  ASSERT_GT(peer.port, 0);
  zyntest::TelnetServer server;
  ASSERT_GT(server.port(), 0);
  const std::string script = std::string("wait 20000 \"login: \"\ntype \"") + zyntest::kTelnetUser +
                             "\\r\\n\"\nwait 20000 \"Password: \"\ntype \"" + zyntest::kTelnetPassword +
                             "\\r\\n\"\nwait 20000 \"$ \"\ntype \"startzyn " + std::to_string(peer.port) +
                             " 127.0.0.1 talk\\r\\n\"\nwait 20000 \"ESTABLISHED.\"\n";
  QLNK *link = script_link(server.port(), script.c_str());
  ASSERT_NE(nullptr, link);
  zyntest::LogLineCapture capture;
  ASSERT_EQ(0, allocate(link));
  const std::string x132 = "REMOTE(127.0.0.1): " + std::string(132, 'x');
  const std::vector<std::string> expected = {"REMOTE(127.0.0.1): A", "REMOTE(127.0.0.1): B", "REMOTE(127.0.0.1): ",
                                             "REMOTE(127.0.0.1): C", x132, x132,
                                             "REMOTE(127.0.0.1): " + std::string(36, 'x')};
  EXPECT_EQ(expected, remote_lines(expected.size()));
  // The log-on program ended after its output: the terminal went with it.
  EXPECT_TRUE(zyntest::wait_at_task_level([&] { return link->script_element == nullptr; }, 20000));
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_TRUE(server.finish());
  EXPECT_EQ("hello deferred=1 clear=0", peer.finish()) << "the link was made at the announced port";
}

}  // namespace
}  // namespace rlinkscriptlinktest
