// The file extension's instance: the create entry the kernel calls, the
// version operations and destruction, and the host part of both (the lock
// manager and the host name).
#include <cstring>
#include <initializer_list>

#include "fxfil_host.h"
#include "fxfil_internal.h"
#include "outside_pylnet.h"

namespace {

using zyn::fileext::fx_alloc;

// Each output is optional, so a caller may pass null for the parts it does not want. The extension
// requires 3.1.1 and reports itself as 3.2.1; only the minor number differs between the two
// callers.
TKStatus store_version(uint64_t *major, uint64_t *minor, uint64_t *level, uint64_t own_minor) {
  if (major) *major = 3;
  if (minor) *minor = own_minor;
  if (level) *level = 1;
  return TK_OK;
}

// The header_ functions fit the kernel's generic signatures. Their casts rely on the header
// sitting at the very start of FxfilExtension.
TKStatus header_req_version(TKInstance *inst, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return fxfilgetreqversion(reinterpret_cast<FxfilExtension *>(inst), major, minor, level);
}
TKStatus header_version(TKInstance *inst, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return fxfilgetversion(reinterpret_cast<FxfilExtension *>(inst), major, minor, level);
}
TKStatus header_destroy(TKInstance *inst) { return fxfildestroy(reinterpret_cast<FxfilExtension *>(inst)); }

// Copes with a half-created instance, because null pipelines are skipped. Clearing each pointer
// makes a second call harmless.
void destroy_pipelines(FxfilExtension *fx) {
  for (TranscodePipeline **tp : {&fx->to_latin1, &fx->from_latin1}) {
    if (*tp) (*tp)->nls->NLSTPDestroy(*tp);
    *tp = nullptr;
  }
}

// Asks pylnet for the host's canonical name; the name stays empty when
// pylnet cannot be loaded or does not answer.
void name_from_pylnet(FxfilExtension *fx, TKJournal *jnl) {
  TKHandle *h = fx->handle;
  TKInstance *inst = h->load_extension(h, U"pylnet", 6, jnl);
  if (!inst) return;
  auto *pn = reinterpret_cast<PylnetExtension *>(inst);
  // Goes in as the room in host_name and comes back as the length of the name.
  int32_t count = FXFIL_HOST_NAME_CHARS;
  if (pn->host_name(pn, fx->host_name, &count, PYLNET_CANONICAL_NAME) == TK_OK && count >= 0 &&
      count <= FXFIL_HOST_NAME_CHARS) {
    fx->host_name_length = static_cast<uint32_t>(count);
  } else {
    // A failed call may have written part of a name, so the array is wiped to keep text and length
    // in agreement.
    memset(fx->host_name, 0, sizeof fx->host_name);
    fx->host_name_length = 0;
  }
  inst->release(inst);
}

}  // namespace

extern "C" {

// Runs after name_from_pylnet, so the operating system's name replaces pylnet's whenever it
// converts and fits; otherwise the earlier name stays. A null lkmgr is accepted here and skipped
// by bkfxfdestroy.
void bkfxf(FxfilExtension *fx) {
  TKHandle *h = fx->handle;
  fx->lkmgr = reinterpret_cast<LkmgrExtension *>(h->load_extension(h, U"lkmgr", 5, nullptr));
  char name[256];
  if (zyn::fileext::fxfil_host().get_host_name(name, sizeof name) != 0) strcpy(name, "LocalHost");
  // Guarantees an end for strlen even when the name fills all 256 bytes.
  name[sizeof name - 1] = 0;
  char32_t converted[FXFIL_PATH_MAX / 4];
  uint64_t chars = 0;
  // The limit of one less than FXFIL_HOST_NAME_CHARS, with the memset below, keeps a zero after
  // the text.
  if (zyn::fileext::to_kernel(fx, name, strlen(name), converted, FXFIL_PATH_MAX / 4, &chars) == TK_OK &&
      chars <= FXFIL_HOST_NAME_CHARS - 1) {
    memset(fx->host_name, 0, sizeof fx->host_name);
    memcpy(fx->host_name, converted, chars * sizeof(char32_t));
    fx->host_name_length = static_cast<uint32_t>(chars);
  }
}

void bkfxfdestroy(FxfilExtension *fx) {
  if (!fx->lkmgr) return;
  TKInstance *lm = &fx->lkmgr->header;
  // Cleared before the release, so a repeated call finds nothing to release.
  fx->lkmgr = nullptr;
  lm->release(lm);
}

// Creates the instance inside a pool of its own and returns null on failure. NLS, both Latin-1
// pipelines and wardex are required; pylnet and lkmgr are not.
FxfilExtension *fxfil(TKHandle *h, TKJournal *jnl) {
  if (!h) return nullptr;
  TKPoolAttr pattr;
  memset(&pattr, 0, sizeof pattr);
  TKPool *pool = h->create_pool(h, &pattr, jnl, "fxfil pool");
  if (!pool) return nullptr;
  // The block comes zero-filled, which the pipeline check and destroy_pipelines below depend on
  // when NLS is absent.
  auto *fx = static_cast<FxfilExtension *>(fx_alloc(pool, sizeof(FxfilExtension)));
  if (!fx) {
    pool->release(pool);
    return nullptr;
  }
  fx->handle = h;
  fx->pool = pool;
  // Both fields name one pool, and fxfildestroy compares them so that it is released once.
  fx->pool2 = pool;
  fx->nls = nls_extension(h);
  if (fx->nls) {
    fx->from_latin1 = fx->nls->NLSTPCreateToTKChar(fx->nls, NLS_CEI_LATIN1, 0, nullptr);
    fx->to_latin1 = fx->nls->NLSTPCreateFromTKChar(fx->nls, NLS_CEI_LATIN1, 0, nullptr);
  }
  if (!fx->from_latin1 || !fx->to_latin1) {
    destroy_pipelines(fx);
    pool->release(pool);
    return nullptr;
  }
  fx->header.tag = TK_TAG;
  fx->header.req_version = header_req_version;
  fx->header.version = header_version;
  fx->header.handle = h;
  fx->header.destroy = header_destroy;
  fx->name_counter = 0;
  fx->fxfildirectoryopen = fxfildirectoryopen;
  fx->fxfilopen = fxfilopen;
  fx->empty_slot = nullptr;
  fx->bkfxfbuildpath = bkfxfbuildpath;
  fx->bkfxfbuildpathdestroy = bkfxfbuildpathdestroy;
  fx->bkfxfsplitpath = bkfxfsplitpath;
  fx->bkfxfsplitpathdestroy = bkfxfsplitpathdestroy;
  fx->bkfxfcopy = bkfxfcopy;
  fx->bkfxfexist = bkfxfexist;
  fx->bkfxfmakedirectory = bkfxfmakedirectory;
  fx->bkfxfremove = bkfxfremove;
  fx->bkfxfrename = bkfxfrename;
  fx->fxfilinfo = fxfilinfo;
  fx->fxfilfsinfo = fxfilfsinfo;
  fx->fxfilcreatename = fxfilcreatename;
  fx->bkfxfbuildpathdestroy2 = bkfxfbuildpathdestroy;
  fx->fxfildirectorylist = fxfildirectorylist;

  fx->wardex = h->load_extension(h, U"wardex", 6, jnl);
  if (!fx->wardex) {
    // Pipelines go before the pool, because the instance holding their pointers lives in that
    // pool.
    destroy_pipelines(fx);
    pool->release(pool);
    return nullptr;
  }
  name_from_pylnet(fx, jnl);
  bkfxf(fx);
  return fx;
}

TKStatus fxfildestroy(FxfilExtension *fx) {
  if (!fx) return TK_OK;
  bkfxfdestroy(fx);
  destroy_pipelines(fx);
  __atomic_store_n(&fx->name_counter, 0, __ATOMIC_RELAXED);
  // Read into a local because releasing the pool frees fx itself; that release must therefore stay
  // last.
  TKPool *pool = fx->pool;
  if (fx->pool2 && fx->pool2 != pool) fx->pool2->release(fx->pool2);
  if (fx->wardex) fx->wardex->release(fx->wardex);
  pool->release(pool);
  return TK_OK;
}

TKStatus fxfilgetreqversion(FxfilExtension *, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return store_version(major, minor, level, 1);
}

TKStatus fxfilgetversion(FxfilExtension *, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return store_version(major, minor, level, 2);
}

}  // extern "C"
