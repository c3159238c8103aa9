// Choosing an open's buffer scheme, the schemes' init routines and their
// force routines.
#include "libio_buffers.h"
#include "libio_services.h"

namespace {

// This bit of the request outranks both the debug options and the open's own flags in
// hc_buffer_scheme.
constexpr uint32_t kRequestInMemory = 1;
constexpr uint32_t kOpenSequential = 0x80;
constexpr uint32_t kSchemeBits = WC_SCHEME_RANDOM | WC_SCHEME_SEQUENTIAL | WC_SCHEME_IN_MEMORY;

// Clears all three scheme bits before setting one, so an open never carries two. The in-memory
// init passes false for `mark_file`; hc_buffer_scheme has by then marked the file itself.
int32_t mark_scheme(WCLF *l, uint32_t bit, bool mark_file) {
  l->page_pool = l->wcpf->page_pool;
  l->lflags = (l->lflags & ~kSchemeBits) | bit;
  if (mark_file) l->wcpf->flags = (l->wcpf->flags & ~kSchemeBits) | bit;
  return 0;
}

// Writes every dirty block from the head without waiting for a busy one;
// the first failure is the answer, the walk goes on past it.
int32_t force_dirty_blocks(WCLF *l) {
  int32_t first = 0;
  for (WCBC *b = l->wcpf->age_head; b;) {
    WCBC *next = b->age_next;  // a block whose write fails moves to the head
    if (b->flags & WCBC_DIRTY) {
      const int32_t rc = vc_force_it(l, b, kForceSharedNoWait);
      if (rc && !first) first = rc;
    }
    b = next;
  }
  return first;
}

// The slots hold routines of different signatures under one type. Whoever calls through a slot
// must first cast it back to the routine's real type, as vvc_pick_bcbs does with the force slot.
template <typename Fn>
WcSchemeFn scheme_slot(Fn fn) {
  return reinterpret_cast<WcSchemeFn>(fn);
}

}  // namespace

extern "C" {

int32_t vvc_rand_init(WCLF *l) { return mark_scheme(l, WC_SCHEME_RANDOM, true); }
int32_t vvc_seq_init(WCLF *l) { return mark_scheme(l, WC_SCHEME_SEQUENTIAL, true); }
int32_t vvc_imf_init(WCLF *l) { return mark_scheme(l, WC_SCHEME_IN_MEMORY, false); }

// With a block, writes just that one and answers its code. With null, goes through the file's
// whole age list without waiting.
int32_t vvc_rand_force(WCLF *l, WCBC *block) {
  return block ? vc_force_it(l, block, kForceShared) : force_dirty_blocks(l);
}

int32_t vvc_seq_force(WCLF *l, WCBC *block) {
  return block ? vc_force_it(l, block, kForceShared) : force_dirty_blocks(l);
}

// Fills the open's slots and then runs the chosen init. WCDEBUG_SEQ beats WCDEBUG_RAND, and either
// beats the open flag: an open with 0x80 is sequential, but random when only WCDEBUG_RAND is set.
int32_t hc_buffer_scheme(WCLF *l, uint32_t request) {
  const VC_GCB *g = vc_gcb();
  const uint64_t debug = g ? g->wcdebug_bits : 0;
  WCPF *f = l->wcpf;
  WcSchemeFn *s = l->scheme;
  if (request & kRequestInMemory) {
    f->flags = (f->flags & ~kSchemeBits) | WC_SCHEME_IN_MEMORY;
    s[kSchemeInit] = scheme_slot(&vvc_imf_init);
    s[kSchemeCreate] = scheme_slot(&vvc_imf_create_bcbs);
    s[kSchemeRead] = scheme_slot(&vvc_imf_read);
    s[kSchemeForce] = scheme_slot(&vvc_rand_force);
  } else if ((debug & WCDEBUG_SEQ) || (!(debug & WCDEBUG_RAND) && (l->open_flags & kOpenSequential))) {
    f->flags = (f->flags & ~kSchemeBits) | WC_SCHEME_SEQUENTIAL;
    s[kSchemeInit] = scheme_slot(&vvc_seq_init);
    s[kSchemeCreate] = scheme_slot(&vvc_rand_create_bcbs);
    s[kSchemeRead] = scheme_slot(&vvc_seq_read);
    s[kSchemeForce] = scheme_slot(&vvc_seq_force);
  } else {
    f->flags = (f->flags & ~kSchemeBits) | WC_SCHEME_RANDOM;
    s[kSchemeInit] = scheme_slot(&vvc_rand_init);
    s[kSchemeCreate] = scheme_slot(&vvc_rand_create_bcbs);
    s[kSchemeRead] = scheme_slot(&vvc_rand_read);
    s[kSchemeForce] = scheme_slot(&vvc_rand_force);
  }
  s[kSchemeFree] = scheme_slot(&vvc_rand_free_bcbs);
  s[kSchemePick] = scheme_slot(&vvc_pick_bcbs);
  // Must come last, since it calls through the init slot filled above; its code becomes the
  // answer.
  return reinterpret_cast<WcSchemeInitFn>(s[kSchemeInit])(l);
}

}  // extern "C"
