// Events: a code posted once or many times, waited on through the thread
// wait operation. Posting calls the post routine of the creation record on
// the posting thread, with no kernel lock held.
#include "kernel.h"

#include <string.h>

namespace zyn::qkrn {

// One lock and condition for every wait: posts and thread ends are rare,
// and a wait over several objects needs a single place to sleep.
pthread_mutex_t g_wait_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wait_cond = PTHREAD_COND_INITIALIZER;

namespace {

TKStatus event_get_code(TKEvent *ep, int32_t *code) {
  if (!is_object(ep, TK_KIND_EVENT) || !code) return TK_E_INVALID;
  Event *e = reinterpret_cast<Event *>(ep);
  pthread_mutex_lock(&g_wait_lock);
  bool posted = e->posted;
  int32_t c = e->code;
  pthread_mutex_unlock(&g_wait_lock);
  if (!posted) {
    *code = 1;
    return TK_E_NOTPOSTED;
  }
  *code = c;
  return TK_OK;
}

TKStatus event_reset(TKEvent *ep) {
  if (!is_object(ep, TK_KIND_EVENT)) return TK_E_INVALID;
  Event *e = reinterpret_cast<Event *>(ep);
  pthread_mutex_lock(&g_wait_lock);
  e->posted = 0;
  pthread_mutex_unlock(&g_wait_lock);
  return TK_OK;
}

}  // namespace

TKStatus event_post(TKEvent *ep, int32_t code) {
  if (!is_object(ep, TK_KIND_EVENT)) return TK_E_INVALID;
  Event *e = reinterpret_cast<Event *>(ep);
  pthread_mutex_lock(&g_wait_lock);
  e->code = code;
  e->posted = 1;
  pthread_cond_broadcast(&g_wait_cond);
  pthread_mutex_unlock(&g_wait_lock);
  if (TKPostRoutine r = e->post_record.post_routine) r(&e->post_record, e->post_record.ecb, code != 0);
  return TK_OK;
}

void event_ref(Event *e) { add(e->refs, 1u); }

TKStatus event_unref(TKEvent *ep) {
  if (!is_object(ep, TK_KIND_EVENT)) return TK_E_INVALID;
  Event *e = reinterpret_cast<Event *>(ep);
  if (__atomic_sub_fetch(&e->refs, 1u, __ATOMIC_ACQ_REL) == 0) {
    drop_name(e->k, &e->pub.name);
    record_free(e->k, e);
  }
  return TK_OK;
}

Event *event_make(Kernel *k, const TKEventAttr *attr, const char *name) {
  Event *e = static_cast<Event *>(record_alloc(k, TK_KIND_EVENT, sizeof(Event)));
  if (!e) return nullptr;
  if (!set_name(k, &e->pub.name, name)) {
    record_free(k, e);
    return nullptr;
  }
  e->k = k;
  if (attr) memcpy(&e->post_record, attr, sizeof e->post_record);
  e->refs = 1;
  e->pub.release = event_unref;
  e->pub.get_code = event_get_code;
  e->pub.post = event_post;
  e->pub.reset = event_reset;
  return e;
}

TKEvent *create_event(TKHandle *h, const TKEventAttr *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  Event *e = fail_hit(k, FAIL_EVENT, name) ? nullptr : event_make(k, attr, name);
  if (!e) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  return &e->pub;
}

}  // namespace zyn::qkrn
