// A sign-on server whose spawner handed a connected socket down to it
// (INHERIT) serves that one connection: the socket comes from the
// extension sockhub under the name "ZYN_SOCKET", and its loss ends the
// session.
#include <cstring>

#include "byte_strings.h"
#include "cipher.h"
#include "cipher_object.h"
#include "daemon_message.h"
#include "hello_client.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "host_text.h"
#include "kernelhelp.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_messages.h"
#include "outside_sockhub.h"
#include "qkrn.h"
#include "rc_comms.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "target_start.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kOfferSet = 11, kOfferText = 133;
constexpr int32_t kAlgorithmRoom = 33;

void trace_code(const AMCB *amcb, const char *format, int32_t rc) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, format, &rc, int64_t{sizeof rc});
}

// The descriptor the spawner handed down, from sockhub.
int32_t handed_down(AMCB *amcb, int64_t *descriptor) {
  auto *kernel = static_cast<TKHandle *>(amcb->kernel);
  if (!amcb->sockhub_extension && kernel) {
    static const char32_t kName[] = U"sockhub";
    amcb->sockhub_extension = kernel->load_extension(kernel, kName, sizeof kName / sizeof kName[0] - 1,
                                                     static_cast<TKJournal *>(amcb->journal));
  }
  auto *hub = static_cast<SockhubExtension *>(amcb->sockhub_extension);
  int32_t rc = TK_E_NOTFOUND;
  if (hub && hub->get_handle) {
    static const char32_t kHandle[] = U"" SOCKHUB_HANDLE_NAME;
    rc = hub->get_handle(hub, kHandle, sizeof kHandle / sizeof kHandle[0] - 1, descriptor);
  }
  if (rc != TK_OK) {
    trace_code(amcb, "TCP-inittarg sockhubGetHandle failed, rc=0x%x.", rc);
    return RC_RLINK_NO_HANDOVER;
  }
  return 0;
}

// The cipher agreed with the spawner (NETENCRALG), made and given its
// first accept step (whose token, if any, is the first to go to the
// spawner once it knows the socket is taken).
int32_t spawner_cipher(AMCB *amcb, QLNK *link, CipherBytes *first, bool *again) {
  char name[kAlgorithmRoom];
  int32_t length = 0;
  if (!environment_value("NETENCRALG", 10, name, sizeof name, &length) || length == 0) return 0;
  if (length >= kAlgorithmRoom - 1) return RC_RLINK_NO_CIPHER;
  LinkCipher *cipher = nullptr;
  if (int32_t rc = make_cipher(amcb, name, length, &cipher); rc != 0) return rc;
  link->cipher = cipher;
  memset(link->cipher_name, 0, sizeof link->cipher_name);
  memcpy(link->cipher_name, name, static_cast<size_t>(length));
  if (int32_t status = cipher->ops->accept(cipher, nullptr, 0, first, again); status != 0) {
    cipher->ops->release(cipher, first);
    return vqeamer(amcb, cipher, status);
  }
  return 0;
}

// Bytes read from the daemon connection into pool memory, wiped before
// they go back.
struct DaemonBytes {
  explicit DaemonBytes(AMCB *owner) : amcb(owner) {}
  ~DaemonBytes() { drop(); }
  DaemonBytes(const DaemonBytes &) = delete;
  DaemonBytes &operator=(const DaemonBytes &) = delete;
  void drop() {
    if (bytes) {
      memset(bytes, 0, static_cast<size_t>(length));
      vmfree_handler(static_cast<MemoryPool *>(amcb->pool), bytes, static_cast<uint64_t>(length), 0);
    }
    bytes = nullptr;
    length = 0;
  }
  // Reads `n` bytes (1 to kMaxToken, else 0x80005878).
  int32_t read(SocketElement *e, int64_t n) {
    drop();
    if (n < 1 || n > kMaxToken) return RC_NO_TEXT_CONVERSION;
    bytes = static_cast<uint8_t *>(vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), static_cast<uint64_t>(n), WM_NOWAIT));
    if (!bytes) return RC_NOMEM;
    length = n;
    return read_exact(e, bytes, n) == 0 ? 0 : RC_NO_TEXT_CONVERSION;
  }
  AMCB *amcb;
  uint8_t *bytes = nullptr;
  int64_t length = 0;
};

// The security context with the spawner over the daemon connection: every
// token of the accept steps goes out framed and every token the spawner
// sends back (framed, bounded before it sizes anything) is accepted, until
// the cipher wants no more.
int32_t spawner_tokens(AMCB *amcb, SocketElement *daemon, LinkCipher *cipher, CipherBytes *out, bool again) {
  DaemonBytes token(amcb);
  for (;;) {
    int32_t rc = out->length > 0 ? send_framed(daemon, cipher, out->bytes, out->length) : 0;
    cipher->ops->release(cipher, out);
    if (rc != 0) return RC_NO_TEXT_CONVERSION;
    if (!again) return 0;
    // Tokens a cipher frames itself carry no length to bound before reading.
    if (cipher->flags & kCipherFramesOwn) return RC_NO_TEXT_CONVERSION;
    uint8_t prefix[kTokenPrefixBytes];
    if (read_exact(daemon, prefix, sizeof prefix) != 0) return RC_NO_TEXT_CONVERSION;
    if (rc = token.read(daemon, static_cast<int32_t>(get_be32(prefix))); rc != 0) return rc;
    const int32_t status = cipher->ops->accept(cipher, token.bytes, token.length, out, &again);
    token.drop();
    if (status != 0) {
      cipher->ops->release(cipher, out);
      return vqeamer(amcb, cipher, status);
    }
  }
}

// A cipher without a context of its own goes on where the spawner's
// stopped: the transfer (as long as the first object's size query says)
// comes over the daemon connection and is taken into a second object,
// which becomes the link's; the first one's closing token goes back as a
// secure-data frame. Any failure is 0x80005878.
int32_t take_spawner_state(AMCB *amcb, QLNK *link, SocketElement *daemon) {
  auto *first = static_cast<LinkCipher *>(link->cipher);
  if (!first->ops->transfer_size || !first->ops->import_transfer) return RC_NO_TEXT_CONVERSION;
  LinkCipher *second = nullptr;
  if (same_cipher_again(amcb, link, &second) != 0) return RC_NO_TEXT_CONVERSION;
  int64_t size = 0;
  DaemonBytes transfer(amcb);
  int32_t rc = first->ops->transfer_size(first, &size) == RC_CIPHER_SIZE ? transfer.read(daemon, size)
                                                                          : RC_NO_TEXT_CONVERSION;
  if (rc == 0) {
    CipherBytes closing;
    bool more = false;
    if (first->ops->close_step && first->ops->close_step(first, nullptr, 0, &closing, &more) != 0) rc = RC_NO_TEXT_CONVERSION;
    // An empty closing token is none: nothing goes.
    if (rc == 0 && closing.length > 0 && send_secure_data(daemon, closing.bytes, closing.length) != 0)
      rc = RC_NO_TEXT_CONVERSION;
    first->ops->release(first, &closing);
  }
  if (rc == 0 && second->ops->import_transfer(second, transfer.bytes, transfer.length) != 0) rc = RC_NO_TEXT_CONVERSION;
  if (rc != 0) {
    second->ops->destroy(second);
    return rc;
  }
  first->ops->destroy(first);
  link->cipher = second;
  return 0;
}

// The spawner's part of the handed-down connection's cipher.
int32_t spawner_context(AMCB *amcb, QLNK *link, SocketElement *e, CipherBytes *first, bool again) {
  SocketElement *daemon = amcb->daemon_element;
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  // Without a daemon connection there is no spawner to agree with.
  if (!daemon) {
    cipher->ops->release(cipher, first);
    return RC_NO_TEXT_CONVERSION;
  }
  if (int32_t rc = spawner_tokens(amcb, daemon, cipher, first, again); rc != 0) return rc;
  if (!(cipher->flags & kCipherNeedsContext))
    if (int32_t rc = take_spawner_state(amcb, link, daemon); rc != 0) return rc;
  e->flags |= kElementContextDone;
  return 0;
}

void offer_note(AMCB *amcb) {
  char *text = nullptr;
  int32_t length = 0;
  if (wkread(kOfferSet, kOfferText, &text, &length) != 0 || !text || length <= 0) return;
  char line[256];
  const int32_t n = length < static_cast<int32_t>(sizeof line) - 1 ? length : static_cast<int32_t>(sizeof line) - 1;
  memcpy(line, text, static_cast<size_t>(n));
  line[n] = '\0';
  vqtzlog(amcb, "%s", line);
}

}  // namespace

int32_t take_over_socket(AMCB *amcb) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): using inheritance");
  QLNK *link = nullptr;
  SocketElement *e = nullptr;
  if (int32_t rc = getlinkcon(amcb, 0, 0, &link, &e); rc != 0) return rc;
  e->flags |= kElementFlagOnlyLink;
  CipherBytes first;
  bool again = false;
  int32_t rc = spawner_cipher(amcb, link, &first, &again);
  const bool with_cipher = link->cipher != nullptr;
  // The spawner learns that the socket is taken; without a daemon
  // connection there is nobody to tell.
  if (rc == 0 && amcb->daemon_element) rc = send2daemon(amcb, nullptr, 0);
  if (rc == 0 && (amcb->security_flags & kSecurityEncryptionOffered)) offer_note(amcb);
  if (with_cipher) {
    if (rc == 0) {
      rc = spawner_context(amcb, link, e, &first, again);
    } else {
      static_cast<LinkCipher *>(link->cipher)->ops->release(static_cast<LinkCipher *>(link->cipher), &first);
    }
  }
  if (rc == 0 && !with_cipher && (amcb->security_flags & kSecurityEncryptionRequired)) rc = RC_RLINK_NO_ALGORITHM;
  int64_t descriptor = -1;
  if (rc == 0) rc = handed_down(amcb, &descriptor);
  WqsHandle socket = 0;
  if (rc == 0) {
    rc = wqsmksk_DEST_443_33(descriptor, amcb->reb, &socket);
    if (rc != 0) trace_code(amcb, "TCP-inittarg wqsmksk failed, rc=0x%x.", rc);
  }
  if (rc == 0) {
    e->socket = socket;
    e->open = 1;
    wqssopt_DEST_443_27(socket, kSocketOptionNonBlocking, 1);
    rc = addbit(amcb, e, nullptr);
    if (rc != 0) vqtzlog(amcb, "vqtcp: too many sockets.");
  }
  if (rc != 0) {
    // Not the session's end: the connection was never served.
    e->flags &= ~kElementFlagOnlyLink;
    close_hello(amcb, e);
    return rc;
  }
  return start_listen(amcb);
}

}  // namespace zyn::rlink
