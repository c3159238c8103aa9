// The terminal's reader: refills the link's line buffer from the host,
// answering the telnet commands in what arrives. A host that asked for
// scrambled or enciphered typing frames what it sends; an enciphered
// connection first agrees a cipher and builds its security context.
#include <cstring>

#include "cipher.h"
#include "hello_client.h"
#include "byte_strings.h"
#include "hello_record.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "telnet_terminal.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kCompactAbove = 512;
constexpr int32_t kKeepTail = 50;
constexpr int32_t kGoAheadFirstWait = 10;  // seconds
constexpr int32_t kFrameWord = 4;
constexpr int32_t kMillisecondsPerSecond = 1000;

bool encryption_required(const AMCB *amcb) { return (amcb->security_flags & kSecurityEncryptionRequired) != 0; }

int32_t wait_ms(int32_t seconds) {
  if (seconds < 0) return -1;
  if (seconds > kLongestSelect / kMillisecondsPerSecond) return kLongestSelect;
  return seconds * kMillisecondsPerSecond;
}

// Before the next receive: when more than 512 characters are held, only
// the last 50 (and a command still arriving behind them) stay.
void keep_tail(TerminalLine &l) {
  if (l.filled <= kCompactAbove) return;
  wzbmndi(l.bytes + l.filled - kKeepTail, l.bytes, kKeepTail + l.held);
  l.filled = kKeepTail;
  l.consumed = kKeepTail;
}

// Waits for the host; with the go-ahead option a host that stays quiet
// through the first wait (at most 10 seconds) is prompted once with IAC GA
// and the rest of the time-out follows. A look (0) and a wait without end
// prompt nothing: neither is the host keeping quiet for a while.
int32_t wait_for_host(SocketElement *e, const TerminalLine &l, int32_t timeout, bool *ready) {
  int32_t got = 0;
  int32_t rest = timeout;
  if ((l.options & kTerminalPromptGoAhead) && timeout > 0) {
    const int32_t first = timeout > kGoAheadFirstWait ? kGoAheadFirstWait : timeout;
    if (int32_t rc = vqtzsel(e, e->socket, wait_ms(first), &got); rc != 0) return rc;
    if (got) {
      *ready = true;
      return 0;
    }
    if (!(e->flags & kElementScrambled)) {
      const uint8_t prompt[] = {kIac, kGoAhead};
      if (int32_t rc = write_bytes(e, prompt, sizeof prompt); rc != 0) return rc;
    }
    rest = timeout - first;
  }
  if (int32_t rc = vqtzsel(e, e->socket, wait_ms(rest), &got); rc != 0) return rc;
  *ready = got != 0;
  return 0;
}

int32_t read_word(SocketElement *e, int32_t *value) {
  uint8_t word[kFrameWord];
  if (int32_t rc = read_exact(e, word, sizeof word); rc != 0) return rc;
  *value = static_cast<int32_t>(get_be32(word));
  return 0;
}

// The room behind the text and the command bytes held.
int32_t free_room(const TerminalLine &l) { return kTerminalLineRoom - l.filled - l.held; }

// A scrambled frame: the host's challenge, then text.
int32_t read_scrambled_frame(SocketElement *e, TerminalLine &l, int32_t *got) {
  int32_t length = 0;
  if (read_word(e, &length) != 0) return RC_RLINK_READ_NOT_OPEN;
  if (length < kChallengeBytes || length - kChallengeBytes > free_room(l)) return RC_NO_TEXT_CONVERSION;
  if (read_exact(e, e->challenge, kChallengeBytes) != 0) return RC_RLINK_READ_NOT_OPEN;
  *got = length - kChallengeBytes;
  if (*got > 0 && read_exact(e, l.bytes + l.filled + l.held, *got) != 0) return RC_RLINK_READ_NOT_OPEN;
  return 0;
}

void drop_bytes(LinkCipher *cipher, CipherBytes *bytes) {
  if (bytes->bytes) cipher->ops->release(cipher, bytes);
  *bytes = CipherBytes{};
}

// A token behind its 8-byte prefix, bounded before it is stored.
int32_t read_token(SocketElement *e, const LinkCipher *cipher, uint8_t *token, int32_t *length) {
  // Tokens a cipher frames itself carry no length this reader could bound.
  if (cipher->flags & kCipherFramesOwn) return RC_NO_TEXT_CONVERSION;
  uint8_t prefix[kTokenPrefixBytes];
  if (read_exact(e, prefix, sizeof prefix) != 0) return RC_RLINK_READ_NOT_OPEN;
  const auto n = static_cast<int32_t>(get_be32(prefix));
  if (n < 1 || n > kMaxToken) return RC_NO_TEXT_CONVERSION;
  *length = n;
  return read_exact(e, token, n) == 0 ? 0 : RC_RLINK_READ_NOT_OPEN;
}

// The host's cipher offer, the choice sent back and, with a cipher, the
// security context as initiator.
int32_t agree_cipher(AMCB *amcb, QLNK *link, SocketElement *e, uint8_t *work) {
  int32_t length = 0;
  if (read_word(e, &length) != 0) return RC_RLINK_READ_NOT_OPEN;
  if (length < 0 || length > kMaxAlgorithmList) return RC_NO_TEXT_CONVERSION;
  if (length > 0 && read_exact(e, work, length) != 0) return RC_RLINK_READ_NOT_OPEN;
  char choice[kCipherNameBytes] = {};
  // An offer that matches none of the control block's own algorithms is no
  // choice; an algorithm that cannot be made ends the read.
  const int32_t chosen = vqtpalg(amcb, link, reinterpret_cast<const char *>(work), length, choice);
  if (chosen != 0 && chosen != RC_RLINK_NO_CIPHER) return chosen;
  if (int32_t rc = write_bytes(e, choice, sizeof choice); rc != 0) return rc;
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  if (!cipher) {
    // Without a choice the host's scrambled framing follows, which is no
    // cipher: refused when one is required.
    if (encryption_required(amcb)) return RC_RLINK_NO_CIPHER;
    e->flags = (e->flags & ~kElementCiphers) | kElementScrambled;
    return 0;
  }
  const uint8_t *token = nullptr;
  int32_t token_length = 0;
  for (;;) {
    CipherBytes out;
    bool again = false;
    const int32_t status = cipher->ops->initiate(cipher, token, token_length, link->host_name, &out, &again);
    int32_t rc = status != 0 ? RC_NO_TEXT_CONVERSION : 0;
    if (rc == 0 && out.length > 0) rc = send_framed(e, cipher, out.bytes, out.length);
    drop_bytes(cipher, &out);
    if (rc != 0) return rc;
    if (!again) return 0;
    if (int32_t read = read_token(e, cipher, work, &token_length); read != 0) return read;
    token = work;
  }
}

// An enciphered data frame: the deciphered text behind what is held; a
// token the cipher produces on the way goes back to the host.
int32_t read_enciphered_frame(SocketElement *e, TerminalLine &l, LinkCipher *cipher, uint8_t *work, int32_t *got) {
  int32_t length = 0;
  if (read_word(e, &length) != 0) return RC_RLINK_READ_NOT_OPEN;
  if (length < 1 || length > kMaxToken) return RC_NO_TEXT_CONVERSION;
  if (read_exact(e, work, length) != 0) return RC_RLINK_READ_NOT_OPEN;
  CipherBytes data, reply;
  const int32_t status = cipher->ops->unwrap(cipher, work, length, &data, &reply);
  if (status == 0 && reply.length > 0) send_framed(e, cipher, reply.bytes, reply.length);
  drop_bytes(cipher, &reply);
  int32_t rc = status != 0 || data.length > free_room(l) ? RC_NO_TEXT_CONVERSION : 0;
  if (rc == 0 && data.length > 0) memcpy(l.bytes + l.filled + l.held, data.bytes, static_cast<size_t>(data.length));
  *got = rc == 0 ? static_cast<int32_t>(data.length) : 0;
  if (data.bytes) memset(data.bytes, 0, static_cast<size_t>(data.length));
  drop_bytes(cipher, &data);
  return rc;
}

// Takes the telnet commands out of the `got` new bytes (behind any command
// bytes held), answering each; the text stays. A subnegotiation still
// arriving is held for the next read while the buffer can hold it, and
// otherwise passed over up to its end.
int32_t take_commands(SocketElement *e, TerminalLine &l, int32_t got) {
  uint8_t *b = l.bytes;
  int32_t r = l.filled, w = l.filled;
  const int32_t end = l.filled + l.held + got;
  l.held = 0;
  while (r < end) {
    if (l.skipping) {
      while (r < end && !(b[r] == kIac && r + 1 < end && b[r + 1] == kSubEnd)) r++;
      if (r < end) {
        r += 2;
        l.skipping = 0;
      } else if (b[end - 1] == kIac) {
        b[w] = kIac;  // may be the start of the end
        l.held = 1;
        r = end;
      }
      continue;
    }
    if (b[r] != kIac) {
      b[w++] = b[r++];
      continue;
    }
    uint8_t reply[kTelnetReplyRoom];
    uint8_t options[kTerminalOptionByte + 1] = {};
    options[kTerminalOptionByte] = l.options;
    int32_t eaten = 0, reply_length = 0;
    // No element: a command cut short is held for the next read rather
    // than completed by a blocking read here.
    const int32_t rc = vqtztpr(nullptr, options, b + r, end - r, &eaten, reply, &reply_length, &e->flags);
    if (rc < 0) return rc;
    if (reply_length > 0)
      if (int32_t sent = write_bytes(e, reply, reply_length); sent != 0) return sent;
    r += eaten;
    if (rc == kTelnetPartial) {
      const int32_t rest = end - r;
      if (w + rest < kTerminalLineRoom) {
        wzbmndi(b + r, b + w, rest);
        l.held = rest;
      } else {
        l.skipping = 1;  // it cannot end within the buffer
      }
      r = end;
    } else if (eaten == 0) {
      b[w++] = kIac;  // IAC IAC: one data byte 255
      r += 2;
    }
  }
  l.filled = w;
  return 0;
}

// The work area of an enciphered connection: cipher offers and tokens,
// bounded above by the largest of them; wiped before it goes.
struct WorkArea {
  explicit WorkArea(AMCB *owner) : amcb(owner) {}
  ~WorkArea() {
    if (!bytes) return;
    memset(bytes, 0, kMaxToken);
    vmfree_handler(static_cast<MemoryPool *>(amcb->pool), bytes, kMaxToken, 0);
  }
  uint8_t *get() {
    if (!bytes) bytes = static_cast<uint8_t *>(vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), kMaxToken, WM_NOWAIT));
    return bytes;
  }
  AMCB *amcb;
  uint8_t *bytes = nullptr;
};
static_assert(kMaxToken >= kMaxAlgorithmList);

// One receive: plain bytes, or one frame of a framed connection.
int32_t receive(AMCB *amcb, QLNK *link, SocketElement *e, WorkArea &area, int32_t *got) {
  TerminalLine &l = link->terminal;
  *got = 0;
  if (e->flags & kElementCiphers) {
    uint8_t *work = area.get();
    if (!work) return RC_NOMEM;
    auto *cipher = static_cast<LinkCipher *>(link->cipher);
    if (!cipher) return agree_cipher(amcb, link, e, work);
    return read_enciphered_frame(e, l, cipher, work, got);
  }
  if (e->flags & kElementScrambled) return read_scrambled_frame(e, l, got);
  e->receive_pointer = l.bytes + l.filled + l.held;
  e->receive_count = free_room(l);
  const int32_t rc = vqtzrd(e, got);
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  // A host that hung up or reset the connection has closed it.
  return rc == 0 && *got > 0 ? 0 : RC_RLINK_READ_NOT_OPEN;
}

int32_t refill(AMCB *amcb, QLNK *link, SocketElement *e, int32_t timeout, int32_t *timed_out) {
  WorkArea work(amcb);
  TerminalLine &l = link->terminal;
  for (;;) {
    keep_tail(l);
    if (free_room(l) <= 0) {
      l.held = 0;  // a command that cannot end within the buffer
      l.skipping = 1;
    }
    bool ready = false;
    if (int32_t rc = wait_for_host(e, l, timeout, &ready); rc != 0) return rc;
    if (!ready) {
      *timed_out = 1;
      return timeout < 0 ? RC_RLINK_SCRIPT_TIMED_OUT : 0;
    }
    int32_t got = 0;
    if (int32_t rc = receive(amcb, link, e, work, &got); rc != 0) return rc;
    if (int32_t rc = take_commands(e, l, got); rc != 0) return rc;
    if (l.consumed < l.filled) return 0;
    if (link->trace_flags & kTraceVerbose)
      vqtdlog(link->trace_record,
              "TCP-readtelnet() - readmore - bufn=%d,                            bufhi=%d%n", l.consumed, l.filled);
  }
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t readtelnet(AMCB *amcb, QLNK *link, SocketElement *e, int32_t timeout, int32_t *timed_out) {
  TerminalLine &l = link->terminal;
  *timed_out = 0;
  if (amcb->trace_flags & kTraceTerminal)
    vqtdlog(amcb->trace_record, "TCP-readtelnet() entry bufn=%d, bufhi=%d%n", l.consumed, l.filled);
  int32_t rc = refill(amcb, link, e, timeout, timed_out);
  if (link->trace_flags & kTraceTerminal)
    vqtdlog(link->trace_record, "TCP-readtelnet() exit bufn=%d, bufhi=%d%n", l.consumed, l.filled);
  if (rc == 0 && encryption_required(amcb) && !link->cipher) rc = RC_RLINK_NO_CIPHER;
  return rc;
}
