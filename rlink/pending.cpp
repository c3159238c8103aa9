// Routines of the remote link whose steps come with later work. The
// operation-vector routines answer that the service is not available.
#include "cipher.h"
#include "framing.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"

using namespace zyn::rlink;

extern "C" {
int32_t do_break(AMCB *) { return 0; }
int32_t do_script(QLNK *, int32_t) { return RC_NOT_AVAILABLE; }
int32_t vqtzmps(AMCB *, QLNK *) { return RC_NOT_AVAILABLE; }
int32_t vqtzgs(AMCB *, QLNK *) { return RC_NOT_AVAILABLE; }
}
