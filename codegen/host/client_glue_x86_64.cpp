// The client's goto, link and stop on a processor that runs no generated
// code: like the run itself, they are refused (the glue's other routines
// are traps there, sparc/glue_x86_64.S).
#include "codegen_streams.h"
#include "glue.h"
#include "rc_common.h"

extern "C" {
int32_t hggoto(codeparm *, void *) { return RC_NOT_AVAILABLE; }
int32_t hglink(codeparm *, void *) { return RC_NOT_AVAILABLE; }
int32_t hgstop(codeparm *, int32_t) { return RC_NOT_AVAILABLE; }
}
