// File and file-system information as kernel lists of named values, their
// item-destroy routines, and unique utility file names.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "fileext_kernel_format.h"
#include "fxfil_internal.h"

namespace zyn::fileext {

namespace {

// Turns the results of stat and statvfs into lists of named items, and separately makes up utility
// file names. fxfilinfo and fxfilfsinfo follow one path: native_path converts the path, make_item
// builds records for the values, and info_list moves them into a list that then owns them. When
// the list drops an item, its destroy routine passes it to free_item, which finds the pool in the
// item itself. fxfilcreatename depends on name_counter in the extension, which concurrent callers
// share.
constexpr ErrnoStatus kInfoErrors[] = {{EACCES, FXFIL_E_ACCESS}, {ENOENT, FXFIL_E_NOTFOUND}, {0, 0}};
constexpr ErrnoStatus kFsErrors[] = {{ENOENT, FXFIL_E_NOTFOUND}, {ENOTDIR, FXFIL_E_NOTFOUND},
                                     {ENOLINK, FXFIL_E_NOTFOUND}, {EACCES, FXFIL_E_ACCESS},
                                     {ENAMETOOLONG, FXFIL_E_PATH_LONG}, {0, 0}};

// The name is copied without a terminator, so name_length is the only measure of its end. If
// either allocation fails, nothing stays allocated and the result is null. The caller fills in the
// value.
FxfilInfoItem *make_item(TKPool *pool, const char32_t *name, uint32_t type, uint32_t index) {
  auto *item = static_cast<FxfilInfoItem *>(fx_alloc(pool, sizeof(FxfilInfoItem)));
  if (!item) return nullptr;
  int64_t n = 0;
  while (name[n]) ++n;
  item->name = static_cast<char32_t *>(fx_alloc(pool, static_cast<uint64_t>(n) * sizeof(char32_t)));
  if (!item->name) {
    fx_free(pool, item);
    return nullptr;
  }
  memcpy(item->name, name, static_cast<size_t>(n) * sizeof(char32_t));
  item->name_length = n;
  item->type = type;
  item->index = index;
  item->pool = pool;
  return item;
}

TKList *make_list(TKHandle *h, const char *name, uint32_t a0, uint64_t a1, uint64_t a2,
                  TKItemDestroyRoutine destroy) {
  if (!h) return nullptr;
  TKAttr48 attr;
  memset(&attr, 0, sizeof attr);
  attr.a0 = a0;
  attr.a1 = a1;
  attr.a2 = a2;
  TKList *list = h->create_list(h, &attr, nullptr, name);
  // Attached before anything is inserted, so releasing a partly filled list also frees the items
  // it holds.
  if (list) list->set_item_destroy(list, destroy);
  return list;
}

}  // namespace

void free_item(FxfilInfoItem *item) {
  if (!item) return;
  // Read out first, because the item that holds it is freed last.
  TKPool *pool = item->pool;
  fx_free(pool, item->name);
  fx_free(pool, item->second);
  fx_free(pool, item);
}

// Gives all three items or none; on failure the array holds only nulls.
TKStatus info_items(FxfilExtension *, TKPool *pool, const char *native, FxfilInfoItem *items[3]) {
  items[0] = items[1] = items[2] = nullptr;
  struct stat st;
  if (stat(native, &st) != 0) return map_errno(errno, kInfoErrors, FXFIL_E_OS);
  items[0] = make_item(pool, U"FILESIZE", FXFIL_ITEM_INTEGER, 1);
  items[1] = make_item(pool, U"MODTIME", FXFIL_ITEM_REAL, 2);
  items[2] = make_item(pool, U"ISDIR", FXFIL_ITEM_FLAGS, 3);
  if (!items[0] || !items[1] || !items[2]) {
    for (int i = 0; i < 3; ++i) free_item(items[i]), items[i] = nullptr;
    return TK_E_NOMEM;
  }
  double offset = 0;
  tkzdtgmt(&offset);
  items[0]->value.integer = static_cast<int64_t>(st.st_size);
  // st_mtime counts seconds from 1970; the constant and the offset from tkzdtgmt are added to move
  // it to the scale the item reports.
  items[1]->value.real = static_cast<double>(st.st_mtime) + FXFIL_EPOCH_1960 + offset;
  items[2]->value.flags = S_ISDIR(st.st_mode) ? 1u : 0u;
  return TK_OK;
}

// Takes over the items whether it succeeds or fails, so the caller must not free them afterwards.
TKList *info_list(FxfilExtension *fx, const char *name, FxfilInfoItem **items, int count, TKStatus *status) {
  // The name also selects the destroy routine by exact match, so a change to the text fxfilinfo
  // passes must be made here too.
  TKList *list = make_list(fx->handle, name, 0, 1, 0x20000000u,
                           strcmp(name, "FXFIL Info") == 0 ? fxfilInfoDestroy : fxfilFSInfoDestroy);
  if (!list) {
    for (int i = 0; i < count; ++i) free_item(items[i]);
    *status = FXFIL_E_NO_OBJECT;
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    FxfilInfoItem *item = items[i];
    // The key is the item's own name buffer, with its length in bytes: FILESIZE has 8 characters,
    // so 32.
    if (!list->insert(list, 0, 0, item, 0, item->name, static_cast<uint64_t>(item->name_length) * 4, 0)) {
      // Items before i already belong to the list and go with its release; item i was refused, so
      // it and the rest are freed here. If i is 1 of 3, this loop frees items 1 and 2.
      for (int j = i; j < count; ++j) free_item(items[j]);
      list->release(list);
      *status = FXFIL_E_FAILED;
      return nullptr;
    }
  }
  *status = TK_OK;
  return list;
}

}  // namespace zyn::fileext

using namespace zyn::fileext;

extern "C" {

int32_t fxfilInfoDestroy(void *item) {
  free_item(static_cast<FxfilInfoItem *>(item));
  return 0;
}

int32_t fxfilFSInfoDestroy(void *item) {
  free_item(static_cast<FxfilInfoItem *>(item));
  return 0;
}

// The items live in the caller's pool, so that pool must outlast the returned list.
TKList *fxfilinfo(FxfilExtension *fx, TKPool *pool, const char32_t *path, int64_t length, TKStatus *status) {
  TKStatus ignored;
  if (!status) status = &ignored;
  if (!fx) return *status = FXFIL_E_NO_OBJECT, nullptr;
  if (!pool || !path) return *status = FXFIL_E_FAILED, nullptr;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = native_path(fx, path, length, native);
  FxfilInfoItem *items[3];
  if (rc == TK_OK) rc = info_items(fx, pool, native, items);
  if (rc != TK_OK) return *status = rc, nullptr;
  return info_list(fx, "FXFIL Info", items, 3, status);
}

// There is no pool argument here: the items come from the extension's own pool.
TKList *fxfilfsinfo(FxfilExtension *fx, const char32_t *path, int64_t length, TKStatus *status) {
  TKStatus ignored;
  if (!status) status = &ignored;
  if (!fx) return *status = FXFIL_E_NO_OBJECT, nullptr;
  if (!path) return *status = FXFIL_E_FAILED, nullptr;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = native_path(fx, path, length, native);
  if (rc != TK_OK) return *status = rc, nullptr;
  struct statvfs vfs;
  if (statvfs(native, &vfs) != 0) return *status = map_errno(errno, kFsErrors, FXFIL_E_OS), nullptr;
  FxfilInfoItem *items[2] = {make_item(fx->pool, U"FREESPACE", FXFIL_ITEM_FREESPACE, 0),
                             make_item(fx->pool, U"FILESYSID", FXFIL_ITEM_FILESYSID, 0)};
  if (!items[0] || !items[1]) {
    free_item(items[0]);
    free_item(items[1]);
    return *status = TK_E_NOMEM, nullptr;
  }
  // f_bavail counts units of f_frsize; f_bsize serves when that is 0. With a unit of 4096 and 1000
  // blocks available, FREESPACE is 4096000 bytes.
  const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  items[0]->value.integer = static_cast<int64_t>(unit * static_cast<uint64_t>(vfs.f_bavail));
  items[1]->value.integer = static_cast<int64_t>(vfs.f_fsid);
  return info_list(fx, "FXFIL FSInfo", items, 2, status);
}

TKStatus fxfilcreatename(FxfilExtension *fx, const char32_t *directory, int64_t directory_length,
                         const FxfilNameRequest *request, char32_t **path, int64_t *path_length) {
  if (path) *path = nullptr;
  if (path_length) *path_length = 0;
  if (!fx) return FXFIL_E_NO_OBJECT;
  if (!request) return FXFIL_E_FAILED;
  const uint32_t flags = request->flags;
  // One of the three flags is enough. The extension flag alone passes and takes the prefix form
  // below.
  if (!(flags & (FXFIL_NAME_EXTENSION | FXFIL_NAME_PREFIX_FORM | FXFIL_NAME_UTILITY_FORM))) return FXFIL_E_OPTIONS;
  if (request->prefix_length < 0 || (request->prefix_length > 0 && !request->prefix) ||
      request->prefix_length > FXFIL_PATH_MAX)
    return FXFIL_E_NO_PATH;
  // The next counter value, set back to 0 at 0xFFFF; one compare-and-swap
  // per value, so concurrent callers never share one.
  uint64_t counter = 0;
  for (;;) {
    const uint64_t seen = __atomic_load_n(&fx->name_counter, __ATOMIC_RELAXED);
    // Values run from 0 to 0xFFFE: after 0xFFFD comes 0xFFFE, and after 0xFFFE comes 0. If the
    // swap fails, another caller moved the counter, and the loop reads it again.
    counter = seen + 1 >= 0xFFFF ? 0 : seen + 1;
    if (tkAtomicSet(&fx->name_counter, seen, counter)) break;
  }
  int64_t pid = 0;
  uint64_t pid_length = sizeof pid;
  TKStatus rc = fx->handle->registry_read(fx->handle, U"host.process_id", 15, TK_REG_INT, &pid, &pid_length);
  if (rc != TK_OK) return rc;
  // An extension in the request counts only when its flag is set; otherwise its length is passed
  // on as 0.
  const int64_t extension_length = flags & FXFIL_NAME_EXTENSION ? request->extension_length : 0;
  char32_t name[FXFIL_PATH_MAX];
  int64_t name_length = 0;
  if (flags & FXFIL_NAME_UTILITY_FORM) {
    char32_t host[FXFIL_HOST_NAME_CHARS + 1] = {};
    memcpy(host, fx->host_name, fx->host_name_length * sizeof(char32_t));
    // Counter 0x1A and process id 0x4D2 on a host named alpha give ZYN_util001A000004D2_alpha.
    rc = tkzFormatBuff(nullptr, U"ZYN_util%04X%08X_%*s", 0, name, FXFIL_PATH_MAX, &name_length,
                       static_cast<unsigned>(counter), static_cast<unsigned>(pid),
                       static_cast<int>(fx->host_name_length), host);
  } else {
    // The formatter reads text to its terminator: the prefix is copied with one.
    char32_t prefix[FXFIL_PATH_MAX + 1] = {};
    if (request->prefix_length > 0)
      memcpy(prefix, request->prefix, static_cast<size_t>(request->prefix_length) * sizeof(char32_t));
    // The process id is cut to its low 16 bits to fit four digits: prefix abc, id 0x12345 and
    // counter 7 give abc2345000007.
    rc = tkzFormatBuff(nullptr, U"%*s%04X%06X", 0, name, FXFIL_PATH_MAX, &name_length,
                       static_cast<int>(request->prefix_length), prefix, static_cast<unsigned>(pid & 0xFFFF),
                       static_cast<unsigned>(counter));
  }
  if (rc != TK_OK) return rc;
  return bkfxfbuildpath(fx, directory, directory_length, name, name_length, request->extension, extension_length,
                        path, path_length);
}

}  // extern "C"
