// File types and their extensions, and the expansion of a wildcard
// physical name into the list of paths an input open reads.
#include <cerrno>
#include <cstring>

#include "extio_files.h"
#include "extio_host.h"
#include "extio_members.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "host/path_collector.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "util_services.h"
#include "util_strings.h"
#include "xio_pending.h"

using namespace zyn::extio;

extern "C" {

// Maps file types to extensions both ways, walks directories for members with a given extension,
// and turns a list of physical names with wildcards into a plain list of paths. Both type lookups
// scan this table from the top and take the first match, so row order matters, and the null row
// ends the scan. The directory walk keeps its place in the DirectoryBlock between calls. The
// wildcard expansion builds a new list in the file's pool and attaches it to the FCB only when all
// of it succeeded.
const XioFileType hxexttbl[20] = {
    {"DATA    ", "dat", 3, 1}, {"ZYN     ", "zyn", 3, 1}, {"LOG     ", "log", 3, 1}, {"LISTING ", "lst", 3, 1},
    {"MESSAGE ", "msg", 3, 1}, {"AUTOSAVE", "asv", 3, 1}, {"GSF     ", "gsf", 3, 1}, {"DIF     ", "dif", 3, 1},
    {"DBF     ", "dbf", 3, 1}, {"ZYNPACKG", "zpk", 3, 1}, {"        ", "", 0, 0},    {"*       ", "", 0, 1},
    {"ZYN*    ", "", 0, 1},    {"LISTING*", "", 0, 1},    {"LOG*    ", "", 0, 1},    {"DIF*    ", "", 0, 1},
    {"DBF*    ", "", 0, 1},    {"MESSAGE*", "", 0, 1},    {"DATA*   ", "", 0, 1},    {nullptr, nullptr, 0, 0},
};

// On entry the length is the room at extension, on return the bytes stored, with no terminator
// added. "LOG" padded to eight bytes, with room 8, gives "log", length 3 and flags 1; with room 2
// it gives EINVAL. A null or empty type succeeds with length 0, and an unknown one gives -1.
int32_t vx_ftype_to_ext(const char *type, char *extension, int32_t *length, int32_t *flags) {
  if (!type || type[0] == '\0') {
    if (length) *length = 0;
    if (flags) *flags = 0;
    return 0;
  }
  for (const XioFileType *row = hxexttbl; row->type; ++row) {
    if (wzbcup(row->type, type, 8) != 0) continue;
    if (!length || row->length > *length) return EINVAL;
    if (row->length > 0) memcpy(extension, row->extension, static_cast<size_t>(row->length));
    *length = row->length;
    if (flags) *flags = row->flags;
    return 0;
  }
  return -1;
}

// The type needs room for eight bytes and gets no terminator. The compare is exact in case: "dat"
// gives DATA and 0, while "txt" is in no row and becomes the type itself, blank-padded, with
// RC_XIO_TYPE_FROM_EXTENSION. An empty extension stops at the blank row, which stands before the
// wildcard types that have no extension either.
int32_t vx_ext_to_ftype(const char *extension, int32_t length, char *type) {
  if (length < 0 || (length > 0 && !extension) || !type) return -1;
  for (const XioFileType *row = hxexttbl; row->type; ++row)
    if (row->length == length && memcmp(row->extension, extension, static_cast<size_t>(length)) == 0) {
      memcpy(type, row->type, 8);
      return 0;
    }
  if (length > 8) return -1;
  memset(type, ' ', 8);
  if (length > 0) memcpy(type, extension, static_cast<size_t>(length));
  return RC_XIO_TYPE_FROM_EXTENSION;
}

}  // extern "C"

bool zyn::extio::has_unescaped_wildcard(const char *text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    // A backslash hides the byte after it: in a\*b the star is skipped, but in a\\*b the second
    // backslash is the hidden one and the star counts.
    if (text[i] == '\\' && vz_byte_class(text, i) != kDoubleByteClass) {
      ++i;
      continue;
    }
    if ((text[i] == '*' || text[i] == '?' || text[i] == '[') && vz_byte_class(text, i) != kDoubleByteClass)
      return true;
  }
  return false;
}

namespace {

// A matched name with every backslash doubled, as a physical name keeps it.
char *escaped_copy(MemoryPool *pool, const char *name, int32_t length, int32_t *out) {
  int32_t n = 0;
  // Counts first, then fills, so this test and the one in the second loop must stay the same. For
  // a\b it counts 4 bytes and allocates 5 with the terminator, the size the caller gives back to
  // the pool.
  for (int32_t i = 0; i < length; ++i) n += name[i] == '\\' && vz_byte_class(name, i) != kDoubleByteClass ? 2 : 1;
  auto *copy = static_cast<char *>(pool_alloc(pool, static_cast<uint64_t>(n) + 1, false));
  if (!copy) return nullptr;
  int32_t o = 0;
  for (int32_t i = 0; i < length; ++i) {
    copy[o++] = name[i];
    if (name[i] == '\\' && vz_byte_class(name, i) != kDoubleByteClass) copy[o++] = '\\';
  }
  copy[o] = '\0';
  *out = o;
  return copy;
}

}  // namespace

extern "C" {

int32_t vx_next_file(DirectoryBlock *d, const char *extension, int32_t length, char *name, int32_t *name_length) {
  const PhysicalFiles *pfi = d && d->lname ? d->lname->pfi : nullptr;
  if (!pfi || !name || !name_length || length < 0) return -1;
  // No open stream means a new walk, so a call made after the end was reported begins again at the
  // first path. Failure to open this first path is returned to the caller, unlike failures on
  // later paths.
  if (!d->dir_stream) {
    if (pfi->count == 0) return kHxEndOfFile;
    d->path_index = 0;
    if (const int32_t rc = hhx_disk_opendir(d, pfi->paths[0], pfi->lengths[0])) return rc;
  }
  // Names of at most 16 bytes: longer ones do not fit this call's buffer.
  constexpr int32_t kNameRoom = 16;
  char entry[kNameRoom];
  for (;;) {
    int32_t n = 0;
    const int32_t rc = hx_disk_readdir(d->dir_stream, entry, kNameRoom, &n, 0);
    if (rc == 0) {
      // At least one byte must stand before the dot: for "dat", "a.dat" (5 > 4) matches and ".dat"
      // (4 > 4) does not. The name is stored without a terminator, so the caller must use the
      // returned length.
      if (n > length + 1 && entry[n - length - 1] == '.' &&
          memcmp(entry + n - length, extension, static_cast<size_t>(length)) == 0) {
        memcpy(name, entry, static_cast<size_t>(n));
        *name_length = n;
        return 0;
      }
      continue;
    }
    // The stream stays open after a read error, so the block still owns it.
    if (rc != kHxEndOfFile) return -1;
    hx_disk_closedir(d->dir_stream);
    d->dir_stream = nullptr;
    // Paths that cannot be opened are passed over.
    int32_t opened = -1;
    // The test of opened comes first, so the index stays on the path that was opened and the outer
    // loop reads on from there.
    while (opened != 0 && ++d->path_index < pfi->count)
      opened = hhx_disk_opendir(d, pfi->paths[d->path_index], pfi->lengths[d->path_index]);
    if (opened != 0) {
      name[0] = '\0';
      *name_length = 0;
      return kHxEndOfFile;
    }
  }
}

int32_t vx_match_wildpaths(FCB *f) {
  const PhysicalFiles *source = f->lname ? f->lname->pfi : nullptr;
  if (!source) return RC_XIO_NOT_FOUND;
  PathCollector got{f->pool};
  int32_t rc = 0;
  for (int32_t i = 0; i < source->count && rc == 0; ++i) {
    const char *path = source->paths[i];
    const int32_t length = source->lengths[i];
    if (!has_unescaped_wildcard(path, length)) {
      char *copy = pool_copy(f->pool, path, length);
      // The collector owns a copy only once adopt succeeds; until then it must be freed here, with
      // its terminator counted in the size.
      if (!copy || !got.adopt(copy, length)) {
        if (copy) pool_free(f->pool, copy, static_cast<uint64_t>(length) + 1);
        rc = RC_NOMEM;
      }
      continue;
    }
    if (f->omode & (kModeOutput | kModeAppend | kModeUpdate | kModeFifth)) {
      rc = RC_XIO_PATH_TOO_LONG;  // wildcards are for input only
      break;
    }
    char **paths = nullptr;
    int32_t *lengths = nullptr;
    int32_t count = 0;
    void *record = nullptr;
    const int32_t m = hx_match_wildpath(path, length, &paths, &lengths, &count, &record);
    if (m == 2) {
      // A first pattern without a match ends the expansion at once, as nothing is collected yet.
      // Later patterns without a match are passed over once there is any path.
      if (got.count == 0 && (i == 0 || i == source->count - 1)) rc = RC_XIO_NOT_FOUND;
      continue;
    }
    if (m != 0) {
      rc = m == EACCES ? RC_XIO_NO_ACCESS : m == ENOMEM ? RC_NOMEM : RC_XIO_HOST_FAILURE;
      break;
    }
    // The loop stops on a failed copy without leaving the block, so the host's match list is still
    // freed below.
    for (int32_t k = 0; k < count && rc == 0; ++k) {
      int32_t n = 0;
      char *copy = paths[k][0] == '\0' ? pool_copy(f->pool, "", 0) : escaped_copy(f->pool, paths[k], lengths[k], &n);
      if (!copy || !got.adopt(copy, n)) {
        if (copy) pool_free(f->pool, copy, static_cast<uint64_t>(n) + 1);
        rc = RC_NOMEM;
      }
    }
    hx_match_wildpath_free(paths, lengths, count, record);
  }
  PhysicalFiles *pfi = nullptr;
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  if (rc == 0) {
    // Arrays of exactly `count` entries, as the list is freed by its count.
    pfi = static_cast<PhysicalFiles *>(pool_alloc(f->pool, sizeof(PhysicalFiles), true));
    paths = static_cast<char **>(pool_alloc(f->pool, sizeof(char *) * static_cast<uint64_t>(got.count), false));
    lengths = static_cast<int32_t *>(pool_alloc(f->pool, sizeof(int32_t) * static_cast<uint64_t>(got.count), false));
    if (!pfi || !paths || !lengths) rc = RC_NOMEM;
  }
  if (rc != 0) {
    // Nothing collected stays behind a failed expansion.
    pool_free(f->pool, pfi, sizeof(PhysicalFiles));
    pool_free(f->pool, paths, sizeof(char *) * static_cast<uint64_t>(got.count));
    pool_free(f->pool, lengths, sizeof(int32_t) * static_cast<uint64_t>(got.count));
    got.release();
    return rc;
  }
  if (got.count) {
    memcpy(paths, got.paths, sizeof(char *) * static_cast<size_t>(got.count));
    memcpy(lengths, got.lengths, sizeof(int32_t) * static_cast<size_t>(got.count));
  }
  pfi->count = got.count;
  pfi->paths = paths;
  pfi->lengths = lengths;
  pfi->pool = f->pool;
  // The strings now belong to the new list, which holds the same pointers, so only the collector's
  // own arrays are given up. A full release, as on the failure path, would leave the list pointing
  // at freed paths.
  got.release_arrays();
  f->pfi = pfi;
  return 0;
}

}  // extern "C"
