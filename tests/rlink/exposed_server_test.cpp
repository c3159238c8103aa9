// A serving session that faces the network (a process of its own), beside
// hostile partners in a Python process (exposed_peer.py): flooders that
// read nothing, a partner that stops taking bytes, a thousand idle
// connections, a hello one byte a second, wrong passwords. The link the
// test keeps with the server goes on at its pace, and each hostile partner
// is cut off within its bound.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "options_services.h"
#include "python_partner.h"
#include "rc_comms.h"
#include "conversation_end.h"
#include "send_receive.h"

namespace rlinkexposedtest {
namespace {

using namespace zyn::rlink;

// The server's bounds: two seconds for a hello, two for a partner that
// takes nothing, a second and a half before a failed log-on is answered.
constexpr char kServerOptions[] = "TCPHELLOWAIT=2 TCPSENDSTALL=2 TCPLOGONDELAY=1500";
constexpr int64_t kLogonDelayMs = 1500;
constexpr char kServer[] = "ExposedServer.DISABLED_Serves";

// The sockets this process has open (the supervisor opens other
// descriptors of its own as it goes, a wake pipe among them).
int open_sockets() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (const dirent *entry = readdir(d)) {
      char target[64] = {};
      const std::string path = std::string("/proc/self/fd/") + entry->d_name;
      if (readlink(path.c_str(), target, sizeof target - 1) > 0 && strncmp(target, "socket:", 7) == 0) n++;
    }
    closedir(d);
  }
  return n;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The number after `key` in `line` (as "severed=3"); -1 when it is not there.
int64_t field(const std::string &line, const std::string &key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? -1 : atoll(line.c_str() + at + key.size());
}

class ExposedServer : public rlinktest::InstalledMethod {};

// Run in a process of its own by the tests below: the server, with the
// options that ZYNTEST_RLINK_OPTIONS names; it serves the echo application
// and answers a line "fds" with its open sockets, until its input ends.
TEST_F(ExposedServer, DISABLED_Serves) {
  if (const char *options = getenv("ZYNTEST_RLINK_OPTIONS")) {
    std::istringstream words(options);
    for (std::string word; words >> word;) {
      const size_t eq = word.find('=');
      const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
      ASSERT_EQ(0, wyrcset(name.c_str(), static_cast<int32_t>(name.size()), 0, 0, 0, value.c_str(),
                           static_cast<int32_t>(value.size()), nullptr))
          << word;
    }
  }
  ASSERT_EQ(0, install());
  ASSERT_EQ(0, call(kRlinkTargetStart));
  rlinktest::ServedApplication echo(rlinktest::kEchoName, kRlinkServeEcho);
  ASSERT_EQ(0, echo.ask(kRlinkDriverApplication));
  printf("\nPORT=%u\nFDS %d\n", amcb_->listen_port, open_sockets());
  fflush(stdout);
  std::string typed;
  zyntest::wait_at_task_level(
      [&] {
        echo.ask(kRlinkDriverServe);
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        char c = 0;
        if (read(0, &c, 1) != 1) return true;
        if (c != '\n') {
          typed += c;
          return false;
        }
        if (typed == "fds") printf("FDS %d\n", open_sockets());

        fflush(stdout);
        typed.clear();
        return false;
      },
      240000);
  echo.request = RlinkDriverApplicationRequest{};
  echo.request.code = kRlinkDriverApplication;
  echo.request.application = &echo.record;
  echo.request.remove = 1;
  vqrqst(&echo.request);
}

class Exposed : public rlinktest::PythonPartner {
 protected:
  // The server child's environment, with authentication when `authenticating`.
  static std::map<std::string, std::optional<std::string>> server(bool authenticating) {
    std::map<std::string, std::optional<std::string>> env = {{"ZYNTEST_RLINK_OPTIONS", kServerOptions}};
    if (authenticating) env["TCPSEC"] = "_SECURE_";
    return env;
  }
  // Starts the partner at the port the server printed; the sockets it
  // said it had open then.
  int start_beside(rlinktest::SessionChild &child) {
    const std::string line = child.line_starting("PORT=");
    port_ = line.size() > 5 ? line.substr(5) : "";
    const int descriptors = static_cast<int>(field(child.line_starting("FDS "), "FDS "));
    EXPECT_TRUE(start_partner("exposed_peer.py"));
    return descriptors;
  }
  // The case goes to the partner; its outcome is read later.
  void begin(const std::string &name) {
    const std::string line = name + "\n";
    ASSERT_EQ(static_cast<ssize_t>(line.size()), write(in_, line.data(), line.size()));
  }
  // Round trips of a message on the conversation, in milliseconds.
  std::vector<int64_t> round_trips(QCCB *ccb, int count) {
    std::vector<int64_t> times;
    for (int i = 0; i < count; i++) {
      message_ = "trip " + std::to_string(i);
      reply_.assign(message_.size() + 2, '.');
      one_element(ccb, message_, reply_);
      bool answered = false;
      const int64_t start = now_ms();
      EXPECT_EQ(0, request(ccb, kRlinkMessageSend, kRlinkSend, &answered));
      times.push_back(now_ms() - start);
      EXPECT_TRUE(answered) << i;
      EXPECT_EQ(message_ + "..", reply_) << i;
    }
    return times;
  }
  // The test's link to the server (logged on when `user` is given) and a
  // conversation with its echo application on it.
  QCCB *kept_link(rlinktest::SessionChild &child, const char *user, const char *password, QLNK **link) {
    int32_t code = 0;
    *link = link_at("127.0.0.1", port_, user, password, &code);
    EXPECT_EQ(0, code) << child.seen();
    if (!*link || code != 0) return nullptr;
    return accepted(*link, rlinktest::kEchoName, kept_hello_, kept_answer_);
  }
  void end_kept(QCCB *ccb, QLNK *link) {
    ccb->request_code = kRlinkEnd;
    EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](ccb));
    free_ccb(amcb_, ccb);
    EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  }
  static int64_t median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  // Floods the server from the partner while the kept link converses: the
  // flooders' links are severed, none stands still, and the kept link's
  // round trips stay near their pace without the flood.
  void flood_beside_kept_link(bool authenticating) {
    std::optional<rlinktest::ScrambledLogon> scrambled;
    if (authenticating) scrambled.emplace();  // the test's own log-on, with a server that offers no cipher
    rlinktest::SessionChild child(kServer, server(authenticating));
    ASSERT_TRUE(child.started());
    start_beside(child);
    QLNK *link = nullptr;
    QCCB *ccb = kept_link(child, authenticating ? "daemon" : "", authenticating ? "daemon-pass" : "", &link);
    ASSERT_NE(nullptr, ccb) << child.seen();
    const std::vector<int64_t> calm = round_trips(ccb, 20);
    begin(authenticating ? "flood 3 daemon.daemon-pass" : "flood 3");
    const std::vector<int64_t> flooded = round_trips(ccb, 20);
    const std::string outcome = zyntest::read_line(out_);
    EXPECT_GE(field(outcome, "severed="), 1) << outcome << child.seen();
    EXPECT_EQ(0, field(outcome, "stuck=")) << outcome;
    // A machine under load slows both; a send that holds the server's task
    // held it for seconds.
    const int64_t worst = *std::max_element(flooded.begin(), flooded.end());
    EXPECT_LE(worst, 10 * median(calm) + 1500) << "calm median " << median(calm) << " ms";
    end_kept(ccb, link);
    EXPECT_TRUE(partner_ended_well());
    EXPECT_EQ(0, child.exit_code()) << child.seen();
  }
  std::string message_, reply_;
};

TEST_F(Exposed, FloodersThatReadNothingAreSeveredWhileTheKeptLinkKeepsItsPace) { flood_beside_kept_link(false); }

TEST_F(Exposed, LoggedOnFloodersAreSeveredWhileTheKeptLinkKeepsItsPace) { flood_beside_kept_link(true); }

// A partner that stops taking the echoes of its pings, short of the
// queue's bound, is severed once the stall bound has passed.
TEST_F(Exposed, APartnerThatTakesNothingIsSeveredAfterTheStallBound) {
  rlinktest::SessionChild child(kServer, server(false));
  ASSERT_TRUE(child.started());
  start_beside(child);
  const std::string outcome = run("stall 3000");
  const double after = atof(outcome.c_str() + outcome.rfind(' '));
  EXPECT_NE(std::string::npos, outcome.find("stall severed after")) << outcome;
  EXPECT_LT(after, 30.0) << outcome << child.seen();
  EXPECT_TRUE(partner_ended_well());
  EXPECT_EQ(0, child.exit_code()) << child.seen();
}

// A thousand connections that say nothing leave room for a real partner,
// which links at once; after the hello bound they are closed, and the
// server holds the descriptors it held before them.
TEST_F(Exposed, IdleConnectionsLeaveRoomAndAreClosedAfterTheHelloBound) {
  rlinktest::SessionChild child(kServer, server(false));
  ASSERT_TRUE(child.started());
  const int before = start_beside(child);
  ASSERT_GT(before, 0);
  EXPECT_EQ("idle opened 1000", run("idle 1000"));
  QLNK *link = nullptr;
  QCCB *ccb = kept_link(child, "", "", &link);
  ASSERT_NE(nullptr, ccb) << child.seen();
  round_trips(ccb, 2);
  end_kept(ccb, link);
  EXPECT_EQ("idle-wait closed=1000 of 1000", run("idle-wait"));
  int after = -1;
  for (int i = 0; i < 50 && after != before; i++) {
    ASSERT_TRUE(child.send_line("fds"));
    after = static_cast<int>(field(child.line_starting("FDS "), "FDS "));
    if (after != before) usleep(100000);
  }
  EXPECT_EQ(before, after) << child.seen();
  EXPECT_TRUE(partner_ended_well());
  EXPECT_EQ(0, child.exit_code()) << child.seen();
}

// A hello that comes a byte a second is cut off at the hello bound.
TEST_F(Exposed, AHelloThatTricklesIsCutOffAtItsBound) {
  rlinktest::SessionChild child(kServer, server(false));
  ASSERT_TRUE(child.started());
  start_beside(child);
  const std::string outcome = run("trickle");
  const int64_t bytes = field(outcome, "after ");
  EXPECT_GT(bytes, 0) << outcome;
  EXPECT_LE(bytes, 10) << outcome;
  EXPECT_TRUE(partner_ended_well());
  EXPECT_EQ(0, child.exit_code()) << child.seen();
}

// Wrong passwords are answered only after the delay, each one; a client
// that logs on meanwhile is answered at once, before the refusal due.
TEST_F(Exposed, FailedLogOnsAreAnsweredLateAndHoldUpNoOtherClient) {
  rlinktest::ScrambledLogon scrambled;  // the test's own log-on, with a server that offers no cipher
  rlinktest::SessionChild child(kServer, server(true));
  ASSERT_TRUE(child.started());
  start_beside(child);
  const std::string refused = run("wrong 3 daemon.wrong-pass");
  EXPECT_EQ(3, field(refused, "refused=")) << refused;
  EXPECT_GE(field(refused, "least="), kLogonDelayMs) << refused;

  begin("wrong 1 daemon.wrong-pass");
  QLNK *link = nullptr;
  QCCB *ccb = kept_link(child, "daemon", "daemon-pass", &link);
  ASSERT_NE(nullptr, ccb) << child.seen();
  const int64_t logged_on = now_ms();
  const std::string late = zyntest::read_line(out_);
  EXPECT_EQ(1, field(late, "refused=")) << late;
  EXPECT_LT(logged_on, field(late, "at=")) << late;
  end_kept(ccb, link);
  EXPECT_TRUE(partner_ended_well());
  EXPECT_EQ(0, child.exit_code()) << child.seen();
}

}  // namespace
}  // namespace rlinkexposedtest
