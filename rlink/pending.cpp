// Routines of the remote link whose steps come with later work. The
// operation-vector routines answer that the service is not available.
#include "cipher.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"

using namespace zyn::rlink;

extern "C" {
int32_t linkdel(QLNK *) { return RC_NOT_AVAILABLE; }
int32_t convinit(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t convterm(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t msgsend(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t convrjct(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t convdesc(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t msgrecv(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t msgrepl(QCCB *) { return RC_NOT_AVAILABLE; }
// No algorithm is offered until the cipher routines are built.
int32_t getalg(void *, char **list, int32_t *count, void *) {
  if (list) *list = nullptr;
  if (count) *count = 0;
  return 0;
}
int32_t setEAMParms(AMCB *, void *) { return 0; }
int32_t do_noscript(QLNK *, SocketElement **element) {
  if (element) *element = nullptr;
  return RC_NOT_AVAILABLE;
}
// No cipher can be made until the cipher routines are built.
int32_t newCipher(AMCB *, const char *, int32_t, LinkCipher **cipher, int32_t) {
  if (cipher) *cipher = nullptr;
  return RC_RLINK_NO_CIPHER;
}
}
