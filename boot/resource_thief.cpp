// The resource thief: release hooks first, then the main image. A shortage
// never fails at once: the services that hold releasable resources are asked
// to give some back and the failed operation is retried; when that is not
// enough the main image is asked through its resource-request block, and the
// retry repeated while it reports progress. The main image may switch the
// thief off for good.
#include "boot_thief.h"

#include "boot_images.h"
#include "boot_supervisor.h"
#include "memory_services.h"
#include "options_message_vector.h"
#include "options_messages.h"
#include "options_services.h"
#include "rc_tasks.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace zyn::boot {
namespace {

// Passes of the escalation: retry passes before the last one, and the
// passes after it. The main image decides when it has nothing more to give;
// one that always reports something freed would keep the last loop going
// for ever, so it is cut off here.
constexpr int kRetryPasses = 5;
constexpr int kFinalPasses = 16;
constexpr int32_t kRequestValue = 1;

VAGC *vagc() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->vagc : nullptr;
}

bool stealing_disabled() {
  VAGC *s = vagc();
  return s && s->stealing_disabled != 0;
}

// The hooks act only while the main image runs: its vector is installed.
bool main_image_vector_installed() {
  GCB *g = v_global_gcb_anchor;
  return g && g->option_block && (g->option_block->flags & OPT_MAIN_VECTOR);
}

ResourceRequestBlock *request_block() {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? static_cast<ResourceRequestBlock *>(mv->slot[kMvResourceRequest]) : nullptr;
}

// One request to the main image: its handler task runs while ordinary
// tasks stay suspended (it ends the suspension). The kinds freed, 0 when
// no request could be posted. A request already outstanding is shared.
int32_t post_request(int32_t kinds, int32_t value) {
  ResourceRequestBlock *b = request_block();
  if (!b) return 0;
  b->request = value;
  b->kinds = kinds;
  b->text = "OUT OF RESOURCES";
  b->reply = 0;
  if (b->ecb.posted) return 0;
  // An answer left from an earlier request must not count for this one.
  b->kinds_freed = 0;
  wtgpost(&b->ecb, RTHF_REQUEST_POST);
  wtesupr();
  vtdoit();
  int32_t freed = b->kinds_freed;
  if (b->reply == RC_TASK_STOP_ASKING) {
    if (VAGC *s = vagc()) s->stealing_disabled = 1;
  }
  return freed;
}

// While the main task holds off polling with task signals waiting, the
// shortage has done what it can: the signals are to be taken first.
bool main_task_has_signals_held() {
  TCB *m = vtmain();
  return m && m->poll_hold != 0 && m->signal_count > 0;
}

// The passes after the last one: the main image is asked again as long as
// it frees something and has not said it is exhausted.
int32_t final_passes(int32_t kinds, RthfRetry retry, void *arg, int32_t result) {
  for (int pass = 0; pass < kFinalPasses; ++pass) {
    int32_t freed = post_request(kinds, kRequestValue);
    if (stealing_disabled()) return 0;
    if (freed == 0 || (freed & RTHF_MAIN_EXHAUSTED)) return result;
    result = retry(arg);
    if (main_task_has_signals_held()) return 1;
    if (result) return result;
  }
  return result;
}

}  // namespace
}  // namespace zyn::boot

using namespace zyn::boot;

extern "C" {

int32_t varthst(int32_t kinds, int32_t selection) {
  if (!main_image_vector_installed() || stealing_disabled()) return 0;
  // The kinds are a bit set: what several hooks freed is joined, never
  // summed (two storage answers are not a disk-space answer).
  int32_t freed = (selection & RTHF_SELECT_IMAGES) ? virthf(kinds) : 0;
  if ((selection & RTHF_SELECT_MESSAGES) && (kinds & (RTHF_STORAGE | RTHF_FILES)) &&
      (wkrthf() & (RTHF_STORAGE | RTHF_FILES)))
    freed |= kinds & (RTHF_STORAGE | RTHF_FILES);
  if (selection & RTHF_SELECT_MEMORY) freed |= vmrthf(kinds);
  return freed;
}

int32_t varthnc(int32_t kinds, int32_t selection, RthfRetry retry, void *arg) {
  if (varthst(kinds, selection) && retry) {
    if (int32_t result = retry(arg)) return result;
  }
  return vartcor(kinds, retry, arg);
}

int32_t vartcor(int32_t kinds, RthfRetry retry, void *arg) {
  const int32_t k = kinds & RTHF_KINDS;
  if (stealing_disabled() || k == 0) return 0;
  if (!retry) return (post_request(k | RTHF_RETRY_PASS | RTHF_LAST_PASS, kRequestValue) & k) ? 1 : 0;
  for (int pass = 0; pass < kRetryPasses; ++pass) {
    int32_t freed = post_request(k | RTHF_RETRY_PASS, kRequestValue);
    if (stealing_disabled()) return 0;
    if (!(freed & (k | RTHF_RETRY_PASS))) break;
    if (int32_t result = retry(arg)) return result;
  }
  post_request(k | RTHF_RETRY_PASS | RTHF_LAST_PASS, kRequestValue);
  if (stealing_disabled()) return 0;
  int32_t result = retry(arg);
  if (result) return result;
  return final_passes(k, retry, arg, result);
}

int32_t vartsm(int32_t kinds, int32_t value) { return post_request(kinds, value); }

int32_t vartuse(void) { return stealing_disabled() ? 0 : 1; }

}  // extern "C"
