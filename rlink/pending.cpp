// Routines of the remote link whose steps come with later work. The
// operation-vector routines answer that the service is not available.
#include "cipher.h"
#include "pending_routines.h"
#include "telnet_terminal.h"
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
int32_t do_break(AMCB *) { return 0; }
int32_t do_script(QLNK *, int32_t) { return RC_NOT_AVAILABLE; }
int32_t vqtzmps(AMCB *, QLNK *) { return RC_NOT_AVAILABLE; }
int32_t vqtzgs(AMCB *, QLNK *) { return RC_NOT_AVAILABLE; }
// The sign-on terminal's 3270 screen comes with later work.
int32_t tn3270_open(ScriptContext *) { return RC_NOT_AVAILABLE; }
int32_t tn3270_type(ScriptContext *, const char *) { return RC_NOT_AVAILABLE; }
int32_t tn3270_read(ScriptContext *, int32_t, int32_t *timed_out) {
  if (timed_out) *timed_out = 0;
  return RC_NOT_AVAILABLE;
}
}
