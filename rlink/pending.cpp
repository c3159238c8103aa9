// Routines of the remote link whose steps come with later work. The
// operation-vector routines answer that the service is not available.
#include "cipher.h"
#include "framing.h"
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
// Requests on a link that holds a cipher cannot go out until the cipher
// routines wrap their data.
int32_t encrbuf(QCCB *, int32_t, const WqsPiece *) { return RC_RLINK_NO_CIPHER; }
// No algorithm is offered until the cipher routines are built.
int32_t getalg(void *, char **list, int32_t *count, void *) {
  if (list) *list = nullptr;
  if (count) *count = 0;
  return 0;
}
int32_t setEAMParms(AMCB *, void *) { return 0; }
// The message service's texts reach the session log with later work.
int32_t parameter_message(AMCB *, uint32_t, const char *) { return 0; }
// No cipher can be made until the cipher routines are built.
int32_t newCipher(AMCB *, const char *, int32_t, LinkCipher **cipher, int32_t) {
  if (cipher) *cipher = nullptr;
  return RC_RLINK_NO_CIPHER;
}
}
