// ZYNCORVA's action for the tests of the session's encoding and locale:
// "session" writes what the supervisor established, as the national-language
// extension and the main image see it.
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "nls.h"
#include "session_actions.h"
#include "util_services.h"
#include "util_transcoding.h"

namespace zyn::zyncorva {

bool run_session_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "session") != 0) return false;
  GCB *g = v_global_gcb_anchor;
  TKHandle *h = g ? g->tk_handle : nullptr;
  int64_t registry = -1;
  uint64_t length = sizeof registry;
  if (!h || !h->registry_read ||
      h->registry_read(h, U"LXLOC.QRA_SESSION_CEI", 21, TK_REG_INT, &registry, &length) != TK_OK)
    registry = -1;
  auto *nls = nls_extension(h);
  const int32_t lxloc = nls && nls->NLSGetCeiDBCSCompatible ? nls->NLSGetCeiDBCSCompatible(nls, 0, 0) : -1;
  const TranscodingBlock *tb = g ? g->transcoding_block : nullptr;
  const void *state = g && g->extension_block ? g->extension_block->word[kExtensionWordDoubleByte] : nullptr;
  const auto *dbcs = static_cast<const DoubleByteSession *>(state);
  char line[200];
  snprintf(line, sizeof line, "NOTE: ZYNCORVA session registry=%lld lxloc=%d block=%d locale=%d dbcs=%d.",
           static_cast<long long>(registry), lxloc, tb ? tb->session_encoding : -1, tb ? tb->locale_id : -1,
           dbcs && dbcs->active ? dbcs->encoding : 0);
  log("%s%n", line);
  return true;
}

}  // namespace zyn::zyncorva
