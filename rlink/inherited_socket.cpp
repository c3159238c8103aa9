// A sign-on server whose spawner handed a connected socket down to it
// (INHERIT) serves that one connection: the socket comes from the
// extension sockhub under the name "ZYN_SOCKET", and its loss ends the
// session.
#include <cstring>

#include "cipher.h"
#include "daemon_message.h"
#include "hello_steps.h"
#include "host_text.h"
#include "kernelhelp.h"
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

// The cipher agreed with the spawner (NETENCRALG); its exchange with the
// spawner comes with the cipher routines, so making it is as far as it goes.
int32_t spawner_cipher(AMCB *amcb, QLNK *link, bool *with_cipher) {
  *with_cipher = false;
  char name[kAlgorithmRoom];
  int32_t length = 0;
  if (!environment_value("NETENCRALG", 10, name, sizeof name, &length) || length == 0) return 0;
  if (length >= kAlgorithmRoom - 1) return RC_RLINK_NO_CIPHER;
  LinkCipher *cipher = nullptr;
  if (int32_t rc = make_cipher(amcb, name, length, &cipher); rc != 0) return rc;
  link->cipher = cipher;
  memset(link->cipher_name, 0, sizeof link->cipher_name);
  memcpy(link->cipher_name, name, static_cast<size_t>(length));
  *with_cipher = true;
  return RC_RLINK_NO_CIPHER;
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
  bool with_cipher = false;
  int32_t rc = spawner_cipher(amcb, link, &with_cipher);
  // The spawner learns that the socket is taken; without a daemon
  // connection there is nobody to tell.
  if (rc == 0 && amcb->daemon_element) rc = send2daemon(amcb, nullptr, 0);
  if (rc == 0 && (amcb->security_flags & kSecurityEncryptionOffered)) offer_note(amcb);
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
