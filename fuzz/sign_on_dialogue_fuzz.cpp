// The sign-on dialogue without a script (do_noscript) under fuzzing, as the
// sign-on service drives it: the service's bytes (its option commands, the
// cipher offer and context tokens, the challenge, the verdict) fed through
// a socket pair whose partner end holds the input and is then shut, to a
// client whose settings the input chooses (encryption offered, required or
// not, scrambled log-on allowed, algorithms of its own, the terminal
// options). Checked: the dialogue ends (every read is bounded by what the
// service announced and the input runs out); the credentials never cross in
// the clear; a link the verdict accepts has a port to go to, or goes on on
// this connection; nothing it read stays in an element it hands back
// without a length. Layout: [three bytes of choices] then the service's
// bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cipher.h"
#include "cipher_object.h"
#include "credentials.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "rc_comms.h"
#include "remote_link_fuzz.h"
#include "resolution.h"
#include "sign_on.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "telnet_terminal.h"

using namespace zyn::rlink;

// What the dialogue needs beyond the remote-link stand-ins: the element,
// the credentials the prompt would give, and the cipher's failure text.
namespace zyn::rlink {
int32_t vqtzgtc(AMCB *, SocketElement **element) {
  *element = new SocketElement{};
  return 0;
}
void vqtzgup(AMCB *, char *field, int32_t field_length, QLNK *) {
  snprintf(field, static_cast<size_t>(field_length), "%s", zynfuzz::kLinkUser);
}
AMCB *vqtzamp(const char *, int32_t) { return nullptr; }
}  // namespace zyn::rlink

extern "C" {
int32_t vqeamer(AMCB *, void *, int32_t) { return RC_RLINK_NO_NAME; }
void wradle(int32_t) {}
}

namespace {

// The user and password as the prompt gives them, and each alone.
bool shows_credentials(const std::string &sent) {
  const std::string user(zynfuzz::kLinkUser);
  const std::string password = user.substr(user.find(' ') + 1);
  return sent.find(user) != std::string::npos || sent.find(password) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t *choices = data;
  zynfuzz::Blocks blocks;
  zynfuzz::Connection c(data + 3, size - 3);
  zynfuzz::g_link_world = {};
  zynfuzz::g_link_world.connect_socket = static_cast<int>(c.ours());
  zynfuzz::g_link_world.cipher_wants_token = choices[2] & 0x20;
  zynfuzz::g_link_world.cipher_flags = choices[2] & 0x10 ? kCipherFramesOwn : 0;

  AMCB amcb{};
  amcb.security_flags = choices[0] & 0x0F;
  amcb.scrambled_logon = choices[0] & 0x10;
  // The algorithms the client asks for, when any: the toy cipher and one
  // that cannot be made.
  static char own[] = "TOYCIPHER\0OTHER";
  if (choices[0] & 0x20) {
    amcb.algorithms = own;
    amcb.algorithm_bytes = sizeof own;
  }
  // The terminal options: the control block's trace-flag word, most
  // significant byte first (the third byte is the one the answers read).
  amcb.trace_flags = static_cast<uint64_t>(choices[1]) << 40;
  QLNK link{};
  link.owner = &amcb;
  memcpy(link.host_name, "far", 4);
  memcpy(link.port_word, "signon", 7);
  link.trace_flags = choices[2] & 0x80 ? kTraceCalls : 0;

  SocketElement *e = nullptr;
  const int32_t rc = do_noscript(&link, &e);
  REQUIRE(e != nullptr);
  if (getenv("ZYN_FUZZ_SHOW")) fprintf(stderr, "rc %x port %d flags %x\n", rc, link.one_shot_port, e->flags);
  REQUIRE(rc <= 0);
  if (rc == 0) {
    const bool goes_on = e->flags & kElementFlagOnlyLink;
    REQUIRE(goes_on || (link.one_shot_port >= 1 && link.one_shot_port <= 65535));
    // Required encryption never lets the credentials go scrambled.
    if (amcb.security_flags & kSecurityEncryptionRequired) REQUIRE(!(e->flags & kElementScrambled));
  }
  REQUIRE(!shows_credentials(c.sent()));
  REQUIRE(!e->hello_buffer || e->hello_length > 0);
  if (e->hello_buffer) vmfree_handler(nullptr, e->hello_buffer, static_cast<uint64_t>(e->hello_length), 0);
  delete e;
  drop_cipher(&link);
  return 0;
}
