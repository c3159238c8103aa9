// The session settings of lxloc: the encoding and DBCS language the
// supervisor writes into the kernel registry, and the session encoding of a
// new instance, taken from the process codeset.
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "kernelhelp.h"
#include "keyword_trie.h"
#include "nls_internal.h"

namespace {

constexpr char32_t kSessionKey[] = U"LXLOC.QRA_SESSION_CEI";
constexpr char32_t kDbcsLanguageKey[] = U"LXLOC.DBCSLANG";
constexpr uint64_t kKeyLength(const char32_t *k) {
  uint64_t n = 0;
  while (k[n]) ++n;
  return n;
}
static_assert(kKeyLength(kSessionKey) == 21 && kKeyLength(kDbcsLanguageKey) == 14);

// The codeset name is converted into this many bytes, and looked up in a
// work area of this many characters; longer names name no encoding.
constexpr uint64_t kConvertedBytes = 320;
constexpr int64_t kCodesetWorkArea = 40;

// Process codeset name of the environment's character-type locale, copied
// into `out` (cut to `cap` - 1 bytes, zero-terminated); answers its length.
// The locale object is private to this call: the process locale is never
// changed, so other threads' locale-dependent calls are not disturbed. An
// environment naming a locale that does not exist gives the "C" codeset,
// as the process would have.
size_t bknlsGetOSEnc(char *out, size_t cap) {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  const char *name = loc ? nl_langinfo_l(CODESET, loc) : "ANSI_X3.4-1968";
  size_t n = strnlen(name, cap - 1);
  memcpy(out, name, n);
  out[n] = 0;
  if (loc) freelocale(loc);
  return n;
}

}  // namespace

int32_t nls_registry_session(TKHandle *h) {
  if (!h || !h->registry_read) return 0;
  int64_t value = 0;
  uint64_t len = sizeof value;
  if (h->registry_read(h, kSessionKey, kKeyLength(kSessionKey), TK_REG_INT, &value, &len) != TK_OK) return 0;
  return static_cast<int32_t>(value);  // the low-order 32 bits
}

int32_t nls_registry_dbcs_language(TKHandle *h) {
  if (!h || !h->registry_read) return 0;
  char32_t text[128];
  uint64_t len = sizeof text;
  if (h->registry_read(h, kDbcsLanguageKey, kKeyLength(kDbcsLanguageKey), TK_REG_TEXT, text, &len) != TK_OK)
    return 0;
  int64_t n = static_cast<int64_t>(len / sizeof(char32_t));
  if (n > 128) n = 128;
  if (n <= 0) return 0;
  return nls_dbcs_language_index(text, n);
}

int32_t getQRASession(NLSExtension *nls) { return nls_registry_session(nls_kernel(nls)); }
int32_t getDBCSLang(NLSExtension *nls) { return nls_registry_dbcs_language(nls_kernel(nls)); }

int32_t nls_detect_session_encoding(NLSExtension *nls, TKJournal *jnl) {
  char name[kConvertedBytes / sizeof(char32_t)];
  size_t n = bknlsGetOSEnc(name, sizeof name);

  // Latin-1 to kernel text through the prebuilt pipeline. When that
  // pipeline could not be set up, the same conversion is done here: one
  // character per byte.
  char32_t converted[kConvertedBytes / sizeof(char32_t)];
  uint64_t written = 0;
  TranscodePipeline *tp = &nls->prebuilt[NLS_TP_LATIN1_KERNEL];
  TKStatus rc = tp->transcode(tp, name, n, converted, sizeof converted, &written, 0);
  int64_t chars = static_cast<int64_t>(written / sizeof(char32_t));
  if (rc == NLS_E_NO_TRANSCODER) {
    for (size_t i = 0; i < n; ++i) converted[i] = static_cast<unsigned char>(name[i]);
    chars = static_cast<int64_t>(n);
  }

  int32_t id = 0;
  if (chars > 0 && chars <= kCodesetWorkArea) {
    char32_t work[kCodesetWorkArea];
    memcpy(work, converted, static_cast<size_t>(chars) * sizeof(char32_t));
    tkzstup(work, chars);
    id = dalookup(work, chars, &ceikeyDA);
  }
  if (id >= 1 && id <= NLS_CEI_MAX) return id;
  if (jnl) tklStatusToJnl(jnl, NLS_REPORT_LEVEL, NLS_E_CODESET);
  return NLS_CEI_LATIN1;
}
