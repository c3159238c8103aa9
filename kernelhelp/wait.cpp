// Waiting on kernel objects without knowing which thread object the caller has.
#include "kernelhelp.h"

extern "C" TKStatus tkWait(void *object, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag,
                           uint32_t timeout_ms) {
  TKHandle *h = Exported_TKHandle;
  TKThread *waiter = nullptr;
  if (object && object != h) {
    waiter = static_cast<TKThread *>(object);
  } else if (h) {
    waiter = h->current_thread(h);
    if (!waiter) waiter = h->default_wait;
  }
  if (!waiter) return TK_E_NOOBJECT;
  return waiter->wait(waiter, count, objects, out, flag, timeout_ms);
}
