// Questions about encodings that need no conversion: name to id, id to row,
// output size estimates and whether two encodings differ.
#include "encoding_table.h"
#include "kernelhelp.h"
#include "keyword_trie.h"
#include "nls_internal.h"

namespace {

// Names longer than this cannot be in any table (the longest field holds 41
// characters); they are answered as unknown.
constexpr int64_t kNameWorkArea = 50;

// Compares an upper-cased name with one field, upper-casing the field.
template <int N>
bool same_name(const NLSName<N> &f, const char32_t *upper, int64_t n) {
  if (static_cast<int64_t>(f.length) != n) return false;
  for (int64_t i = 0; i < n; ++i)
    if (tkzUpperChar(f.text[i]) != upper[i]) return false;
  return true;
}

bool field_matches(const EncodingInfo &r, int32_t kind, const char32_t *upper, int64_t n) {
  switch (kind) {
    case NLS_NAME_SHORT: return same_name(r.short_name, upper, n);
    case NLS_NAME_NAME: return same_name(r.name, upper, n);
    case NLS_NAME_DESCRIPTION: return same_name(r.description, upper, n);
    case NLS_NAME_LONG_DESCRIPTION: return same_name(r.long_description, upper, n);
    case NLS_NAME_IANA: return same_name(r.iana_name, upper, n);
    case NLS_NAME_CCSID: return same_name(r.ccsid, upper, n);
    case NLS_NAME_WINDOWS: return same_name(r.windows_cp, upper, n);
    case NLS_NAME_JAVA: return same_name(r.java_name, upper, n);
    default: return false;
  }
}

bool known_kind(int32_t kind) { return kind >= NLS_NAME_KEYWORD && kind <= NLS_NAME_JAVA && kind != 5; }

bool ascii_based(const EncodingInfo *r) { return (r->family & NLS_FAMILY_ASCII) != 0; }
bool ebcdic_based(const EncodingInfo *r) { return (r->family & NLS_FAMILY_EBCDIC) != 0; }
bool is_utf16_or_32(const EncodingInfo *r) { return r->kind == NLS_KIND_UTF16 || r->kind == NLS_KIND_UTF32; }

// count * factor, saturating instead of wrapping for absurd counts.
uint64_t times(uint64_t count, uint64_t factor) {
  return count > UINT64_MAX / factor ? UINT64_MAX : count * factor;
}

}  // namespace

extern "C" {

// Name to encoding id. Kind 0 looks the upper-cased name up in the keyword
// trie; kinds 1-9 (not 5) compare it with one name field of each row in row
// order, 25 and 27 answering as 24 and 26. 0x803FE809 when nothing matches
// (kind 0 then stores 0); an unknown kind stores nothing. An empty name
// matches no field: empty fields are absent names, not the empty name.
TKStatus NLSGetCei(NLSExtension *nls, const char32_t *name, uint64_t length, int32_t kind, int32_t *id) {
  if (!known_kind(kind)) return NLS_E_UNKNOWN_ENCODING;
  bool too_long = length > static_cast<uint64_t>(kNameWorkArea) || (length > 0 && !name);
  if (too_long || length == 0) {
    if (kind == NLS_NAME_KEYWORD && id) *id = 0;
    return NLS_E_UNKNOWN_ENCODING;
  }
  char32_t work[kNameWorkArea];
  int64_t n = static_cast<int64_t>(length);
  for (int64_t i = 0; i < n; ++i) work[i] = name[i];
  tkzstup(work, n);

  if (kind == NLS_NAME_KEYWORD) {
    int32_t v = dalookup(work, n, &ceikeyDA);
    bool found = v >= 1 && v <= NLS_CEI_MAX;
    if (id) *id = found ? v : 0;
    return found ? TK_OK : NLS_E_UNKNOWN_ENCODING;
  }
  for (int32_t r = 0; r <= NLS_CEI_MAX; ++r) {
    if (!field_matches(lxloc_einfo[r], kind, work, n)) continue;
    int32_t v = r == NLS_CEI_UCS2LE ? NLS_CEI_UCS2BE : r == NLS_CEI_UCS4LE ? NLS_CEI_UCS4BE : r;
    if (id) *id = v;
    return TK_OK;
  }
  return NLS_E_UNKNOWN_ENCODING;
}

// Id to its read-only row: 0 for ids 0-206, else 0x803FE809.
TKStatus NLSGetEncodingProperties(NLSExtension *nls, int32_t id, const EncodingInfo **row) {
  if (id < 0 || id > NLS_CEI_MAX) return NLS_E_UNKNOWN_ENCODING;
  if (row) *row = &lxloc_einfo[id];
  return TK_OK;
}

// The most bytes `count` source bytes can become: the count when the ids
// are equal, else by the target's kind (and for multi-byte targets by the
// source's). 0; 0x803FE809 for an id outside the table (nothing stored).
TKStatus NLSByteEstimate(NLSExtension *nls, int32_t from, const void *reserved, uint64_t count, int32_t to,
                         uint64_t *estimate) {
  const EncodingInfo *src = nls_row(from);
  const EncodingInfo *tgt = nls_row(to);
  if (!src || !tgt) return NLS_E_UNKNOWN_ENCODING;
  if (!estimate) return TK_OK;
  if (from == to) {
    *estimate = count;
    return TK_OK;
  }
  switch (tgt->kind) {
    case NLS_KIND_SBCS: *estimate = count; break;
    case NLS_KIND_UTF8: *estimate = times(count, 3); break;
    case NLS_KIND_UTF16: *estimate = times(count, 2); break;
    case NLS_KIND_UTF32: *estimate = times(count, 4); break;
    case NLS_KIND_DBCS_SHIFT:
    case NLS_KIND_MBCS:
      switch (src->kind) {
        case NLS_KIND_SBCS: *estimate = count; break;
        case NLS_KIND_UTF32: *estimate = times(count, 4); break;
        case NLS_KIND_UTF8:
        case NLS_KIND_UTF16:
        case NLS_KIND_DBCS_SHIFT:
        case NLS_KIND_MBCS: *estimate = times(count, 2); break;
        default: break;
      }
      break;
    default: break;  // no estimate for an unknown kind
  }
  return TK_OK;
}

// 1 when text must be converted between the two encodings, 0 when its
// bytes can be used unchanged. Ids outside the table always need it.
int32_t NLSNeedsTranscoding(NLSExtension *nls, int32_t a, int32_t b) {
  if (a == b || a == NLS_CEI_ANY || b == NLS_CEI_ANY) return 0;
  if (a < 0 || b < 0 || a > NLS_CEI_MAX || b > NLS_CEI_MAX) return 1;
  const EncodingInfo *ra = &lxloc_einfo[a];
  const EncodingInfo *rb = &lxloc_einfo[b];
  bool mba = nls_is_multibyte(ra);
  bool mbb = nls_is_multibyte(rb);

  if (mba && mbb) {
    int32_t la = 0, ta = 0, lb = 0, tb = 0;
    return resolveAlias(a, &la, &ta) == resolveAlias(b, &lb, &tb) ? 0 : 1;
  }
  if (mba || mbb) {
    if (is_utf16_or_32(ra) || is_utf16_or_32(rb)) return 1;
    if (ascii_based(ra) && ascii_based(rb)) return (a == NLS_CEI_ASCII || b == NLS_CEI_ASCII) ? 0 : 1;
    if (!ebcdic_based(ra)) return 1;
    return (ebcdic_based(rb) && (a == NLS_CEI_EBCDIC_ANY || b == NLS_CEI_EBCDIC_ANY)) ? 0 : 1;
  }
  // Two forms of the same Unicode encoding in different byte orders differ.
  if (ra->kind == rb->kind && is_utf16_or_32(ra) && ra->blank != rb->blank) return 1;
  if (ascii_based(ra) && ascii_based(rb)) {
    if (a == NLS_CEI_ASCII || b == NLS_CEI_ASCII) return 0;
    bool latin1_pair = (a == NLS_CEI_LATIN1 && b == NLS_CEI_WLATIN1) || (a == NLS_CEI_WLATIN1 && b == NLS_CEI_LATIN1);
    return latin1_pair ? 0 : 1;
  }
  if (ebcdic_based(ra) && ebcdic_based(rb) && (a == NLS_CEI_EBCDIC_ANY || b == NLS_CEI_EBCDIC_ANY)) return 0;
  if (ra->ccsid.length > 0 && same_name(rb->ccsid, ra->ccsid.text, ra->ccsid.length)) return 0;
  return 1;
}

}  // extern "C"
