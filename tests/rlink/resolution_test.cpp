// Host and port resolution of the remote link in a booted supervisor: port
// words, partner names through macro variables, environment variables and
// the host's databases, with names made unresolvable on purpose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "amcb_fixture.h"
#include "macro_fixture.h"
#include "base_gcb.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_comms.h"
#include "resolution.h"
#include "scoped_env.h"
#include "supervisor_harness.h"
#include "tasks_tcb.h"
#include "util_transcoding.h"

namespace rlinkresolutiontest {
namespace {

using namespace zyn::rlink;

std::string substitution() {
  const char *value = nullptr;
  int32_t length = 0;
  if (wrgtsub(nullptr, 0, &value, &length) != 0 || !value) return "<none>";
  std::string s(value, static_cast<size_t>(length));
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

using rlinktest::set_macro;

// The first byte becomes the most significant, whatever the machine's byte order: 127, 0, 0, 1
// gives 0x7F000001, the form the tables below use.
uint32_t address_of(const HostRecord &h) {
  return uint32_t{h.address[0]} << 24 | uint32_t{h.address[1]} << 16 | uint32_t{h.address[2]} << 8 | h.address[3];
}

// The control block is a member, so each test gets a new one, with no local name cached by an
// earlier test. A fatal failure in SetUp keeps the test body from running outside a supervisor.
class Resolution : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
  rlinktest::RegisteredAmcb amcb;
};

TEST_F(Resolution, PortWords) {
  const std::string long_word(100, '7');
  const struct Case {
    std::string word;
    int32_t rc;
    int32_t port;
    // Null leaves the substitution value unchecked: on success, and for the two overlong words,
    // whose cut is tested after the loop.
    const char *substituted;
  } cases[] = {
      {"__2001", 0, 2001, nullptr},
      {"2001", 0, 2001, nullptr},
      {"   2001 and more", 0, 2001, nullptr},
      {"80abc", 0, 80, nullptr},              // digits up to the first other character
      {"http", 0, 80, nullptr},
      {"HTTP", 0, 80, nullptr},               // found after lower-casing
      {"telnet", 0, 23, nullptr},
      {"65535", 0, 65535, nullptr},
      {"70000", RC_RLINK_BAD_PORT_WORD, -1, "70000"},  // past the largest port: refused, not wrapped
      {"__80000", RC_RLINK_BAD_PORT_WORD, -1, "__80000"},
      {"zz-no-such-service", RC_RLINK_BAD_PORT_WORD, -1, "zz-no-such-service"},
      {"-5", RC_RLINK_BAD_PORT_WORD, -1, "-5"},
      {"__", RC_RLINK_BAD_PORT_WORD, -1, "__"},
      {"", RC_RLINK_BAD_PORT_WORD, -1, ""},
      {long_word, RC_RLINK_BAD_PORT_WORD, -1, nullptr},  // too many digits: no number, no service
      {std::string(70, 'q'), RC_RLINK_BAD_PORT_WORD, -1, nullptr},
  };
  for (const Case &c : cases) {
    int32_t port = -1;
    // The word goes in as pointer and length, so the empty word is simply length 0. The port
    // starts at -1, and a refused word must leave it reading -1.
    EXPECT_EQ(c.rc, vqtzgpt(c.word.data(), static_cast<int32_t>(c.word.size()), &port)) << c.word;
    EXPECT_EQ(c.port, port) << c.word;
    if (c.substituted) {
      EXPECT_EQ(c.substituted, substitution()) << c.word;
    }
  }
  // A word past 64 characters is cut there, also in its substitution value.
  int32_t port = -1;
  const std::string q(70, 'q');
  EXPECT_EQ(RC_RLINK_BAD_PORT_WORD, vqtzgpt(q.data(), 70, &port));
  EXPECT_EQ(std::string(64, 'q'), substitution());

  // Bytes are compared rather than the integer, so the check holds on a machine of either byte
  // order: 5010 is 0x1392, so 0x13 must come first and 0x92 second.
  SocketAddress a{};
  ASSERT_EQ(0, vqtzprt(&a, "__5010", 6));
  const auto *bytes = reinterpret_cast<const uint8_t *>(&a.port);
  EXPECT_EQ(5010, bytes[0] << 8 | bytes[1]) << "network order";
  EXPECT_EQ(RC_RLINK_BAD_PORT_WORD, vqtzprt(&a, "nope-r84", 8));
}

TEST_F(Resolution, ServiceNamesOfPortsAndDottedAddresses) {
  // Exactly eight bytes, with no room for a NUL: the service name is upper-cased and padded with
  // blanks to the size given, or cut to it, as the three-byte field below shows. The strings are
  // therefore built with an explicit size.
  char name[8];
  ASSERT_EQ(0, vqtzpnm(23, name, sizeof name));
  EXPECT_EQ("TELNET  ", std::string(name, sizeof name));
  char short_name[3];
  ASSERT_EQ(0, vqtzpnm(23, short_name, sizeof short_name));
  EXPECT_EQ("TEL", std::string(short_name, sizeof short_name));
  EXPECT_EQ(RC_RLINK_NO_NAME, vqtzpnm(0, name, sizeof name));
  EXPECT_EQ(RC_RLINK_NO_NAME, vqtzpnm(-23, name, sizeof name));
  const struct Case {
    const char *text;
    uint32_t address;
  } cases[] = {
      {"10.0.0.1", 0x0A000001}, {"127.0.0.1", 0x7F000001}, {"localhost", 0}, {"1.2.3.4.5", 0},
      {"1.2.3", 0},             {"", 0},                   {"255.255.255.255 and more", 0},
  };
  // Zero means "not a dotted address". Four numbers and nothing after them are required: a host
  // name is not looked up here, and trailing text spoils the whole, unlike in vqtzhst, which cuts
  // the name at its blank first.
  for (const Case &c : cases) EXPECT_EQ(c.address, vqipadd(c.text)) << c.text;
  EXPECT_EQ(0u, vqipadd(nullptr));
}

TEST_F(Resolution, TheControlBlockIsFoundByItsName) {
  EXPECT_EQ(amcb.get(), vqtzamp("TCP", 3));
  EXPECT_EQ(nullptr, vqtzamp("UDP", 3));
  EXPECT_EQ(nullptr, vqtzamp("TCP", 0));
  // A block whose name stands one byte further on is found on the second search.
  AMCB other{};
  memcpy(reinterpret_cast<char *>(&other) + offsetof(AMCB, name) + 1, "LU6", 3);
  // The block lives on this test's stack, so it must leave the queue again before the test
  // returns. The check in between is an EXPECT, which lets the removal run even when the search
  // fails.
  ASSERT_EQ(0, wtqadd(&amcb.queue(), &other.manager));
  EXPECT_EQ(&other, vqtzamp("LU6", 3));
  TaskQueueElement *e = &other.manager;
  ASSERT_EQ(0, wtqrem(&amcb.queue(), &e));
}

struct HostCase {
  const char *what;
  std::string name;
  int32_t rc;
  uint32_t address;
  int32_t port;           // -1: not written
  const char *port_word;  // null: not written
};

// Runs one case with outputs filled beforehand, -1 for the port and '#' for the port word, so that
// an output left alone can be told from one written. The host record is compared only on success.
void check(const HostCase &c) {
  HostRecord host{};
  int32_t port = -1;
  char port_word[kPortWordRoom];
  memset(port_word, '#', sizeof port_word);
  std::string name = c.name;
  EXPECT_EQ(c.rc, vqtzhst(name.data(), static_cast<int32_t>(name.size()), &host, &port, port_word, nullptr)) << c.what;
  EXPECT_EQ(c.port, port) << c.what;
  if (c.port_word)
    EXPECT_STREQ(c.port_word, port_word) << c.what;
  else
    EXPECT_EQ('#', port_word[0]) << c.what;
  if (c.rc == 0) {
    EXPECT_EQ(2u, host.family) << c.what;
    EXPECT_EQ(4u, host.length) << c.what;
    EXPECT_EQ(c.address, address_of(host)) << c.what;
  }
}

TEST_F(Resolution, PartnerNamesByEveryRoute) {
  // The port word is handed back with the blanks before it: "localhost 5010" gives port 5010 and
  // the word " 5010". A bad port word fails the whole call and writes neither output, even though
  // the host resolves.
  set_macro("R84PARTNER", "localhost 5010");
  set_macro("R84BADPORT", "localhost zz-no-such-service");
  set_macro("R84GONEMACRO", "zz-no-such-host-r84.invalid");
  // LOCALHOST is set to a name that cannot resolve, which shows that a variable is tried before
  // the name itself and that its failure does not end the search.
  zyntest::ScopedEnv env({{"R84ENVHOST", "127.0.0.2 __6000"},
                          {"r84lower", "127.0.0.3"},
                          {"R84GONE", "zz-no-such-host-r84.invalid"},
                          {"LOCALHOST", "zz-no-such-host-r84.invalid"},
                          {"R84SPACES", "127.0.0.4    telnet trailing"}});
  const HostCase cases[] = {
      {"a dotted name", "127.0.0.1", 0, 0x7F000001, -1, nullptr},
      {"a name cut at its blank", "127.0.0.1 ignored", 0, 0x7F000001, -1, nullptr},
      {"a name cut at its NUL", std::string("127.0.0.1\0junk", 14), 0, 0x7F000001, -1, nullptr},
      {"a macro variable with a port", "r84partner", 0, 0x7F000001, 5010, " 5010"},
      {"a macro variable with a bad port", "R84BADPORT", RC_RLINK_BAD_PORT_WORD, 0, -1, nullptr},
      {"an environment variable", "R84ENVHOST", 0, 0x7F000002, 6000, " __6000"},
      {"a lower-case environment variable", "R84LOWER", 0, 0x7F000003, -1, nullptr},
      {"blanks before the port word", "R84SPACES", 0, 0x7F000004, 23, "    telnet trailing"},
      {"an environment value naming no host falls through to the name", "localhost", 0, 0x7F000001, -1, nullptr},
      {"nothing by any route", "zz-unresolvable-r84", RC_RLINK_HOST_NOT_FOUND, 0, -1, nullptr},
      {"a variable naming no host", "R84GONE", RC_RLINK_HOST_NOT_FOUND, 0, -1, nullptr},
      {"a macro naming no host", "R84GONEMACRO", RC_RLINK_HOST_NOT_FOUND, 0, -1, nullptr},
  };
  for (const HostCase &c : cases) check(c);
  std::string name = "zz-unresolvable-r84";
  HostRecord host{};
  // The port, port word and link may all be null when the caller wants only the address.
  ASSERT_EQ(RC_RLINK_HOST_NOT_FOUND, vqtzhst(name.data(), 19, &host, nullptr, nullptr, nullptr));
  EXPECT_EQ("ZZ-UNRESOLVABLE-R84", substitution());
  EXPECT_EQ("zz-unresolvable-r84", name) << "the caller's name is not changed";
}

TEST_F(Resolution, NamesOfAnyLengthAreCutNeverWrittenPast) {
  // The lengths straddle the 128-byte limit: 127 comes back whole, while 128 and everything longer
  // come back as 128 characters, upper-cased.
  for (size_t length : {size_t{127}, size_t{128}, size_t{129}, size_t{300}, size_t{5000}}) {
    std::string name(length, 'z');
    HostRecord host{};
    EXPECT_EQ(RC_RLINK_HOST_NOT_FOUND,
              vqtzhst(name.data(), static_cast<int32_t>(length), &host, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::string(length < 128 ? length : 128, 'Z'), substitution());
  }
  // A macro value longer than the scratch area is cut at 128 bytes.
  set_macro("R84LONGVALUE", "127.0.0.5 telnet " + std::string(200, 'x'));
  HostRecord host{};
  int32_t port = -1;
  // Four spare bytes follow the field, so a write past its end would show as a lost '#'.
  char port_word[kPortWordRoom + 4];
  memset(port_word, '#', sizeof port_word);
  std::string name = "R84LONGVALUE";
  ASSERT_EQ(0, vqtzhst(name.data(), 12, &host, &port, port_word, nullptr));
  EXPECT_EQ(0x7F000005u, address_of(host));
  EXPECT_EQ(23, port);
  // The field holds 32 characters and a NUL: " telnet " takes 8, which leaves room for 24 of the
  // x's.
  EXPECT_EQ(" telnet " + std::string(24, 'x'), std::string(port_word));
  EXPECT_EQ('#', port_word[kPortWordRoom]) << "never past the 33-byte field";
}

TEST_F(Resolution, TheLocalHostIsAskedOnceAndTheLinkKeepsTheNameInKernelText) {
  char host_name[256] = {};
  ASSERT_EQ(0, gethostname(host_name, sizeof host_name - 1));
  // A name that starts with NUL asks for the local host, and the answer is written into the same
  // buffer, which therefore needs the full room.
  char name[kHostNameRoom] = {};
  HostRecord host{};
  const int32_t rc = vqtzhst(name, sizeof name, &host, nullptr, nullptr, nullptr);
  EXPECT_STREQ(host_name, name);
  ASSERT_NE(nullptr, amcb->local_name) << "cached in the control block";
  EXPECT_EQ(std::string(host_name), std::string(amcb->local_name, static_cast<size_t>(amcb->local_name_length)));
  // The second time the cache answers, whatever the host says now.
  char again[4] = {};
  // An unchanged pointer shows that the cached copy was used and not replaced. The four-byte
  // buffer receives only the start of the name, possibly without a NUL, hence strnlen.
  const char *cached = amcb->local_name;
  vqtzhst(again, sizeof again, &host, nullptr, nullptr, nullptr);
  EXPECT_EQ(cached, amcb->local_name);
  EXPECT_EQ(std::string(host_name).substr(0, 4), std::string(again, strnlen(again, 4)));
  (void)rc;  // whether the host resolves its own name depends on the machine

  QLNK link{};
  std::string partner = "localhost";
  ASSERT_EQ(0, vqtzhst(partner.data(), 9, &host, nullptr, nullptr, &link));
  ASSERT_NE(nullptr, link.kernel_host);
  // Nine characters of "LOCALHOST" and a terminator at four bytes each make 40.
  EXPECT_EQ(4 * 10, link.kernel_host_bytes);
  // Kernel text: 32-bit characters in the machine's order.
  std::u32string text(link.kernel_host, 9);
  EXPECT_EQ(U"LOCALHOST", text);
  EXPECT_EQ(U'\0', link.kernel_host[9]);
  // The link is a local variable that releases nothing itself, so the test returns the text to the
  // running pool with the byte count the link recorded.
  vmfree_handler(static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool), link.kernel_host,
                 static_cast<uint64_t>(link.kernel_host_bytes), 0);
}

}  // namespace
}  // namespace rlinkresolutiontest
