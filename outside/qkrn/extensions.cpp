// Extension loading.
#include "kernel.h"

namespace qkrn {

TKInstance *load_extension(TKHandle *h, const char32_t *, uint64_t, TKJournal *jnl) {
  if (!live(h)) return nullptr;
  report_status(jnl, TK_E_UNSUPPORTED);
  return nullptr;
}

TKStatus extension_release_instance(TKInstance *) { return TK_E_INVALID; }

}  // namespace qkrn
