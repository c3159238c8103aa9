// What the remote link's hello, frame and sign-on files need of a
// supervisor, for the fuzz targets that compile them by themselves:
// storage as exact-size heap blocks, queues and posts that succeed, the
// socket layer over the descriptor a socket pair gives each element, a
// scrambler that only frames its bytes, one user whose credentials verify,
// a cipher that turns bytes over (its context built in as many token steps
// as the tokens ask), conversation management that lends the target's
// blocks, a connect that records where it would go (and goes to the
// descriptor a target gives), and the data-representation stand-in's
// conversions called directly.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "access_method.h"
#include "byte_strings.h"
#include "cipher.h"
#include "cipher_extension.h"
#include "cipher_messages.h"
#include "cipher_object.h"
#include "conversation_end.h"
#include "conversion.h"
#include "credentials.h"
#include "framing.h"
#include "hello_client.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "logon_checks.h"
#include "startup_bound.h"
#include "host_text.h"
#include "link_conversations.h"
#include "options_services.h"
#include "rc_comms.h"
#include "remote_link_fuzz.h"
#include "resolution.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "socket_services.h"
#include "tasks_queues.h"
#include "tasks_services.h"
#include "trace.h"
#include "util_services.h"

using namespace zyn::rlink;

namespace zynfuzz {
LinkWorld g_link_world;
}  // namespace zynfuzz

namespace {

int fd_of(const SocketElement *e) { return static_cast<int>(e->socket); }

}  // namespace

extern "C" {

void *vmalloc_handler(MemoryPool *, uint64_t length, int32_t flags) {
  char *p = new char[length ? length : 1];
  if (flags & WM_ZERO) memset(p, 0, length);
  return p;
}
void vmfree_handler(MemoryPool *, void *block, uint64_t, int32_t) { delete[] static_cast<char *>(block); }

void *vqtdlog(void *record, const char *, ...) { return record; }
void *vqtdump(void *record, const char *, const char *, const void *, int64_t) { return record; }
int32_t vqtzlog(void *, const char *, ...) { return 0; }
int32_t vqtdnum(const char *, int32_t fallback) { return fallback; }

int32_t wtqcret(TaskQueue *, const char *, int32_t) { return 0; }
int32_t wtqadd(TaskQueue *, TaskQueueElement *) { return 0; }
int32_t wtqfwd(TaskQueue *, TaskQueueElement **cursor) {
  *cursor = nullptr;
  return 0;
}
// The free conversation blocks: the one the target lends, once.
int32_t wtqrem(TaskQueue *, TaskQueueElement **element) {
  QCCB *free = zynfuzz::g_link_world.free_block;
  zynfuzz::g_link_world.free_block = nullptr;
  *element = free ? &free->element : nullptr;
  return 0;
}
int32_t wtgpost(ECB *, int32_t) { return 0; }

int32_t severlink(QLNK *, int32_t) {
  zynfuzz::g_link_world.severed = true;
  return 0;
}

int32_t wzosinf(HostInfoVector *record) {
  static const char kOs[] = "Linux", kId[] = "4242", kUser[] = "fuzz";
  *record = HostInfoVector{};
  record->os_name = kOs;
  record->os_name_length = sizeof kOs - 1;
  record->process_id = kId;
  record->process_id_length = sizeof kId - 1;
  record->user_name = kUser;
  record->user_name_length = sizeof kUser - 1;
  memcpy(record->short_release, "V.07.01 ", 8);
  return 0;
}

// The representation services are the stand-in module's, called directly.
int32_t wzxv829_DEST_2_12(uint8_t *old_rep, uint8_t *rep, int64_t second, int64_t reserved) {
  return zynkob::wzxv829(old_rep, rep, second, reserved);
}
int32_t wzxv928_DEST_2_13(const uint8_t *rep, uint8_t *old_rep, int64_t second, int64_t reserved) {
  return zynkob::wzxv928(rep, old_rep, second, reserved);
}

[[noreturn]] void wynever(int32_t code, const char *module, const char *text) {
  fprintf(stderr, "wynever %x %s: %s\n", static_cast<unsigned>(code), module, text);
  abort();
}

// The scrambler frames its bytes behind a 16-bit count and turns each over,
// so that scrambled bytes differ from plain ones as the module's do.
int32_t wiinstl(int64_t, const char *, int32_t) { return 0; }
int32_t zscode_DEST_428_4(uint32_t, uint32_t, const uint8_t *in, int32_t in_length, int32_t direction, uint8_t *out,
                          int32_t *out_length) {
  if (!in || !out || !out_length || in_length < 0 || in_length > 65535 || *out_length < 0) return -1;
  if (direction == 0) {
    if (2 + in_length > *out_length) return -1;
    out[0] = static_cast<uint8_t>(in_length >> 8);
    out[1] = static_cast<uint8_t>(in_length);
    for (int32_t i = 0; i < in_length; i++) out[2 + i] = static_cast<uint8_t>(~in[i]);
    *out_length = 2 + in_length;
    return 0;
  }
  if (in_length < 2) return -1;
  const int32_t n = in[0] << 8 | in[1];
  if (2 + n > in_length || n > *out_length) return -1;
  for (int32_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(~in[2 + i]);
  *out_length = n;
  return 0;
}

int32_t wqssopt_DEST_443_27(WqsHandle, int32_t, int64_t) { return 0; }
int32_t setEAMParms(AMCB *, void *) { return 0; }
int32_t wrmksub(int32_t, ...) { return 0; }
int32_t wyrcget(const char *, int32_t, int32_t, int32_t, int32_t, char **, int32_t *, void *) { return -1; }
void wzstrup(char *text, int64_t length) {
  for (int64_t i = 0; i < length; i++) text[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
}

int32_t put_message(QCCB *, int32_t) { return 0; }
int32_t encrbuf(QCCB *, int32_t, const WqsPiece *) { abort(); }
void do_cterm(AMCB *, QCCB *, void *) { zynfuzz::g_link_world.ended = true; }

}  // extern "C"

namespace zyn::rlink {

// ---- The socket layer over the element's end of the socket pair ----------
int32_t write_bytes(SocketElement *e, const void *bytes, int64_t count) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    const ssize_t n = send(fd_of(e), p, static_cast<size_t>(count), MSG_NOSIGNAL);
    if (n <= 0) return -1;
    p += n;
    count -= n;
  }
  return 0;
}

// Exactly the element's receive count, as the blocking read does; the
// partner's end is shut, so the read ends.
int32_t vqtzrb(AMCB *, SocketElement *e, int64_t *total, int32_t) {
  uint8_t *into = e->receive_pointer;
  int64_t left = e->receive_count, got = 0;
  while (left > 0) {
    const ssize_t n = recv(fd_of(e), into + got, static_cast<size_t>(left), 0);
    if (n <= 0) break;
    got += n;
    left -= n;
  }
  if (total) *total = got;
  return left == 0 ? 0 : -1;
}

// The exchange's deadline is never set here: an exact read as vqtzrb's.
int32_t read_exact_by(SocketElement *e, uint8_t *into, int64_t count, Deadline) {
  e->receive_pointer = into;
  e->receive_count = count;
  const int32_t rc = vqtzrb(nullptr, e, nullptr, 0);
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  return rc;
}

// The session encoding's name, as a Latin-1 session gives it.
bool session_encoding_name(uint8_t *field, int32_t room) {
  static const char kName[] = "ISO8859_1";
  if (room < kEncodingNameBytes) return false;
  memset(field, 0, static_cast<size_t>(room));
  memcpy(field, kName, sizeof kName - 1);
  return true;
}

// One receive of the send/receive task: 0 when the partner has closed (the
// link is severed), 1 when more is to come, 2 when the count is complete.
int32_t readcon(SocketElement *e) {
  const ssize_t n = recv(fd_of(e), e->receive_pointer, static_cast<size_t>(e->receive_count), MSG_DONTWAIT);
  if (n <= 0) {
    severlink(e->link, kSeverSendFrame);
    return 0;
  }
  e->receive_count -= n;
  e->receive_pointer += n;
  return e->receive_count > 0 ? 1 : 2;
}

void vqtzlng(WqsHandle) {}
// Where a connect would go, recorded; it fails, unless the target gave a
// descriptor for it.
int32_t vqtzcon(AMCB *, QLNK *link, const char *, SocketElement *e) {
  zynfuzz::g_link_world.connected_to = link->peer;
  zynfuzz::g_link_world.connected = true;
  if (zynfuzz::g_link_world.connect_socket <= 0) return -1;
  e->socket = zynfuzz::g_link_world.connect_socket;
  e->open = 1;
  return 0;
}
uint32_t vqipadd(const char *text) {
  in_addr a{};
  return text && inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0;
}
bool environment_value(const char *, int32_t, char *, int32_t, int32_t *) { return false; }
void vqtzclo(SocketElement *e) { e->open = 0; }
int32_t addbit(AMCB *, SocketElement *, SocketElement *) { return 0; }
int32_t start_listen(AMCB *) { return 0; }
void prntcnt() {}
void *dump_masked(void *record, const char *, const char *, const void *, int64_t, const MaskedRange *, int32_t) {
  return record;
}

// ---- Credentials: one user ---------------------------------------------------
void vqtzsec(AMCB *, QLNK *link, const char *text, int32_t length) {
  const int32_t n = static_cast<int32_t>(sizeof zynfuzz::kLinkUser - 1);
  if (length >= n && memcmp(text, zynfuzz::kLinkUser, static_cast<size_t>(n)) == 0)
    link->user_flags |= kUserVerified;
}
// The check has no workers here: its verdict is in at once.
void check_logon(AMCB *amcb, SocketElement *e, const char *text, int32_t length, CheckDone done) {
  vqtzsec(amcb, e->link, text, length);
  done(amcb, e, e->link && (e->link->user_flags & kUserVerified) ? Verdict::accepted : Verdict::refused);
}
void startup_ends(SocketElement *) {}
void note_unknown_code(AMCB *, QLNK *, uint16_t) {}
void wipe_credential(void *data, int64_t length) { memset(data, 0, static_cast<size_t>(length)); }
void forget_user(QLNK *link) { link->user_flags &= static_cast<uint8_t>(~kUserVerified); }
// A fixed challenge, so that a saved input replays the same exchange.
bool system_random(uint8_t *out, size_t length) {
  for (size_t i = 0; i < length; i++) out[i] = static_cast<uint8_t>(0xA5 ^ i);
  return true;
}

// ---- A cipher that turns bytes over ------------------------------------------
// Its context wants a token after the first step when the target says so,
// and another after each token whose first byte is odd; a block or token
// that begins with 'R' (turned over) restarts the context step.
namespace {

struct ToyCipher {
  LinkCipher base;
  bool first;
};

CipherBytes turned_over(const uint8_t *in, int64_t length) {
  CipherBytes out;
  if (length <= 0) return out;
  out.bytes = new uint8_t[static_cast<size_t>(length)];
  for (int64_t i = 0; i < length; i++) out.bytes[i] = static_cast<uint8_t>(~in[i]);
  out.length = length;
  return out;
}

// A context step answers with a token of its own, never the partner's
// bytes back (which would let a partner choose what goes out).
int32_t toy_accept(LinkCipher *cipher, const uint8_t *token, int64_t length, CipherBytes *out, bool *again) {
  auto *toy = reinterpret_cast<ToyCipher *>(cipher);
  static const uint8_t kOwnToken[] = {'t', 'o', 'y', 't', 'o', 'k', 'e', 'n'};
  *out = turned_over(kOwnToken, sizeof kOwnToken);
  *again = toy->first ? zynfuzz::g_link_world.cipher_wants_token : length > 0 && (token[0] & 1);
  toy->first = false;
  return 0;
}
int32_t toy_initiate(LinkCipher *cipher, const uint8_t *token, int64_t length, const char *, CipherBytes *out,
                     bool *again) {
  return toy_accept(cipher, token, length, out, again);
}
int32_t toy_wrap(LinkCipher *, const uint8_t *in, int64_t length, CipherBytes *out) {
  *out = turned_over(in, length);
  return 0;
}
int32_t toy_unwrap(LinkCipher *, const uint8_t *in, int64_t length, CipherBytes *data, CipherBytes *reply) {
  *reply = CipherBytes{};
  if (length > 0 && in[0] == static_cast<uint8_t>(~'R')) {
    *data = CipherBytes{};
    return RC_CIPHER_RESTART;
  }
  *data = turned_over(in, length);
  return 0;
}
void toy_release(LinkCipher *, CipherBytes *bytes) {
  delete[] bytes->bytes;
  *bytes = CipherBytes{};
}
void toy_destroy(LinkCipher *cipher) { delete reinterpret_cast<ToyCipher *>(cipher); }

constexpr CipherOps kToyOps = {toy_destroy, toy_initiate, toy_accept, toy_wrap, toy_unwrap, toy_release,
                               nullptr,     nullptr,      nullptr};

}  // namespace

int32_t make_cipher(AMCB *, const char *name, int32_t length, LinkCipher **cipher) {
  if (length != static_cast<int32_t>(sizeof zynfuzz::kToyCipherName - 1) ||
      memcmp(name, zynfuzz::kToyCipherName, static_cast<size_t>(length)) != 0)
    return -1;
  auto *toy = new ToyCipher{{&kToyOps, zynfuzz::g_link_world.cipher_flags}, true};
  *cipher = &toy->base;
  return 0;
}
void drop_cipher(QLNK *link) {
  if (auto *cipher = static_cast<LinkCipher *>(link->cipher)) cipher->ops->destroy(cipher);
  link->cipher = nullptr;
}
int32_t renew_cipher(AMCB *, QLNK *) { return -1; }
int32_t link_cipher_failure(AMCB *, const QLNK *, LinkCipher *, int32_t) { return RC_RLINK_NO_NAME; }
int32_t send_framed(SocketElement *e, const LinkCipher *cipher, const uint8_t *bytes, int64_t length) {
  if (!(cipher->flags & kCipherFramesOwn)) {
    uint8_t prefix[kTokenPrefixBytes] = {};
    put_be32(prefix, static_cast<uint32_t>(length));
    if (const int32_t rc = write_bytes(e, prefix, sizeof prefix)) return rc;
  }
  return write_bytes(e, bytes, length);
}
int32_t send_wrapped(SocketElement *e, LinkCipher *cipher, const uint8_t *bytes, int64_t length) {
  CipherBytes out;
  if (const int32_t rc = cipher->ops->wrap(cipher, bytes, length, &out)) return rc;
  const int32_t rc = send_framed(e, cipher, out.bytes, out.length);
  cipher->ops->release(cipher, &out);
  return rc;
}
// The access method's own list is the one the target gives it; the cipher
// extension is never asked for.
bool extension_maker() { return false; }
CiphkitExtension *cipher_extension(AMCB *) { return nullptr; }
int32_t log_message(AMCB *, int32_t, const char *) { return 0; }
// Secure-data buffers from the heap, each of the capacity asked for.
int32_t getencrbuf(AMCB *, void **buffer, int64_t *length) {
  *buffer = vmalloc_handler(nullptr, static_cast<uint64_t>(*length), WM_ZERO);
  return 0;
}
void putencrbuf(AMCB *, void *buffer, int64_t) { vmfree_handler(nullptr, buffer, 0, 0); }
// A refused log-on is answered at once: the delay that keeps guesses slow
// is the serving task's clock, which the target does not run.
void refuse_later(AMCB *amcb, SocketElement *e, const WqsPiece *pieces, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (write_bytes(e, pieces[i].address, pieces[i].length) != 0) break;
  close_hello(amcb, e);
}

// ---- Conversations: the blocks the target lends ------------------------------
int32_t convexp(AMCB *) { return 0; }
void clear_request_area(QCCB *) {}
int32_t join_link(QCCB *) { return 0; }
void free_ccb(AMCB *, QCCB *) { zynfuzz::g_link_world.freed = true; }
RlinkApplicationRecord *find_appl(QCCB *ccb, RlinkConnectionBlock *) {
  ccb->application = zynfuzz::g_link_world.application;
  return zynfuzz::g_link_world.application;
}
void bump_isnum(RlinkApplicationRecord *, QCCB *) {}
bool cnv_et(const QCCB *, int32_t, int32_t) { return false; }
int32_t run_conversion(WzxConvertBlock *) { abort(); }

// The message buffer as the pool would grow it, an exact-size block: the
// old bytes kept, the data aligned by the link's mask.
int32_t grow_message_buffer(QCCB *ccb, int64_t size) {
  const uint64_t mask = ccb->link ? ccb->link->alignment_mask : 0;
  if (size < 0 || static_cast<uint64_t>(size) > (uint64_t{1} << 32)) return -1;
  const int64_t needed = size + static_cast<int64_t>(mask);
  if (needed > ccb->message_size || !ccb->message_buffer) {
    auto *grown = static_cast<uint8_t *>(vmalloc_handler(nullptr, static_cast<uint64_t>(needed), WM_ZERO));
    if (ccb->message_buffer) {
      memcpy(grown, ccb->message_buffer, static_cast<size_t>(ccb->message_size));
      vmfree_handler(nullptr, ccb->message_buffer, 0, 0);
    }
    ccb->message_buffer = grown;
    ccb->message_size = needed > 0 ? needed : 1;
  }
  const auto at = reinterpret_cast<uintptr_t>(ccb->message_buffer);
  ccb->message_data = reinterpret_cast<uint8_t *>((at + mask) & ~static_cast<uintptr_t>(mask));
  return 0;
}

}  // namespace zyn::rlink
