// Task-manager entry points the start-up already calls; listed in
// include/pending.h until the task manager is built.
#include "boot_gcb.h"
#include "options_message_vector.h"
#include "tasks_services.h"

extern "C" {
int32_t vtinitbc(void) { return 0; }
int32_t vtinit(void) { return 0; }
int32_t vtterm(void) { return 0; }
int32_t vtfixir(void) { return 0; }
int32_t vtusethr(void) { return 0; }
void vvtuini(void) {}
int32_t wqskidle(void) { return 0; }
int32_t whinit(void) { return 0; }
int32_t whterm(void) { return 0; }
void *vtheap(void *) { return nullptr; }
int32_t wtmerge(void *, void *, void *, ECB *, ECB *, int32_t, void **, void *) { return 0; }
int32_t wtgpost(ECB *ecb, int32_t code) {
  ecb->code = code;
  ecb->posted = 1;
  return 0;
}
int32_t wtgwait(int32_t *, int32_t, int32_t, ECB **) { return 0; }
int32_t wtgclr(ECB *ecb) {
  ecb->code = 0;
  ecb->posted = 0;
  ecb->waiter = nullptr;
  return 0;
}
// No timing notes are written yet.
void vtptime(void *, int32_t) {}
// No traceback can be taken yet: the heading and a note go to the console.
void vttrcbk(void *, const char *heading, int32_t, const void *, int64_t, int64_t) {
  GCB *gcb = v_global_gcb_anchor;
  if (!gcb || !gcb->message_vector || !gcb->message_vector->slot[kMvConsole]) return;
  auto console = reinterpret_cast<vy_console_fn>(gcb->message_vector->slot[kMvConsole]);
  console("%s%n", heading ? heading : "");
  console("No Traceback Available%n");
}
}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t vtopt_abort(WYR_CALLBACK *) { return 0; }
int32_t vtopt_minstack(WYR_CALLBACK *) { return 0; }
int32_t vtsfmt(WYR_CALLBACK *) { return 0; }
int32_t htopt_wtdebug(WYR_CALLBACK *) { return 0; }
}

// Image-manager hooks of the task control block and the REB: without a task
// manager there is one task, so one list serves it, and no REB holds images.
extern "C" {
void vt_raise_attention_hold(void) {}
void vt_lower_attention_hold(void) {}
void **vt_task_image_uses(void *) {
  static void *main_task_uses;
  return &main_task_uses;
}
void **vt_reb_image_uses(REB *) {
  static void *no_uses;
  no_uses = nullptr;
  return &no_uses;
}
}
