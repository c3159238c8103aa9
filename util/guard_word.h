// The arithmetic guard word in force: the global control block's word 16,
// or a word of its own when there is no block (a tool or test without a
// supervisor). Inline, as the formats clear it on their common path.
#pragma once
#include <cstdint>

#include "base_gcb.h"

namespace zyn::util {

inline uint64_t *guard_word() {
  static uint64_t spare;
  GCB *g = v_global_gcb_anchor;
  return g ? &g->fp_fault : &spare;
}

// The word as an armed operation that did not overflow leaves it once
// guard_overflowed has read it.
inline void guard_clear() { *guard_word() = 0; }

}  // namespace zyn::util
