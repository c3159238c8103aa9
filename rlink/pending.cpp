// Routines of the remote link whose steps come with later work. The
// operation-vector routines answer that the service is not available;
// severing a link and the send/receive routines have nothing to do while
// no link can be allocated and no send/receive task started.
#include "pending_routines.h"
#include "rc_common.h"

using namespace zyn::rlink;

extern "C" {
int32_t linkalc(QLNK *) { return RC_NOT_AVAILABLE; }
int32_t linkdel(QLNK *) { return RC_NOT_AVAILABLE; }
int32_t convinit(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t convterm(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t msgsend(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t convrjct(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t convdesc(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t msgrecv(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t msgrepl(QCCB *) { return RC_NOT_AVAILABLE; }
int32_t inittarg(AMCB *) { return RC_NOT_AVAILABLE; }
int32_t initsrc(AMCB *) { return RC_NOT_AVAILABLE; }
int32_t initpeer(AMCB *) { return RC_NOT_AVAILABLE; }
int32_t severlink(QLNK *, int32_t) { return 0; }
int32_t sendrcv(AMCB *) { return 0; }
int32_t sendxit(AMCB *) { return 0; }
}
