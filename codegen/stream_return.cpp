// What vvgretrc (host/stream_return_*.S) asks of the code generator: the
// running task's stream and the code it is to end with.
#include "stream_return.h"

#include "tasks_services.h"
#include "tasks_tcb.h"

extern "C" {

int32_t gl_ret_rc = 0;

int32_t zyn_stream_return_code(void) { return gl_ret_rc; }

WgContext *zyn_running_stream(void) {
  TCB *me = ht_get_thread_tcb();
  return me ? static_cast<WgContext *>(me->codegen_state) : nullptr;
}

}  // extern "C"
