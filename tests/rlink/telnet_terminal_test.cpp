// The terminal of sign-on scripts: the telnet option table, the reader's
// line buffer against a host end the test drives (subnegotiations cut
// across reads or too long to hold, framed scrambled and enciphered
// text), the typing modes, the announcement lines and the parameters; and
// a real telnet server, at which the sign-on dialogue is refused and the
// terminal logs on, runs the log-on program's command and learns the port.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "announcement_lines.h"
#include "cipher.h"
#include "hello_record.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "options_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "records.h"
#include "remote_definition.h"
#include "sign_on.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "telnet_terminal.h"
#include "tn3270_screen.h"
#include "telnetd_fixture.h"
#include "test_cipher.h"
#include "trace_file.h"

namespace rlinkterminaltest {
namespace {

using namespace zyn::rlink;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// What the host end receives within `ms`, at most `most` bytes.
Bytes host_read(int fd, size_t most, int ms = 5000) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < most) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t b[4096];
    const ssize_t n = read(fd, b, std::min(sizeof b, most - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  return got;
}

void host_write(int fd, const Bytes &b) { ASSERT_EQ(static_cast<ssize_t>(b.size()), write(fd, b.data(), b.size())); }

Bytes word(uint32_t v) {
  Bytes w(4);
  put_be32(w.data(), v);
  return w;
}

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The option table, with the element flags it sets.
TEST(TelnetCommands, EachCommandGetsTheTablesReply) {
  struct Case {
    const char *name;
    Bytes in;
    uint8_t allowed;
    int32_t flags_in;
    int32_t rc, eaten;
    Bytes reply;
    int32_t flags_out;
  };
  const std::string tty = "tty";
  const Case cases[] = {
      {"WILL ECHO allowed", {255, 251, 1}, 0x10, 0, 0, 3, {255, 253, 1}, kElementHostEchoes},
      {"WILL ECHO refused", {255, 251, 1}, 0x60, 0, 0, 3, {255, 254, 1}, kElementHostEchoes},
      {"WONT ECHO", {255, 252, 1}, 0x10, kElementHostEchoes, 0, 3, {}, 0},
      {"WILL SGA allowed", {255, 251, 3}, 0x20, 0, 0, 3, {255, 253, 3}, 0},
      {"WILL SGA refused", {255, 251, 3}, 0, 0, 0, 3, {255, 254, 3}, 0},
      {"WILL other", {255, 251, 37}, 0xF0, 0, 0, 3, {255, 254, 37}, 0},
      {"DO SGA allowed", {255, 253, 3}, 0x20, 0, 0, 3, {255, 251, 3}, 0},
      {"DO SGA refused", {255, 253, 3}, 0, 0, 0, 3, {255, 252, 3}, 0},
      {"DO TTYPE allowed", {255, 253, 24}, 0x40, 0, 0, 3, {255, 251, 24}, 0},
      {"DO TTYPE refused", {255, 253, 24}, 0, 0, 0, 3, {255, 252, 24}, 0},
      {"DO 254 scrambles", {255, 253, 254}, 0, 0, 0, 3, {255, 251, 254}, 2},
      {"DO 252 ciphers", {255, 253, 252}, 0, 0, 0, 3, {255, 251, 252}, kElementCiphers | kElementCiphersOffered},
      {"DO 253 with flag 4", {255, 253, 253}, 0, 4, 0, 3, {255, 251, 253}, 4},
      {"DO 253 without", {255, 253, 253}, 0, 0, 0, 3, {255, 252, 253}, 0},
      {"DO 251 only link", {255, 253, 251}, 0, 0, 0, 3, {255, 251, 251}, 0x20},
      {"DO other", {255, 253, 1}, 0xF0, 0, 0, 3, {255, 252, 1}, 0},
      {"WONT", {255, 252, 1}, 0, 0, 0, 3, {}, 0},
      {"DONT", {255, 254, 3}, 0, 0, 0, 3, {}, 0},
      {"SB TTYPE SEND", {255, 250, 24, 1, 255, 240}, 0x40, 0, 0, 6, Bytes{255, 250, 24, 0} + bytes_of(tty) + Bytes{255, 240}, 0},
      {"SB other", {255, 250, 31, 0, 80, 0, 24, 255, 240, 'x'}, 0, 0, 0, 9, {}, 0},
      {"SB without SE", {255, 250, 24, 1, 'a', 'b'}, 0x40, 0, kTelnetPartial, 0, {}, 0},
      {"SB after a command", {255, 251, 1, 255, 250, 24}, 0x10, 0, kTelnetPartial, 3, {255, 253, 1}, kElementHostEchoes},
      {"IAC IAC is data", {255, 255, 'a'}, 0, 0, 0, 0, {}, 0},
      {"two-byte command", {255, 249, 'a'}, 0, 0, 0, 2, {}, 0},
      {"IAC alone", {255}, 0, 0, kTelnetPartial, 0, {}, 0},
      {"commands, then text", {255, 253, 24, 255, 251, 3, 'l', 'o'}, 0x60, 0, 0, 6, {255, 251, 24, 255, 253, 3}, 0},
      {"not a command", {'x', 255, 253, 1}, 0, 0, 0, 0, {}, 0},
  };
  for (const Case &c : cases) {
    const uint8_t options[3] = {0, 0, c.allowed};
    uint8_t reply[kTelnetReplyRoom];
    int32_t eaten = -1, used = -1, flags = c.flags_in;
    EXPECT_EQ(c.rc, vqtztpr(nullptr, options, c.in.data(), static_cast<int32_t>(c.in.size()), &eaten, reply, &used,
                            &flags))
        << c.name;
    EXPECT_EQ(c.eaten, eaten) << c.name;
    EXPECT_EQ(c.reply, Bytes(reply, reply + used)) << c.name;
    EXPECT_EQ(c.flags_out, flags) << c.name;
  }
}

// The announcement lines: the last of each, their fields bounded.
TEST(TelnetAnnouncement, TheLinesSetTheAddressAndThePort) {
  struct Case {
    const char *name;
    std::string text;
    bool port_wanted;
    int32_t rc, port;
    uint8_t address[4];
  };
  const std::string port_line = std::string(kAnnouncedPort) + "5020      SESSION ESTABLISHED.";
  const std::string address_line = std::string(kAnnouncedAddress) + "10.1.2.3       ";
  const Case cases[] = {
      {"port", "junk\r\n" + port_line + "\r\n", true, 0, 5020, {127, 0, 0, 1}},
      {"port for the only link", port_line, false, 0, 9, {127, 0, 0, 1}},
      {"address and port", address_line + "\r\n" + port_line, true, 0, 5020, {10, 1, 2, 3}},
      {"the last port wins", std::string(kAnnouncedPort) + "1111     \n" + port_line, true, 0, 5020, {127, 0, 0, 1}},
      {"a port field cut short", std::string(kAnnouncedPort) + "50", true, 0, 9, {127, 0, 0, 1}},
      {"a port field not yet followed by its blank", std::string(kAnnouncedPort) + "5020     ", true, 0, 9, {127, 0, 0, 1}},
      {"an address field cut short", std::string(kAnnouncedAddress) + "10.1.2", true, 0, 9, {127, 0, 0, 1}},
      {"a port that is no number", std::string(kAnnouncedPort) + "50x20     ", true, RC_RLINK_BAD_PORT_WORD, 9, {127, 0, 0, 1}},
      {"a port past 65535", std::string(kAnnouncedPort) + "70000     ", true, RC_RLINK_BAD_PORT_WORD, 9, {127, 0, 0, 1}},
      {"an address that is none", std::string(kAnnouncedAddress) + "not.an.address ", true, RC_RLINK_HOST_NOT_FOUND, 9,
       {127, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    QLNK link{};
    link.one_shot_port = 9;
    link.peer = {2, 4, {127, 0, 0, 1}};
    EXPECT_EQ(c.rc, take_announcement(&link, reinterpret_cast<const uint8_t *>(c.text.data()),
                                      static_cast<int32_t>(c.text.size()), c.port_wanted))
        << c.name;
    EXPECT_EQ(c.port, link.one_shot_port) << c.name;
    EXPECT_EQ(Bytes(c.address, c.address + 4), Bytes(link.peer.address, link.peer.address + 4)) << c.name;
  }
}

class Terminal : public rlinktest::InstalledMethod {
 protected:
  void SetUp() override {
    InstalledMethod::SetUp();
    ASSERT_EQ(0, install());
    link_ = free_link();
    ASSERT_NE(nullptr, link_);
    link_->peer = {2, 4, {127, 0, 0, 1}};
    context_.amcb = amcb_;
    context_.link = link_;
  }
  void TearDown() override {
    if (host_ >= 0) close(host_);
    if (link_ && link_->script_element) vqtzclo(link_->script_element);
    if (link_) drop_cipher(link_);
    set_cipher_maker(nullptr);
    InstalledMethod::TearDown();
  }
  // Opens the terminal on a listener of the test's own; host_ is its end.
  void open_on_own_host(uint8_t options = 0) {
    int port = 0;
    const int listener = zyntest::loopback_listener(&port);
    ASSERT_GE(listener, 0);
    link_->peer_port = static_cast<uint32_t>(port);
    context_.options[kTerminalOptionByte] = options;
    ASSERT_EQ(0, vqtopen(&context_));
    host_ = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(host_, 0);
    EXPECT_EQ(1, context_.connected);
    EXPECT_EQ(10, context_.end_of_prompt);
    EXPECT_EQ(0, link_->one_shot_port) << "the link's own one-shot port is kept";
  }
  // Opens the terminal on a real telnet server.
  void open_on_real_server(const zyntest::TelnetServer &server, uint8_t options) {
    ASSERT_GT(server.port(), 0);
    link_->peer_port = static_cast<uint32_t>(server.port());
    context_.options[kTerminalOptionByte] = options;
    ASSERT_EQ(0, vqtopen(&context_));
  }
  // The text the script reads until `until` appears, each read bounded.
  std::string read_until(const std::string &until, int32_t timeout = 20) {
    std::string text;
    while (text.find(until) == std::string::npos && text.size() < 4096) {
      int32_t timed_out = 0;
      const int32_t rc = vqtread(&context_, timeout, &timed_out);
      if (rc != 0 || timed_out) {
        ADD_FAILURE() << "read ended (" << rc << ", timed out " << timed_out << ") after: " << text;
        break;
      }
      text += static_cast<char>(context_.character);
    }
    return text;
  }
  // One refill of the line buffer; what it holds as text afterwards.
  std::string refill(int32_t timeout = 5, int32_t expect_rc = 0) {
    int32_t timed_out = 0;
    EXPECT_EQ(expect_rc, readtelnet(amcb_, link_, link_->script_element, timeout, &timed_out));
    const TerminalLine &l = link_->terminal;
    return std::string(reinterpret_cast<const char *>(l.bytes) + l.consumed, static_cast<size_t>(l.filled - l.consumed));
  }
  void use_test_cipher() {
    set_cipher_maker(rlinktest::make_test_cipher);
    static char own[] = "TESTXOR";
    amcb_->algorithms = own;
    amcb_->algorithm_bytes = sizeof own;
    amcb_->algorithm_count = 1;
  }
  QLNK *link_ = nullptr;
  ScriptContext context_{};
  int host_ = -1;
};

TEST_F(Terminal, CommandsAreAnsweredAndTakenOutOfTheText) {
  open_on_own_host(kTerminalType);
  host_write(host_, Bytes{'a', 255, 253, 24, 'b', 255, 255, 'c'});
  EXPECT_EQ(std::string("ab\xff" "c"), refill());
  EXPECT_EQ((Bytes{255, 251, 24}), host_read(host_, 3));
}

TEST_F(Terminal, ASubnegotiationCutAcrossReadsIsAnsweredOnceWhole) {
  open_on_own_host(kTerminalType);
  host_write(host_, Bytes{'o', 'k', 255, 250, 24});
  EXPECT_EQ("ok", refill());
  EXPECT_EQ(3, link_->terminal.held);
  link_->terminal.consumed = link_->terminal.filled;
  host_write(host_, Bytes{1, 255, 240, '!'});
  EXPECT_EQ("!", refill());
  EXPECT_EQ((Bytes{255, 250, 24, 0} + bytes_of("tty") + Bytes{255, 240}), host_read(host_, 9));
}

// A subnegotiation that cannot end within the buffer is passed over up to
// its end, across reads, and nothing is scanned past the buffer.
TEST_F(Terminal, ASubnegotiationLongerThanTheBufferIsPassedOver) {
  open_on_own_host();
  host_write(host_, Bytes{'a', 255, 250, 99} + Bytes(1500, 'x'));
  std::string text;
  for (int i = 0; i < 4 && text.empty(); i++) {
    text = refill(0);
    if (text == "a") {
      link_->terminal.consumed = link_->terminal.filled;
      text.clear();
    }
  }
  EXPECT_TRUE(text.empty()) << text;
  host_write(host_, Bytes(200, 'y') + Bytes{255, 240} + bytes_of("end"));
  for (int i = 0; i < 4 && text.empty(); i++) text = refill(5);
  EXPECT_EQ("end", text);
}

TEST_F(Terminal, AFullBufferKeepsItsLastFiftyCharacters) {
  open_on_own_host();
  TerminalLine &l = link_->terminal;
  for (int i = 0; i < 600; i++) l.bytes[i] = static_cast<uint8_t>('0' + i % 10);
  l.filled = l.consumed = 600;
  host_write(host_, bytes_of("new"));
  EXPECT_EQ("new", refill());
  EXPECT_EQ(53, l.filled);
  EXPECT_EQ(50, l.consumed);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(l.bytes), 10), "0123456789");
}

// With the go-ahead option a host quiet through the first wait gets one
// IAC GA (a look of time-out 0 prompts nothing), and the host's own GA is
// taken out of the text without an answer.
TEST_F(Terminal, AQuietHostIsPromptedWithGoAheadOnce) {
  open_on_own_host(kTerminalPromptGoAhead);
  // What the terminal sends is written before its read returns: a short
  // look at the host's end finds it.
  EXPECT_EQ("", refill(0));
  EXPECT_EQ(Bytes{}, host_read(host_, 2, 100)) << "a look prompts nothing";
  int32_t timed_out = 0;
  EXPECT_EQ(0, readtelnet(amcb_, link_, link_->script_element, 1, &timed_out));
  EXPECT_EQ(1, timed_out);
  EXPECT_EQ((Bytes{255, 249}), host_read(host_, 4, 100)) << "one prompt, after the first wait";
  host_write(host_, bytes_of("ok") + Bytes{255, 249} + bytes_of("!"));
  EXPECT_EQ("ok!", refill(5));
  EXPECT_EQ(Bytes{}, host_read(host_, 2, 100)) << "the host's go-ahead needs no answer";
}

// A scrambled connection frames everything it sends, so a quiet host is
// not prompted there: a bare IAC GA would break the host's framing.
TEST_F(Terminal, AScrambledConnectionSendsNoGoAheadPrompt) {
  open_on_own_host(kTerminalPromptGoAhead);
  SocketElement *e = link_->script_element;
  e->flags |= kElementScrambled;
  memcpy(e->challenge, "CHALLNGE", 8);
  int32_t timed_out = 0;
  EXPECT_EQ(0, readtelnet(amcb_, link_, e, 1, &timed_out));
  EXPECT_EQ(1, timed_out);
  EXPECT_EQ(Bytes{}, host_read(host_, 2, 100)) << "no prompt on a scrambled connection";
}

TEST_F(Terminal, QuietAndClosedHosts) {
  open_on_own_host();
  int32_t timed_out = 0;
  EXPECT_EQ(0, vqtread(&context_, 0, &timed_out));
  EXPECT_EQ(1, timed_out);
  close(host_);
  host_ = -1;
  EXPECT_EQ(RC_RLINK_READ_NOT_OPEN, vqtread(&context_, 5, &timed_out));
  SocketElement *e = link_->script_element;
  e->flags &= ~kElementFlagScript;
  EXPECT_EQ(RC_RLINK_READ_NOT_OPEN, vqtread(&context_, 0, &timed_out)) << "no script connection";
}

TEST_F(Terminal, TypingAsTheHostAskedForIt) {
  open_on_own_host();
  EXPECT_EQ(0, vqttype(&context_, "plain text\r\n"));
  EXPECT_EQ(bytes_of("plain text\r\n"), host_read(host_, 12));
  // Scrambled: the challenge, then the text, each scrambled behind its length.
  SocketElement *e = link_->script_element;
  e->flags |= kElementScrambled;
  memcpy(e->challenge, "CHALLNGE", 8);
  EXPECT_EQ(0, vqttype(&context_, "\n"));
  EXPECT_EQ(0, vqttype(&context_, "secret\n"));
  // 8 bytes scramble to 13, 7 to 11.
  const Bytes wire = host_read(host_, 4 + 13 + 4 + 11);
  ASSERT_GE(wire.size(), 8u);
  const auto first = static_cast<int32_t>(get_be32(wire.data()));
  ASSERT_LE(static_cast<size_t>(4 + first + 4), wire.size());
  uint8_t clear[64];
  ASSERT_EQ(8, scramble(wire.data() + 4, first, 1, clear, sizeof clear));
  EXPECT_EQ(bytes_of("CHALLNGE"), Bytes(clear, clear + 8));
  const auto second = static_cast<int32_t>(get_be32(wire.data() + 4 + first));
  ASSERT_EQ(static_cast<size_t>(8 + first + second), wire.size()) << "the lone line end sent nothing";
  ASSERT_EQ(7, scramble(wire.data() + 8 + first, second, 1, clear, sizeof clear));
  EXPECT_EQ(bytes_of("secret\n"), Bytes(clear, clear + 7));
  EXPECT_EQ(nullptr, memmem(wire.data(), wire.size(), "secret", 6)) << "no clear text on the wire";
}

TEST_F(Terminal, TypingUnderACipher) {
  use_test_cipher();
  open_on_own_host();
  ASSERT_EQ(0, make_cipher(amcb_, "TESTXOR", 7, reinterpret_cast<LinkCipher **>(&link_->cipher)));
  SocketElement *e = link_->script_element;
  e->flags |= kElementCiphers;
  memcpy(e->challenge, "12345678", 8);
  EXPECT_EQ(0, vqttype(&context_, "pw\n"));
  Bytes want = word(10) + bytes_of("XW");
  for (char c : std::string("12345678")) want.push_back(static_cast<uint8_t>(c ^ 0xA5));
  want = want + word(5) + bytes_of("XW");
  for (char c : std::string("pw\n")) want.push_back(static_cast<uint8_t>(c ^ 0xA5));
  EXPECT_EQ(want, host_read(host_, want.size()));
}

// An encoded password is typed decoded, its line end kept; with NETENCRYPT
// on it is typed only under a cipher, never in the clear or scrambled.
TEST_F(Terminal, APasswordIsTypedDecodedAndOnlyUnderACipherWhenEncryptionIsRequired) {
  use_test_cipher();
  const char encoded[] = "{zb64}ZGFlbW9uLXBhc3M=\n";  // "daemon-pass"
  struct Case {
    const char *name;
    bool required;
    int32_t flags;
    bool cipher;
    int32_t rc;
    size_t wire;  // bytes the host receives
  };
  const Case cases[] = {
      {"in the clear", false, 0, false, 0, 12},
      {"required, in the clear", true, 0, false, RC_RLINK_NO_CIPHER, 0},
      {"required, scrambled", true, kElementScrambled, false, RC_RLINK_NO_CIPHER, 0},
      {"required, ciphers asked, none agreed", true, kElementCiphers, false, RC_RLINK_NO_CIPHER, 0},
      {"required, enciphered", true, kElementCiphers, true, 0, 4 + 10 + 4 + 14},
  };
  for (const Case &c : cases) {
    open_on_own_host();
    if (c.required) amcb_->security_flags |= kSecurityEncryptionRequired;
    link_->script_element->flags |= c.flags;
    if (c.cipher) {
      ASSERT_EQ(0, make_cipher(amcb_, "TESTXOR", 7, reinterpret_cast<LinkCipher **>(&link_->cipher)));
    }
    EXPECT_EQ(c.rc, vqttype(&context_, encoded)) << c.name;
    // A refusal closes the connection: the host reads its end at once.
    const Bytes wire = host_read(host_, c.wire ? c.wire : 64);
    EXPECT_EQ(c.wire, wire.size()) << c.name;
    if (c.wire == 12) {
      EXPECT_EQ(bytes_of("daemon-pass\n"), wire) << c.name;
    }
    if (c.cipher) {
      Bytes clear;
      for (size_t i = 4 + 10 + 4 + 2; i < wire.size(); i++) clear.push_back(static_cast<uint8_t>(wire[i] ^ 0xA5));
      EXPECT_EQ(bytes_of("daemon-pass\n"), clear) << c.name;
    }
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, link_->script_element) << c.name << ": the connection is closed";
    }
    amcb_->security_flags &= ~kSecurityEncryptionRequired;
    drop_cipher(link_);
    close(host_);
    host_ = -1;
    if (link_->script_element) vqtzclo(link_->script_element);
    link_->script_element = nullptr;
  }
}

// A host that asks for a password scrambled, talked to as a relay would:
// its commands and frames through the reader, then the script types an
// encoded password. Where the client named algorithms of its own or the
// host offered ciphers, scrambling could be a forged downgrade, and the
// scrambler's keys are in every copy of the code: nothing of the password
// leaves (the connection is closed) unless NETSCRAMBLEDLOGON allows it. A
// cipher that stands carries the password whatever else the host asked.
TEST_F(Terminal, APasswordGoesScrambledAfterCiphersWereAskedForOrOfferedOnlyWhenAllowed) {
  enum Typed { kNothing, kScrambled, kEnciphered };
  const Bytes challenge_frame = word(8 + 10) + bytes_of("CHALLNGEPassword: ");
  Bytes enciphered_frame = bytes_of("XW");
  for (char c : std::string("Password: ")) enciphered_frame.push_back(static_cast<uint8_t>(c ^ 0xA5));
  enciphered_frame = word(static_cast<uint32_t>(enciphered_frame.size())) + enciphered_frame;
  const std::string unmakeable = std::string("NOSUCH") + '\0';
  const std::string makeable = std::string("TESTXOR") + '\0';
  struct Case {
    const char *name;
    bool own;              // the client names algorithms of its own
    Bytes commands;        // the host's commands, answered before anything else comes
    Bytes frames;          // then what it sends up to the password prompt
    size_t answered;       // what the client sends back to those frames (choice, token)
    Typed refused, allowed;  // without NETSCRAMBLEDLOGON, and with it
  };
  const Case cases[] = {
      {"asks a client that names algorithms to scramble", true, {255, 253, 254}, challenge_frame, 0, kNothing,
       kScrambled},
      {"offers only ciphers that cannot be made, then scrambles", false, {255, 253, 252},
       word(static_cast<uint32_t>(unmakeable.size())) + bytes_of(unmakeable) + challenge_frame, 32, kNothing,
       kScrambled},
      {"asks a client that names none to scramble, offering no cipher", false, {255, 253, 254}, challenge_frame, 0,
       kScrambled, kScrambled},
      {"asks for scrambling and ciphers and agrees a cipher", true, {255, 253, 254, 255, 253, 252},
       word(static_cast<uint32_t>(makeable.size())) + bytes_of(makeable) + word(4) + Bytes(4, 0) + bytes_of("TCA1") +
           enciphered_frame,
       32 + 12, kEnciphered, kEnciphered},
  };
  const char encoded[] = "{zb64}ZGFlbW9uLXBhc3M=\n";  // "daemon-pass"
  set_cipher_maker(rlinktest::make_test_cipher);
  static char own[] = "TESTXOR";
  for (const Case &c : cases) {
    for (const bool allowed : {false, true}) {
      const std::string what = std::string(c.name) + (allowed ? ", NETSCRAMBLEDLOGON" : "");
      amcb_->algorithms = c.own ? own : nullptr;
      amcb_->algorithm_bytes = c.own ? sizeof own : 0;
      amcb_->scrambled_logon = allowed;
      open_on_own_host();
      host_write(host_, c.commands);
      EXPECT_EQ("", refill(0)) << what;
      EXPECT_EQ(c.commands.size(), host_read(host_, c.commands.size()).size()) << what << ": each command answered";
      host_write(host_, c.frames);
      EXPECT_EQ("Password: ", refill()) << what;
      EXPECT_EQ(c.answered, host_read(host_, c.answered).size()) << what;
      const Typed typed = allowed ? c.allowed : c.refused;
      EXPECT_EQ(typed == kNothing ? RC_RLINK_SCRAMBLED_REFUSED : 0, vqttype(&context_, encoded)) << what;
      // A refusal closes the connection: the host reads its end at once.
      const size_t expected = typed == kScrambled ? 4 + 13 + 4 + 19 : typed == kEnciphered ? 4 + 10 + 4 + 14 : 0;
      const Bytes wire = host_read(host_, expected ? expected : 64);
      ASSERT_EQ(expected, wire.size()) << what;
      EXPECT_EQ(std::string::npos, std::string(wire.begin(), wire.end()).find("daemon-pass"))
          << what << ": nothing in the clear";
      Bytes clear(64);
      if (typed == kScrambled) {
        const auto first = static_cast<int32_t>(get_be32(wire.data()));
        ASSERT_EQ(13, first) << what;
        ASSERT_EQ(12, scramble(wire.data() + 4 + first + 4, 19, 1, clear.data(), 64)) << what;
        EXPECT_EQ(bytes_of("daemon-pass\n"), Bytes(clear.begin(), clear.begin() + 12)) << what;
      } else if (typed == kEnciphered) {
        for (size_t i = 4 + 10 + 4 + 2; i < wire.size(); i++) clear[i - 20] = static_cast<uint8_t>(wire[i] ^ 0xA5);
        EXPECT_EQ(bytes_of("daemon-pass\n"), Bytes(clear.begin(), clear.begin() + 12)) << what;
      } else {
        EXPECT_EQ(nullptr, link_->script_element) << what << ": the connection is closed";
      }
      drop_cipher(link_);
      close(host_);
      host_ = -1;
      if (link_->script_element) vqtzclo(link_->script_element);
      link_->script_element = nullptr;
      link_->terminal = TerminalLine{};
    }
  }
  amcb_->algorithms = nullptr;
  amcb_->algorithm_bytes = 0;
  amcb_->scrambled_logon = false;
}

// The dump of what the terminal writes shows a typed line, but a password
// the script holds encoded is masked there, whether typed alone or before
// more lines.
TEST_F(Terminal, ADecodedPasswordIsMaskedInTheWriteDump) {
  open_on_own_host();
  rlinktest::TraceFile trace;
  ASSERT_TRUE(trace.open());
  SocketElement *e = link_->script_element;
  e->trace_record = trace.sink();
  e->trace_flags = trace.flags();
  EXPECT_EQ(0, vqttype(&context_, "visible-user\r"));
  EXPECT_EQ(0, vqttype(&context_, "{zb64}ZGFlbW9uLXBhc3M=\r"));  // "daemon-pass"
  EXPECT_EQ(0, vqttype(&context_, "after\r"));
  EXPECT_EQ(bytes_of("visible-user\rdaemon-pass\rafter\r"), host_read(host_, 13 + 12 + 6));
  e->trace_record = nullptr;
  e->trace_flags = 0;
  const std::string text = trace.text();
  EXPECT_NE(std::string::npos, text.find("*visible-user~")) << text;
  EXPECT_NE(std::string::npos, text.find("*after~")) << "masking ends with the password's line\n" << text;
  for (const char *secret : {"daemon-pass", "6461656D", "ZGFlbW9uLXBhc3M"})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
  EXPECT_EQ(0, e->flags & kElementFlagCredentials);
}

// A password the script types as it is is masked there too: right after
// the host's prompt asks for one, and while the host has taken the echo
// (WILL ECHO, until WONT ECHO). Other lines stay readable.
TEST_F(Terminal, APlainPasswordIsMaskedAfterAPasswordPromptAndWhileTheHostTookTheEcho) {
  open_on_own_host(kTerminalEcho);
  rlinktest::TraceFile trace;
  ASSERT_TRUE(trace.open());
  SocketElement *e = link_->script_element;
  e->trace_record = trace.sink();
  e->trace_flags = trace.flags();
  const struct Step {
    Bytes host;        // what the host shows before the line is typed
    Bytes answered;    // the terminal's answer to its commands
    const char *typed;
  } steps[] = {
      {bytes_of("login: "), {}, "visible-user\r"},
      {bytes_of("\r\nPassword: "), {}, "prompted-secret\r"},
      {bytes_of("\r\n") + Bytes{255, 251, 1} + bytes_of("Code? "), {255, 253, 1}, "echo-off-secret\r"},
      {Bytes{255, 252, 1} + bytes_of("\r\nLast PASSWORD change: never\r\n$ "), {}, "after\r"},
  };
  Bytes expected;
  for (const Step &s : steps) {
    host_write(host_, s.host);
    EXPECT_FALSE(refill().empty()) << s.typed;
    link_->terminal.consumed = link_->terminal.filled;
    EXPECT_EQ(0, vqttype(&context_, s.typed)) << s.typed;
    expected = expected + s.answered + bytes_of(s.typed);
  }
  EXPECT_EQ(expected, host_read(host_, expected.size()));
  e->trace_record = nullptr;
  e->trace_flags = 0;
  const std::string text = trace.text();
  EXPECT_NE(std::string::npos, text.find("*visible-user~")) << text;
  EXPECT_NE(std::string::npos, text.find("*after~")) << "masking ends with the echo and the prompt\n" << text;
  for (const char *secret : {"prompted-secret", "echo-off-secret", "70726F6D70746564", "6563686F2D6F6666"})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
  EXPECT_EQ(0, e->flags & kElementFlagCredentials);
}

// Framed text: a scrambled frame carries the host's challenge; an
// enciphered connection agrees its cipher and context first.
TEST_F(Terminal, FramedTextFromTheHost) {
  use_test_cipher();
  open_on_own_host();
  SocketElement *e = link_->script_element;
  e->flags |= kElementScrambled;
  host_write(host_, word(13) + bytes_of("ABCDEFGH") + bytes_of("hello"));
  EXPECT_EQ("hello", refill());
  EXPECT_EQ(bytes_of("ABCDEFGH"), Bytes(e->challenge, e->challenge + 8));
  link_->terminal.consumed = link_->terminal.filled;
  host_write(host_, word(4) + bytes_of("1234"));
  refill(5, RC_NO_TEXT_CONVERSION);  // shorter than its challenge
}

TEST_F(Terminal, AnEncipheredHostAgreesACipherAndContext) {
  use_test_cipher();
  open_on_own_host();
  SocketElement *e = link_->script_element;
  e->flags |= kElementCiphers;
  const std::string offer = std::string("OTHER") + '\0' + "TESTXOR" + '\0';
  Bytes frame = bytes_of("XW");
  for (char c : std::string("secret text")) frame.push_back(static_cast<uint8_t>(c ^ 0xA5));
  host_write(host_, word(static_cast<uint32_t>(offer.size())) + bytes_of(offer) + word(4) + Bytes(4, 0) +
                        bytes_of("TCA1") + word(static_cast<uint32_t>(frame.size())) + frame);
  EXPECT_EQ("secret text", refill());
  const Bytes sent = host_read(host_, 32 + 12);
  ASSERT_EQ(44u, sent.size());
  EXPECT_STREQ("TESTXOR", reinterpret_cast<const char *>(sent.data()));
  EXPECT_EQ(word(4) + Bytes(4, 0) + bytes_of("TCI1"), Bytes(sent.begin() + 32, sent.end()));
}

// An offered algorithm of the control block's own that cannot be made ends
// the read instead of falling back to scrambling.
TEST_F(Terminal, AnAlgorithmThatCannotBeMadeEndsTheRead) {
  use_test_cipher();
  static char own[] = "NOPE";
  amcb_->algorithms = own;
  amcb_->algorithm_bytes = sizeof own;
  open_on_own_host();
  SocketElement *e = link_->script_element;
  e->flags |= kElementCiphers;
  host_write(host_, word(5) + bytes_of(std::string("NOPE") + '\0'));
  refill(5, RC_RLINK_ALGORITHM_UNUSABLE);
  EXPECT_EQ(kElementCiphers, e->flags & (kElementCiphers | kElementScrambled));
  EXPECT_EQ(nullptr, link_->cipher);
}

TEST_F(Terminal, EncryptionRequiredRefusesWhatIsNoCipher) {
  amcb_->security_flags |= kSecurityEncryptionRequired;
  open_on_own_host();
  SocketElement *e = link_->script_element;
  e->flags |= kElementCiphers;
  const std::string offer = std::string("NOSUCH") + '\0';
  host_write(host_, word(static_cast<uint32_t>(offer.size())) + bytes_of(offer));
  refill(5, RC_RLINK_NO_CIPHER);
  EXPECT_EQ(Bytes(32, 0), host_read(host_, 32)) << "no choice";
  EXPECT_EQ(kElementCiphers, e->flags & (kElementCiphers | kElementScrambled)) << "no fall-back to scrambling";
}

TEST_F(Terminal, ParametersOtherThanTheEndOfPromptAreIgnored) {
  struct Case {
    int32_t index;
    double value;
    int32_t rc, end_of_prompt;
  };
  const Case cases[] = {
      {kParameterEopchar, 62, 0, 62},       {kParameterEopchar, 255, 0, 255},
      {kParameterEopchar, 256, RC_RLINK_SCRIPT_PARAMETER, 10},
      {kParameterEopchar, NAN, RC_RLINK_SCRIPT_PARAMETER, 10},
      {kParameterEopchar, -1, RC_RLINK_SCRIPT_PARAMETER, 10},
      {9, 4000, 0, 10},                     {25, 1, 0, 10},
  };
  for (const Case &c : cases) {
    context_.end_of_prompt = 10;
    EXPECT_EQ(c.rc, vqtparm(&context_, c.index, c.value)) << c.index << " " << c.value;
    EXPECT_EQ(c.end_of_prompt, context_.end_of_prompt) << c.index << " " << c.value;
  }
  EXPECT_STREQ("Prompt", kScriptParameterNames[9]);
  EXPECT_STREQ("Eopchar", kScriptParameterNames[kParameterEopchar]);
}

// The attention bracket: an interrupt the user chose to ignore during a
// call turns its success into a warning and is consumed.
TEST_F(Terminal, AnIgnoredInterruptMakesASuccessAWarning) {
  open_on_own_host();
  amcb_->interrupt_state = kInterruptIgnore;
  EXPECT_EQ(RC_RLINK_INTERRUPTS_IGNORED, vqttype(&context_, "x"));
  EXPECT_EQ(0u, amcb_->interrupt_state);
  EXPECT_EQ(0, vqttype(&context_, "y"));
  EXPECT_EQ(bytes_of("xy"), host_read(host_, 2));
}

// A 3270 terminal opens on a blank 24 x 80 screen instead of the line buffer.
TEST_F(Terminal, A3270TerminalOpensOnABlankScreen) {
  int port = 0;
  const int listener = zyntest::loopback_listener(&port);
  ASSERT_GE(listener, 0);
  link_->peer_port = static_cast<uint32_t>(port);
  link_->terminal.tn3270 = 1;
  ASSERT_EQ(0, vqtopen(&context_));
  EXPECT_NE(nullptr, link_->script_element);
  EXPECT_EQ(1, context_.connected);
  EXPECT_EQ(24, context_.rows);
  EXPECT_EQ(80, context_.columns);
  EXPECT_EQ(1920, context_.cells);
  ASSERT_NE(nullptr, link_->screen);
  EXPECT_EQ(std::string(1920, ' '), std::string(link_->screen->text, 1920));
  close_screen(amcb_, link_);
  close(listener);
}

// A real telnet server is no sign-on service.
TEST_F(Terminal, TheSignOnDialogueIsRefusedByARealTelnetServer) {
  ZYN_SKIP_WITHOUT_TELNETD();
  zyntest::TelnetServer server;
  ASSERT_GT(server.port(), 0);
  link_->one_shot_port = server.port();
  SocketElement *dialogue = nullptr;
  EXPECT_EQ(RC_RLINK_NO_SIGN_ON, do_noscript(link_, &dialogue));
  ASSERT_NE(nullptr, dialogue);
  vqtzclo(dialogue);
  EXPECT_TRUE(server.finish());
}

// The terminal logs on at a real telnet server with the log-on program of
// the tests, which shows the terminal type it was told, and learns the
// port of the partner session its command announces.
TEST_F(Terminal, TheTerminalLogsOnAtARealTelnetServerAndLearnsThePort) {
  ZYN_SKIP_WITHOUT_TELNETD();
  zyntest::TelnetServer server;
  ASSERT_NO_FATAL_FAILURE(open_on_real_server(server, kTerminalType | kTerminalSuppressGoAhead));
  EXPECT_NE(std::string::npos, read_until("login: ").find("term=tty"));
  ASSERT_EQ(0, vqttype(&context_, (std::string(zyntest::kTelnetUser) + "\r\n").c_str()));
  read_until("Password: ");
  ASSERT_EQ(0, vqttype(&context_, (std::string(zyntest::kTelnetPassword) + "\r\n").c_str()));
  EXPECT_NE(std::string::npos, read_until("$ ").find("Welcome"));
  ASSERT_EQ(0, vqttype(&context_, "startzyn 4711 127.0.0.3\r\n"));
  read_until("SESSION ESTABLISHED.");
  EXPECT_EQ(4711, link_->one_shot_port);
  EXPECT_EQ((Bytes{127, 0, 0, 3}), Bytes(link_->peer.address, link_->peer.address + 4));
  vqtzclo(link_->script_element);
  link_->script_element = nullptr;
  EXPECT_TRUE(server.finish());
}

// A terminal that prompts with go-ahead and does not suppress it logs on
// at a real telnet server all the same: the server takes the prompt sent
// while it waits at its log-on prompt as nothing, and no go-ahead of the
// server's reaches the script's text.
TEST_F(Terminal, GoAheadPromptsDoNotDisturbTheLogOnAtARealTelnetServer) {
  ZYN_SKIP_WITHOUT_TELNETD();
  zyntest::TelnetServer server;
  ASSERT_NO_FATAL_FAILURE(open_on_real_server(server, kTerminalType | kTerminalPromptGoAhead));
  std::string text = read_until("login: ");
  int32_t timed_out = 0;
  EXPECT_EQ(0, vqtread(&context_, 1, &timed_out));
  EXPECT_EQ(1, timed_out) << "quiet at its prompt: prompted, and nothing came";
  ASSERT_EQ(0, vqttype(&context_, (std::string(zyntest::kTelnetUser) + "\r\n").c_str()));
  text += read_until("Password: ");
  ASSERT_EQ(0, vqttype(&context_, (std::string(zyntest::kTelnetPassword) + "\r\n").c_str()));
  text += read_until("$ ");
  EXPECT_NE(std::string::npos, text.find("Welcome")) << text;
  EXPECT_EQ(std::string::npos, text.find('\xff')) << "telnet commands stay out of the text";
  vqtzclo(link_->script_element);
  link_->script_element = nullptr;
  EXPECT_TRUE(server.finish());
}

}  // namespace
}  // namespace rlinkterminaltest
