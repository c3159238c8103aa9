// Forwarders to the kernel's child-process operations. A kernel may offer
// none of them (no record) or only some (null words); each forwarder then
// answers its fixed fallback.
#include "kernelhelp.h"

namespace {

TKChildOps *child_ops() {
  TKHandle *h = Exported_TKHandle;
  return h ? h->child_ops : nullptr;
}

}  // namespace

extern "C" {

TKStatus BKT_register_pid(int32_t pid, uint32_t flags) {
  TKChildOps *c = child_ops();
  if (!c || !c->register_pid) return TK_E_UNSUPPORTED;
  return c->register_pid(c, pid, flags);
}

int32_t BKT_pid_status(int32_t pid, int32_t *wstatus) {
  TKChildOps *c = child_ops();
  if (!c || !c->pid_status) return 0;
  return c->pid_status(c, pid, wstatus);
}

TKStatus BKT_cancel_pid(int32_t pid) {
  TKChildOps *c = child_ops();
  if (!c || !c->cancel_pid) return TK_E_UNSUPPORTED;
  return c->cancel_pid(c, pid);
}

TKStatus BKT_unknown_pid_notify(TKUnknownChildRoutine routine) {
  TKChildOps *c = child_ops();
  if (!c) return TK_E_NOOBJECT;
  // The signal thread reads this word when a child it does not know ends.
  __atomic_store_n(&c->unknown_child, routine, __ATOMIC_RELEASE);
  return TK_OK;
}

TKStatus BKT_child_fork(int32_t pid) {
  TKChildOps *c = child_ops();
  if (!c || !c->fork_notify) return -1;
  return c->fork_notify(c, pid);
}

}  // extern "C"
