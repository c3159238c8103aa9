// Link allocation (linkalc) through the access method's operation vector,
// against the independent Python server allocation_peer.py, which reports
// for every hello whether the credentials were held back; and the edge
// cases of the partner's address, which fail before any connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hello_record.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "options_services.h"
#include "rc_comms.h"
#include "records.h"
#include "remote_definition.h"
#include "scoped_env.h"

namespace rlinkalloctest {
namespace {

using namespace zyn::rlink;
using rlinktest::counted;

// The substitution value the last code carries, or "<none>".
std::string substitution() {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(nullptr, 0, &a, &n) != 0 || !a) return "<none>";
  std::string s(a, static_cast<size_t>(n));
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// The Python server: its port, and what it reported when its input ended.
struct Peer {
  pid_t pid = -1;
  int in = -1, out = -1;
  int port = 0;
  Peer(int status, int flags) {
    pid = zyntest::spawn_python(
        "tests/rlink", {"python3", "allocation_peer.py", std::to_string(status), std::to_string(flags)}, &in, &out);
    if (pid > 0) port = std::stoi("0" + zyntest::read_line(out));
  }
  // The hello lines, then "done <n>".
  std::vector<std::string> finish() {
    close(in);
    in = -1;
    std::vector<std::string> lines;
    for (std::string l = zyntest::read_line(out); !l.empty(); l = zyntest::read_line(out)) {
      lines.push_back(l);
      if (l.rfind("done", 0) == 0) break;
    }
    EXPECT_TRUE(zyntest::ended_well(pid));
    pid = -1;
    close(out);
    return lines;
  }
  ~Peer() {
    if (in >= 0) close(in);
    if (pid > 0) zyntest::ended_well(pid);
  }
};

class LinkAllocation : public rlinktest::InstalledMethod {
 protected:
  // A link to 127.0.0.1 at `service`, with the definition's credentials.
  QLNK *link_to(const std::string &service) {
    service_ = service;
    definition_ = RemoteDefinition{"127.0.0.1", 9, service_.c_str(), static_cast<int32_t>(service_.size()), user_.data(),
                                   password_.data()};
    QLNK *link = free_link();
    if (link) link->remote_definition = &definition_;
    return link;
  }
  std::string service_;
  std::vector<uint8_t> user_ = counted("user");
  std::vector<uint8_t> password_ = counted("password");
  RemoteDefinition definition_{};
};

TEST_F(LinkAllocation, AGreetedLinkIsActiveAndTheCredentialsWereHeldBack) {
  Peer peer(0, 0x400);
  ASSERT_GT(peer.port, 0);
  ASSERT_EQ(0, install());
  QLNK *link = link_to(std::to_string(peer.port));
  ASSERT_NE(nullptr, link);
  ASSERT_EQ(0, allocate(link));
  EXPECT_EQ(&amcb_->active_links, link->queue.owner);
  ASSERT_NE(nullptr, link->element);
  EXPECT_EQ(1, link->element->open);
  EXPECT_EQ(1, link->element->registered);
  EXPECT_NE(nullptr, amcb_->task) << "the send/receive task runs";
  EXPECT_STREQ("127.0.0.1", link->host_name);
  call(kRlinkTerminate);
  const std::vector<std::string> lines = peer.finish();
  EXPECT_EQ((std::vector<std::string>{"hello deferred=1 clear=0", "done 1"}), lines);
}

// A refused hello is tried once more, credentials still held back, unless a
// cipher was asked for by either side; a refusal never makes the client
// send the password in the clear.
TEST_F(LinkAllocation, ARefusalNeverLowersTheProtectionOfTheCredentials) {
  const struct Case {
    const char *what;
    int status, flags;
    bool required;
    int32_t code;
    int hellos;
  } cases[] = {
      {"refused: one more try", 60, 0, false, RC_RLINK_REFUSED, 2},
      {"unknown status: one more try", 99, 0, false, RC_RLINK_REFUSED, 2},
      {"a cipher offered: no second try", 80, 0x002, false, RC_RLINK_REFUSED, 1},
      {"encryption required here: no second try", 60, 0, true, RC_RLINK_NO_CIPHER, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer(c.status, c.flags);
    ASSERT_GT(peer.port, 0);
    ASSERT_EQ(0, install());
    QLNK *link = link_to(std::to_string(peer.port));
    ASSERT_NE(nullptr, link);
    {
      // NETENCRYPT is read afresh by each allocation.
      std::optional<rlinktest::EncryptionRequired> required;
      if (c.required) required.emplace();
      EXPECT_EQ(c.code, allocate(link));
    }
    EXPECT_EQ(nullptr, link->element) << "the failed link holds no connection";
    EXPECT_EQ(nullptr, link->queue.owner);
    call(kRlinkTerminate);
    const std::vector<std::string> lines = peer.finish();
    ASSERT_EQ(static_cast<size_t>(c.hellos + 1), lines.size());
    for (int i = 0; i < c.hellos; i++) EXPECT_EQ("hello deferred=1 clear=0", lines[static_cast<size_t>(i)]);
  }
}

// The interrupt state is read at the end of every allocation and consumed.
TEST_F(LinkAllocation, TheInterruptStateAbortsOrWarnsAndIsConsumed) {
  const struct Case {
    uint32_t state;
    int32_t code;
    bool stays;
  } cases[] = {{1, RC_RLINK_ABORTED, false}, {3, RC_RLINK_INTERRUPTS_IGNORED, true}, {2, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    Peer peer(0, 0);
    ASSERT_EQ(0, install());
    QLNK *link = link_to(std::to_string(peer.port));
    ASSERT_NE(nullptr, link);
    amcb_->interrupt_state = c.state;
    EXPECT_EQ(c.code, allocate(link));
    EXPECT_EQ(0u, amcb_->interrupt_state);
    EXPECT_EQ(c.stays, link->queue.owner == &amcb_->active_links);
    EXPECT_EQ(c.stays ? static_cast<void *>(link) : nullptr, amcb_->current_link);
    call(kRlinkTerminate);
    peer.finish();
  }
}

TEST_F(LinkAllocation, TcpportOverridesTheResolvedPortOfALinkThatJoinsNone) {
  Peer peer(0, 0);
  ASSERT_EQ(0, install());
  QLNK *link = link_to("1");
  ASSERT_NE(nullptr, link);
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"TCPPORT", std::to_string(peer.port)}});
  EXPECT_EQ(0, allocate(link));
  call(kRlinkTerminate);
  EXPECT_EQ("hello deferred=1 clear=0", peer.finish().at(0));
}

// Texts of any length are measured against the fields first; those too
// long fail before any connection, their text the substitution value.
TEST_F(LinkAllocation, RemoteDefinitionsPastTheirLimitsFailBeforeAnyConnection) {
  ASSERT_EQ(0, install());
  const std::string host129(129, 'h'), host128(128, 'h'), service33(33, '9'), huge(70000, 'x');
  const struct Case {
    const char *what;
    const std::string *host;
    int32_t host_length;
    const char *service;
    int32_t service_length;
    int32_t code;
    bool shown;
  } cases[] = {
      {"host of 129 bytes", &host129, 129, "1", 1, RC_RLINK_HOST_NOT_FOUND, true},
      {"host of 70,000 bytes", &huge, 70000, "1", 1, RC_RLINK_HOST_NOT_FOUND, true},
      {"negative host length", &host128, -1, "1", 1, RC_RLINK_HOST_NOT_FOUND, false},
      {"service of 33 bytes", &host128, 9, service33.c_str(), 33, RC_RLINK_BAD_PORT_WORD, true},
      {"negative service length", &host128, 9, "1", -5, RC_RLINK_BAD_PORT_WORD, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QLNK *link = free_link();
    ASSERT_NE(nullptr, link);
    RemoteDefinition d{c.host->c_str(), c.host_length, c.service, c.service_length, nullptr, nullptr};
    link->remote_definition = &d;
    wrmksub(1, "before", uint64_t{6});
    EXPECT_EQ(c.code, allocate(link));
    EXPECT_EQ(nullptr, link->element);
    if (c.shown) {
      const std::string expected = c.code == RC_RLINK_HOST_NOT_FOUND ? c.host->substr(0, 256) : std::string(c.service);
      EXPECT_EQ(expected, substitution());
    }
    wtqadd(&amcb_->free_links, &link->queue);
  }
}

// A sign-on link without a definition and a blank partner name signs on
// to the host the link's remote text names, at the telnet service, where
// no sign-on service answers on this machine.
TEST_F(LinkAllocation, ASignOnLinkWithABlankPartnerSignsOnAtTheTelnetService) {
  ASSERT_EQ(0, install());
  QLNK *link = free_link();
  ASSERT_NE(nullptr, link);
  RlinkApplication application{};
  memcpy(application.name, kRlinkSignOnApplication, 8);
  link->application = &application;
  memset(link->partner, ' ', sizeof link->partner);
  const char remote[] = "  127.0.0.1   ";
  memcpy(link->remote_text, remote, sizeof remote - 1);
  link->remote_length = sizeof remote - 1;
  const int32_t rc = allocate(link);
  EXPECT_STREQ("127.0.0.1", link->host_name);
  EXPECT_STREQ("telnet", link->port_word);
  EXPECT_EQ(1, link->break_enabled);
  EXPECT_NE(0, rc) << "no sign-on service at the telnet port";
  EXPECT_EQ(nullptr, link->element);
}

}  // namespace
}  // namespace rlinkalloctest
