// The script's typing: an encoded password is decoded first, then the text
// goes to the host as it asked for it: enciphered under the agreed cipher,
// scrambled with its challenge, or as it is. A decoded password never
// leaves without a cipher when encryption is required, nor scrambled where
// ciphers were asked for or offered unless scrambled log-on is allowed,
// and every copy of the text is wiped. The trace dumps a password masked,
// whether the script held it encoded or types it as it is where the host
// asked for a password or took the echo.
#include <cctype>
#include <cstring>

#include "attention.h"
#include "cipher.h"
#include "credentials.h"
#include "hello_record.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "send_receive.h"
#include "sign_on.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "telnet_terminal.h"
#include "tn3270_screen.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kLongestTyped = 4096;
constexpr int32_t kLengthWord = 4;

// Pool memory wiped before it goes back.
struct Wiped {
  Wiped(AMCB *owner, int64_t size) : amcb(owner), length(size) {
    bytes = static_cast<uint8_t *>(
        vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), static_cast<uint64_t>(length), WM_NOWAIT));
  }
  ~Wiped() {
    if (!bytes) return;
    wipe_credential(bytes, length);
    vmfree_handler(static_cast<MemoryPool *>(amcb->pool), bytes, static_cast<uint64_t>(length), 0);
  }
  Wiped(const Wiped &) = delete;
  Wiped &operator=(const Wiped &) = delete;
  AMCB *amcb;
  int64_t length;
  uint8_t *bytes = nullptr;
};

bool line_end(char c) { return c == '\n' || c == '\r'; }

// The room a scrambled item of `length` bytes may take.
int32_t scrambled_room(int32_t length) { return (length + 5) * 4 / 3 + 27; }

int32_t type_scrambled(AMCB *amcb, SocketElement *e, const uint8_t *text, int32_t length) {
  const int32_t room = kLengthWord + scrambled_room(kChallengeBytes) + kLengthWord + scrambled_room(length);
  Wiped buffer(amcb, room);
  if (!buffer.bytes) return RC_NOMEM;
  uint8_t *b = buffer.bytes;
  const int32_t first = scramble(e->challenge, kChallengeBytes, 0, b + kLengthWord, scrambled_room(kChallengeBytes));
  if (first < 0) return RC_RLINK_NO_NAME;
  put_be32(b, static_cast<uint32_t>(first));
  uint8_t *second = b + kLengthWord + first;
  const int32_t n = scramble(text, length, 0, second + kLengthWord, room - kLengthWord - first - kLengthWord);
  if (n < 0) return RC_RLINK_NO_NAME;
  put_be32(second, static_cast<uint32_t>(n));
  return write_bytes(e, b, kLengthWord + first + kLengthWord + n);
}

int32_t send_enciphered(SocketElement *e, LinkCipher *cipher, const uint8_t *bytes, int32_t length) {
  CipherBytes out;
  if (cipher->ops->wrap(cipher, bytes, length, &out) != 0) {
    if (out.bytes) cipher->ops->release(cipher, &out);
    return RC_RLINK_NO_NAME;
  }
  uint8_t word[kLengthWord];
  put_be32(word, static_cast<uint32_t>(out.length));
  int32_t rc = write_bytes(e, word, sizeof word);
  if (rc == 0) rc = write_bytes(e, out.bytes, out.length);
  cipher->ops->release(cipher, &out);
  return rc;
}

// The host's last line so far (line ends after it left out) asks for a
// password or the like.
bool asks_for_secret(const TerminalLine &l) {
  static const char *const kWords[] = {"passw", "passphrase", "passcode"};
  int32_t end = l.filled < kTerminalLineRoom ? l.filled : kTerminalLineRoom;
  while (end > 0 && (line_end(static_cast<char>(l.bytes[end - 1])) || l.bytes[end - 1] == 0)) end--;
  int32_t start = end;
  while (start > 0 && !line_end(static_cast<char>(l.bytes[start - 1]))) start--;
  for (const char *word : kWords) {
    const auto n = static_cast<int32_t>(strlen(word));
    for (int32_t at = start; at + n <= end; at++) {
      int32_t i = 0;
      while (i < n && tolower(l.bytes[at + i]) == word[i]) i++;
      if (i == n) return true;
    }
  }
  return false;
}

// What is typed where the host does not show it (it took the echo) or
// right after it asked for a password is as secret as a decoded password.
bool typed_in_secret(const SocketElement *e, const QLNK *link) {
  return (e->flags & kElementHostEchoes) || asks_for_secret(link->terminal);
}

int32_t type_line(ScriptContext *context, SocketElement *e, uint8_t *text, int32_t length, bool password) {
  AMCB *amcb = script_amcb(context);
  QLNK *link = script_link(context);
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  const bool enciphered = (e->flags & kElementCiphers) && cipher;
  if (password && (amcb->security_flags & kSecurityEncryptionRequired) && !enciphered) return RC_RLINK_NO_CIPHER;
  // The cipher that stands carries the text, as it carries what the reader
  // takes, whatever else the host asked for.
  if (enciphered) {
    if (int32_t rc = send_enciphered(e, cipher, e->challenge, kChallengeBytes); rc != 0) return rc;
    return send_enciphered(e, cipher, text, length);
  }
  if (e->flags & kElementScrambled) {
    if (length == 1 && line_end(static_cast<char>(text[0]))) return 0;
    if (password)
      if (int32_t rc = scrambling_refusal(amcb, e); rc != 0) return rc;
    return type_scrambled(amcb, e, text, length);
  }
  // A password is dumped masked, as the hello's credentials are.
  const int32_t flags = e->flags;
  if (password || typed_in_secret(e, link)) e->flags |= kElementFlagCredentials;
  e->send_pointer = text;
  e->send_count = length;
  const int32_t rc = vqtzwr(e);
  e->send_pointer = nullptr;
  e->send_count = 0;
  e->flags = flags;
  return rc;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t vqttype(ScriptContext *context, const char *text) {
  AMCB *amcb = script_amcb(context);
  QLNK *link = script_link(context);
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-vqttype().%n");
  Attention attention(amcb);
  SocketElement *e = link->script_element;
  if (!e || !e->open) return attention.result(RC_RLINK_WRITE_NOT_OPEN);
  const auto length = static_cast<int32_t>(strnlen(text, kLongestTyped + 1));
  if (length > kLongestTyped) return attention.result(RC_INVALID_VALUE);
  Wiped copy(amcb, length + 1);
  if (!copy.bytes) return attention.result(RC_NOMEM);
  memcpy(copy.bytes, text, static_cast<size_t>(length) + 1);
  // A line end stays out of the decoding and is put back behind the result.
  int32_t body = length;
  const char ending = length > 1 && line_end(text[length - 1]) ? text[length - 1] : '\0';
  if (ending) body--;
  int32_t decoded = body;
  zzyndec(reinterpret_cast<char *>(copy.bytes), &decoded);
  if (decoded < 0 || decoded > body) decoded = body;
  const bool password = decoded != body || memcmp(copy.bytes, text, static_cast<size_t>(body)) != 0;
  int32_t typed = decoded;
  if (ending) copy.bytes[typed++] = static_cast<uint8_t>(ending);
  copy.bytes[typed] = 0;
  int32_t rc = 0;
  if (link->terminal.tn3270) {
    // The password sits in the screen until the next record to the host
    // carries it: that record is dumped masked.
    if (password) e->flags |= kElementFlagCredentials;
    rc = tn3270_type(context, reinterpret_cast<const char *>(copy.bytes));
  } else {
    rc = type_line(context, e, copy.bytes, typed, password);
  }
  if (rc < 0) {
    vqtzclo(e);
    link->script_element = nullptr;
  }
  return attention.result(rc);
}
