// Browsing listings of a host directory: one entry per name, with its kind
// found from the host (a directory) or from its extension (a library
// member type, or a file type), and with sizes and dates when asked.
#include <cerrno>
#include <cstring>

#include "extio_host.h"
#include "extio_members.h"
#include "host/host_internal.h"
#include "record_routines.h"
#include "util_services.h"

using namespace zyn::extio;

namespace {

XioTypeEngineFn g_type_engine = nullptr;

constexpr int32_t kListNoMemory = 12;
constexpr int32_t kListNameRoom = 255;  // the host's longest file name

// Kind, type and engine of a name that is no directory; false when its
// extension is longer than 8 bytes (such a name is not listed).
bool classify(const char *name, int32_t n, dir_entry *e) {
  char ext[8];
  int32_t ext_n = 8;
  if (hx_split_path(name, n, nullptr, nullptr, nullptr, nullptr, ext, &ext_n) != 0) return false;
  if (ext_n <= 0) {
    e->kind = kDirEntryPlain;
    return true;
  }
  if (g_type_engine && g_type_engine(ext, ext_n, e->type, e->engine) == 0) {
    e->kind = kDirEntryTyped;
    return true;
  }
  memset(e->type, ' ', 8);
  memset(e->engine, ' ', 8);
  char type[8];
  if (vx_ext_to_ftype(ext, ext_n, type) == 0) {
    memcpy(e->type, type, 8);
    e->kind = kDirEntryTyped;
  } else {
    e->kind = kDirEntryPlain;
  }
  return true;
}

}  // namespace

extern "C" {

XioTypeEngineFn vx_set_type_engine_lookup(XioTypeEngineFn lookup) {
  const XioTypeEngineFn before = g_type_engine;
  g_type_engine = lookup;
  return before;
}

int32_t hx_get_list(const char *path, int32_t length, void *task, int32_t flags, dir_entry **first, int32_t *count) {
  char *dir = nullptr;
  int32_t dir_n = 0;
  if (const int32_t rc = hx_expand_path(path, length, &dir, &dir_n, task)) return rc;
  void *stream = nullptr;
  if (const int32_t rc = hx_disk_opendir(&stream, dir, dir_n)) {
    hx_expand_path_free(dir, dir_n, task);
    return rc;
  }
  MemoryPool *pool = result_pool(task);
  dir_entry **tail = first;
  while (*tail) tail = &(*tail)->next;
  char name[kListNameRoom + 1];
  char joined_buffer[kHxPathMax + 1];
  int32_t rc = 0;
  for (;;) {
    int32_t n = 0;
    const int32_t read = hx_disk_readdir(stream, name, kListNameRoom, &n, 0);
    if (read == kHxEndOfFile) break;
    if (read != 0) {
      rc = read;
      break;
    }
    name[n] = '\0';
    char *joined = joined_buffer;
    int32_t joined_n = 0;
    // The name joins in its escaped form (see wxdnext).
    char escaped[kHxPathMax + 1];
    const int32_t escaped_n = hx_escape_path(name, n, escaped);
    if (escaped_n == kHxNameTooLong ||
        hx_build_path(dir, dir_n, escaped, escaped_n, nullptr, 0, &joined, &joined_n, task) != 0)
      joined_n = 0;
    dir_entry e{};
    e.size = -1.0;
    e.mdate = ordinary_missing();
    memset(e.type, ' ', 8);
    memset(e.engine, ' ', 8);
    XioInfo facts{};
    bool is_dir = false;
    if (joined_n > 0) {
      if ((flags & kDirListSizes) && hxfinfo(nullptr, joined, joined_n, &facts, 0x10 | 0x40 | 0x200) == 0) {
        e.size = facts.size;
        e.mdate = facts.mdate;
        is_dir = (facts.kind & 2) != 0;
      } else {
        is_dir = hx_disk_is_dir(joined, joined_n) == 0;
      }
    }
    if (is_dir)
      e.kind = kDirEntryDirectory;
    else if (!classify(name, n, &e))
      continue;
    auto *made = static_cast<dir_entry *>(pool_alloc(pool, sizeof(dir_entry), true));
    char *copy = made ? pool_copy(pool, name, n) : nullptr;
    if (!copy) {
      if (made) pool_free(pool, made, sizeof *made);
      rc = kListNoMemory;
      break;
    }
    *made = e;
    made->name = copy;
    made->name_len = n;
    *tail = made;
    tail = &made->next;
    ++*count;
  }
  hx_disk_closedir(stream);
  hx_expand_path_free(dir, dir_n, task);
  return rc;
}

}  // extern "C"
