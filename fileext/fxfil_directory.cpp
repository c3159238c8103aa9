// Directory handles (open, close, member test, member list, read entry)
// and directory lists by type. Full paths of entries are the expanded
// directory path joined with the entry name, so a name holding "$" or "~"
// is never expanded.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "fxfil_internal.h"

namespace zyn::fileext {
namespace {


// Pool names of directory handles: "fxfild<n>".
uint64_t g_directory_pools = 0;

// Adds no closing zero; a caller that wants one must count it in n. With n at 0 one character is
// still allocated, so null means no storage.
char32_t *copy_text(TKPool *pool, const char32_t *text, int64_t n) {
  auto *copy = static_cast<char32_t *>(fx_alloc(pool, static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(char32_t)));
  if (copy && n > 0) memcpy(copy, text, static_cast<size_t>(n) * sizeof(char32_t));
  return copy;
}

// Reads the next entry the handle's flags let through; null at the end
// (*status 0) or on an error (*status FXFIL_E_OS).
dirent *next_entry(DIR *dir, bool dot_names, TKStatus *status) {
  *status = TK_OK;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    dirent *e = readdir(dir);
    if (!e) {
      if (errno) *status = FXFIL_E_OS;
      return nullptr;
    }
    // Without dot_names every name with a leading dot is dropped; with it, "." and ".." come
    // through as well.
    if (e->d_name[0] == '.' && !dot_names) continue;
    return e;
  }
}


// A kernel-text copy of a native name in the pool; null without storage
// or when it cannot be converted (*status says which).
char32_t *kernel_name(FxfilExtension *fx, TKPool *pool, const char *name, int64_t *length, TKStatus *status) {
  const uint64_t n = strlen(name);
  // The native form is Latin-1, one byte to a character, so n characters are room enough.
  auto *out = static_cast<char32_t *>(fx_alloc(pool, (n ? n : 1) * sizeof(char32_t)));
  if (!out) {
    *status = TK_E_NOMEM;
    return nullptr;
  }
  uint64_t chars = 0;
  if (to_kernel(fx, name, n, out, n, &chars) != TK_OK) {
    fx_free(pool, out);
    *status = FXFIL_E_FAILED;
    return nullptr;
  }
  *length = static_cast<int64_t>(chars);
  return out;
}

// next is read before the node is destroyed. The last node's next is never assigned, so this walk
// relies on fx_alloc handing out zeroed storage.
void free_members(FxfilMember *m) {
  while (m) {
    FxfilMember *next = m->next;
    fxfilDirectoryMemberListDestroy(m);
    m = next;
  }
}

void free_entries(FxfilDirEntry *e) {
  while (e) {
    FxfilDirEntry *next = e->next;
    fxfilDirectoryListDestroy(e);
    e = next;
  }
}

// The handle's directory in native form.
TKStatus handle_native(FxfilDirectory *d, char *out) { return native_path(d->owner, d->path, d->path_length, out); }

// A list of the nodes in order; on failure the nodes are freed and the
// list released.
template <typename Node>
TKList *node_list(FxfilExtension *fx, const char *name, Node *first, TKItemDestroyRoutine destroy,
                  TKStatus *status) {
  // The nodes belong to this function from here on, whatever the outcome, so callers must not free
  // them after a null result.
  TKHandle *h = fx->handle;
  TKAttr48 attr;
  memset(&attr, 0, sizeof attr);
  attr.a0 = 2;
  attr.a1 = 1;
  TKList *list = h ? h->create_list(h, &attr, nullptr, name) : nullptr;
  if (!list) {
    for (Node *n = first; n;) {
      Node *next = n->next;
      destroy(n);
      n = next;
    }
    *status = FXFIL_E_NO_OBJECT;
    return nullptr;
  }
  // Set before the first insert, so that releasing the list also destroys the nodes it has taken.
  // If the second of three inserts fails, nodes two and three are destroyed by hand and node one
  // by the release.
  list->set_item_destroy(list, destroy);
  for (Node *n = first; n;) {
    Node *next = n->next;
    if (!list->insert(list, 0, 0, n, 0, nullptr, 0, 0)) {
      // The nodes already added go with the list.
      while (n) {
        Node *after = n->next;
        destroy(n);
        n = after;
      }
      list->release(list);
      *status = FXFIL_E_FAILED;
      return nullptr;
    }
    n = next;
  }
  *status = TK_OK;
  return list;
}

}  // namespace
}  // namespace zyn::fileext

using namespace zyn::fileext;

extern "C" {

// The handle, its path and its tag all live in one numbered pool, so each failure after the pool
// is made is undone by releasing it. The directory stream is opened last, so no failure path has
// to close it.
FxfilDirectory *fxfildirectoryopen(FxfilExtension *fx, const char32_t *path, int64_t length, uint32_t flags,
                                   void *, TKJournal *jnl, const char32_t *tag, TKStatus *status) {
  if (!status) return nullptr;
  if (!fx) return *status = FXFIL_E_NO_OBJECT, nullptr;
  if (!path || length <= 0) return *status = FXFIL_E_NO_PATH, nullptr;
  if (length > FXFIL_PATH_MAX) return *status = FXFIL_E_PATH_LONG, nullptr;
  TKPool *pool = fx_numbered_pool(fx, jnl, "fxfild", &g_directory_pools);
  if (!pool) return *status = TK_E_NOMEM, nullptr;
  *status = FXFIL_E_UNSUPPORTED;
  auto *d = static_cast<FxfilDirectory *>(fx_alloc(pool, sizeof(FxfilDirectory)));
  int64_t tag_length = 0;
  while (tag && tag[tag_length] && tag_length < FXFIL_PATH_MAX) ++tag_length;
  if (d) {
    d->path = copy_text(pool, path, length);
    // The tag is cut at FXFIL_PATH_MAX characters. One more is copied for the zero, which is
    // written explicitly below because at the cut that character need not be zero.
    if (tag) d->tag_text = copy_text(pool, tag, tag_length + 1);
  }
  if (!d || !d->path || (tag && !d->tag_text)) {
    pool->release(pool);
    return *status = TK_E_NOMEM, nullptr;
  }
  if (d->tag_text) d->tag_text[tag_length] = 0;
  d->tag = TK_TAG;
  d->close = fxfildirectoryclose;
  d->memberexist = fxfildirectorymemberexist;
  d->memberlist = fxfildirectorymemberlist;
  d->readdir = bkfxfreaddir;
  d->owner = fx;
  d->pool = pool;
  // Both fields name the same pool here; close compares them so as to release it once.
  d->pool2 = pool;
  d->flags = flags;
  // The path is kept as the caller gave it, and handle_native derives the native form again at
  // each use.
  d->path_length = length;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = handle_native(d, native);
  DIR *dir = rc == TK_OK ? opendir(native) : nullptr;
  if (rc == TK_OK && !dir) rc = map_errno(errno, kOpendirErrors, FXFIL_E_OS);
  if (rc != TK_OK) {
    pool->release(pool);
    return *status = rc, nullptr;
  }
  d->stream = dir;
  *status = TK_OK;
  return d;
}

TKStatus fxfildirectoryclose(FxfilDirectory *d) {
  if (!d) return FXFIL_E_NO_OBJECT;
  if (d->stream) closedir(static_cast<DIR *>(d->stream));
  // The handle itself lies in the pool, so the stream is closed and both pool pointers are copied
  // out before anything is released.
  TKPool *pool = d->pool, *pool2 = d->pool2;
  if (pool2 && pool2 != pool) pool2->release(pool2);
  pool->release(pool);
  return TK_OK;
}

// *length is the buffer's room in characters on entry and the name's length on success; no zero is
// added. The end of the directory is reported as FXFIL_E_END.
TKStatus bkfxfreaddir(FxfilDirectory *d, char32_t *buffer, int64_t *length) {
  if (!d || !d->stream) return FXFIL_E_NO_OBJECT;
  if (!length || *length < 0 || (*length > 0 && !buffer)) return FXFIL_E_BUFFER_SHORT;
  TKStatus rc;
  DIR *stream = static_cast<DIR *>(d->stream);
  // Taken before next_entry, which may pass over several dot names; going back here just skips
  // them again.
  const long before = telldir(stream);
  dirent *e = next_entry(stream, d->flags & FXFIL_DIR_DOT_NAMES, &rc);
  if (!e) return rc != TK_OK ? rc : FXFIL_E_END;
  const uint64_t n = strlen(e->d_name);
  // A ten-byte name with *length at 8 is refused: the stream is set back and *length stays 8.
  if (n > static_cast<uint64_t>(*length)) {
    // Back to where this read began, so that a caller with a larger
    // buffer gets the entry instead of losing it.
    if (before >= 0) seekdir(stream, before);
    return FXFIL_E_BUFFER_SHORT;
  }
  uint64_t chars = 0;
  if (to_kernel(d->owner, e->d_name, n, buffer, n, &chars) != TK_OK) return FXFIL_E_FAILED;
  *length = static_cast<int64_t>(chars);
  return TK_OK;
}

// Tests by path and leaves the stream alone, so it can be called between reads. The test behind it
// follows links, so a link to nothing counts as not found.
TKStatus fxfildirectorymemberexist(FxfilDirectory *d, const char32_t *name, int64_t length) {
  if (!d) return FXFIL_E_NO_OBJECT;
  if (!name || length < 1) return FXFIL_E_NO_MEMBER;
  char32_t *path = nullptr;
  int64_t path_length = 0;
  TKStatus rc = bkfxfbuildpath(d->owner, d->path, d->path_length, name, length, nullptr, 0, &path, &path_length);
  if (rc != TK_OK) return rc;
  rc = bkfxfexist(d->owner, path, path_length);
  bkfxfbuildpathdestroy(d->owner, path);
  return rc;
}

// Shares the stream with bkfxfreaddir and leaves it at the end, so a read after this call finds no
// more entries. The members are allocated in the caller's pool, which must outlive the list.
TKList *fxfildirectorymemberlist(FxfilDirectory *d, TKPool *pool, uint32_t flags, int64_t *count,
                                 TKStatus *status) {
  TKStatus ignored;
  if (!status) status = &ignored;
  if (count) *count = 0;
  if (!d || !pool || !d->stream) return *status = FXFIL_E_FAILED, nullptr;
  if (d->path_length > FXFIL_PATH_MAX) return *status = FXFIL_E_PATH_LONG, nullptr;
  FxfilExtension *fx = d->owner;
  char dir_native[FXFIL_PATH_MAX], full[FXFIL_PATH_MAX];
  TKStatus rc = handle_native(d, dir_native);
  if (rc != TK_OK) return *status = rc, nullptr;
  // tail points at the link to fill next, which keeps the members in the order they are read.
  FxfilMember *first = nullptr, **tail = &first;
  int64_t n = 0;
  // The list holds every entry, whatever earlier reads took.
  rewinddir(static_cast<DIR *>(d->stream));
  for (;;) {
    dirent *e = next_entry(static_cast<DIR *>(d->stream), d->flags & FXFIL_DIR_DOT_NAMES, &rc);
    if (!e) break;
    auto *m = static_cast<FxfilMember *>(fx_alloc(pool, sizeof(FxfilMember)));
    if (!m) {
      rc = TK_E_NOMEM;
      break;
    }
    // The pool is set and the node linked before anything else can fail, so that free_members
    // reaches a half-filled node and can free it.
    m->pool = pool;
    *tail = m;
    tail = &m->next;
    // Asking for info alone also makes the member's name the full path, since the info is looked
    // up by that path.
    const bool full_path = flags & (FXFIL_LIST_FULL_PATH | FXFIL_LIST_INFO);
    if (full_path && !join(dir_native, e->d_name, full)) {
      rc = FXFIL_E_PATH_LONG;
      break;
    }
    m->name = kernel_name(fx, pool, full_path ? full : e->d_name, &m->name_length, &rc);
    if (!m->name) break;
    if (flags & FXFIL_LIST_INFO) {
      FxfilInfoItem *items[3];
      rc = info_items(fx, pool, full, items);
      if (rc == TK_OK) m->info = info_list(fx, "FXFIL Info", items, 3, &rc);
      if (rc != TK_OK) break;
    }
    ++n;
  }
  // The end of the directory leaves rc at TK_OK, so only real failures discard the members.
  if (rc != TK_OK) {
    free_members(first);
    return *status = rc, nullptr;
  }
  // An empty directory gives a null list with TK_OK; callers have to look at the status, not the
  // pointer.
  if (!first) return *status = TK_OK, nullptr;
  TKList *list = node_list(fx, "FXFIL MemberList", first, fxfilDirectoryMemberListDestroy, status);
  if (list && count) *count = n;
  return list;
}

// path and length count only for the path and parent types; root and home supply their own text.
// The entries come from the extension's pool, not from a pool of the caller's.
TKList *fxfildirectorylist(FxfilExtension *fx, const char32_t *path, int64_t length, int32_t type,
                           uint32_t flags, int64_t *count, TKStatus *status) {
  TKStatus ignored;
  if (!status) status = &ignored;
  if (count) *count = 0;
  if (!fx) return *status = FXFIL_E_NO_OBJECT, nullptr;
  const char32_t *dir = nullptr;
  int64_t dir_length = 0;
  char32_t *split_copy = nullptr;
  if (type == FXFIL_DIRLIST_PATH || type == FXFIL_DIRLIST_PARENT) {
    if (!path || length <= 0) return *status = FXFIL_E_NO_PATH, nullptr;
    if (length > FXFIL_PATH_MAX) return *status = FXFIL_E_PATH_LONG, nullptr;
    dir = path;
    dir_length = length;
    if (type == FXFIL_DIRLIST_PARENT) {
      char32_t *built = nullptr, *name, *stem, *ext;
      int64_t built_length = 0, nl, sl, el;
      // The parent is taken from the built path, not from the caller's text, so the split works on
      // the path in its built form.
      TKStatus rc = bkfxfbuildpath(fx, path, length, nullptr, 0, nullptr, 0, &built, &built_length);
      if (rc == TK_OK)
        rc = bkfxfsplitpath(fx, built, built_length, &split_copy, &dir_length, &name, &nl, &stem, &sl, &ext, &el);
      bkfxfbuildpathdestroy(fx, built);
      if (rc == TK_OK && (!split_copy || !name)) {
        bkfxfsplitpathdestroy(fx, split_copy, name, stem, ext);
        rc = FXFIL_E_NO_FILE_NAME;
      }
      if (rc != TK_OK) return *status = rc, nullptr;
      dir = split_copy;
    }
  } else if (type == FXFIL_DIRLIST_ROOT) {
    dir = U"/";
    dir_length = 1;
  } else if (type == FXFIL_DIRLIST_HOME) {
    dir = U"~";
    dir_length = 1;
  } else {
    return *status = TK_E_INVALID, nullptr;
  }
  char32_t *expanded = nullptr;
  int64_t expanded_length = 0;
  TKStatus rc = bkfxfbuildpath(fx, dir, dir_length, nullptr, 0, nullptr, 0, &expanded, &expanded_length);
  if (split_copy) bkfxfsplitpathdestroy(fx, split_copy, nullptr, nullptr, nullptr);
  if (rc != TK_OK) return *status = rc, nullptr;
  char native[FXFIL_PATH_MAX], full[FXFIL_PATH_MAX];
  uint64_t bytes = 0;
  DIR *stream = nullptr;
  // From here failures are gathered in rc instead of returned, so that the one clean-up after the
  // loop closes the stream and frees the path and the entries.
  if (to_native(fx, expanded, expanded_length, native, sizeof native, &bytes) != TK_OK) rc = FXFIL_E_FAILED;
  if (rc == TK_OK && !(stream = opendir(native))) rc = map_errno(errno, kOpendirErrors, FXFIL_E_OS);
  TKPool *pool = fx->pool;
  FxfilDirEntry *first = nullptr, **tail = &first;
  int64_t n = 0;
  // The directory itself comes first.
  if (rc == TK_OK) {
    first = static_cast<FxfilDirEntry *>(fx_alloc(pool, sizeof(FxfilDirEntry)));
    if (!first) rc = TK_E_NOMEM;
  }
  if (rc == TK_OK) {
    first->name = expanded;
    first->name_length = expanded_length;
    // The first entry now owns the path; clearing the pointer keeps the clean-up below from
    // freeing it as well.
    expanded = nullptr;
    first->size = -1;
    first->modified = first->second_time = -1.0;
    first->is_directory = 1;
    first->pool = pool;
    tail = &first->next;
    // The directory counts as an entry: with three visible names in it, *count becomes 4.
    n = 1;
  }
  while (rc == TK_OK) {
    dirent *e = next_entry(stream, false, &rc);
    if (!e) break;
    auto *node = static_cast<FxfilDirEntry *>(fx_alloc(pool, sizeof(FxfilDirEntry)));
    if (!node) {
      rc = TK_E_NOMEM;
      break;
    }
    node->pool = pool;
    // -1 marks size and times as not known; it stays unless the info is asked for and found.
    node->size = -1;
    node->modified = node->second_time = -1.0;
    *tail = node;
    tail = &node->next;
    const bool want_full = flags & (FXFIL_LIST_FULL_PATH | FXFIL_LIST_INFO);
    if (want_full && !join(native, e->d_name, full)) {
      rc = FXFIL_E_PATH_LONG;
      break;
    }
    // Unlike in the member list, info alone keeps the bare name here; full then serves only the
    // look-up.
    node->name = kernel_name(fx, pool, flags & FXFIL_LIST_FULL_PATH ? full : e->d_name, &node->name_length, &rc);
    if (!node->name) break;
    if (flags & FXFIL_LIST_INFO) {
      FxfilInfoItem *items[3];
      // A failed look-up does not end the listing: the entry stays with its -1 values. The member
      // list gives up in the same case.
      if (info_items(fx, pool, full, items) == TK_OK) {
        node->size = items[0]->value.integer;
        node->modified = items[1]->value.real;
        node->is_directory = items[2]->value.flags & 1u;
        // The values have been copied into the node, so the items are no longer needed.
        for (FxfilInfoItem *item : items) free_item(item);
      }
    }
    ++n;
  }
  if (stream) closedir(stream);
  bkfxfbuildpathdestroy(fx, expanded);
  if (rc != TK_OK) {
    free_entries(first);
    return *status = rc, nullptr;
  }
  if (!first) return *status = FXFIL_E_LIST_EMPTY, nullptr;
  // node_list sets the status and disposes of the entries if it fails, so nothing is freed here.
  TKList *list = node_list(fx, "FXFIL DirectoryList", first, fxfilDirectoryListDestroy, status);
  if (list && count) *count = n;
  return list;
}

// Serves both as the list's item destroy routine and for clean-up by free_members, so it has to
// accept a node whose name or info was never set. The node goes last because its pool field is
// needed until then.
int32_t fxfilDirectoryMemberListDestroy(void *member) {
  auto *m = static_cast<FxfilMember *>(member);
  if (!m) return 0;
  fx_free(m->pool, m->name);
  if (m->info) m->info->release(m->info);
  fx_free(m->pool, m);
  return 0;
}

// There is no info list to release: fxfildirectorylist copies the values into the entry itself.
int32_t fxfilDirectoryListDestroy(void *entry) {
  auto *e = static_cast<FxfilDirEntry *>(entry);
  if (!e) return 0;
  fx_free(e->pool, e->name);
  fx_free(e->pool, e);
  return 0;
}

}  // extern "C"
