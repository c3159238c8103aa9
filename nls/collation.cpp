// String comparison operations of the locale object: the code-point order
// of two kernel texts, plain or blank-padded, and the collation-key
// operations, for which no collation exists.
#include "nls_locale.h"

extern "C" {

// -1, 0 or 1 as `a` sorts before, with or after `b`, comparing characters
// as signed 32-bit values. A null text or a negative length counts as
// empty. Mode NLS_COMPARE_BLANK_PADDED compares the shorter text as if
// padded with blanks; any other mode puts a proper prefix first.
int32_t NLSSSOrderCompare(TKLocale *, const char32_t *a, int64_t length_a, const char32_t *b, int64_t length_b,
                          int32_t mode) {
  if (!a || length_a < 0) length_a = 0;
  if (!b || length_b < 0) length_b = 0;
  int64_t common = length_a < length_b ? length_a : length_b;
  for (int64_t i = 0; i < common; ++i) {
    int32_t ca = static_cast<int32_t>(a[i]), cb = static_cast<int32_t>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (length_a == length_b) return 0;
  if (mode != NLS_COMPARE_BLANK_PADDED) return length_a < length_b ? -1 : 1;
  // The rest of the longer text against blanks: its first non-blank decides.
  bool rest_is_a = length_a > length_b;
  const char32_t *rest = rest_is_a ? a : b;
  for (int64_t i = common, n = rest_is_a ? length_a : length_b; i < n; ++i) {
    int32_t c = static_cast<int32_t>(rest[i]);
    if (c == U' ') continue;
    bool below_blank = c < static_cast<int32_t>(U' ');
    return rest_is_a ? (below_blank ? -1 : 1) : (below_blank ? 1 : -1);
  }
  return 0;
}

// No collation is supported: the key operations write nothing and say so,
// rather than answering 0, which a caller would read as "equal".
TKStatus NLSKeyCreate(TKLocale *, const char32_t *, int64_t, void *, uint64_t, uint64_t *) {
  return TK_E_UNSUPPORTED;
}

TKStatus NLSKKOrderCompare(TKLocale *, const void *, uint64_t, const void *, uint64_t, int32_t *) {
  return TK_E_UNSUPPORTED;
}

TKStatus NLSKSOrderCompare(TKLocale *, const void *, uint64_t, const char32_t *, int64_t, int32_t *) {
  return TK_E_UNSUPPORTED;
}

}  // extern "C"
