// The attributes of a file at open: the statement bag, the name's bag and
// the open request merged into open mode, record format, record and block
// lengths, line end, encoding and byte-order mark; and the encoding
// questions the merge and the open path ask.
#include <cctype>
#include <cstring>

#include "base_gcb.h"
#include "extio_files.h"
#include "extio_hostbag.h"
#include "extio_members.h"
#include "file_options.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "util_services.h"
#include "util_transcoding.h"

namespace zyn::extio {

namespace {
// Gives null while the global anchor or its transcoding block is missing; the encoding questions
// below then fall back to Latin-1 instead of failing.
const TranscodingBlock *transcoding() {
  const GCB *g = v_global_gcb_anchor;
  return g ? g->transcoding_block : nullptr;
}
}  // namespace

int32_t session_encoding() {
  const TranscodingBlock *t = transcoding();
  return t && t->session_encoding ? t->session_encoding : kEncLatin1;
}

int32_t base_encoding() {
  const TranscodingBlock *t = transcoding();
  return t && t->base_encoding ? t->base_encoding : kEncLatin1;
}

int32_t host_encoding() {
  const TranscodingBlock *t = transcoding();
  return t && t->host_encoding ? t->host_encoding : kEncLatin1;
}

// Equal ids match without asking the services. Two different ids count as different while there is
// no transcoding block, so wztxsam is not called then.
bool same_encoding(int32_t a, int32_t b) { return a == b || (transcoding() && wztxsam(a, b) != 0); }

// Falls back to one static block for the process when no global block is attached, so callers can
// use the result without a null test.
ExtioBlock *xio_state() {
  static ExtioBlock own{};
  GCB *g = v_global_gcb_anchor;
  return g && g->extio_block ? g->extio_block : &own;
}
int32_t default_file_encoding() { return xio_state()->file_encoding; }
uint32_t default_line_end() { return xio_state()->line_end; }

bool double_byte_session() {
  const DoubleByteSession *d = vz_double_byte_session();
  return d && d->active;
}

}  // namespace zyn::extio

using namespace zyn::extio;

namespace {

constexpr int64_t kLreclLimit = 1073741823;
constexpr int64_t kAttributeLimit = int64_t{1} << 53;

bool is_s370(uint32_t recfm) { return (recfm & kRecfmS370) != 0; }

uint32_t recfm_of(const HostBag *b) { return b ? b->recfm : 0; }

// The bags' choice of format: the statement bag's when it has one (a D with
// P or 0x200 takes the name bag's V, F or N; a plain D gives way to the
// name bag's format), else the name bag's; 0 when neither has one.
uint32_t bags_format(const HostBag *s, const HostBag *l) {
  // The mask 0x2A covers the V, F and N bits. A statement D with P and a name bag F give D, P and
  // F; a plain statement D and a name bag V give the name bag's whole word, so the statement's
  // other bits are dropped.
  const uint32_t sf = recfm_of(s), lf = recfm_of(l);
  if (sf & 0x2A) return sf;
  if (sf & kRecfmD) {
    if (sf & (kRecfmP | kRecfmDropP)) return sf | (lf & 0x2A);
    return (lf & kRecfmBase) ? lf : sf;
  }
  if (lf & kRecfmBase) return lf;
  return 0;
}

// The bytes of `text` in the file encoding, when it differs from the base.
int32_t transcoded_length(const char *text, int32_t length, int32_t encoding, int32_t *out) {
  // Just the length is wanted: room goes in as the buffer's size and comes back as the bytes made,
  // and the text itself is thrown away. A failure of any kind is answered as RC_NOMEM.
  char target[64];
  int32_t room = sizeof target;
  if (wztxcod(text, length, base_encoding(), target, &room, encoding, nullptr) != 0) return RC_NOMEM;
  *out = room;
  return 0;
}

// For line ends 1, 2 and 4 the fixed counts hold when the file shares the base encoding; otherwise
// the line end is transcoded and measured, three in a row for a print file. In an encoding of two
// bytes a character "\r\n" measures 4, not 2. An unknown line end gives 0, not an error.
int32_t terminator_length(int32_t line_end, bool print, int32_t encoding, int32_t *out) {
  const bool same = same_encoding(encoding, base_encoding());
  switch (line_end) {
    case 1:
    case 4:
      if (same) {
        *out = print ? 8 : 2;
        return 0;
      }
      return print ? transcoded_length("\r\n\r\n\r\n", 6, encoding, out) : transcoded_length("\r\n", 2, encoding, out);
    case 2:
      if (same && print) {
        *out = 8;
        return 0;
      }
      if (print) return transcoded_length("\r\r\r", 3, encoding, out);
      if (same) {
        *out = 1;
        return 0;
      }
      return transcoded_length("\r", 1, encoding, out);
    case 8:
    case 16: *out = 1; return 0;
    default: *out = 0; return 0;
  }
}

}  // namespace

extern "C" {

// The lengths must agree before the letters are compared without regard to case, so a blank-padded
// name does not match an unpadded one. The first entry with a positive id wins when two share a
// name; -1 also answers a missing table.
int32_t vx_encoding_by_name(const char *name, int32_t length) {
  const GCB *g = v_global_gcb_anchor;
  const TranscodingBlock *t = g ? g->transcoding_block : nullptr;
  if (!t || !name || length <= 0) return -1;
  auto same = [&](const char *field, int32_t n) {
    if (n != length) return false;
    for (int32_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(field[i])) != std::toupper(static_cast<unsigned char>(name[i])))
        return false;
    return true;
  };
  for (const EncodingDescriptor &e : t->encodings) {
    if (e.id <= 0) continue;
    if (same(e.short_name, e.short_name_length) || same(e.name, e.name_length) ||
        same(e.iana_name, e.iana_name_length) || same(e.iana_name2, e.iana_name2_length))
      return e.id;
  }
  return -1;
}

// 0 means the session resolves nothing for the family: family 10 gives EUC-JP in an EUC-JP session
// and 0 in a Shift-JIS one. The UCS-2 ids pass through whatever the session.
int32_t vx_resolve_family(int32_t family, int32_t session) {
  if (family == kEncUcs2Le || family == kEncUcs2Be) return family;
  // The families a Japanese session resolves; UCS2 is UTF-16 everywhere.
  if (family == 19) return kEncUtf16;
  if (session == kEncodingShiftJis && (family == 6 || family == 16)) return kEncodingShiftJis;
  if (session == kEncodingEucJp && family == 10) return kEncodingEucJp;
  return 0;
}

// Either bag and the request may be null; without a request the bags alone decide and the access
// kind goes unchecked. out is reset at the start and filled at the very end, so an error leaves it
// at its defaults apart from aux.
int32_t vx_handle_hostbags(const HostBag *s, const HostBag *l, XioOpenRequest *request, int32_t device,
                           XioAttributes *out) {
  if (!out) return RC_XIO_NULL_ARGUMENT;
  *out = XioAttributes{};
  uint32_t mode = 0;
  if (request) {
    out->aux = request->aux;
    mode = request->omode;
    if (mode == 0) return RC_XIO_BAD_OPEN_MODE;
  }
  const uint32_t bflags = (s ? s->bflags : 0) | (l ? l->bflags : 0);
  const uint32_t disp = (s ? s->disp : 0) | (l ? l->disp : 0);
  // MOD turns output and update into an append.
  if ((mode & (kModeOutput | kModeUpdate)) && !(mode & kModeKeepOutput) && (disp & kBagDispMod))
    mode = (mode & ~kModeAccess) | kModeAppend;
  if (bflags & kBagBinary) mode = (mode | kModeNotePoint) & ~0x10u;
  if (bflags & kBagUnbuffered) mode = (mode | kModeUnbuffered) & ~kModeBuffered;
  if (bflags & kModeTranscode) mode = (mode | kModeTranscode) & ~kModeNoTranscode;
  if (bflags & kModeNoTranscode) mode = (mode | kModeNoTranscode) & ~kModeTranscode;
  if (bflags & kBagShare) mode |= kModeShare;
  // The carried bits go as a group: one set in the statement bag hides all of the name bag's, and
  // the two are not mixed.
  const uint32_t carried_s = s ? s->bflags & kModeCarried : 0;
  mode |= carried_s ? carried_s : (l ? l->bflags & kModeCarried : 0);

  // The base format.
  uint32_t fmt;
  if (request) {
    const uint32_t r = request->recfm;
    // A request naming V, F or N overrides both bags. With D and P it keeps its own bits and
    // borrows the missing one: a request D with P over a statement F gives D, P and F.
    if (r & 0x2A) {
      fmt = r;
    } else if (r & kRecfmD) {
      if (r & (kRecfmP | kRecfmDropP)) {
        const uint32_t sf = recfm_of(s), lf = recfm_of(l);
        fmt = r | ((sf & 0x2A) ? sf & 0x2A : lf & 0x2A);
      } else {
        const uint32_t b = bags_format(s, l);
        fmt = b ? b : r;
      }
    } else {
      fmt = bags_format(s, l);
      if (!fmt) return RC_XIO_BAD_FORMAT;
    }
  } else {
    // Without a request, bags that hold no format get D here, which the defaults below turn into D
    // with V.
    fmt = bags_format(s, l);
    if (!fmt) fmt = kRecfmD;
  }
  // Modifiers from the first word that holds nothing else.
  if (!(fmt & kRecfmModifiers)) {
    const uint32_t words[3] = {request ? request->recfm : 0, recfm_of(s), recfm_of(l)};
    for (int i = request ? 0 : 1; i < 3; ++i)
      if (!(words[i] & ~kRecfmModifiers)) {
        fmt |= words[i];
        break;
      }
  }
  if (!(fmt & (kRecfm400 | kRecfmText))) fmt |= kRecfmText;
  if ((fmt & kRecfm400) && (fmt & kRecfmText)) return RC_XIO_BAD_FORMAT;
  if ((fmt & kRecfmP) && !(fmt & kRecfmD)) return RC_XIO_BAD_FORMAT;
  // Dropped after the check that P comes with D, so even a P about to be dropped needs its D.
  if (fmt & kRecfmDropP) fmt &= ~kRecfmP;
  if ((fmt & kRecfmP) && !(fmt & 0x2A)) fmt |= kRecfmV;
  if (!(fmt & kRecfmP) && (fmt & kRecfmBase) == kRecfmD) fmt |= kRecfmV;
  // Exactly one of V, F and N may remain; a word with two of them, say V and F, matches none of
  // the three and is refused.
  const uint32_t base = fmt & 0x2A;
  if (base != kRecfmF && base != kRecfmV && base != kRecfmN) return RC_XIO_BAD_FORMAT;
  if ((fmt & kRecfmBytes) && !(mode & kModeNotePoint)) return RC_XIO_BAD_FORMAT;

  // LRECL.
  const int64_t rq = request ? request->lrecl : 0;
  const int64_t sl = s ? s->lrecl : 0, ll = l ? l->lrecl : 0;
  // Positive lengths win over negative ones whatever their source: a request of -80 with a name
  // bag of 132 gives 132, and -80 stands if neither bag has a positive value.
  int64_t lrecl;
  if (rq > 0)
    lrecl = rq;
  else if (sl > 0)
    lrecl = sl;
  else if (ll > 0)
    lrecl = ll;
  else if (rq < 0)
    lrecl = rq;
  else if (sl < 0)
    lrecl = sl;
  else if (ll < 0)
    lrecl = ll;
  else
    lrecl = is_s370(fmt) ? 0 : 256;
  // Lengths out of range are cut to the limit, not refused: 2000000000 becomes 1073741823. The cut
  // also keeps the negation for magnitude from overflowing.
  if (lrecl > kLreclLimit) lrecl = kLreclLimit;
  if (lrecl < -kLreclLimit) lrecl = -kLreclLimit;

  // Encoding.
  int32_t encoding;
  const int32_t se = s ? s->encoding : 0, le = l ? l->encoding : 0;
  if (request) {
    if ((mode & kModeRequestEncoding) && request->encoding)
      encoding = request->encoding;
    else if (se)
      encoding = se;
    else if (le)
      encoding = le;
    else if (mode & kModeRequestEncoding)
      encoding = request->alternate_encoding;
    else
      encoding = 0;
    // An input without any encoding takes the default file encoding; other kinds keep 0, which is
    // read as the session encoding further down. The result also goes back into the request, even
    // if a later check fails.
    if (encoding == 0 && (mode & kModeAccess) == kModeInput) encoding = default_file_encoding();
    request->encoding = encoding;
  } else {
    encoding = se ? se : le;
  }
  if (disp & kBagDispNobom) mode |= kModeNoBom;
  if (request) {
    const uint32_t access = mode & kModeAccess;
    if (access != kModeInput && access != kModeOutput && access != kModeAppend && access != kModeUpdate &&
        access != kModeFifth)
      return RC_XIO_BAD_OPEN_MODE;
  }
  // Mode completion.
  if (mode & (kModeInput | 0x200 | 0x400)) mode |= kModeShare;
  if (!(mode & 0x1E00)) mode |= kModeDefault1000;
  const bool update = (mode & kModeAccess) == kModeUpdate;
  if (!(mode & (kModeBuffered | kModeUnbuffered)))
    mode |= update ? kModeUnbuffered : kModeBuffered;
  else if ((mode & kModeUnbuffered) || update)
    mode = (mode & ~kModeBuffered) | kModeUnbuffered;
  if ((mode & kModeTranscode) && (mode & kModeNoTranscode)) return RC_XIO_BAD_OPEN_MODE;
  if (!(mode & (kModeTranscode | kModeNoTranscode)))
    mode |= (fmt & kRecfmText) && !same_encoding(encoding ? encoding : session_encoding(), session_encoding())
                ? kModeTranscode
                : kModeNoTranscode;

  // Line end and its length.
  int32_t line_end = s && s->line_end ? static_cast<int32_t>(s->line_end)
                     : l && l->line_end ? static_cast<int32_t>(l->line_end)
                                        : 0;
  if (!line_end) {
    if (device == kXioDeviceDisk) {
      line_end = static_cast<int32_t>(default_line_end() & 0x1F);
      if (!line_end) line_end = 1;
    } else {
      line_end = 1;
    }
  }
  int32_t term_len = 0;
  const int32_t file_encoding = encoding ? encoding : session_encoding();
  if (const int32_t rc = terminator_length(line_end, (fmt & kRecfmP) != 0, file_encoding, &term_len)) return rc;

  int64_t blksize = s && s->blksize ? s->blksize : l && l->blksize ? l->blksize : (is_s370(fmt) ? 0 : 8192);
  uint32_t flags = 0;
  if ((encoding >= kEncUcs2Be && encoding <= kEncUcs4Le) || (double_byte_session() && encoding == kEncUtf16) ||
      (!double_byte_session() && encoding == kEncUtf8))
    flags |= kAttrBom;
  const int64_t magnitude = lrecl < 0 ? -lrecl : lrecl;
  // blksize is tested first, so the sum is formed from bounded terms and cannot overflow. The
  // block counts toward the limit for a buffered file alone.
  if (blksize < 0 || blksize > kAttributeLimit ||
      magnitude + ((mode & kModeBuffered) ? blksize : 0) + term_len > kAttributeLimit)
    return RC_XIO_TOO_LARGE;

  out->lrecl = lrecl;
  out->blksize = blksize;
  out->omode = mode;
  out->recfm = fmt;
  out->line_end = line_end;
  out->term_len = term_len;
  out->encoding = encoding;
  out->flags = flags;
  return 0;
}

}  // extern "C"
