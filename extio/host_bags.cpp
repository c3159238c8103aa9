// File options: the two keyword tables of a file statement's host options,
// their handlers, `wxparse` (one keyword into a host bag), the stored form
// of bags and the LRECL and RECFM system options.
#include <cctype>
#include <cstring>

#include "bagopt_options.h"
#include "bagopt_tokens.h"
#include "file_options.h"
#include "extio_files.h"
#include "extio_hostbag.h"
#include "extio_members.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "util_services.h"
#include "xio_internal.h"

using namespace zyn::extio;
using zyn::boot::bag_after_equals;
using zyn::boot::bag_copy_unquoted;
using zyn::boot::bag_field;
using zyn::boot::bag_refuse;

namespace {

constexpr BagLimits kBlockLimits{1, 0x3FFFFFFF};
constexpr BagLimits kCopiesLimits{1, 0x7FFFFFFF};
// These bits are objects because the flag rows of the tables carry the address of their bit, so
// they must live as long as the tables. One object can serve several fields: kBit1 is MOD in disp
// and UNIX in line_end.
constexpr uint32_t kBitTraprc = kBagDispTraprc;
constexpr uint32_t kBitUnbuf = kBagUnbuffered;
constexpr uint32_t kBit1 = 1, kBit2 = 2, kBit4 = 4, kBit0x20 = 0x20, kBit0x80 = 0x80, kBitShare = kBagShare;

// A row's parameter is one 64-bit integer that holds either a plain number, such as the 20 of
// DEST, or an address made here. Each handler must know which of the two its rows carry.
int64_t address(const void *p) { return reinterpret_cast<int64_t>(p); }

#define FIELD(f) static_cast<int32_t>(offsetof(HostBag, f))

// The value token of "keyword = value" as text (quotes removed) in `out`
// (room bytes with the terminator); null after a refusal (*rc set).
StatementToken *value_text(StatementToken *keyword, void *source, int32_t *count, char *out, size_t room,
                           int32_t *rc) {
  // The count is raised before the value is checked, so after a refusal it covers tokens that were
  // not accepted; wxparse sets it back to 0.
  StatementToken *value = bag_after_equals(keyword, source, count, rc);
  if (!value) return nullptr;
  *count += 1;
  const size_t n = value->text && value->length > 0 ? static_cast<size_t>(value->length) : 0;
  // The token's text includes its two quotes, so n - 2 bytes are the value, and they must leave
  // room for the terminator: a room of 8 takes 7 bytes. A quoted empty value passes as an empty
  // string, while an empty unquoted one is refused below.
  if (value->kind == kTokenQuoted && n >= 2) {
    if (n - 2 >= room) {
      *rc = bag_refuse(keyword, value);
      return nullptr;
    }
    if (!bag_copy_unquoted(value, out)) memcpy(out, value->text + 1, n - 2);
    out[n - 2] = '\0';
  } else {
    if (n >= room || n == 0) {
      *rc = bag_refuse(keyword, value);
      return nullptr;
    }
    memcpy(out, value->text, n);
    out[n] = '\0';
  }
  return value;
}

// Only `text` is folded, so `word` must be given in upper case. Both must end together: "lf"
// equals "LF", but "lfx" does not.
bool equals_upper(const char *text, const char *word) {
  size_t i = 0;
  for (; text[i] && word[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return text[i] == '\0' && word[i] == '\0';
}

HostBag *as_bag(void *record) { return static_cast<HostBag *>(record); }

// The string handler, then the length it stored.
int32_t string_with_length(StatementToken *keyword, void *source, const BagOptionRow *row, void *log,
                           MemoryPool *pool, int32_t *count, void *record, int32_t *length) {
  // The handler stores the string in the field the row names, and its length is then measured
  // there. On a failure the length field is left as it was.
  const int32_t rc = vabagopt_dostring(keyword, source, row, log, pool, count, record);
  if (rc == 0) *length = static_cast<int32_t>(strlen(bag_field(row, record)));
  return rc;
}

}  // namespace

extern "C" {

// The list ends at the null text, which the handler's loop relies on. The S370 forms carry the V
// bit as well, so code that tests only for V also takes them.
const BagChoice recfm_choice[] = {{"D", 1, 0},    {"F", 8, 0},    {"N", 0x42, 0},
                                  {"P", 0x11, 0}, {"V", 0x20, 0}, {"S370V", static_cast<int32_t>(kRecfmS370V | kRecfmV), 0},
                                  {"S370VB", static_cast<int32_t>(kRecfmS370VB | kRecfmV), 0},
                                  {"S370VBS", static_cast<int32_t>(kRecfmS370VBS | kRecfmV), 0},
                                  {nullptr, 0, 0}};

// Several names may share a number, as FACOM and FUJITSU do. Numbers from 1 to 23 are treated as
// families by vxbagopt_encoding, which includes UTF8 at 20; the larger ones are stored as they
// stand.
const BagChoice encoding_choice[] = {
    {"LATIN1", 29, 0},   {"WLATIN1", 62, 0}, {"EBCDIC1047", 97, 0}, {"OPEN_ED1047", 110, 0}, {"UNICODE", 24, 0},
    {"UTF8", 20, 0},     {"IBM", 1, 0},      {"FACOM", 2, 0},       {"FUJITSU", 2, 0},       {"HITAC", 3, 0},
    {"HITACHI", 3, 0},   {"XHITAC", 4, 0},   {"JIS", 5, 0},         {"SJIS", 6, 0},          {"PCIBM", 7, 0},
    {"DEC", 9, 0},       {"EUC", 10, 0},     {"ISO2022", 12, 0},    {"HP15", 13, 0},         {"HP", 13, 0},
    {"PCMS", 16, 0},     {"WINDOWS", 16, 0}, {"UCS2", 19, 0},       {"UCS2L", 25, 0},        {"UCS2B", 24, 0},
    {nullptr, 0, 0}};

// Looks the value up in the list that the row's parameter points to. The comparison is exact in
// case, unlike that of TERMSTR and ENCODING, and a value of more than 15 bytes is refused before
// the search.
int32_t vxbagopt_recfm(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                       int32_t *count, void *record) {
  char text[16];
  int32_t rc = 0;
  StatementToken *value = value_text(keyword, source, count, text, sizeof text, &rc);
  if (!value) return rc;
  const auto *choices = reinterpret_cast<const BagChoice *>(row->parameter);
  for (const BagChoice *c = choices; c && c->text; ++c) {
    if (strcmp(c->text, text) != 0) continue;
    HostBag *bag = as_bag(record);
    bag->recfm = static_cast<uint32_t>(c->value);
    // N also sets a flag in bflags and brings the record length to at least 256, taking a negative
    // one by its magnitude: -80 becomes 256, and 1000 stays 1000.
    if (c->value == 0x42) {
      bag->bflags |= 0x20;
      const int64_t l = bag->lrecl < 0 ? -bag->lrecl : bag->lrecl;
      bag->lrecl = l > 256 ? l : 256;
    }
    return 0;
  }
  return bag_refuse(keyword, value);
}

// Sets the same line_end bits as the plain keywords, 4 as PC does and 1 as UNIX does. Bits are
// added and never cleared, so two differing options leave both set.
int32_t vxbagopt_termstr(StatementToken *keyword, void *source, const BagOptionRow *, void *, MemoryPool *,
                         int32_t *count, void *record) {
  char text[8];
  int32_t rc = 0;
  StatementToken *value = value_text(keyword, source, count, text, sizeof text, &rc);
  if (!value) return rc;
  if (equals_upper(text, "CRLF"))
    as_bag(record)->line_end |= 4;
  else if (equals_upper(text, "LF") || equals_upper(text, "NL"))
    as_bag(record)->line_end |= 1;
  else
    return bag_refuse(keyword, value);
  return 0;
}

int32_t vxbagopt_prdest(StatementToken *keyword, void *source, const BagOptionRow *row, void *log, MemoryPool *pool,
                        int32_t *count, void *record) {
  return string_with_length(keyword, source, row, log, pool, count, record, &as_bag(record)->dest_len);
}

int32_t vxbagopt_propts(StatementToken *keyword, void *source, const BagOptionRow *row, void *log, MemoryPool *pool,
                        int32_t *count, void *record) {
  return string_with_length(keyword, source, row, log, pool, count, record, &as_bag(record)->opt_len);
}

// The row's own list is tried first, without regard to case, and only a name missing there goes to
// vx_encoding_by_name. The bag is written last, so a refused value leaves its encoding untouched.
int32_t vxbagopt_encoding(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                          int32_t *count, void *record) {
  char text[64];
  int32_t rc = 0;
  StatementToken *value = value_text(keyword, source, count, text, sizeof text, &rc);
  if (!value) return rc;
  const auto *choices = reinterpret_cast<const BagChoice *>(row->parameter);
  int32_t id = -1;
  for (const BagChoice *c = choices; c && c->text; ++c)
    if (equals_upper(text, c->text)) {
      id = c->value;
      break;
    }
  if (id < 0) id = vx_encoding_by_name(text, static_cast<int32_t>(strlen(text)));
  if (id < 0) return bag_refuse(keyword, value);
  const DoubleByteSession *dbcs = vz_double_byte_session();
  // Applied only in an active double-byte session; elsewhere the family number itself is stored.
  // SJIS, 6, is resolved against the session's encoding here, while WLATIN1, 62, is outside the
  // range and passes unchanged.
  if (dbcs && dbcs->active && id >= 1 && id <= 23) {
    // An encoding family: the session's member of it, or refused.
    const int32_t concrete = vx_resolve_family(id, dbcs->encoding);
    if (concrete <= 0) return bag_refuse(keyword, value);
    id = concrete;
  }
  as_bag(record)->encoding = id;
  return 0;
}

// The table wxparse searches first. Each row gives a keyword with its length, the field's offset
// in HostBag, a parameter and a handler. The length must agree with the text, and the rows stand
// in ascending order of keyword. Two spellings may fill one field, as BLK and BLKSIZE do.
const BagOptionRow hxbagoptions[11] = {
    {"BLK", 3, FIELD(blksize), address(&kBlockLimits), vabagopt_do_lnumeric, nullptr},
    {"BLKSIZE", 7, FIELD(blksize), address(&kBlockLimits), vabagopt_do_lnumeric, nullptr},
    {"COPIES", 6, FIELD(copies), address(&kCopiesLimits), vabagopt_donumeric, nullptr},
    {"DEST", 4, FIELD(dest), 20, vxbagopt_prdest, nullptr},
    {"MAIL", 4, FIELD(mail), 0, vabagopt_dobool, nullptr},
    {"OPT", 3, FIELD(opt), 240, vxbagopt_propts, nullptr},
    {"TERMSTR", 7, FIELD(line_end), 0, vxbagopt_termstr, nullptr},
    {"TERMSTRING", 10, FIELD(line_end), 0, vxbagopt_termstr, nullptr},
    {"TRAPRC", 6, FIELD(disp), address(&kBitTraprc), vabagopt_doflag, nullptr},
    {"UNBUF", 5, FIELD(bflags), address(&kBitUnbuf), vabagopt_doflag, nullptr},
    {"ZYNTRACE", 8, FIELD(trace), 0, vabagopt_dobool, nullptr},
};

// Searched when the first table does not know the keyword or refuses its value. TRANSLATE has no
// handler at all, so it is recognised but answered with RC_NOT_AVAILABLE.
const BagOptionRow vxbagoptions[14] = {
    {"BUF_PIPE", 8, FIELD(buf_pipe), 0, vabagopt_dobool, nullptr},
    {"ENCODING", 8, FIELD(encoding), address(encoding_choice), vxbagopt_encoding, nullptr},
    {"LRECL", 5, FIELD(lrecl), address(&kBlockLimits), vabagopt_do_lnumeric, nullptr},
    {"MAC", 3, FIELD(line_end), address(&kBit2), vabagopt_doflag, nullptr},
    {"MOD", 3, FIELD(disp), address(&kBit1), vabagopt_doflag, nullptr},
    {"NEW", 3, FIELD(disp), address(&kBit4), vabagopt_doflag, nullptr},
    {"NOBOM", 5, FIELD(disp), address(&kBit0x80), vabagopt_doflag, nullptr},
    {"OLD", 3, FIELD(disp), address(&kBit2), vabagopt_doflag, nullptr},
    {"PC", 2, FIELD(line_end), address(&kBit4), vabagopt_doflag, nullptr},
    {"RECFM", 5, FIELD(recfm), address(recfm_choice), vxbagopt_recfm, nullptr},
    {"SHARE", 5, FIELD(bflags), address(&kBitShare), vabagopt_doflag, nullptr},
    {"TEMPFILE", 8, FIELD(disp), address(&kBit0x20), vabagopt_doflag, nullptr},
    {"TRANSLATE", 9, FIELD(bflags), 0, nullptr, nullptr},
    {"UNIX", 4, FIELD(line_end), address(&kBit1), vabagopt_doflag, nullptr},
};
#undef FIELD

// Handles the keyword at the stream's current token and answers in `count` how many tokens it
// used. Success with a count of 0 means there was no token, and with 1 it may be the end word. A
// null *bag is filled with a new bag as soon as a table knows the keyword; a bag passed in is
// added to.
int32_t wxparse(int32_t, REB *reb, const char *end_word, uint32_t kind, XioTokenStream *stream, int32_t *count,
                HostBag **bag) {
  if (!stream || !stream->current) return 0;
  if (count) *count = 0;
  StatementToken *token = stream->current;
  const int32_t length = token->text && token->length > 0 ? token->length : 0;
  if (end_word) {
    // Compared blank-extended over the 8 bytes of the end word.
    bool same = length <= 8;
    // A token "RUN" equals an end word of "RUN" and five blanks. All 8 bytes of the end word may
    // be read, so it must be padded to that length.
    for (int32_t i = 0; same && i < 8; ++i) same = (i < length ? token->text[i] : ' ') == end_word[i];
    if (same) {
      if (count) *count = 1;
      return 0;
    }
  }
  int32_t local_count = 0;
  int32_t *n = count ? count : &local_count;
  bool allocated = false;
  bool refused_host = false;
  int32_t result = 0;
  const BagOptionRow *tables[2] = {hxbagoptions, vxbagoptions};
  const int64_t sizes[2] = {sizeof hxbagoptions, sizeof vxbagoptions};
  for (int t = 0; t < 2; ++t) {
    const BagOptionRow *row = nullptr;
    const int32_t found = vabagopt_search(token->text, length, tables[t], sizes[t], kBagRowBytes, nullptr, 0,
                                          kBagRowBytes, &row);
    // An unknown keyword moves on to the next table; any other search failure ends the parse.
    if (found == RC_BAG_UNKNOWN) continue;
    if (found != 0) {
      result = RC_XIO_HOST_FAILURE;
      break;
    }
    // The bag has to exist before the handler runs, since the handler writes its value straight
    // into it.
    if (!*bag) {
      const uint32_t k = kind & ~kBagKindShared;
      MemoryPool *pool = nullptr;
      REB *owner = nullptr;
      // Unshared bags of kinds 1 and 2 come from the REB's pool and name it as owner. Shared ones,
      // and kinds 4 and 8, come from the system pool without an owner. The pool is recorded in the
      // bag because wxhbfr frees it there.
      if ((k == 1 || k == 2) && !(kind & kBagKindShared)) {
        pool = reb ? reb_pool(reb) : nullptr;
        owner = reb;
      } else if (k == 1 || k == 2 || k == 4 || k == 8) {
        pool = system_pool();
      } else {
        return RC_XIO_HOST_FAILURE;
      }
      auto *b = static_cast<HostBag *>(pool_alloc(pool, sizeof(HostBag), true));
      if (!b) return RC_NOMEM;
      b->pool = pool;
      b->owner = owner;
      *bag = b;
      allocated = true;
    }
    (*bag)->kind = kind;
    *n = 0;
    BagHandler handler = row->handler ? row->handler : row->second;
    if (!handler) {
      result = RC_NOT_AVAILABLE;
      break;
    }
    const int32_t rc = handler(token, stream->source, row, nullptr, (*bag)->pool, n, *bag);
    if (rc == 0) return 0;
    // A value refused by the first table is not final: the second table may know the keyword too.
    // The refusal is remembered so that, if it does not, the answer is a bad value and not an
    // unknown option.
    if (rc == RC_BAG_BAD_VALUE && t == 0) {
      refused_host = true;
      *n = 0;
      continue;
    }
    result = rc;
    break;
  }
  // Reached with 0 only when neither table settled the keyword. The token is marked only when the
  // option is unknown, not when its value was refused.
  if (result == 0) {
    if (refused_host) {
      result = RC_XIO_BAD_OPTION_VALUE;
    } else {
      token->error_mark = 1;
      result = RC_XIO_UNKNOWN_OPTION;
    }
  }
  *n = 0;
  // Only a bag made by this call is freed. One the caller brought in stays, with whatever earlier
  // keywords put there.
  if (allocated) {
    HostBag *b = *bag;
    pool_free(b->pool, b, sizeof *b);
    *bag = nullptr;
  }
  // The other handler failures, such as RC_BAG_BAD_VALUE from the second table, become one code,
  // so callers meet a small set of answers.
  if (result != RC_XIO_HOST_FAILURE && result != RC_NOT_AVAILABLE && result != RC_XIO_UNKNOWN_OPTION &&
      result != RC_XIO_BAD_OPTION_VALUE)
    result = RC_XIO_BAD_OPTION_VALUE;
  return result;
}

// The stored form is the structure itself, byte for byte, so pointers in it are copied as
// pointers. The pool field is rewritten, since the copy must be freed to the system pool and not
// to the source bag's pool.
int32_t wxhb2pb(int32_t, REB *, const HostBag *bag, HostBag **stored, int32_t *length) {
  if (!bag || !stored) return RC_XIO_NULL_ARGUMENT;
  MemoryPool *pool = system_pool();
  auto *copy = static_cast<HostBag *>(pool_alloc(pool, sizeof(HostBag), false));
  if (!copy) return RC_NOMEM;
  memcpy(copy, bag, sizeof *copy);
  copy->pool = pool;
  *stored = copy;
  if (length) *length = static_cast<int32_t>(sizeof(HostBag));
  return 0;
}

// Makes a working bag from a stored one. A null release, a blank one or one with "9." anywhere in
// its 8 bytes means today's layout, copied directly; any other goes through hxpb2hb first. For
// today's layout the stored bag's pool field is also updated, so it must be writable.
int32_t wxpb2hb(int32_t, REB *reb, HostBag *stored, int32_t length, HostBag **out, const char *release) {
  if (!stored || !out) return RC_XIO_NULL_ARGUMENT;
  bool current = true;
  if (release) {
    bool blank = true, nine = false;
    for (int i = 0; i < 8; ++i) {
      if (release[i] != ' ') blank = false;
      // The test stops at the seventh byte because it looks one byte ahead and the tag has only 8.
      if (i < 7 && release[i] == '9' && release[i + 1] == '.') nine = true;
    }
    current = blank || nine;
  }
  // An exact length is demanded only of today's layout; for other tags the length is passed to
  // hxpb2hb.
  if (current && length != static_cast<int32_t>(sizeof(HostBag))) return RC_NOT_AVAILABLE;
  // Bags of older releases are converted to today's form; a tag nothing
  // knows, or a bag too short for its fields, is refused.
  HostBag converted;
  if (!current && hxpb2hb(0, reb, stored, length, &converted, release) != 0) return RC_NOT_AVAILABLE;
  // A bag of today's layout already in the system pool stays there. Otherwise the REB's pool is
  // used, or the system pool when there is no REB.
  MemoryPool *pool = current && stored->pool == system_pool() ? system_pool() : !reb ? system_pool() : reb_pool(reb);
  auto *copy = static_cast<HostBag *>(pool_alloc(pool, sizeof(HostBag), false));
  if (!copy) return RC_NOMEM;
  memcpy(copy, current ? stored : &converted, sizeof *copy);
  if (current) stored->pool = pool;
  copy->pool = pool;
  *out = copy;
  return 0;
}

// Frees a bag to the pool recorded in it; a null bag is accepted.
int32_t wxhbfr(const char *name, REB *reb, HostBag *bag) {
  if (!bag) return 0;
  if (name && reb) {
    char upper[8];
    upper8(upper, name);
    if (LogicalName *e = vx_find_lname(upper, reb, kFindClimb))
      if (e->hostbag == bag) e->hostbag = nullptr;
  }
  pool_free(bag->pool, bag, sizeof *bag);
  return 0;
}

// A zeroed bag with only the unbuffered flag and its pool set. Null means no memory; otherwise the
// caller owns it and can release it with wxhbfr.
HostBag *vx_unbuflog_hbag(void) {
  MemoryPool *pool = system_pool();
  auto *bag = static_cast<HostBag *>(pool_alloc(pool, sizeof(HostBag), true));
  if (!bag) return nullptr;
  bag->pool = pool;
  bag->bflags = kBagUnbuffered;
  return bag;
}

}  // extern "C"

namespace {
// Stays null until an LRECL or RECFM system option needs it, and goes back to null when vx_recfm
// meets a format it does not know.
HostBag *g_sysin_bag = nullptr;

// The process's SYSIN bag, made zeroed in the system pool on first use.
HostBag *sysin_bag() {
  if (!g_sysin_bag) {
    MemoryPool *pool = system_pool();
    g_sysin_bag = static_cast<HostBag *>(pool_alloc(pool, sizeof(HostBag), true));
    if (g_sysin_bag) g_sysin_bag->pool = pool;
  }
  return g_sysin_bag;
}
}  // namespace

extern "C" {

// Only looks and never makes the bag, so null means that neither option is in effect. The pointer
// must not be kept across vx_recfm, which may free the bag.
const HostBag *vx_sysin_bag(void) { return g_sysin_bag; }

// Stores the number without a range check of its own. If the bag cannot be made the option is
// dropped, and the answer is still 0.
int32_t vx_lrecl(WYR_CALLBACK *option) {
  if (!option) return 0;
  if (HostBag *b = sysin_bag()) b->lrecl = option->value.number;
  return 0;
}

// Only the first letter decides, in either case, so "vb" counts as V and gives 0x20. The numbers
// are those of recfm_choice.
int32_t vx_recfm(WYR_CALLBACK *option) {
  if (!option) return 0;
  const char *text = option->value.text;
  const char first =
      text && option->value_length > 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))) : '\0';
  uint32_t recfm = 0;
  switch (first) {
    case 'D': recfm = 1; break;
    case 'F': recfm = 8; break;
    case 'N': recfm = 0x42; break;
    case 'P': recfm = 0x11; break;
    case 'V': recfm = 0x20; break;
    default:
      // An empty or unknown value drops the whole bag, so an LRECL set earlier goes with it.
      if (g_sysin_bag) pool_free(g_sysin_bag->pool, g_sysin_bag, sizeof(HostBag));
      g_sysin_bag = nullptr;
      return 0;
  }
  HostBag *b = sysin_bag();
  if (!b) return 0;
  b->recfm = recfm;
  // Here N replaces the flags and the length outright, unlike the statement option: LRECL 1000
  // followed by N ends at 256, while N followed by LRECL 1000 ends at 1000.
  if (recfm == 0x42) {
    b->bflags = 0x20;
    b->lrecl = 256;
  }
  return 0;
}

}  // extern "C"
