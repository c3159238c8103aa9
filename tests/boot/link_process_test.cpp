// The main image's link and linkserve actions as an operator meets them,
// zyn run as a process: a partner that never finishes its hello is given
// up at TCPHELLOWAIT or at an attention, and a serving session that cannot
// start says why (the key or certificate file at fault and the reason, a
// port past the largest, a port in use).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include "loopback_peer.h"
#include "scratch_dir.h"
#include "test_certificates.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// A server of our own that reads the client's hello and answers nothing
// (tests/rlink/stalling_server.py); it holds the connection 90 seconds.
class SilentServer {
 public:
  SilentServer() {
    pid_ = spawn_python("tests/rlink", {"python3", "stalling_server.py", "silent"}, &in_, &out_);
    if (pid_ > 0) port_ = read_line(out_);
  }
  ~SilentServer() {
    close(in_);
    close(out_);
    if (pid_ > 0) ended_well(pid_);
  }
  SilentServer(const SilentServer &) = delete;
  SilentServer &operator=(const SilentServer &) = delete;
  const std::string &port() const { return port_; }
  // True once the server has read the client's hello (it says so).
  bool greeted() {
    pollfd p{out_, POLLIN, 0};
    if (!said_hello_ && poll(&p, 1, 0) > 0) said_hello_ = read_line(out_) == "hello";
    return said_hello_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string port_;
  bool said_hello_ = false;
};

TEST(LinkAction, APartnerThatAnswersNoHelloIsGivenUpAtTheHelloWait) {
  SilentServer server;
  ASSERT_FALSE(server.port().empty());
  const std::string partner = "127.0.0.1:" + server.port();
  const auto start = steady_clock::now();
  const ProcessResult r =
      run_program(installed_zyn(), {"-TCPHELLOWAIT", "2"}, with_action(("link=" + partner).c_str()));
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_TRUE(printed(r, "vqtcp: no hello within 2 s.")) << r.err;
  EXPECT_TRUE(printed(r, "ERROR: ZYNCORVA could not link to " + partner +
                             " (80005865): Nothing arrived from the partner within the wait."))
      << r.err;
  // The server keeps the connection for 90 seconds: a client without the
  // deadline waits for it that long.
  EXPECT_LT(took, seconds(60)) << r.err;
}

// An attention while the link waits for the partner's hello ends the wait
// (the break menu cannot be shown here: the request is aborted), long
// before the hello wait would.
TEST(LinkAction, AnAttentionEndsTheWaitForAPartnersHello) {
  SilentServer server;
  ASSERT_FALSE(server.port().empty());
  const std::string partner = "127.0.0.1:" + server.port();
  ProcessOptions o = with_action(("link=" + partner).c_str());
  o.limit = seconds(150);
  o.tick = std::chrono::milliseconds(100);
  int sent = 0;
  o.on_output = [&](int pid, const ProcessResult &) {
    if (sent == 0 && server.greeted()) {
      ++sent;
      kill(pid, SIGINT);
    }
  };
  const auto start = steady_clock::now();
  const ProcessResult r = run_program(installed_zyn(), {"-TCPHELLOWAIT", "600"}, o);
  const auto took = steady_clock::now() - start;
  ASSERT_EQ(1, sent) << r.err;
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_TRUE(printed(r, "ERROR: ZYNCORVA could not link to " + partner +
                             " (80005875): The wait ended because the link is being aborted."))
      << r.err;
  EXPECT_FALSE(printed(r, "no hello within")) << r.err;
  EXPECT_LT(took, seconds(80)) << "the server holds the connection 90 seconds\n" << r.err;
}

// A serving session whose TLS key or certificate cannot be used names the
// file and what is wrong with it.
TEST(LinkServeAction, KeyAndCertificateFaultsNameTheFileAndTheReason) {
  const TestCertificates &certs = test_certificates();
  ASSERT_EQ("", certs.failure);
  ScratchDir dir;
  const std::string shared_key = dir / "shared.key";
  {
    std::ifstream in(certs.server_key, std::ios::binary);
    std::ofstream out(shared_key, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(0, chmod(shared_key.c_str(), 0640));
  const std::string missing_key = dir / "missing.key", missing_cert = dir / "missing.pem";
  const struct Case {
    const char *what;
    std::string cert, key, file, reason;
  } cases[] = {
      {"a missing key", certs.server_cert, missing_key, missing_key, "cannot be opened"},
      {"a key group members may read", certs.server_cert, shared_key, shared_key, "may be read by group or others"},
      {"a missing certificate", missing_cert, certs.server_key, missing_cert, "reading the server certificate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions o = with_action("linkserve=0");
    o.limit = seconds(90);
    const ProcessResult r = run_program(installed_zyn(),
                                        {"-NETENCRALG", "TLS12-CHACHA20-POLY1305", "-SSLCERTLOC", c.cert,
                                         "-SSLPVTKEYLOC", c.key, "-SSLPVTKEYPASS", certs.key_password},
                                        o);
    ASSERT_FALSE(r.timed_out) << r.err;
    const std::string error = "ERROR: ZYNCORVA could not listen on a port of the host's choice (80005850): ";
    const size_t at = r.err.find(error);
    ASSERT_NE(std::string::npos, at) << r.err;
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(std::string::npos, line.find(c.file)) << line;
    EXPECT_NE(std::string::npos, line.find(c.reason)) << line;
    EXPECT_FALSE(printed(r, "serves ECHO")) << r.err;
  }
}

// A port past 65535 is refused rather than taken for its low 16 bits; a
// port another socket holds says so.
TEST(LinkServeAction, APortPastTheLargestOrInUseIsRefusedWithItsReason) {
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof any;
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr *>(&any), sizeof any));
  ASSERT_EQ(0, listen(holder, 1));
  ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr *>(&any), &size));
  const std::string held = std::to_string(ntohs(any.sin_port));
  const struct Case {
    std::string port, error;
  } cases[] = {
      {"80000", "ERROR: ZYNCORVA could not listen on port 80000 (80005868): The port 80000 is neither a number from 0 to 65535 "
       "nor a known service."},
      {held, "ERROR: ZYNCORVA could not listen on port " + held + " (803FD80B): address already in use."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.port);
    ProcessOptions o = with_action(("linkserve=" + c.port).c_str());
    o.limit = seconds(90);
    const ProcessResult r = run_program(installed_zyn(), {}, o);
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_TRUE(printed(r, c.error)) << r.err;
    EXPECT_FALSE(printed(r, "serves ECHO")) << r.err;
  }
  close(holder);
}

}  // namespace
}  // namespace zyntest
