// Directories of logical names and their members, read as fixed-length
// records with note and point. A member's host file is the member name in
// lower case with the extension of its file type, searched for in the
// name's directories in order. Only input is built: members are how the
// message files are read.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "extio_members.h"
#include "extio_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

constexpr char kMemberEye[8] = {'V', 'X', '_', 'M', 'C', 'B', '\0', '\0'};

bool is_member(const FCB *m) { return m && memcmp(m->eye, kMemberEye, 6) == 0; }

// The extension of a file type: none for a missing or blank type.
int32_t type_extension(const char *type, char ext[9]) {
  if (!type || type[0] == ' ' || type[0] == '\0') return 0;
  int32_t n = 8, flags = 0;
  return file_type_extension(type, ext, &n, &flags) == 0 ? n : 0;
}

int32_t open_error(int32_t e) {
  switch (e) {
    case ENOENT: return RC_XIO_NOT_FOUND;
    case EACCES: return RC_XIO_NO_ACCESS;
    case EISDIR: return RC_XIO_IS_DIRECTORY;
    case ENOTDIR: return RC_XIO_NOT_DIRECTORY;
    case ENOMEM: return RC_NOMEM;
    case kHxNameTooLong: return RC_XIO_PATH_TOO_LONG;
    default: return RC_XIO_HOST_FAILURE;
  }
}

MemberLink *link_of(const FCB *m) { return static_cast<MemberLink *>(m->member); }

void unlink_member(FCB *m) {
  MemberLink *link = link_of(m);
  if (DirectoryBlock *d = link ? link->dir : nullptr) {
    for (FCB **at = &d->members; *at; at = &link_of(*at)->next_in_dir)
      if (*at == m) {
        *at = link->next_in_dir;
        break;
      }
  }
  if (XioAnchor *a = anchor_of(m->reb, false)) {
    HostFileHandle *h = &m->host;
    if (h->prev)
      h->prev->next = h->next;
    else if (a->files == m)
      a->files = reinterpret_cast<FCB *>(h->next);
    if (h->next) h->next->prev = h->prev;
    h->next = h->prev = nullptr;
  }
}

// Members are read as fixed records through the block buffer.
constexpr int64_t kMemberBlock = 8192;

}  // namespace

extern "C" {

int32_t wxmopen(FCB **out, DirectoryBlock *d, const char *member, int32_t member_len, const char *type,
                XioOpenRequest *request) {
  if (!out || !is_dcb(d) || !request) return RC_XIO_NULL_ARGUMENT;
  *out = nullptr;
  uint32_t kind = request->omode & 0x4F;
  if (kind != 1 && kind != 2 && kind != 4 && kind != 8 && kind != 0x40) return RC_XIO_BAD_OPEN_MODE;
  // Members are read only here.
  if (kind != kXioModeInput) return RC_NOT_AVAILABLE;
  if (!member || member_len <= 0 || member_len > 255) return RC_XIO_PATH_TOO_LONG;
  LogicalName *e = d->lname;
  if (e->device != kXioDeviceDisk) return RC_XIO_NOT_FOUND;

  char file[256 + 9];
  for (int32_t i = 0; i < member_len; ++i) {
    char c = member[i];
    if (c == '/' || c == '*' || c == '?' || c == '\0') return RC_XIO_PATH_TOO_LONG;
    file[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  int32_t file_len = member_len;
  char ext[9];
  int32_t ext_len = type_extension(type, ext);
  if (ext_len > 0) {
    file[file_len++] = '.';
    for (int32_t i = 0; i < ext_len; ++i) file[file_len++] = static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i])));
  }

  int64_t lrecl = request->lrecl < 0 ? -request->lrecl : request->lrecl;
  if (lrecl <= 0 || lrecl > 1 << 20) lrecl = 512;
  MemoryPool *pool = d->pool;
  auto *m = static_cast<FCB *>(pool->allocate(pool, sizeof(FCB), WM_ZERO));
  auto *link = m ? static_cast<MemberLink *>(pool->allocate(pool, sizeof(MemberLink), WM_ZERO)) : nullptr;
  const int64_t size = kMemberBlock + lrecl;
  if (m && link) m->blkbuf = static_cast<char *>(pool->allocate(pool, static_cast<uint64_t>(size), 0));
  if (!m || !link || !m->blkbuf) {
    if (link) pool->free(pool, link, sizeof *link, 0);
    if (m) pool->free(pool, m, sizeof *m, 0);
    return RC_NOMEM;
  }
  m->pool = pool;
  m->lrecl = lrecl;
  m->lrecl_chars = lrecl;
  m->blksize = kMemberBlock;
  m->buf_size = size;
  m->buf_pos = size;
  m->member = link;
  vx_disk_host_slots(m);
  m->am_read = vx_read_fixed;
  m->am_note = vx_note;
  m->am_point = vx_point;
  m->am_flush = vx_flush;
  m->am_close = vx_close;
  int32_t failure = RC_XIO_NOT_FOUND;
  bool opened = false;
  for (int32_t i = 0; i < e->pfi->count && !opened; ++i) {
    char buffer[kHxPathMax];
    char *path = buffer;
    int32_t path_len = 0;
    if (hx_build_path(e->pfi->paths[i], e->pfi->lengths[i], file, file_len, nullptr, 0, &path, &path_len,
                      nullptr) != 0) {
      failure = RC_XIO_PATH_TOO_LONG;
      continue;
    }
    int32_t rc = hx_disk_is_dir(path, path_len) == 0 ? EISDIR : 0;
    uint32_t lock = 0;
    if (rc == 0) rc = hhx_disk_open(&m->host, path, path_len, kHxModeInput, &lock);
    if (rc == 0) {
      opened = true;
      m->path_index = i;
    } else if (rc != ENOENT) {
      failure = open_error(rc);
      break;
    }
  }
  if (!opened) {
    pool->free(pool, m->blkbuf, static_cast<uint64_t>(size), 0);
    pool->free(pool, link, sizeof *link, 0);
    pool->free(pool, m, sizeof *m, 0);
    return failure;
  }
  memcpy(m->eye, kMemberEye, 8);
  m->omode = request->omode | kModeBuffered;
  m->recfm = request->recfm | kRecfmF;
  m->encoding = request->encoding;
  m->device = kXioDeviceDisk;
  m->lname = e;
  m->pfi = e->pfi;
  m->reb = d->reb;
  link->dir = d;
  link->next_in_dir = d->members;
  d->members = m;
  if (XioAnchor *a = anchor_of(d->reb, false)) {
    auto *head = reinterpret_cast<HostFileHandle *>(a->files);
    m->host.next = head;
    m->host.prev = nullptr;
    if (head) head->prev = &m->host;
    a->files = m;
  }
  request->lrecl = lrecl;
  *out = m;
  return 0;
}

int32_t wxmclos(FCB *m) {
  if (!is_member(m)) return RC_XIO_NULL_ARGUMENT;
  unlink_member(m);
  const int32_t rc = m->am_close(m);
  vx_free_info_cache(m);
  memset(m->eye, 0, 8);
  MemoryPool *pool = m->pool;
  pool->free(pool, m->blkbuf, static_cast<uint64_t>(m->buf_size), 0);
  pool->free(pool, m->member, sizeof(MemberLink), 0);
  pool->free(pool, m, sizeof *m, 0);
  return rc;
}

// The REB's release: its open members and directories are closed and its
// names deassigned, so that no host file stays open behind a REB that is
// gone.
int32_t vxrterm(void *reb_arg) {
  REB *reb = static_cast<REB *>(reb_arg);
  XioAnchor *a = anchor_of(reb, false);
  if (!a) return 0;
  while (FCB *f = a->files) {
    if (f->eye[3] == 'M')
      wxmclos(f);
    else
      wxclose(f);
    // A block that is no file any more is only taken off the list.
    if (a->files == f) a->files = reinterpret_cast<FCB *>(f->host.next);
  }
  while (a->dirs) wxdclos(a->dirs);
  while (LogicalName *e = a->names) {
    if (is_cursor(e)) {
      // An enumeration still under way goes on with the ancestors' names.
      cursor_climb(reinterpret_cast<CursorNode *>(e), reb);
      continue;
    }
    // A name still counted open (by a directory of another REB) is only
    // unlinked: its storage goes with this REB's pool.
    if (e->open_count != 0 || wxdasgn(e->name, reb) != 0 || a->names == e) {
      move_cursors_off(e);
      unlink_name(a, e);
    }
  }
  drop_index(a, reb);
  reb->builtin_slots[kRebSlotExternal] = nullptr;
  MemoryPool *p = reb_pool(reb);
  if (p) p->free(p, a, sizeof *a, 0);
  return 0;
}

}  // extern "C"
