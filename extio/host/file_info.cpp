// What the host knows of a file for the information records (size, date,
// kind), and the console lines of open tracing (PRTOPENS).
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_files.h"
#include "extio_host.h"
#include "extio_members.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "host/open_report.h"
#include "information_lists.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "host/unescape.h"
#include "util_formats.h"
#include "util_services.h"

using namespace zyn::extio;

namespace {

// Answers questions about host files from their stat records, rebuilds host bags stored by older
// releases, and prints the outcome of opens on the console. The stat-based routines work from an
// open descriptor or from paths and write into records the caller supplies. The bag conversion
// stands apart and works only on the bytes it is given. Open reports go from report_open, which
// tests the tracing flag, to hx_ioprtopens, which picks the wording, and on to console.
constexpr uint64_t kKindAlways = 8, kKindDirectory = 2, kKindFile = 4;

// The standard streams' names stand for files that need not exist: they
// are answered from an all-zero status.
bool standard_stream_name(const char *path) {
  return strcmp(path, "__STDIN__") == 0 || strcmp(path, "__STDOUT__") == 0 || strcmp(path, "__STDERR__") == 0;
}

template <typename... Args>
void console(const char *format, Args... args) {
  // The message vector is looked up on each call; while the anchor, the vector or its console slot
  // is missing, the line is dropped.
  const GCB *g = v_global_gcb_anchor;
  const MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvConsole]) reinterpret_cast<vy_console_fn>(mv->slot[kMvConsole])(format, args...);
}

// The text for -1 has no %d while the others take the error number, so hx_ioprtopens passes an
// argument for all but -1. Keep the two in step.
const char *error_line(int32_t error) {
  switch (error) {
    case -1: return "   Bad open flags.";
    case 2: return "   errno=%d, File doesn't exist?";
    case 13: return "   errno=%d, You don't have permission to open the file.";
    case 19: return "   errno=%d, The device doesn't exist.";
    case 20: return "   errno=%d, There is a bad directory in the path.";
    case 22: return "   errno=%d, Invalid argument in the open() call?";
    case 23: case 24: return "   errno=%d, There are too many open files.";
    case 26: return "   errno=%d, Another process has exclusive use of the file.";
    default: return "   errno=%d.  You'll have to look this one up.";
  }
}

int stat_again(const char *path, struct stat *st) {
  int rc;
  do rc = stat(path, st);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Big-endian fields of a stored bag (bags of earlier releases were stored
// on big-endian machines).
int32_t be32(const uint8_t *p) {
  // The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does not
  // overflow an int: FF FF FF FE gives -2.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}
// Sign-extended: FF FE gives -2, so an offset read this way can be negative and needs a bounds
// check before use.
int32_t be16(const uint8_t *p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1])); }

bool tag_has(const char *tag, const char *what) {
  const size_t n = strlen(what);
  // The tag is eight bytes and need not end in a NUL, so the search stops where `what` would run
  // past the eighth.
  for (size_t i = 0; i + n <= 8; ++i)
    if (memcmp(tag + i, what, n) == 0) return true;
  return false;
}

}  // namespace

extern "C" {

char *hxperms(uint32_t mode, char *out) {
  static const char kLetters[] = "rwxrwxrwx";
  // The mask moves from owner read down to others' execute, so mode 0640 gives rw-r-----. Nine
  // characters are written with no NUL, and the return value points just after them.
  for (int k = 0; k < 9; ++k) out[k] = mode & (0400u >> k) ? kLetters[k] : '-';
  return out + 9;
}

// `item` must have room for three entries, or four with `with_size`. After the first failed item
// the later ones are not filled in.
int32_t hxinfsy(FCB *f, xinfo_item *item, bool with_size) {
  struct stat st;
  if (!f || fstat(f->host.fd, &st) != 0) return RC_XIO_HOST_FAILURE;
  REB *reb = f->reb;
  char buffer[2048];
  char unknown[kInfoNameRoom];
  const int32_t unknown_n = info_message(kInfoUnknown, reb, unknown);
  passwd pw;
  passwd *user = nullptr;
  int32_t rc;
  // An id without an entry returns 0 with a null result, so both are tested. A failed lookup, such
  // as a record too large for the buffer, also falls back to the unknown text.
  if (getpwuid_r(st.st_uid, &pw, buffer, sizeof buffer, &user) == 0 && user)
    rc = info_item(item, reb, kInfoOwner, user->pw_name, static_cast<int32_t>(strlen(user->pw_name)));
  else
    rc = info_item(item, reb, kInfoOwner, unknown, unknown_n);
  ++item;
  group gr;
  group *g = nullptr;
  if (rc == 0 && getgrgid_r(st.st_gid, &gr, buffer, sizeof buffer, &g) == 0 && g)
    rc = info_item(item, reb, kInfoGroup, g->gr_name, static_cast<int32_t>(strlen(g->gr_name)));
  else if (rc == 0)
    rc = info_item(item, reb, kInfoGroup, unknown, unknown_n);
  ++item;
  char perms[9];
  hxperms(static_cast<uint32_t>(st.st_mode), perms);
  if (rc == 0) rc = info_item(item, reb, kInfoPermissions, perms, 9);
  ++item;
  if (rc == 0 && with_size) {
    char digits[40];
    int32_t n = wzfmif(static_cast<double>(st.st_size), digits);
    // If the formatter gives no characters, the size is shown as a single 0.
    if (n == 0) digits[n++] = '0';
    rc = info_item(item, reb, kInfoSize, digits, n);
  }
  return rc == 0 ? 0 : RC_NOMEM;
}

// Files are compared position by position, so the same files listed in another order are not the
// same. Two names without any files count as the same.
void hxlsam(LogicalName *first, LogicalName *second, int32_t *result) {
  const PhysicalFiles *a = first->pfi, *b = second->pfi;
  const int32_t na = a ? a->count : 0, nb = b ? b->count : 0;
  if (na != nb) {
    *result = RC_XIO_NOT_SAME;
    return;
  }
  for (int32_t i = 0; i < na; ++i) {
    struct stat sa, sb;
    // stat follows links, so two paths to one file match by device and inode. If neither can be
    // read, only identical spelling makes them the same; if just one can, they differ.
    const bool ea = stat_again(a->paths[i], &sa) == 0, eb = stat_again(b->paths[i], &sb) == 0;
    bool same;
    if (ea && eb)
      same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    else if (!ea && !eb)
      same = a->lengths[i] == b->lengths[i] &&
             memcmp(a->paths[i], b->paths[i], static_cast<size_t>(a->lengths[i])) == 0;
    else
      same = false;
    if (!same) {
      *result = RC_XIO_NOT_SAME;
      return;
    }
  }
  *result = 0;
}

int32_t hxpb2hb(int32_t, void *owner, const void *stored_arg, int32_t length, HostBag *out, const char *release) {
  if (!stored_arg || !out || !release || length < 0) return -1;
  const auto *stored = static_cast<const uint8_t *>(stored_arg);
  // The searches also accept other levels of these releases, such as 8.01. A tag that matches both
  // tests is read in this form, since `older` is handled first.
  const bool older = memcmp(release, "7.01    ", 8) == 0 || memcmp(release, "8.00    ", 8) == 0 ||
                     tag_has(release, "7.") || tag_has(release, "8.");
  const bool oldest = memcmp(release, "6.11    ", 8) == 0 || tag_has(release, "6.11") || tag_has(release, "6.12");
  // Every field read must lie within the stored length.
  auto fits = [&](int64_t offset, int64_t bytes) { return offset >= 0 && offset + bytes <= length; };
  // Cleared first, so that fields a stored form lacks stay zero. A later return of -1 therefore
  // leaves the bag already overwritten.
  memset(out, 0, sizeof *out);
  out->owner = static_cast<REB *>(owner);
  if (older) {
    // 340 is the end of the last field read, four bytes at offset 336.
    if (!fits(0, 340)) return -1;
    memcpy(out, stored, 288);
    // The counts among them were stored big-endian too.
    out->descriptor = be32(stored);
    out->dest_len = be32(stored + 28);
    out->opt_len = be32(stored + 276);
    out->mail = be32(stored + 280);
    out->copies = be32(stored + 284);
    out->pool = nullptr;
    out->blksize = be32(stored + 292);
    out->lrecl = be32(stored + 296);
    out->recfm = static_cast<uint32_t>(be32(stored + 300));
    out->bflags = static_cast<uint32_t>(be32(stored + 304));
    out->line_end = static_cast<uint32_t>(be32(stored + 308));
    out->disp = static_cast<uint32_t>(be32(stored + 312));
    out->kind = static_cast<uint32_t>(be32(stored + 316)) + kBagKindShared;
    out->encoding = be32(stored + 320);
    out->reserved344 = be32(stored + 328);
    out->buf_pipe = be32(stored + 332);
    out->trace = be32(stored + 336);
    return 0;
  }
  if (!oldest) return -1;
  // The oldest releases have two layouts, told apart by this eight-byte mark at the start.
  const bool unix_form = fits(0, 8) && memcmp(stored, "UNIX    ", 8) == 0;
  out->encoding = session_encoding();
  if (!unix_form) {
    if (!fits(0, 52)) return -1;
    out->blksize = be32(stored);
    out->lrecl = be32(stored + 4);
    out->recfm = static_cast<uint32_t>(be32(stored + 8));
    out->bflags = static_cast<uint32_t>(be32(stored + 16));
    out->line_end = be32(stored + 40) ? 4 : 1;
    // The later tests win: a bag with both the words at 20 and 28 set becomes kBagDispMod, and one
    // with none set stays kBagDispOld.
    uint32_t disp = kBagDispOld;
    if (be32(stored + 28)) disp = kBagDispNew;
    if (be32(stored + 24)) disp = kBagDispOld;
    if (be32(stored + 20)) disp = kBagDispMod;
    out->disp = disp;
    out->kind = static_cast<uint32_t>(be32(stored + 32)) + kBagKindShared;
    out->reserved344 = be32(stored + 48);
    return 0;
  }
  if (!fits(8, 2)) return -1;
  const int64_t b = be16(stored + 8);
  if (!fits(b + 10, 2)) return -1;
  // The record is found through two stored halfwords. With 4 at offset 8, the second is read at
  // 14; if it holds 20, the record starts at 20 - 4 + 12 = 28 and the bag must be at least 80
  // bytes long.
  const int64_t record = be16(stored + b + 10) - b + 12;
  if (!fits(record, 52)) return -1;
  const uint8_t *r = stored + record;
  out->blksize = be32(r);
  out->lrecl = be32(r + 4);
  out->recfm = static_cast<uint32_t>(be32(r + 8));
  out->bflags = 0x1021;
  out->line_end = be32(r + 28) ? 4 : 1;
  out->disp = be32(r + 12) == 1 ? kBagDispMod : kBagDispOld;
  out->kind = static_cast<uint32_t>(be32(r + 24)) + kBagKindShared;
  return 0;
}

int32_t hxfinfo(FCB *fcb, const char *path, int32_t length, XioInfo *record, int32_t flags) {
  // With nothing to fill in, the answer is 0 even for a file that does not exist.
  if (!record || !(flags & (kXinfoSize | kXinfoKind | kXinfoDate))) return 0;
  struct stat st;
  if (fcb) {
    if (fstat(fcb->host.fd, &st) != 0) return -1;
  } else {
    char p[kHxPathMax + 1];
    if (!host_path(path, length, p)) return -1;
    if (stat(p, &st) != 0) {
      // Tried only after stat fails, so a real file of that name is described as itself. Otherwise
      // the answer is a regular file of size 0 with time 0.
      if (!standard_stream_name(p)) return -1;
      memset(&st, 0, sizeof st);
      st.st_mode = S_IFREG;
    }
  }
  if (flags & kXinfoSize) record->size = static_cast<double>(st.st_size);
  if (flags & kXinfoDate) record->mdate = hzut2st(static_cast<int64_t>(st.st_mtime));
  // Gives 10 for a directory and 12 for everything else, devices and pipes included.
  if (flags & kXinfoKind) record->kind = kKindAlways | (S_ISDIR(st.st_mode) ? kKindDirectory : kKindFile);
  return 0;
}

void hx_ioprtopens(const char *path, int32_t length, int32_t error, void *, void *) {
  const int64_t shown = path && length > 0 ? length : 0;
  const char *text = path ? path : "";
  if (error == 0) {
    console("** Opened %*s", shown, text);
    return;
  }
  console("** Failed to open %*s", shown, text);
  if (error == -1)
    console(error_line(error));
  else
    console(error_line(error), error);
}

}  // extern "C"

namespace zyn::extio {

// The flag is tested only here; a direct call of hx_ioprtopens prints whether or not tracing is
// on.
void report_open(const char *path, int32_t length, int32_t error) {
  if (xio_state()->flags & kXioPrtopens) hx_ioprtopens(path, length, error, nullptr, nullptr);
}

}  // namespace zyn::extio
