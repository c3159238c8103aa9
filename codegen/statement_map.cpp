// Mapping a code address back to the client's statement (vgstmt).
#include "context.h"
#include "options_services.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

extern "C" {

// Turns the address at which a stream faulted into a client statement number. The stream comes
// from the handle, or from the running task when the handle is null. Its fault address picks a
// code buffer, whose address-ordered table is then searched.
int32_t vgstmt(codeparm *h, uint64_t *statement) {
  WgContext *c = h ? h->context : nullptr;
  if (!h) {
    TCB *me = ht_get_thread_tcb();
    c = me ? static_cast<WgContext *>(me->codegen_state) : nullptr;
  }
  const uint8_t *a = c ? c->fault_address : nullptr;
  const WgCodeBuffer *b = c ? &c->buffer : nullptr;
  while (b && !(b->start < a && a < b->end)) b = b->next;
  if (!b) wynever(0, "vgstmt", "address not in range of any codebuffer");
  const uint64_t address = reinterpret_cast<uintptr_t>(a);
  const WgStatement *first = b->first, *last = b->last;
  if (first == last || address < first[1].address) {
    *statement = first->statement;
    return 0;
  }
  // The entry with the greatest address not above `address`.
  const WgStatement *lo = first + 1, *hi = last, *found = nullptr;
  // With entries at 100, 140 and 180 and address 150, mid lands first on 140, which becomes found;
  // 180 is then too high and the loop ends.
  while (lo <= hi) {
    const WgStatement *mid = lo + (hi - lo) / 2;
    if (mid->address <= address) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (!found) {
    *statement = last->statement;
    return 0;
  }
  if (found->address == 0 || found->address == ~uint64_t{0}) wynever(0, "vgstmt", "address not found in id table");
  *statement = found->statement;
  return 0;
}

}  // extern "C"
