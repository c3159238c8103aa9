// The lock manager's instance: the create entry the kernel calls (one
// instance per kernel; the loader counts the references), the version
// operations, destruction, and the DAFS probe that binds libudafs.so when
// the process has it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <initializer_list>

#include "lkmgr_host.h"
#include "lkmgr_index.h"
#include "lkmgr_internal.h"

namespace {

using zyn::fileext::lkmgr_host;

constexpr char32_t kDescription[] = U"TK Resource Lock Manager";
// The text is 24 characters; the subtracted one is the terminator.
static_assert(sizeof kDescription / sizeof(char32_t) - 1 == LKMGR_DESCRIPTION_CHARS);

// Both version queries end here. Null pointers are skipped, so a caller may ask for just one part.
TKStatus store_version(uint64_t *major, uint64_t *minor, uint64_t *level) {
  if (major) *major = 3;
  if (minor) *minor = 1;
  if (level) *level = 1;
  return TK_OK;
}

// The cast relies on the header standing at the very start of LkmgrExtension.
TKStatus header_req_version(TKInstance *inst, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return lkmgrgetreqversion(reinterpret_cast<LkmgrExtension *>(inst), major, minor, level);
}
TKStatus header_version(TKInstance *inst, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return lkmgrgetversion(reinterpret_cast<LkmgrExtension *>(inst), major, minor, level);
}
TKStatus header_destroy(TKInstance *inst) { return lkmgrdestroy(reinterpret_cast<LkmgrExtension *>(inst)); }

// Releases everything a node still holds when the instance goes with
// handles outstanding: its descriptors and its kernel mutex (the pool takes
// the records themselves).
void drop_node_resources(LkmgrExtension *lm, ResourceNode *node) {
  // An entry sits on the in-use or the idle list, and both are walked because idle entries can
  // still hold an open file.
  for (DescriptorEntry *list : {node->in_use, node->idle}) {
    for (DescriptorEntry *e = list; e; e = e->next) {
      // A DAFS handle is closed through the bound library, so this has to run before lkmgrdestroy
      // unloads it.
      if (e->dafs_handle && lm->dafs)
        lm->dafs->dap_close_file(e->dafs_handle);
      else if (e->descriptor > 0)
        lkmgr_host().close(e->descriptor);
    }
  }
  if (node->mutex) node->mutex->release(node->mutex);
}

// The instance's block: the instance, then its node index.
struct InstanceBlock {
  // Must stay the first member: node_index and kept_folder cast the instance pointer back to the
  // whole block.
  LkmgrExtension lm;
  zyn::fileext::NodeIndex *index;
  zyn::fileext::KeptFolder kept;
};

}  // namespace

namespace zyn::fileext {

NodeIndex *node_index(LkmgrExtension *lm) { return reinterpret_cast<InstanceBlock *>(lm)->index; }
KeptFolder *kept_folder(LkmgrExtension *lm) { return &reinterpret_cast<InstanceBlock *>(lm)->kept; }

}  // namespace zyn::fileext

extern "C" {

// Binds all the routines or none. Null means that the library or one of its routines is not there,
// and lkmgr then carries on without DAFS.
DafsBinding *bklkm(TKPool *pool) {
  auto *binding = static_cast<DafsBinding *>(zyn::fileext::pool_zalloc(pool, sizeof(DafsBinding)));
  if (!binding) return nullptr;
  void *library = lkmgr_host().dl_open(DAP_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    zyn::fileext::pool_free(pool, binding);
    return nullptr;
  }
  // The routine words follow the library word in binding order.
  void **words = &binding->library;
  for (int i = 0; i < DAP_ROUTINE_COUNT; ++i) {
    void *routine = lkmgr_host().dl_symbol(library, kDapRoutineNames[i]);
    if (!routine) {
      lkmgr_host().dl_close(library);
      zyn::fileext::pool_free(pool, binding);
      return nullptr;
    }
    // Word 0 is the library itself, so routine 0 goes to word 1 and the last one to word
    // DAP_ROUTINE_COUNT.
    words[i + 1] = routine;
  }
  binding->library = library;
  // Possible only once the loop has filled the table, as both the function called and the callback
  // passed to it are bound routines.
  binding->dap_auth_callback(DAP_AUTH_HOSTKEY, nullptr, binding->dap_ntap_auth_hostkey_callback);
  return binding;
}

// Builds the instance in steps: pool, block with index, mutex, DAFS binding, transcoder. A step
// that fails, other than the DAFS binding, undoes the earlier ones and returns null.
LkmgrExtension *lkmgr(TKHandle *h, TKJournal *jnl) {
  if (!h) return nullptr;
  TKPoolAttr pattr;
  memset(&pattr, 0, sizeof pattr);
  TKPool *pool = h->create_pool(h, &pattr, jnl, "lkmgr pool");
  if (!pool) {
    if (jnl) tklStatusToJnl(jnl, LKMGR_REPORT_LEVEL, TK_E_NOMEM);
    return nullptr;
  }
  auto *block = static_cast<InstanceBlock *>(zyn::fileext::pool_zalloc(pool, sizeof(InstanceBlock)));
  // The index comes from the heap, not the pool, so releasing the pool does not free it and the
  // later failure paths delete it themselves.
  if (block) block->index = new (std::nothrow) zyn::fileext::NodeIndex;
  // Folds a failed index into the failed block case below; the block's memory goes back with the
  // pool.
  if (block && !block->index) block = nullptr;
  LkmgrExtension *lm = block ? &block->lm : nullptr;
  if (!lm) {
    if (jnl) tklStatusToJnl(jnl, LKMGR_REPORT_LEVEL, TK_E_NOMEM);
    pool->release(pool);
    return nullptr;
  }
  lm->header.tag = TK_TAG;
  memcpy(lm->description, kDescription, sizeof lm->description);
  lm->header.own = lm->description;
  lm->header.req_version = header_req_version;
  lm->header.version = header_version;
  lm->header.destroy = header_destroy;
  lm->header.handle = h;
  lm->pool = pool;

  TKMutexAttr mattr;
  memset(&mattr, 0, sizeof mattr);
  lm->mutex = h->create_mutex(h, &mattr, jnl, "LKMGR Lock Mutex");
  if (!lm->mutex) {
    delete block->index;
    pool->release(pool);
    return nullptr;
  }
  lm->nodes = nullptr;
  lm->lkmgrlockget = lkmgrlockget;
  lm->lkmgrlockrelease = lkmgrlockrelease;
  lm->lkmgrlockchange = lkmgrlockchange;
  // Null is accepted here, unlike the transcoder below, without which no instance is made.
  lm->dafs = bklkm(pool);

  auto *nls = nls_extension(h);
  lm->to_session = nls ? nls->NLSTPCreateFromTKChar(nls, static_cast<int32_t>(nls->session_encoding), 0, jnl)
                       : nullptr;
  if (!lm->to_session) {
    if (lm->dafs) lkmgr_host().dl_close(lm->dafs->library);
    lm->mutex->release(lm->mutex);
    delete block->index;
    pool->release(pool);
    return nullptr;
  }
  return lm;
}

// Tears down in dependency order: node descriptors while the DAFS library is still loaded, then
// the library, the transcoder, the mutex, and last the pool that holds the instance itself. A null
// instance counts as success.
TKStatus lkmgrdestroy(LkmgrExtension *lm) {
  if (!lm) return TK_OK;
  for (ResourceNode *node = lm->nodes; node; node = node->next) drop_node_resources(lm, node);
  // Spare nodes give up just their mutex; their descriptor lists are not walked.
  for (ResourceNode *node = lm->spare_nodes; node; node = node->next) node->mutex->release(node->mutex);
  zyn::fileext::kept_folder(lm)->cache.drop();
  if (lm->dafs) lkmgr_host().dl_close(lm->dafs->library);
  if (lm->to_session) {
    TranscodePipeline *tp = lm->to_session;
    tp->nls->NLSTPDestroy(tp);
  }
  if (lm->mutex) lm->mutex->release(lm->mutex);
  // A handle still held when the instance goes (a file the end of another
  // service closes later) still reaches the index through its node: the
  // index then stays.
  if (!lm->nodes) delete zyn::fileext::node_index(lm);
  // Copied to a local first, because lm lies in the memory this release gives back.
  TKPool *pool = lm->pool;
  pool->release(pool);
  return TK_OK;
}

TKStatus lkmgrgetreqversion(LkmgrExtension *, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return store_version(major, minor, level);
}

TKStatus lkmgrgetversion(LkmgrExtension *, uint64_t *major, uint64_t *minor, uint64_t *level) {
  return store_version(major, minor, level);
}

uint32_t tkzumask(void) {
  TKHandle *h = Exported_TKHandle;
  // The acquire load pairs with the release store in tkzsumask. Without a kernel handle the answer
  // is 0.
  return h ? __atomic_load_n(&h->umask, __ATOMIC_ACQUIRE) : 0;
}

// Sets the process mask even when there is no kernel handle to record it in, and returns the new
// mask, not the previous one as umask does.
uint32_t tkzsumask(uint32_t mask) {
  ::umask(static_cast<mode_t>(mask));
  if (TKHandle *h = Exported_TKHandle) __atomic_store_n(&h->umask, mask, __ATOMIC_RELEASE);
  return mask;
}

}  // extern "C"
