// The client role's start: the break texts and the break routine a link
// allocation installs while it runs; and the peer role, which starts both
// roles.
#include <cstring>

#include "base_gcb.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_messages.h"
#include "pending_routines.h"
#include "rc_common.h"
#include "trace.h"

using namespace zyn::rlink;

namespace {

constexpr int32_t kBreakSet = 11;
constexpr int32_t kFirstBreakText = 350;

void drop_break_texts(AMCB *amcb) {
  auto *pool = static_cast<MemoryPool *>(amcb->pool);
  for (int i = 0; i < kBreakTexts; i++) {
    if (amcb->break_texts[i]) vmfree_handler(pool, amcb->break_texts[i], uint64_t{amcb->break_lengths[i]} + 1, 0);
    amcb->break_texts[i] = nullptr;
    amcb->break_lengths[i] = 0;
  }
}

int32_t source_start(AMCB *amcb) {
  const GCB *g = v_global_gcb_anchor;
  if (g) amcb->message_vector = g->message_vector;
  // A second start reads the texts afresh rather than leaking the first.
  drop_break_texts(amcb);
  for (int i = 0; i < kBreakTexts; i++) {
    char *text = nullptr;
    int32_t length = 0;
    if (wkread(kBreakSet, kFirstBreakText + i, &text, &length) != 0 || !text || length < 0) continue;
    auto *copy = static_cast<char *>(
        vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), static_cast<uint64_t>(length) + 1, WM_NOWAIT));
    if (!copy) {
      drop_break_texts(amcb);
      return RC_NOMEM;
    }
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    amcb->break_texts[i] = copy;
    amcb->break_lengths[i] = static_cast<uint32_t>(length);
  }
  amcb->break_routine = &do_break;
  return 0;
}

}  // namespace

extern "C" int32_t initsrc(AMCB *amcb) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-initsrc().");
  return source_start(amcb);
}

extern "C" int32_t initpeer(AMCB *amcb) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-initpeer().");
  if (int32_t rc = source_start(amcb); rc != 0) return rc;
  return inittarg(amcb);
}
