// What the encoding services of the utility layer reach above it: task pools,
// the table-loader semaphore, option values, the national-language extension
// (kernel transcoders and locale objects) and the transcoding module of
// destination 21.
#include <cstring>

#include "base_gcb.h"
#include "boot_images.h"
#include "images_internal.h"
#include "kernelhelp.h"
#include "nls.h"
#include "nls_locale.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "supervisor_area.h"
#include "tasks_reb.h"
#include "tasks_sem.h"
#include "tasks_tcb.h"
#include "util_transcoding.h"

namespace {

constexpr int32_t kXlatDestination = 21;
constexpr int kSlotConvert = 14;
constexpr int32_t kStringDestination = 4;
constexpr int kSlotEquivalent = 77;
// The main image hangs its TRANTAB catalog vector in this message-vector word.
constexpr int kCatalogVectorWord = 55;

TCB *main_tcb() {
  GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? static_cast<TCB *>(g->task_block->main_tcb) : nullptr;
}

// An owner is a task or a resource context; each records its own address,
// a task in its first word, a resource context in its handle field.
MemoryPool *owner_pool(void *owner) {
  if (!owner) {
    TCB *t = main_tcb();
    return t ? t->task_pool : nullptr;
  }
  auto *t = static_cast<TCB *>(owner);
  if (t->handle == t) return t->task_pool;
  auto *r = static_cast<REB *>(owner);
  return r->handle == r ? static_cast<MemoryPool *>(r->pool) : nullptr;
}

void **xlat_vector() { return zyn::boot::served_vector(kXlatDestination); }

// The string services' equivalence test, asked only in a double-byte
// session. A module need not fill the slot, and a call through an empty
// slot would end the task, so an empty slot answers "cannot tell".
int32_t string_equivalent(int32_t a, int32_t b) {
  void **v = zyn::boot::served_vector(kStringDestination);
  if (!v || !v[kSlotEquivalent]) return -1;
  using Equivalent = int32_t (*)(int32_t, int32_t);
  return reinterpret_cast<Equivalent>(v[kSlotEquivalent])(a, b) == 1 ? 1 : 0;
}

void **catalog_vector() {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? static_cast<void **>(mv->slot[kCatalogVectorWord]) : nullptr;
}

int32_t option_source(const char *name, uint32_t *source) {
  char *value = nullptr;
  int32_t length = 0;
  const int32_t rc = wyrcgef(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_GET_MEMORY, &value, &length, source,
                             nullptr);
  if (value) wyrfree(nullptr, value);
  return rc;
}

// The option engine records a system set as source 0x20000000; that is the
// nearest it has to the sources the encoding services name.
int32_t option_set(const char *name, const char *value, int32_t length, uint32_t) {
  return wyrcset(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_SYSTEM_SET, value, length, nullptr);
}

int32_t module_convert(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room) {
  void **v = xlat_vector();
  if (!v || !v[kSlotConvert]) return RC_NOT_AVAILABLE;
  using Convert = int32_t (*)(Transcoder *, const void *, int64_t, void *, int64_t *, int64_t);
  return reinterpret_cast<Convert>(v[kSlotConvert])(t, source, length, target, room, 0);
}

int32_t module_unicode(int32_t slot, int32_t direction, const void *source, int64_t length, void *target,
                       int64_t *room, int32_t *needed) {
  void **v = xlat_vector();
  if (!v || !v[slot]) return RC_NOT_AVAILABLE;
  using Unicode = int32_t (*)(int32_t, const void *, int64_t, void *, int64_t *, int32_t *);
  return reinterpret_cast<Unicode>(v[slot])(direction, source, length, target, room, needed);
}

// The national-language extension the kernel loaded; null when it has none.
NLSExtension *nls_extension() {
  GCB *g = v_global_gcb_anchor;
  TKHandle *h = g ? g->tk_handle : nullptr;
  return nls_extension(h);
}

// A pipeline of the extension; 26 on either side is kernel text, which
// the extension's kernel-text pipelines serve.
void *kernel_transcoder(int32_t from, int32_t to) {
  NLSExtension *nls = nls_extension();
  if (!nls) return nullptr;
  if (to == kEncUcs4Be && nls->NLSTPCreateToTKChar) return nls->NLSTPCreateToTKChar(nls, from, 0, nullptr);
  if (from == kEncUcs4Be && nls->NLSTPCreateFromTKChar) return nls->NLSTPCreateFromTKChar(nls, to, 0, nullptr);
  return nls->NLSTPCreate ? nls->NLSTPCreate(nls, from, to, 0, nullptr) : nullptr;
}

// Released through the instance that made it, which the pipeline records.
void destroy_transcoder(void *transcoder) {
  auto *tp = static_cast<TranscodePipeline *>(transcoder);
  if (tp && tp->nls && tp->nls->NLSTPDestroy) tp->nls->NLSTPDestroy(tp);
}

TKLocale *locale_named(const char32_t *name, uint64_t length) {
  NLSExtension *nls = nls_extension();
  return nls && nls->NLSLocaleCreate ? nls->NLSLocaleCreate(nls, name, length) : nullptr;
}

void *create_locale(int32_t locale_id) {
  const char32_t *name = nullptr;
  int64_t length = 0;
  if (tkzlZYNLCIDToTK(locale_id, &name, &length) != TK_OK || !name || length <= 0) return nullptr;
  return locale_named(name, static_cast<uint64_t>(length));
}

// A locale by its ASCII name ("en_US"), widened to kernel text.
void *create_locale_named(const char *name) {
  char32_t text[NLS_LOCALE_NAME_MAX];
  uint64_t length = 0;
  for (; name && name[length] && length < NLS_LOCALE_NAME_MAX; ++length)
    text[length] = static_cast<unsigned char>(name[length]);
  if (length == 0 || (name[length] && length == NLS_LOCALE_NAME_MAX)) return nullptr;
  return locale_named(text, length);
}

void destroy_locale(void *locale) {
  auto *l = static_cast<TKLocale *>(locale);
  if (l && l->release) l->release(l);
}

}  // namespace

extern "C" void vv_fill_transcoding_neighbours(void) {
  TxNeighbours tx{};
  tx.owner_pool = owner_pool;
  tx.main_context = [] { return static_cast<void *>(main_tcb()); };
  tx.semaphore_init = [](void *s) { wtsini(static_cast<TaskSemaphore *>(s)); };
  tx.semaphore_get = [](void *s) { return vtsgt(static_cast<TaskSemaphore *>(s), SEM_EXCLUSIVE); };
  tx.semaphore_free = [](void *s) { vtsfr(static_cast<TaskSemaphore *>(s)); };
  tx.option_source = option_source;
  tx.option_set = option_set;
  tx.option_dbcs = [] {
    double on = 0;
    return wyrnget("DBCS", 4, 0, 0, 0, &on, nullptr) == 0 && on != 0 ? 1 : 0;
  };
  tx.kernel_transcoder = kernel_transcoder;
  tx.destroy_transcoder = destroy_transcoder;
  tx.create_locale = create_locale;
  tx.create_locale_named = create_locale_named;
  tx.destroy_locale = destroy_locale;
  tx.module_convert = module_convert;
  tx.module_unicode = module_unicode;
  tx.catalog = catalog_vector;
  tx.string_equivalent = string_equivalent;
  vztx_set_neighbours(&tx);
}
