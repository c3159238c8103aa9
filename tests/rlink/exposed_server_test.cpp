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
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "boot_communications.h"
#include "log_lines.h"
#include "options_services.h"
#include "tasks_tcb.h"
#include "python_partner.h"
#include "rc_comms.h"
#include "conversation_end.h"
#include "send_queue.h"
#include "send_receive.h"
#include "startup_bound.h"

namespace rlinkexposedtest {
namespace {

using namespace zyn::rlink;

// The server's bounds: four seconds for a hello (a log-on under the
// emulator on a busy machine takes more than one), two for a partner that
// takes nothing, a second and a half before a failed log-on is answered.
constexpr char kServerOptions[] = "TCPHELLOWAIT=4 TCPSENDSTALL=2 TCPLOGONDELAY=1500";
constexpr int64_t kLogonDelayMs = 1500;
constexpr int64_t kHelloWaitMs = 4000;
// Hostile partners connect from one local address, a new partner from
// another; the test's own link comes from 127.0.0.1.
constexpr char kGuesserAddress[] = "127.0.0.7";
constexpr char kPartnerAddress[] = "127.0.0.9";
// Sockets the server may hold beside those the start-up bound lets one
// address hold: the kept link, a partner, one being closed.
constexpr int kSocketsBeside = 4;
// A round trip of the kept link this long means the server's task was held
// up (a scheduler under load delays a round trip by tens of milliseconds).
constexpr int64_t kStallUs = 400000;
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

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

// The serving child's session log: each line on standard output after "LOG ".
void print_session_line(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const char *line = strcmp(format, "%s") == 0 ? va_arg(args, const char *) : format;
  va_end(args);
  printf("LOG %s\n", line);
  fflush(stdout);
}

// Run in a process of its own by the tests below: the server, with the
// options that ZYNTEST_RLINK_OPTIONS names; it serves the echo application
// and answers a line "fds" with its open sockets, until its input ends. Its
// session log is this task's, printed.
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
  TCB *self = v_global_gcb_anchor->task_block->current_task;
  int log_marker = 0;
  SessionTaskBlock session{self->service_blocks[kTaskBlockSession], kSessionTaskKind, 0, &log_marker};
  self->service_blocks[kTaskBlockSession] = &session;
  amcb_->session_parent = self->parent;
  zyntest::SlotLineCapture capture(&v_global_gcb_anchor->message_vector->slot[kMvRebLog],
                                   reinterpret_cast<void *>(&print_session_line));
  rlinktest::ServedApplication echo(rlinktest::kEchoName, kRlinkServeEcho);
  ASSERT_EQ(0, echo.ask(kRlinkDriverApplication));
  printf("\nPORT=%u\nFDS %d\n", amcb_->listen_port, open_sockets());
  fflush(stdout);
  // The echo answers as soon as a request reaches its gate; standard
  // input is looked at between requests and every 20 ms.
  std::string typed;
  const int64_t end = now_ms() + 240000;
  for (bool ended = false; !ended && now_ms() < end;) {
    ECB timer{};
    ASSERT_EQ(0, wttimer(20, kTimerPostsEcb, &timer));
    ECB *both[2] = {&echo.record.gate, &timer};
    int32_t index = -1;
    wtgwait(&index, 1, 2, both);
    if (!timer.posted) wttimer(0, kTimerPostsEcb, nullptr);  // cancels the task's timer
    wtgclr(&echo.record.gate);
    echo.ask(kRlinkDriverServe);
    for (pollfd p{0, POLLIN, 0}; !ended && poll(&p, 1, 0) > 0;) {
      char c = 0;
      if (read(0, &c, 1) != 1) {
        ended = true;
      } else if (c != '\n') {
        typed += c;
      } else {
        if (typed == "fds") printf("FDS %d\n", open_sockets());
        fflush(stdout);
        typed.clear();
      }
    }
  }
  echo.request = RlinkDriverApplicationRequest{};
  echo.request.code = kRlinkDriverApplication;
  echo.request.application = &echo.record;
  echo.request.remove = 1;
  vqrqst(&echo.request);
  self->service_blocks[kTaskBlockSession] = session.next;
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
  // Round trips of a message on the conversation, in microseconds: the
  // test waits for the answer on the conversation's own ECB, so that the
  // time is the answer's, not that of a look every few milliseconds.
  std::vector<int64_t> round_trips(QCCB *ccb, int count) {
    std::vector<int64_t> times;
    for (int i = 0; i < count; i++) {
      message_ = "trip " + std::to_string(i);
      reply_.assign(message_.size() + 2, '.');
      one_element(ccb, message_, reply_);
      ccb->request_code = kRlinkSend;
      ccb->posted = 0;
      wtgclr(&ccb->gate);
      const int64_t start = now_us();
      EXPECT_LE(0, amcb_->vector[kRlinkMessageSend](ccb)) << i;
      const bool answered = answer_within(ccb, 30000);
      times.push_back(now_us() - start);
      EXPECT_TRUE(answered) << i;
      EXPECT_EQ(message_ + "..", reply_) << i;
    }
    return times;
  }
  // Round trips for as long as the partner's case goes on (until its line
  // of outcome is there).
  std::vector<int64_t> trips_until_outcome(QCCB *ccb) {
    std::vector<int64_t> trips;
    while (!readable(out_)) {
      const std::vector<int64_t> some = round_trips(ccb, 10);
      trips.insert(trips.end(), some.begin(), some.end());
    }
    return trips;
  }
  // The kept link's pace beside hostile partners: its median round trip
  // within twice the calm one and 5 ms, and no round trip held up as long
  // as kStallUs, which a send or a check that held the server's task
  // would. The calm pace is measured before the hostile partners came and
  // again once the server is back to the sockets it held then, and the
  // slower of the two counts: a machine whose load grew meanwhile slows
  // the calm link too, while a server held up by them is slow only beside
  // them.
  static void expect_pace(const std::vector<int64_t> &calm_before, const std::vector<int64_t> &beside,
                          const std::vector<int64_t> &calm_after) {
    ASSERT_FALSE(calm_before.empty());
    ASSERT_FALSE(calm_after.empty());
    ASSERT_FALSE(beside.empty());
    const int64_t calm = std::max(median(calm_before), median(calm_after));
    const int64_t worst = *std::max_element(beside.begin(), beside.end());
    EXPECT_LE(median(beside), 2 * calm + 5000) << "calm medians " << median(calm_before) << " us before, "
                                                << median(calm_after) << " us after, over " << calm_before.size()
                                                << " and " << calm_after.size() << "; " << beside.size() << " beside";
    EXPECT_LT(worst, kStallUs) << "calm median " << calm << " us";
  }
  static bool answer_within(QCCB *ccb, int64_t limit_ms) {
    ECB timer{};
    if (wttimer(limit_ms, kTimerPostsEcb, &timer) != 0) return false;
    ECB *both[2] = {&ccb->gate, &timer};
    while (!ccb->posted && !timer.posted) {
      int32_t index = -1;
      wtgwait(&index, 1, 2, both);
      wtgclr(&ccb->gate);
    }
    if (!timer.posted) wttimer(0, kTimerPostsEcb, nullptr);  // cancels the task's timer
    return ccb->posted != 0;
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
  // The sockets the server holds now.
  static int server_sockets(rlinktest::SessionChild &child) {
    if (!child.send_line("fds")) return -1;
    return static_cast<int>(field(child.line_starting("FDS "), "FDS "));
  }
  // True once the server holds `before` sockets again, within the hello
  // bound and the refusals' delay.
  static bool back_to(rlinktest::SessionChild &child, int before) {
    const int64_t end = now_ms() + 4 * (kHelloWaitMs + kLogonDelayMs);
    for (int now = server_sockets(child); now != before; now = server_sockets(child)) {
      if (now < 0 || now_ms() > end) return false;
      usleep(100000);
    }
    return true;
  }
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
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
    const std::vector<int64_t> calm = round_trips(ccb, 100);
    const int calm_sockets = server_sockets(child);
    begin(authenticating ? "flood 3 daemon.daemon-pass" : "flood 3");
    const std::vector<int64_t> flooded = trips_until_outcome(ccb);
    const std::string outcome = zyntest::read_line(out_);
    EXPECT_GE(field(outcome, "severed="), 1) << outcome << child.seen();
    EXPECT_EQ(0, field(outcome, "stuck=")) << outcome;
    ASSERT_TRUE(back_to(child, calm_sockets)) << child.seen();
    expect_pace(calm, flooded, round_trips(ccb, 100));
    end_kept(ccb, link);
    EXPECT_TRUE(partner_ended_well());
    EXPECT_EQ(0, child.exit_code()) << child.seen();
  }
  std::string message_, reply_;
};

TEST_F(Exposed, FloodersThatReadNothingAreSeveredWhileTheKeptLinkKeepsItsPace) { flood_beside_kept_link(false); }

TEST_F(Exposed, LoggedOnFloodersAreSeveredWhileTheKeptLinkKeepsItsPace) { flood_beside_kept_link(true); }

// A partner that stops taking the echoes of its pings, short of the
// queue's bound, is severed once the stall bound has passed: whether the
// echoes wait in the server's own queue (a receive window small from the
// start) or only in the hosts' buffers (a window shrunk after the
// greeting, the server's queue empty).
TEST_F(Exposed, APartnerThatTakesNothingIsSeveredAfterTheStallBound) {
  for (const char *how : {"stall 3000", "shrink 800"}) {
    SCOPED_TRACE(how);
    rlinktest::SessionChild child(kServer, server(false));
    ASSERT_TRUE(child.started());
    start_beside(child);
    const std::string outcome = run(how);
    const double after = atof(outcome.c_str() + outcome.rfind(' '));
    EXPECT_NE(std::string::npos, outcome.find(" severed after")) << outcome;
    EXPECT_LT(after, 30.0) << outcome << child.seen();
    EXPECT_TRUE(partner_ended_well());
    EXPECT_EQ(0, child.exit_code()) << child.seen();
    close(out_);
    out_ = -1;
  }
}

// A thousand connections from one address that say nothing leave room for
// a partner from another, which links at once: the start-up bound refuses
// all but a few of them as they come, and closes those after the hello
// bound; the server never holds more descriptors than the bound allows, and
// at the end holds those it held before them.
TEST_F(Exposed, IdleConnectionsFromOneAddressAreBoundedAndClosedAfterTheHelloBound) {
  rlinktest::SessionChild child(kServer, server(false));
  ASSERT_TRUE(child.started());
  const int before = start_beside(child);
  ASSERT_GT(before, 0);
  EXPECT_EQ("idle opened 1000", run("idle 1000 " + std::string(kGuesserAddress)));
  EXPECT_LE(server_sockets(child), before + kStartupsPerAddress + kSocketsBeside) << child.seen();
  QLNK *link = nullptr;
  QCCB *ccb = kept_link(child, "", "", &link);
  ASSERT_NE(nullptr, ccb) << child.seen();
  round_trips(ccb, 2);
  end_kept(ccb, link);
  EXPECT_EQ("idle-wait closed=1000 of 1000", run("idle-wait"));
  EXPECT_TRUE(back_to(child, before)) << child.seen();
  EXPECT_TRUE(partner_ended_well());
  EXPECT_EQ(0, child.exit_code()) << child.seen();
}

// Two hundred impatient guessers from one address (each sends a hello with
// a wrong password and leaves at once, again and again) beside the test's
// logged-on link and a new partner from another address: the link keeps its
// pace (its median round trip within twice the calm one and 5 ms), the new
// partner links within a second of what its link costs calm, the server's
// descriptors stay within the start-up bound, the log names the guessers'
// address without flooding, and once they stop the server holds the
// descriptors it held before.
TEST_F(Exposed, ImpatientGuessersFromOneAddressHoldUpNoOtherPartner) {
  rlinktest::ScrambledLogon scrambled;  // the test's own log-on, with a server that offers no cipher
  rlinktest::SessionChild child(kServer, server(true));
  ASSERT_TRUE(child.started());
  const int before = start_beside(child);
  QLNK *link = nullptr;
  QCCB *ccb = kept_link(child, "daemon", "daemon-pass", &link);
  ASSERT_NE(nullptr, ccb) << child.seen();
  const std::vector<int64_t> calm = round_trips(ccb, 200);
  const int calm_sockets = server_sockets(child);
  begin("guess 200 5 " + std::string(kGuesserAddress) + " daemon.wrong-pass " + kPartnerAddress +
        " daemon.daemon-pass");
  // Round trips for as long as the guessers go on, the server's sockets
  // counted now and then.
  std::vector<int64_t> guessed;
  int most_sockets = 0;
  while (!readable(out_)) {
    const std::vector<int64_t> some = round_trips(ccb, 20);
    guessed.insert(guessed.end(), some.begin(), some.end());
    most_sockets = std::max(most_sockets, server_sockets(child));
  }
  const std::string outcome = zyntest::read_line(out_);
  EXPECT_GE(field(outcome, "attempts="), 200) << outcome;
  EXPECT_EQ(0, field(outcome, "status=")) << outcome << child.seen();
  EXPECT_GE(field(outcome, "partner="), 0) << outcome << child.seen();
  // Within a second of what the same link costs calm: natively a few
  // milliseconds more, under the emulator (where each log-on's hash and the
  // server's every step run emulated) the calm link's own time.
  EXPECT_GE(field(outcome, "calm="), 0) << outcome << child.seen();
  EXPECT_LT(field(outcome, "partner="), 1000 + 2 * field(outcome, "calm=")) << outcome << child.seen();
  EXPECT_LE(most_sockets, before + kStartupsPerAddress + kSocketsBeside) << child.seen();
  ASSERT_TRUE(back_to(child, calm_sockets)) << child.seen();
  expect_pace(calm, guessed, round_trips(ccb, 200));
  end_kept(ccb, link);
  EXPECT_TRUE(back_to(child, before)) << child.seen();
  EXPECT_TRUE(partner_ended_well());
  EXPECT_EQ(0, child.exit_code()) << child.seen();
  // The session log tells of the refusals, with the guessers' address, at
  // most a few times in the seconds they went on.
  const std::string seen = child.seen();
  const std::string refused = std::string("vqtcp: log-on of user daemon from ") + kGuesserAddress + " refused";
  size_t lines = 0;
  for (size_t at = seen.find(refused); at != std::string::npos; at = seen.find(refused, at + 1)) lines++;
  EXPECT_GE(lines, 1u) << seen;
  EXPECT_LE(lines, 3u) << seen;
}

// A hello that comes a byte a second is cut off at its bound.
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
// from another address that logs on meanwhile is answered at once, before
// the refusal due.
TEST_F(Exposed, FailedLogOnsAreAnsweredLateAndHoldUpNoOtherClient) {
  rlinktest::ScrambledLogon scrambled;  // the test's own log-on, with a server that offers no cipher
  rlinktest::SessionChild child(kServer, server(true));
  ASSERT_TRUE(child.started());
  start_beside(child);
  const std::string refused = run("wrong 3 daemon.wrong-pass " + std::string(kGuesserAddress));
  EXPECT_EQ(3, field(refused, "refused=")) << refused;
  EXPECT_GE(field(refused, "least="), kLogonDelayMs) << refused;

  begin("wrong 1 daemon.wrong-pass " + std::string(kGuesserAddress));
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
