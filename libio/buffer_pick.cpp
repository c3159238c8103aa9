// Picking reusable buffer blocks for a read: clean, unpinned, idle blocks
// from the head of the age list; when too few are clean, the dirty ones are
// written once through the open's force routine and the walk is repeated.
#include "libio_buffers.h"

namespace {

bool idle(const WCBC *b) { return b->pins == 0 && !(b->flags & WCBC_BUSY); }

// One walk from the head; answers the number taken, the list in *list.
int64_t take_clean(WCLF *wclf, int64_t wanted, WCBC **list) {
  int64_t found = 0;
  *list = nullptr;
  for (WCBC *b = wclf->wcpf->age_head; b; b = b->age_next) {
    if (!idle(b) || (b->flags & WCBC_DIRTY)) continue;
    if (b->page > 0) wcbdel(wclf, b);
    b->page = 0;
    b->run_refs = 0;
    b->chain = *list;
    *list = b;
    if (++found == wanted) break;
  }
  return found;
}

void unchain(WCBC *list) {
  while (list) {
    WCBC *next = list->chain;
    list->chain = nullptr;
    list = next;
  }
}

}  // namespace

extern "C" {

int32_t vvc_pick_bcbs(WCLF *wclf, WCBC **out, int64_t *count) {
  const int64_t wanted = *count > 0 ? *count : 0;
  WCBC *list = nullptr;
  int64_t found = take_clean(wclf, wanted, &list);
  if (wanted == 0 || found < wanted) {
    auto force = reinterpret_cast<WcSchemeForceFn>(wclf->scheme[kSchemeForce]);
    for (WCBC *b = wclf->wcpf->age_head; b && force; b = b->age_next) {
      if (!idle(b) || !(b->flags & WCBC_DIRTY)) continue;
      if (int32_t rc = force(wclf, b)) {
        unchain(list);
        *out = nullptr;
        *count = found;
        return rc;
      }
    }
    unchain(list);
    found = take_clean(wclf, wanted, &list);
  }
  *out = list;
  *count = found;
  return 0;
}

}  // extern "C"
