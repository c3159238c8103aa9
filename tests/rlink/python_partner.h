// The test's session linked to a serving child (two_sessions.h), beside a
// partner in a Python process of its own that connects to the same server:
// the test names a case on the partner's standard input and reads the line
// of outcome it prints.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "loopback_peer.h"
#include "two_sessions.h"

namespace rlinktest {

class PythonPartner : public LinkedSessions {
 protected:
  void TearDown() override {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (peer_ > 0) {
      kill(peer_, SIGKILL);
      waitpid(peer_, nullptr, 0);
    }
    LinkedSessions::TearDown();
  }
  // Starts tests/rlink/<script> with the server's port; false when it did not start.
  bool start_partner(const char *script) {
    peer_ = zyntest::spawn_python("tests/rlink", {"python3", script, port_}, &in_, &out_);
    return peer_ > 0;
  }
  // One case of the partner: its line of outcome.
  std::string run(const std::string &name) {
    const std::string line = name + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "write failed";
    return zyntest::read_line(out_);
  }
  // Ends the partner's input; whether it then ended well.
  bool partner_ended_well() {
    close(in_);
    in_ = -1;
    const bool well = zyntest::ended_well(peer_);
    peer_ = -1;
    return well;
  }
  // The test's own conversation with the serving child's echo application,
  // on a link of its own (in *link); null when the child did not start, the
  // link failed (a nonzero code) or the start was not accepted.
  zyn::rlink::QCCB *kept_conversation(SessionChild &server, zyn::rlink::QLNK **link) {
    *link = nullptr;
    if (!server.started()) return nullptr;
    int32_t code = 0;
    *link = link_to(server, "", "", &code);
    if (!*link || code != 0) return nullptr;
    return accepted(*link, kEchoName, kept_hello_, kept_answer_);
  }
  pid_t peer_ = -1;
  int in_ = -1, out_ = -1;
  std::string kept_hello_ = "kept", kept_answer_ = std::string(8, '.');
};

}  // namespace rlinktest
