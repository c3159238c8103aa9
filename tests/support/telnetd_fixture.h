// A real telnet server for tests: inetutils' telnetd behind a small Python
// listener that hands it the one connection it accepts (no inetd), running
// the tests' own log-on program (tests/support/telnet_login.py: the fixed
// pair kTelnetUser and kTelnetPassword, a "$ " prompt and the command
// "startzyn <port> [address]", which prints a started partner session's
// announcement lines). Skips when the server is not installed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "loopback_peer.h"
#include "process.h"

namespace zyntest {

constexpr char kTelnetServer[] = "/usr/sbin/telnetd";
constexpr char kTelnetUser[] = "zyntest";
constexpr char kTelnetPassword[] = "tel.pass-42";

class TelnetServer {
 public:
  // Starts the listener; port() is 0 when that failed.
  TelnetServer() {
    if (!available()) return;
    pid_ = spawn_python("tests/rlink", {"python3", "telnet_listener.py", kTelnetServer,
                                        source_dir() + "/tests/support/telnet_login.py"}, &in_, &out_);
    if (pid_ > 0) port_ = std::stoi("0" + read_line(out_));
  }
  ~TelnetServer() { finish(); }
  TelnetServer(const TelnetServer &) = delete;
  TelnetServer &operator=(const TelnetServer &) = delete;

  static bool available() { return access(kTelnetServer, X_OK) == 0; }
  int port() const { return port_; }
  // Waits (bounded by the listener) for the server to end; true when the
  // listener ended well.
  bool finish() {
    if (pid_ <= 0) return true;
    close(in_);
    close(out_);
    const bool well = ended_well(pid_);
    pid_ = -1;
    return well;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int port_ = 0;
};

}  // namespace zyntest

#define ZYN_SKIP_WITHOUT_TELNETD()                                 \
  if (!zyntest::TelnetServer::available())                         \
  GTEST_SKIP() << "no telnet server (tools/setup-debian.sh installs inetutils-telnetd)"
