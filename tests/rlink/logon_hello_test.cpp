// The log-on check inside the hello: our client greets our server (its
// send/receive task in the same process) with credentials of the shadow
// fixture, in the clear and scrambled against the server's challenge.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "client_hello.h"
#include "credentials.h"
#include "hello_client.h"
#include "process.h"
#include "rc_comms.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "send_receive_fixture.h"
#include "trace.h"

namespace rlinklogonhellotest {
namespace {

using namespace zyn::rlink;
using rlinksendrcvtest::client_link;
using rlinksendrcvtest::prepared_hello;
using zyntest::wait_at_task_level;

class LogOnHello : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  // The short name of a verified link the server holds, or "".
  std::string verified_on_server(const QLNK *client) {
    for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++) {
      SocketElement *e = amcb->elements[i];
      if (e && e->link && e->link != client && (e->link->user_flags & kUserVerified))
        return std::string(e->link->user_name, sizeof e->link->user_name);
    }
    return "";
  }
};

TEST_F(LogOnHello, FixtureAccountsAgainstOurServer) {
  const int port = serve();
  amcb->local_reps[0].bytes[0] = 24;
  amcb->local_reps[0].bytes[22] = 1;
  const struct Case {
    const char *credentials;
    int32_t defer;
    int32_t rc;
    uint32_t status;
  } cases[] = {
      {"daemon.daemon-pass", 0, 0, 0},
      {"daemon.daemon-pass", 1, 0, 70},
      {"dom\\daemon.daemon-pass", 1, 0, 70},
      {"daemon.wrong", 0, RC_RLINK_REFUSED, 60},
      {"daemon.wrong", 1, RC_RLINK_REFUSED, 70},
      {"sys.sys-pass", 0, RC_RLINK_REFUSED, 60},  // locked
      {"man.man-pass", 1, RC_RLINK_REFUSED, 70},  // expired
      {"daemon", 0, RC_RLINK_REFUSED, 60},        // no password
  };
  amcb->scrambled_logon = true;  // the server's check of scrambled credentials
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.credentials) + " / defer " + std::to_string(c.defer));
    amcb->security_flags = 1;
    QLNK *link = client_link(amcb.get(), port);
    ASSERT_NE(nullptr, link);
    std::string wire = prepared_hello(c.credentials);
    auto *bytes = reinterpret_cast<uint8_t *>(wire.data());
    EXPECT_EQ(c.rc, helloxchg(bytes, c.defer, link));
    EXPECT_EQ(c.status, get_be32(bytes + 20));
    if (c.rc == 0) {
      std::string name;
      EXPECT_TRUE(wait_at_task_level([&] { return !(name = verified_on_server(link)).empty(); }, 20000));
      EXPECT_EQ("daemon  ", name);
    }
    if (c.rc == 0 && c.status == 0) {
      EXPECT_EQ(0, hello_finish(link, bytes));
      EXPECT_EQ(0, stop_listen(amcb.get(), 0));
    }
    link->element->link = link;
    severlink(link, kSeverSendFrame);
    amcb->security_flags = 0;
  }
  amcb->scrambled_logon = false;
}

TEST_F(LogOnHello, NoCredentialReachesTheTrace) {
  zyntest::ScratchDir dir;
  const std::string path = dir / "trace.txt";
  zyntest::ScopedEnv env({{"TCPDFILE", path}, {"TCPDEBUG", std::nullopt}, {"TCPDUMPM", "4096"}});
  TraceRecord record{};
  vqtdini(nullptr, &record, reinterpret_cast<void *>(1), 0xFFFE);  // every line and every dump, to the file
  ASSERT_NE(nullptr, record.file);
  amcb->trace_record = &record;
  amcb->trace_flags = record.flags;
  const int port = serve();
  amcb->scrambled_logon = true;  // the scrambled log-on is dumped too
  for (const char *credentials : {"daemon.daemon-pass", "daemon.wrong-pass"}) {
    for (int32_t defer : {0, 1}) {
      amcb->security_flags = 1;
      QLNK *link = client_link(amcb.get(), port);
      ASSERT_NE(nullptr, link);
      std::string wire = prepared_hello(credentials);
      if (helloxchg(reinterpret_cast<uint8_t *>(wire.data()), defer, link) == 0) {
        EXPECT_EQ(0, hello_finish(link, reinterpret_cast<uint8_t *>(wire.data())));
      }
      link->element->link = link;
      severlink(link, kSeverSendFrame);
    }
  }
  amcb->security_flags = 0;
  amcb->scrambled_logon = false;
  sever_all(amcb.get());
  stop_listen(amcb.get(), 1);
  close_sockets(amcb.get());
  amcb->trace_record = nullptr;
  amcb->trace_flags = 0;
  vqtdtrm(nullptr, &record);
  const std::string trace = zyntest::read_file(path);
  EXPECT_NE(std::string::npos, trace.find("TCP-vqtzsec()."));
  EXPECT_NE(std::string::npos, trace.find("bad username/password"));
  EXPECT_NE(std::string::npos, trace.find("WRITE*****")) << "the data dumps are there, masked";
  // The records of the exchange, sent and received, on both sides.
  for (const char *title : {"outb hello (NBO)", "inb hello (NBO)", "outb xvec (NBO)", "inb xvec (NBO)"}) {
    size_t seen = 0;
    for (size_t at = trace.find(title); at != std::string::npos; at = trace.find(title, at + 1)) seen++;
    EXPECT_LE(2u, seen) << title;
  }
  // Neither password appears, as text or as the hex of its first bytes.
  for (const char *secret : {"daemon-pass", "wrong-pass", "6461656D6F6E2D70", "6461656d6f6e2d70", "77726F6E67",
                             "77726f6e67"})
    EXPECT_EQ(std::string::npos, trace.find(secret)) << secret;
}

// Wrong passwords from one address sent at once: each is answered after
// the delay, and once one is refused the address's next check starts only
// when that delay is over. The two workers take the first two at once; the
// third is answered a delay after them, not beside them (a guesser that
// does not wait for its answers gains nothing). Half a delay to spare: a
// busy machine can only lengthen the gap, but it can send the first
// answers late.
TEST_F(LogOnHello, AnAddressThatKeepsFailingIsCheckedOnceADelay) {
  constexpr int64_t kDelayMs = 400;
  const int port = serve();
  amcb->security_flags = 1;
  amcb->logon_delay_ms = kDelayMs;
  std::string hello = rlinktest::client_hello(100, 0x401);
  hello.replace(92, 17, "daemon.wrong-pass");
  int fds[3];
  const auto start = std::chrono::steady_clock::now();
  for (int &fd : fds) {
    fd = zyntest::loopback_connect(port);
    ASSERT_GE(fd, 0);
    rlinksendrcvtest::send_all(fd, hello);
  }
  // Each answer timed as it comes, whichever connection it is on (the task
  // serving them runs between the looks).
  std::vector<int64_t> answered;
  std::string got[3];
  EXPECT_TRUE(zyntest::wait_at_task_level(
      [&] {
        for (int i = 0; i < 3; i++) {
          if (got[i].size() >= static_cast<size_t>(kHelloBytes)) continue;
          char chunk[kHelloBytes];
          const ssize_t n = recv(fds[i], chunk, sizeof chunk - got[i].size(), MSG_DONTWAIT);
          if (n > 0) got[i].append(chunk, static_cast<size_t>(n));
          if (got[i].size() >= static_cast<size_t>(kHelloBytes))
            answered.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        }
        return answered.size() == 3;
      },
      30000));
  for (int fd : fds) close(fd);
  ASSERT_EQ(3u, answered.size());
  std::sort(answered.begin(), answered.end());
  EXPECT_GE(answered[0], kDelayMs);
  EXPECT_GE(answered[2] - answered[0], kDelayMs / 2) << answered[0] << " " << answered[2];
  amcb->security_flags = 0;
  amcb->logon_delay_ms = 0;
}

// Every refusal of the log-on check takes the time of a wrong password
// against a real hash, whatever kind of entry the account has: locked
// with or without a hash behind the lock, "*", empty, not a hash, or no
// account at all. Medians over a hundred tries each (thirty under the
// emulator), taken in turns so that a load on the machine falls on every
// kind alike, in the processor time of the thread that checks (the check
// runs in the caller's thread): what a peer can measure is that work, and
// other processes' bursts do not land in it.
int64_t thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

TEST_F(LogOnHello, EveryRefusalTakesTheTimeOfAWrongPassword) {
  const char *texts[] = {
      "daemon.wrong-pass",  // a real hash, the wrong password
      "sys.sys-pass",       // locked, a hash behind the lock
      "sync.anything",      // "*"
      "games.anything",     // empty
      "lp.anything",        // not a hash of a known method
      "nosuchuser.anything",  // no account
  };
  constexpr int kKinds = sizeof texts / sizeof texts[0];
  // Under the emulator every hash costs some fifty times as much: fewer.
  const int kTries = zyntest::emulated() ? 30 : 100;
  std::vector<int64_t> times[kKinds];
  QLNK link{};
  for (int t = 0; t < kTries; t++)
    for (int k = 0; k < kKinds; k++) {
      const int64_t start = thread_cpu_us();
      vqtzsec(amcb.get(), &link, texts[k], static_cast<int32_t>(strlen(texts[k])));
      times[k].push_back(thread_cpu_us() - start);
      ASSERT_FALSE(link.user_flags & kUserVerified) << texts[k];
    }
  std::vector<int64_t> medians;
  for (std::vector<int64_t> &v : times) {
    std::sort(v.begin(), v.end());
    medians.push_back(v[v.size() / 2]);
  }
  const int64_t wrong = medians[0];
  for (int k = 1; k < kKinds; k++) {
    EXPECT_LE(medians[k] * 100, wrong * 120) << texts[k] << ": " << medians[k] << " us against " << wrong;
    EXPECT_GE(medians[k] * 120, wrong * 100) << texts[k] << ": " << medians[k] << " us against " << wrong;
  }
}

}  // namespace
}  // namespace rlinklogonhellotest
