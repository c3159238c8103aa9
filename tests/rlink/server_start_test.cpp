// A server session's start (inittarg) and link allocation between two
// processes: this program runs again as the server session (booted for the
// one test that serves), and the test's own process is the client, a
// spawner, or the socket's other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client_hello.h"
#include "hello_record.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "options_services.h"
#include "outside_sockhub.h"
#include "process.h"
#include "rc_comms.h"
#include "records.h"
#include "remote_definition.h"
#include "scoped_env.h"
#include "send_receive.h"
#include "send_receive_fixture.h"
#include "session_child.h"
#include "two_sessions.h"

namespace rlinkserverstarttest {
namespace {

using namespace zyn::rlink;
using rlinktest::counted;
using rlinktest::line_of;
using zyntest::wait_at_task_level;

constexpr char kModeVariable[] = "ZYN_TEST_SERVER_MODE";
constexpr char kSignOn[] = "ZYNMERL ";

int active_links(AMCB *amcb) {
  int n = 0;
  TaskQueueElement *cursor = nullptr;
  while (wtqfwd(&amcb->active_links, &cursor) == 0 && cursor) n++;
  return n;
}

// Exactly `count` bytes from the socket, or fewer when it closed or 30
// seconds passed.
std::string read_bytes(int fd, size_t count) {
  std::string data;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (data.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0) break;
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[256];
    const ssize_t n = recv(fd, chunk, count - data.size() < sizeof chunk ? count - data.size() : sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  return data;
}

class ServerChild : public rlinktest::InstalledMethod {};

// Run by the tests below in a process of its own, as the server session
// the mode names: "listen" serves one link until its client severs it;
// "announce" starts a sign-on server and ends; "inherit" serves the socket
// handed down until its loss ends the session.
TEST_F(ServerChild, DISABLED_Serves) {
  const char *mode = getenv(kModeVariable);
  ASSERT_NE(nullptr, mode);
  const std::string how = mode;
  ASSERT_EQ(0, install(how == "listen" ? nullptr : kSignOn));
  ASSERT_EQ(0, call(kRlinkTargetStart));
  if (how == "listen") {
    printf("PORT=%u\n", amcb_->listen_port);
    fflush(stdout);
    // Serves until its standard input ends; a link past its greeting is
    // reported once, with the user it was verified for.
    bool reported = false;
    wait_at_task_level(
        [&] {
          TaskQueueElement *cursor = nullptr;
          while (!reported && wtqfwd(&amcb_->active_links, &cursor) == 0 && cursor) {
            auto *link = reinterpret_cast<QLNK *>(cursor);
            if (!link->element || link->element->hello_kind != 0) continue;
            const bool verified = link->user_flags & 0x80;
            printf("LINKED user=%s\n", verified ? std::string(link->user_name, 8).c_str() : "-");
            fflush(stdout);
            reported = true;
          }
          pollfd p{0, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        },
        120000);
    EXPECT_TRUE(wait_at_task_level([&] { return active_links(amcb_) == 0; }, 30000));
    printf("ACTIVE=%d\n", active_links(amcb_));
  } else if (how == "inherit") {
    printf("TAKEN\n");
    fflush(stdout);
    wait_at_task_level([] { return false; }, 60000);
    ADD_FAILURE() << "the session did not end";
  }
  fflush(stdout);
}

// The server session in the mode given.
class Child : public rlinktest::SessionChild {
 public:
  explicit Child(const std::string &mode, std::map<std::string, std::optional<std::string>> env = {},
                 const std::string &program = "")
      : SessionChild("ServerChild.DISABLED_Serves", with_mode(mode, std::move(env)), program) {}

 private:
  static std::map<std::string, std::optional<std::string>> with_mode(
      const std::string &mode, std::map<std::string, std::optional<std::string>> env) {
    env[kModeVariable] = mode;
    return env;
  }
};

class ServerStart : public rlinktest::LinkedSessions {};

// A client session links up with a server session in another process;
// with TCPSEC "_SECURE_" the server signs the user on with the host (the
// fixture's accounts), and a wrong password is refused with 0x80005831.
TEST_F(ServerStart, AClientSessionLinksUpWithAServerSessionInAnotherProcess) {
  const std::string shadow = zyntest::source_dir() + "/tests/outside/wardex/shadow.fixture";
  const struct Case {
    const char *what;
    std::optional<std::string> tcpsec;
    const char *password;
    int32_t code;
    const char *linked;
    bool scrambled = true;  // NETSCRAMBLEDLOGON: the server offers no cipher
  } cases[] = {
      {"no authentication", std::nullopt, "daemon-pass", 0, "LINKED user=-"},
      {"a fixture account", std::string("_SECURE_"), "daemon-pass", 0, "LINKED user=daemon  "},
      {"a wrong password", std::string("_secure_"), "daemon-pas", RC_RLINK_REFUSED, nullptr},
      {"no scrambled log-on allowed", std::string("_SECURE_"), "daemon-pass", RC_RLINK_SCRAMBLED_REFUSED, nullptr,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<rlinktest::ScrambledLogon> allowed;
    if (c.scrambled) allowed.emplace();
    Child server("listen", {{"TCPSEC", c.tcpsec}, {"ZYN_SHADOW_FILE", shadow}});
    ASSERT_TRUE(server.started());
    int32_t code = 0;
    QLNK *link = link_to(server, "daemon", c.password, &code);
    ASSERT_NE(nullptr, link) << server.seen();
    ASSERT_EQ(c.code, code) << server.seen();
    if (c.code == 0) {
      EXPECT_EQ(c.linked, server.line_starting("LINKED")) << server.seen();
      EXPECT_NE(-1, link->partner_release) << "the server's identity came back";
      EXPECT_NE(0u, link->max_message);
      EXPECT_EQ(0, severlink(link, kSeverSendFrame));
    }
    EXPECT_EQ(0, server.exit_code()) << server.seen();
    EXPECT_NE(std::string::npos, server.seen().find("ACTIVE=0")) << server.seen();
    if (!c.linked) {
      EXPECT_EQ(std::string::npos, server.seen().find("LINKED")) << server.seen();
    }
    call(kRlinkTerminate);
  }
}

// The server a native build of this program, the client this emulated
// (big-endian) one: the hello, the exchange vector and the frames meet on
// the wire in one byte order. Run by the sparc64 suite when the native
// build is beside it.
TEST_F(ServerStart, ANativeServerAndAnEmulatedClientLinkUp) {
  if (!zyntest::emulated()) GTEST_SKIP() << "runs in the emulated (sparc64) suite against the native build";
  const std::string native = zyntest::source_dir() + "/build/native/tests/rlink/rlink_tests";
  if (access(native.c_str(), X_OK) != 0) GTEST_SKIP() << "no native build of the test program at " << native;
  // The native program takes its own build's settings, not this one's.
  Child server("listen",
               {{"ZYN_TEST_ROOT", std::nullopt}, {"ZYN_TEST_EMULATOR", std::nullopt}, {"ZYN_EMULATED", std::nullopt},
                {"ZYN_BUILD_DIR", std::nullopt}, {"TCPSEC", std::nullopt}},
               native);
  ASSERT_TRUE(server.started());
  int32_t code = 0;
  QLNK *link = link_to(server, "", "", &code);
  ASSERT_NE(nullptr, link) << server.seen();
  ASSERT_EQ(0, code) << server.seen();
  EXPECT_EQ("LINKED user=-", server.line_starting("LINKED")) << server.seen();
  EXPECT_EQ(uint32_t{kFrameHeaderBytes}, link->header_length);
  EXPECT_NE(0u, link->max_message);
  EXPECT_NE(amcb_->local_reps[0].bytes[1], link->peer_reps[0].bytes[1])
      << "the partner's data representation, read from its exchange vector, names the other byte order";
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(0, server.exit_code()) << server.seen();
  EXPECT_NE(std::string::npos, server.seen().find("ACTIVE=0")) << server.seen();
}

// A sign-on server shows where it listens, or sends it to its spawner's
// daemon as the message a started session sends back.
TEST_F(ServerStart, ASignOnServerAnnouncesItsPortOnTheTerminalOrToItsDaemon) {
  {
    Child server("announce", {{"ZYNDAEMONPORT", std::nullopt}, {"INHERIT", std::nullopt}});
    ASSERT_TRUE(server.started());
    EXPECT_EQ(0, server.exit_code()) << server.seen();
    const std::string &out = server.seen();
    const size_t at = out.find("ZYN(R) TCPIP REMOTE LINK PORT=");
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(" SESSION ESTABLISHED.", out.substr(at + 38, 21));
    EXPECT_GT(atoi(out.substr(at + 30, 8).c_str()), 0);
  }
  int in = -1, out = -1;
  const pid_t daemon = zyntest::spawn_python("tests/rlink", {"python3", "daemon_peer.py", "listen"}, &in, &out);
  ASSERT_GT(daemon, 0);
  const std::string daemon_port = line_of(out);
  Child server("announce", {{"ZYNDAEMONPORT", daemon_port},
                            {"ZYNDAEMONHOST", "127.0.0.1"},
                            {"ZYNCLIENTPORT", "7"},
                            {"INHERIT", std::nullopt}});
  EXPECT_EQ(0, server.exit_code()) << server.seen();
  const std::string message = line_of(out);
  close(in);
  close(out);
  EXPECT_TRUE(zyntest::ended_well(daemon));
  // "<length> <client number> <text>": 8 + 111 with the address line, 8 + 59 without.
  ASSERT_GT(message.size(), 5u) << message;
  const int length = atoi(message.c_str());
  EXPECT_TRUE(length == 8 + 111 || length == 8 + 59) << message;
  EXPECT_EQ(" 7 ", message.substr(message.find(' '), 3));
  const std::string text = message.substr(message.find(' ', message.find(' ') + 1) + 1);
  EXPECT_EQ(static_cast<size_t>(length - 8), text.size());
  EXPECT_EQ(text.size() == 111 ? "ZYN(R) TCPIP REMOTE LINK IP ADDRESS=127.0.0.1" : "ZYN(R) TCPIP REMOTE LINK PORT=",
            text.substr(0, text.size() == 111 ? 45 : 30));
  EXPECT_EQ(std::string::npos, server.seen().find("SESSION ESTABLISHED")) << "sent, not shown";
}

// The spawner hands a connected socket down (INHERIT, the descriptor in
// ZYN_SOCKET_FD for sockhub): the session tells the daemon with an empty
// message, greets on that socket, and ends when it is lost.
TEST_F(ServerStart, AServerTakesOverAHandedDownSocketAndEndsWithIt) {
  int port = 0;
  const int listener = zyntest::loopback_listener(&port);
  ASSERT_GE(listener, 0);
  const int ours = zyntest::loopback_connect(port);
  const int theirs = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(ours, 0);
  ASSERT_GE(theirs, 0);
  int in = -1, out = -1;
  const pid_t daemon = zyntest::spawn_python("tests/rlink", {"python3", "daemon_peer.py", "listen"}, &in, &out);
  ASSERT_GT(daemon, 0);
  const std::string daemon_port = line_of(out);
  // The server ends its process from inside its listen task (see
  // SessionEndProcess): no leak check.
  zyntest::ProcessOptions no_leak_check;
  zyntest::without_leak_checks(no_leak_check);
  Child server("inherit", {{"INHERIT", "1"},
                           {"ASAN_OPTIONS", no_leak_check.env["ASAN_OPTIONS"]},
                           {SOCKHUB_DESCRIPTOR_VARIABLE, std::to_string(theirs)},
                           {"ZYNDAEMONPORT", daemon_port},
                           {"ZYNDAEMONHOST", "127.0.0.1"},
                           {"ZYNCLIENTPORT", "5"}});
  close(theirs);
  ASSERT_FALSE(server.line_starting("TAKEN").empty()) << server.seen();
  EXPECT_EQ("8 5 ", line_of(out));
  close(in);
  close(out);
  EXPECT_TRUE(zyntest::ended_well(daemon));
  const std::string hello = rlinktest::client_hello(32767, 0);
  ASSERT_EQ(static_cast<ssize_t>(hello.size()), send(ours, hello.data(), hello.size(), MSG_NOSIGNAL));
  const std::string answer = read_bytes(ours, kHelloBytes);
  ASSERT_EQ(static_cast<size_t>(kHelloBytes), answer.size());
  LinkHello h;
  get_hello(reinterpret_cast<const uint8_t *>(answer.data()), &h);
  EXPECT_EQ(kHelloMagic, h.magic);
  EXPECT_EQ(0u, h.status);
  close(ours);
  EXPECT_EQ(kSessionLostExit, server.exit_code()) << server.seen();
}

// A sign-on server told to take over a socket it cannot get fails with
// 0x8000581E and holds no link.
TEST_F(ServerStart, AHandedDownSocketThatIsNoneFailsTheStart) {
  int p[2];
  ASSERT_EQ(0, pipe(p));
  const struct Case {
    const char *what;
    std::optional<std::string> descriptor;
  } cases[] = {
      {"no descriptor", std::nullopt},
      {"not a number", std::string("3x")},
      {"a pipe", std::to_string(p[0])},
      {"past the descriptors", std::string("99999")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{
        {"INHERIT", "1"}, {SOCKHUB_DESCRIPTOR_VARIABLE, c.descriptor}, {"ZYNDAEMONPORT", std::nullopt}});
    ASSERT_EQ(0, install(kSignOn));
    EXPECT_EQ(RC_RLINK_NO_HANDOVER, call(kRlinkTargetStart));
    EXPECT_EQ(0, active_links(amcb_));
    for (int64_t i = 0; i < amcb_->element_slots; i++)
      EXPECT_FALSE(amcb_->elements[i] && amcb_->elements[i]->open) << "element " << i;
    call(kRlinkTerminate);
  }
  close(p[0]);
  close(p[1]);
}

// After termtarg the start only registers the listen socket again.
TEST_F(ServerStart, AStartAfterTheTargetEndOnlyRegistersTheListenSocketAgain) {
  ASSERT_EQ(0, install());
  ASSERT_EQ(0, call(kRlinkTargetStart));
  ASSERT_EQ(1, amcb_->main_listen.open);
  const uint32_t port = amcb_->listen_port;
  ASSERT_EQ(0, call(kRlinkTargetEnd));
  EXPECT_EQ(kReceiveListenClosed, amcb_->main_listen.state);
  // The definition read again would now fail the start.
  const RlinkDefinition too_long{"a service word past 8 bytes", 27};
  amcb_->definition = const_cast<RlinkDefinition *>(&too_long);
  EXPECT_EQ(0, call(kRlinkTargetStart));
  EXPECT_EQ(0, amcb_->main_listen.state);
  EXPECT_EQ(1, amcb_->main_listen.registered);
  EXPECT_EQ(port, amcb_->listen_port);
}

// The client role's start keeps the five break texts and the break
// routine; the peer role's start does that and the server's.
TEST_F(ServerStart, TheSourceStartKeepsTheBreakTextsAndThePeerStartAlsoListens) {
  const char *texts[kBreakTexts] = {
      "?A to abort all remote links,?C to continue,?I to ignore further interrupts",
      "?A to abort all remote links,?C to continue,?I to ignore further interrupts,?T to type a line to the remote "
      "terminal",
      "?A to abort all remote links,?C to continue,?D to display the remote terminal's output,?I to ignore further "
      "interrupts,?T to type a line to the remote terminal",
      "A remote link request is interrupted.", "Line for the remote terminal?"};
  for (int32_t slot : {static_cast<int32_t>(kRlinkSourceStart), static_cast<int32_t>(kRlinkPeerStart)}) {
    SCOPED_TRACE(slot);
    ASSERT_EQ(0, install());
    // A second start takes the texts afresh.
    for (int round = 0; round < 2; round++) ASSERT_EQ(0, call(slot));
    for (int i = 0; i < kBreakTexts; i++) {
      ASSERT_NE(nullptr, amcb_->break_texts[i]) << i;
      EXPECT_STREQ(texts[i], amcb_->break_texts[i]);
      EXPECT_EQ(strlen(texts[i]), amcb_->break_lengths[i]);
    }
    EXPECT_NE(nullptr, amcb_->break_routine);
    EXPECT_EQ(slot == kRlinkPeerStart, amcb_->main_listen.open == 1);
    call(kRlinkTerminate);
  }
}

// NETENCRYPT on without an algorithm to offer: no server starts.
TEST_F(ServerStart, WithEncryptionRequiredAndNoAlgorithmNoServerStarts) {
  rlinktest::EncryptionRequired required;
  for (const char *application : {static_cast<const char *>(nullptr), kSignOn}) {
    SCOPED_TRACE(application ? application : "no application");
    zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"INHERIT", std::nullopt}, {"ZYNDAEMONPORT", std::nullopt}});
    ASSERT_EQ(0, install(application));
    EXPECT_EQ(RC_RLINK_NO_ALGORITHM, call(kRlinkTargetStart));
    EXPECT_EQ(0, amcb_->main_listen.open);
    EXPECT_EQ(nullptr, amcb_->task);
    call(kRlinkTerminate);
  }
}

// Settings of any length meet their limits.
TEST_F(ServerStart, SettingsPastTheirLimitsAreRefused) {
  const struct Case {
    const char *what;
    const char *application;
    zyntest::ScopedEnv::Vars env;
    int32_t code;
  } cases[] = {
      {"daemon port not a number", kSignOn, {{"ZYNDAEMONPORT", "12ab"}, {"INHERIT", std::nullopt}}, RC_RLINK_BAD_PORT_WORD},
      {"daemon port past 65535", kSignOn, {{"ZYNDAEMONPORT", "65536"}, {"INHERIT", std::nullopt}}, RC_RLINK_BAD_PORT_WORD},
      {"daemon port of 300 digits", kSignOn, {{"ZYNDAEMONPORT", std::string(300, '1')}, {"INHERIT", std::nullopt}},
       RC_RLINK_BAD_PORT_WORD},
      {"daemon host of 300 bytes", kSignOn,
       {{"ZYNDAEMONPORT", "1"}, {"ZYNDAEMONHOST", std::string(300, 'h')}, {"INHERIT", std::nullopt}},
       RC_RLINK_HOST_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zyntest::ScopedEnv env(c.env);
    ASSERT_EQ(0, install(c.application));
    EXPECT_EQ(c.code, call(kRlinkTargetStart));
    EXPECT_EQ(nullptr, amcb_->daemon_element);
    call(kRlinkTerminate);
  }
}

}  // namespace
}  // namespace rlinkserverstarttest
