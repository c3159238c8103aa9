// A client linking to a server of our own that never finishes its hello
// (stalling_server.py): the connection, the hello, the cipher exchange and
// the exchange vector end together at TCPHELLOWAIT, whatever the server
// trickles, with "no hello within N s" in the link owner's log; a server
// that goes during the cipher exchange is a failed read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cipher_settings.h"
#include "log_lines.h"
#include "options_services.h"
#include "rc_comms.h"
#include "test_certificates.h"
#include "two_sessions.h"

namespace rlinkclientdeadlinetest {
namespace {

using namespace zyn::rlink;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr char kHelloWait[] = "2";
constexpr char kNoHello[] = "vqtcp: no hello within 2 s.";

void set_hello_wait(const char *value) {
  ASSERT_EQ(0, wyrcset("TCPHELLOWAIT", 12, 0, 0, 0, value, static_cast<int32_t>(strlen(value)), nullptr));
}

class ClientDeadline : public rlinktest::LinkedSessions {
 protected:
  // The server offers TLS: the client's first token goes out, and the
  // authority it needs to go on is there (the server never answers).
  void SetUp() override {
    LinkedSessions::SetUp();
    const zyntest::TestCertificates &certs = zyntest::test_certificates();
    ASSERT_EQ("", certs.failure);
    rlinktest::set_cipher_setting(U"SSLCALISTLOC", certs.ca);
    set_hello_wait(kHelloWait);
  }
  void TearDown() override {
    set_hello_wait("30");
    rlinktest::unset_cipher_settings();
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (peer_ > 0) zyntest::ended_well(peer_);
    LinkedSessions::TearDown();
  }
  // Starts the server in `mode`; its port.
  std::string start_server(const char *mode) {
    peer_ = zyntest::spawn_python("tests/rlink", {"python3", "stalling_server.py", mode}, &in_, &out_);
    return peer_ > 0 ? rlinktest::line_of(out_) : "";
  }
  // Links to the server; the allocation's code and how long it took.
  int32_t link_to_server(const std::string &port, steady_clock::duration *took) {
    const auto start = steady_clock::now();
    int32_t code = 0;
    EXPECT_NE(nullptr, link_at("127.0.0.1", port, "", "", &code));
    *took = steady_clock::now() - start;
    return code;
  }
  // The server's last line; the server ended well.
  std::string server_end() {
    const std::string line = rlinktest::line_of(out_);
    close(in_);
    close(out_);
    in_ = out_ = -1;
    EXPECT_TRUE(zyntest::ended_well(peer_)) << line;
    peer_ = -1;
    return line;
  }
  pid_t peer_ = -1;
  int in_ = -1, out_ = -1;
};

// The server holds the connection 90 seconds: a client that waited for it
// (each read of the hello waiting its own round, as before) takes that
// long, one that keeps the deadline about two seconds. The bound below
// lies well between them, whatever the load.
TEST_F(ClientDeadline, AServerThatNeverFinishesTheHelloIsGivenUpAtTheHelloWait) {
  for (const char *mode : {"silent", "trickle", "xvec", "offer"}) {
    SCOPED_TRACE(mode);
    const std::string port = start_server(mode);
    ASSERT_FALSE(port.empty());
    zyntest::LogLineCapture capture;
    steady_clock::duration took{};
    EXPECT_EQ(RC_RLINK_TIMED_OUT, link_to_server(port, &took));
    EXPECT_GE(took, milliseconds(1990)) << "not before the deadline (to the clock's millisecond)";
    EXPECT_LT(took, seconds(45)) << "the deadline bounds the whole exchange";
    EXPECT_NE(std::find(zyntest::log_lines().begin(), zyntest::log_lines().end(), kNoHello), zyntest::log_lines().end());
    EXPECT_EQ("hello", rlinktest::line_of(out_));
    const std::string end = server_end();
    ASSERT_EQ(0u, end.rfind("closed ", 0)) << end << ": the client closed the connection";
    if (std::string(mode) == "trickle") {
      EXPECT_LT(atoi(end.c_str() + 7), 184) << "given up within the hello";
    }
    call(kRlinkTerminate);
  }
}

// A server that closes during the cipher exchange: the client reports the
// failed read, not a conversion failure, and no time-out.
TEST_F(ClientDeadline, AServerGoneDuringTheCipherExchangeIsAFailedRead) {
  // Time enough for the client's first TLS step under an emulator.
  set_hello_wait("60");
  const std::string port = start_server("gone");
  ASSERT_FALSE(port.empty());
  zyntest::LogLineCapture capture;
  steady_clock::duration took{};
  EXPECT_EQ(RC_RLINK_READ_FAILED, link_to_server(port, &took));
  EXPECT_EQ(std::find(zyntest::log_lines().begin(), zyntest::log_lines().end(), kNoHello), zyntest::log_lines().end());
  EXPECT_EQ("hello", rlinktest::line_of(out_));
  EXPECT_EQ("closed 184", server_end());
  call(kRlinkTerminate);
}

}  // namespace
}  // namespace rlinkclientdeadlinetest
