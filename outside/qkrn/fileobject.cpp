// The kernel file object (handle word 12): a path and the paging words its
// client fills in, with a pool of its own that holds the path copy.
#include "kernel.h"

#include <string.h>

namespace zyn::qkrn {

namespace {

// pub stays first because the functions cast between TKFileObject and FileObject pointers.
struct FileObject {
  TKFileObject pub;
  Kernel *k;
};

// There is no reference count: one release ends the object, and fp is invalid afterwards. The name
// is dropped before the record that holds it is freed.
TKStatus file_release(TKFileObject *fp) {
  if (!is_object(fp, TK_KIND_FILEOBJECT)) return TK_E_INVALID;
  FileObject *f = reinterpret_cast<FileObject *>(fp);
  f->pub.path = nullptr;
  f->pub.path_len = 0;
  if (TKPool *p = f->pub.pool) p->release(p);  // the path goes with it
  f->pub.pool = nullptr;
  drop_name(f->k, &f->pub.name);
  record_free(f->k, f);
  return TK_OK;
}

// The new copy is made before the old path is freed, so a failed allocation keeps the old path,
// and path may even point into it. A len of 0 clears the path. The copy gets no terminator;
// path_len alone bounds it.
TKStatus file_set_path(TKFileObject *fp, const char32_t *path, uint64_t len, uint64_t) {
  if (!is_object(fp, TK_KIND_FILEOBJECT) || (!path && len > 0)) return TK_E_INVALID;
  TKPool *p = fp->pool;
  char32_t *copy = nullptr;
  if (len) {
    if (len > (uint64_t(1) << 30)) return TK_E_INVALID;
    copy = static_cast<char32_t *>(p->allocate(p, len * sizeof(char32_t), 0));
    if (!copy) return TK_E_NOMEM;
    memcpy(copy, path, len * sizeof(char32_t));
  }
  char32_t *old = fp->path;
  fp->path = copy;
  fp->path_len = len;
  if (old) p->free(p, old, 0);
  return TK_OK;
}

}  // namespace

TKFileObject *create_file_object(TKHandle *h, const void *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  if (attr) {
    report_status(jnl, TK_E_INVALID);
    return nullptr;
  }
  FileObject *f = nullptr;
  if (!fail_hit(k, FAIL_FILEOBJ, name))
    f = static_cast<FileObject *>(record_alloc(k, TK_KIND_FILEOBJECT, sizeof(FileObject)));
  Pool *pool = f ? pool_make(k, 0, name ? name : "qkrn file object") : nullptr;
  // Undoes whichever parts were made, so a forced failure, a missing pool and a failed name all
  // end in the same TK_E_NOMEM report with nothing left behind.
  if (f && (!pool || !set_name(k, &f->pub.name, name))) {
    if (pool) pool->pub.release(&pool->pub);
    record_free(k, f);
    f = nullptr;
  }
  if (!f) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  f->k = k;
  f->pub.pool = &pool->pub;
  f->pub.release = file_release;
  f->pub.set_path = file_set_path;
  return &f->pub;
}

}  // namespace zyn::qkrn
