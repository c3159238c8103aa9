// The session's encoding and locale: the checks of ENCODING and LOCALE, the
// run-time LOCALE change, and `wyrnel`, which settles both once the start-up
// configuration is complete, reconciles them with the double-byte options,
// publishes the session encoding to the national-language extension
// through the kernel registry and keeps the session's double-byte state.
#include <cstring>

#include "base_gcb.h"
#include "kernelhelp.h"
#include "nls.h"
#include "nls_locale.h"
#include "nls_session_access.h"
#include "option_engine.h"
#include "options_nls.h"
#include "rc_nls.h"
#include "util_services.h"
#include "util_transcoding.h"

using namespace zyn::options;

extern "C" {
// Vector-call stubs: the string services' locale reload (destination 4)
// and the transcoding module's encoding names (destination 21).
void wzsxrlc_DEST_4_86(void);
void wztxcnm_DEST_21_7(void);
}

namespace {

constexpr int32_t kJournalLevel = 3;
constexpr uint32_t kJournalLocale = 0x10000;
constexpr int kStringServices = 4;
constexpr int kTranscodingModule = 21;
constexpr int32_t kNameKind = 2;
// These are bits kept in `nls_option_flags`, so a further one needs a free power of two. `wyrnel`
// tests the locale bit before it lets DBCSLANG choose a locale.
constexpr int32_t kValidatedEncoding = 1;
constexpr int32_t kValidatedLocale = 2;

// The session's double-byte state; extension block word 3 addresses it
// while the session is double-byte.
DoubleByteSession double_byte_state;

// The top byte of a source word carries its kind, and the low 24 bits are ignored here. For the
// kinds listed, `wyrlocalevalidate` refuses a value without a message and `wyrlocalenotify` does
// nothing, because `wyrnel` settles the locale once all sources are read.
bool startup_source(int32_t source) {
  switch (static_cast<uint32_t>(source) & 0xFF000000u) {
    case kSourceDefaults: case kSourceConfigFile: case kSourceCommandLine: case kSourceEnvironment: case 0x0C000000u:
      return true;
    default:
      return false;
  }
}

// While there is no session block, the static table serves, so names can be looked up before the
// block exists.
const EncodingDescriptor *encodings() {
  const TranscodingBlock *tb = session_block();
  return tb ? tb->encodings : wztx_einfo;
}

// The row whose name or description equals the text (caseless), or -1.
int32_t encoding_named(const char *text, int32_t length) {
  // The row index is the encoding number used throughout, and the first matching row wins. The
  // lengths are compared before the text, and an empty text matches no row.
  const EncodingDescriptor *rows = encodings();
  for (int32_t e = 0; e <= kLastEncodingRow; ++e) {
    const EncodingDescriptor &d = rows[e];
    if ((d.name_length == length && length > 0 && same_caseless(d.name, text, length)) ||
        (d.description_length == length && length > 0 && same_caseless(d.description, text, length)))
      return e;
  }
  return -1;
}

// The comparison is case-sensitive, so callers upcase the text first. The length test comes first
// and keeps `memcmp` within the text, and off a null text of length 0.
bool equals(const char *text, int32_t length, const char *word) {
  return length == static_cast<int32_t>(strlen(word)) && memcmp(text, word, static_cast<size_t>(length)) == 0;
}

// A DBCS option that cannot be read counts as off.
bool dbcs_on(void *context) {
  double on = 0;
  return wyrnget("DBCS", 4, 0, 0, 0, &on, context) == 0 && on != 0;
}

// Does nothing unless the session is double-byte and the string services' destination is both
// filled and named, since the stub jumps through that table.
void reload_string_services() {
  GCB *g = v_global_gcb_anchor;
  if (!vz_double_byte_session() || !g || !g->dest_table || !g->dest_table[kStringServices] ||
      !g->dest_names || !g->dest_names[kStringServices][0])
    return;
  reinterpret_cast<int32_t (*)(int32_t)>(wzsxrlc_DEST_4_86)(0);
}

// The encoding's name (kind 2) into `out` (12 characters): from the
// transcoding module when its destination is served, else from the table.
int32_t encoding_name(int32_t e, char out[12]) {
  // The result is not null-terminated, so callers must pass on the returned length. If the module
  // fails or gives a length outside 0 to 12, the table name is used, cut to 12 characters; a
  // number outside the table falls back to row 0.
  GCB *g = v_global_gcb_anchor;
  int32_t length = 12;
  if (g && g->dest_table && g->dest_table[kTranscodingModule]) {
    auto name = reinterpret_cast<int32_t (*)(int32_t, int32_t, char *, int32_t *)>(wztxcnm_DEST_21_7);
    if (name(e, kNameKind, out, &length) == 0 && length >= 0 && length <= 12) return length;
  }
  const EncodingDescriptor &d = encodings()[e >= 0 && e <= kLastEncodingRow ? e : 0];
  length = d.name_length < 12 ? d.name_length : 12;
  memcpy(out, d.name, static_cast<size_t>(length));
  return length;
}

// A text option's value and source in fresh memory (freed by `release`).
struct OptionText {
  // Read each object once before `release`: a second read would overwrite the pointer and lose the
  // first text. After a failed read the length is 0, so callers test the length, not the text.
  char *text = nullptr;
  int32_t length = 0;
  uint32_t source = 0;
  void read(const char *name) {
    if (wyrcgef(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_GET_MEMORY, &text, &length, &source, nullptr) != 0)
      length = 0;
    if (!text) length = 0;
  }
  void release() {
    if (text) wyrfree(nullptr, text);
    text = nullptr;
    length = 0;
  }
};

void set_system(const char *option, const char *value, int32_t length) {
  wyrcset(option, static_cast<int32_t>(strlen(option)), 0, 0, WYR_SYSTEM_SET, value, length, nullptr);
}

void set_system(const char *option, const char *value) {
  set_system(option, value, static_cast<int32_t>(strlen(value)));
}

// The four kernel transcoders of the session encoding, where none is made.
void make_kernel_transcoders(TranscodingBlock *tb) {
  // The slots convert, in order, session to TKChar, TKChar to session, session to UTF-8 and UTF-8
  // to session. A filled slot is kept as it is, so calling this again after an encoding change
  // does not rebuild it.
  TKHandle *h = kernel_handle();
  auto *nls = nls_extension(h);
  if (!nls) return;
  const int32_t e = tb->session_encoding;
  void **t = tb->kernel_transcoders;
  if (!t[0] && nls->NLSTPCreateToTKChar) t[0] = nls->NLSTPCreateToTKChar(nls, e, 0, nullptr);
  if (!t[1] && nls->NLSTPCreateFromTKChar) t[1] = nls->NLSTPCreateFromTKChar(nls, e, 0, nullptr);
  if (!t[2] && nls->NLSTPCreate) t[2] = nls->NLSTPCreate(nls, e, kEncUtf8, 0, nullptr);
  if (!t[3] && nls->NLSTPCreate) t[3] = nls->NLSTPCreate(nls, kEncUtf8, e, 0, nullptr);
}

// Gives null when the extension is absent or the locale number has no kernel name, so callers must
// be ready for null.
TKLocale *kernel_locale(int32_t locale) {
  TKHandle *h = kernel_handle();
  auto *nls = nls_extension(h);
  const char32_t *name = nullptr;
  int64_t length = 0;
  if (!nls || !nls->NLSLocaleCreate || tkzlZYNLCIDToTK(locale, &name, &length) != TK_OK) return nullptr;
  return nls->NLSLocaleCreate(nls, name, static_cast<uint64_t>(length));
}

void set_double_byte_state(bool on, int32_t encoding) {
  GCB *g = v_global_gcb_anchor;
  // The fields are filled before the extension word is pointed at them. The object is static, so
  // the published address stays valid; when the session is not double-byte the word is null,
  // though the encoding is still recorded.
  double_byte_state.active = on ? 1 : 0;
  double_byte_state.encoding = encoding;
  double_byte_state.utf8 = encoding == kEncUtf8 ? 1 : 0;
  if (g && g->extension_block)
    g->extension_block->word[kExtensionWordDoubleByte] = on ? &double_byte_state : nullptr;
}

}  // namespace

extern "C" {

int32_t wyrencodingvalidate(WYR_CALLBACK *record) {
  char *value = record ? record->value.text : nullptr;
  const int32_t length = value ? record->value_length : 0;
  if (length <= 0) return RC_OPTION_REFUSED_VALUE;
  upcase(value, length);
  TranscodingBlock *tb = session_block();
  auto validated = [tb] {
    if (tb) tb->nls_option_flags |= kValidatedEncoding;
    return 0;
  };
  // These two words are accepted ahead of the table search, so they do not depend on any row's
  // flags. A name found in the table passes only if its row carries the ASCII flag.
  if (equals(value, length, "UTF8") || equals(value, length, "ASCIIANY")) return validated();
  const int32_t e = encoding_named(value, length);
  if (e >= 0) return (encodings()[e].flags & kFlagAscii) ? validated() : RC_OPTION_REFUSED_VALUE;
  // Accepted without setting the validated bit, unlike the other accepted values.
  if (equals(value, length, "UNKNOWN") || equals(value, length, "BINARY")) return 0;
  return RC_OPTION_REFUSED_VALUE;
}

int32_t wyrlocalevalidate(WYR_CALLBACK *record) {
  if (!record) return RC_OPTION_REFUSED_VALUE;
  char *value = record->value.text;
  int32_t length = value ? record->value_length : 0;
  const int32_t n = wyrlocale(value, length);
  int32_t rc = 0;
  if (n < 0) {
    if (!startup_source(record->source)) {
      const int32_t name_length = record->name ? record->name_length : 0;
      wrmksub(4, &length, uint64_t{4}, value, static_cast<uint64_t>(length > 0 ? length : 0), &name_length,
              uint64_t{4}, record->name, static_cast<uint64_t>(name_length));
    }
    rc = RC_OPTION_REFUSED_VALUE;
  } else {
    const LocaleListRow &row = localelist[n];
    // A short name is replaced by the row's long one. For instance, a 6-character value without an
    // underscore that matches a row with a 12-character long name becomes those 12 characters, and
    // the caller is told by RC_OPTION_REPLACED.
    if (!memchr(value, '_', static_cast<size_t>(length)) && length != row.long_length) {
      char *copy = context_copy(record->context, row.long_name, row.long_length);
      if (!copy) return RC_NOMEM;
      record->value.text = value = copy;
      record->value_length = length = row.long_length;
      rc = RC_OPTION_REPLACED;
    }
    if (TranscodingBlock *tb = session_block()) tb->nls_option_flags |= kValidatedLocale;
    // Upcasing is done in place, which is why the long name was copied first: the locale table
    // must not be written to.
    upcase(value, length);
  }
  reload_string_services();
  return rc;
}

int32_t wyrlocalenotify(WYR_CALLBACK *record) {
  if (!record || startup_source(record->source)) return 0;
  const int32_t n = wyrlocale(record->value.text, record->value.text ? record->value_length : 0);
  wztxssl(record->context, n);
  uint32_t bidi_source = 0;
  char *bidi = nullptr;
  int32_t bidi_length = 0;
  // BIDI goes back to LOCALE only while its present value came from the system; a value from
  // another source is kept.
  if (wyrcgef("BIDI", 4, 0, 0, WYR_GET_MEMORY, &bidi, &bidi_length, &bidi_source, record->context) == 0 &&
      (bidi_source & 0xFF000000u) == kSourceSystem)
    set_system("BIDI", "LOCALE");
  if (bidi) wyrfree(record->context, bidi);
  const TranscodingBlock *tb = session_block();
  if (!tb) return 0;
  const int32_t e = wyrGetLocCei(n, tb->platform_kind);
  const int32_t last = tb->last_session_encoding;
  // The message is given only if all of these hold: the session is not UTF-8, its encoding differs
  // from the locale's, DBCS is off, `wyrIsEnglish` gives nonzero, and `wyrceiMatch` finds no match
  // between the two encodings.
  if (last == kEncUtf8 || last == e || dbcs_on(record->context) || wyrIsEnglish(n) == 0 || wyrceiMatch(last, e))
    return 0;
  char name[12];
  int32_t name_length = encoding_name(last, name);
  wrmksub(2, &name_length, uint64_t{4}, name, static_cast<uint64_t>(name_length));
  return RC_OPTION_LOCALE_ENCODING;
}

int32_t wyrnlscomnotify(WYR_CALLBACK *) { return 0; }

// The journal keeps only the address of its locale object: the block owns
// it, and the one it had is released after the new one has replaced it in
// the journal, and kept when no new one can be made.
int32_t wyrloc2jnl(int32_t locale) {
  TranscodingBlock *tb = session_block();
  TKLocale *object = kernel_locale(locale);
  if (!object) return 0;
  TKHandle *h = kernel_handle();
  if (h && h->journal && h->journal->config) h->journal->config(h->journal, kJournalLocale, object, nullptr);
  if (!tb) return 0;
  auto *previous = static_cast<TKLocale *>(tb->kernel_locale2);
  tb->kernel_locale2 = object;
  // The identity test matters if the kernel hands back the same object: releasing it would leave
  // the journal and the block holding a released locale.
  if (previous && previous != object && previous->release) previous->release(previous);
  return 0;
}

int32_t wyrnel(void) {
  TranscodingBlock *tb = session_block();
  if (!tb) return 0;
  // The encoding on entry, taken before any `wztxsss` call. It is the fallback both for `c`, the
  // encoding chosen, and for `n`, the encoding the locale implies.
  const int32_t n0 = tb->session_encoding;
  OptionText locale, encoding;
  locale.read("LOCALE");
  encoding.read("ENCODING");
  double compat = 0;
  wyrnget("NLSCOMPATMODE", 13, 0, 0, 0, &compat, nullptr);
  tb->ascii_mode = tb->registry_option = compat != 0 ? 1 : 0;

  bool established = false;
  int32_t c = n0;
  // Any ENCODING that is not a default settles the matter, even if its text is empty or unknown:
  // `c` then stays at `n0`, and the locale below may no longer pick the encoding.
  if ((encoding.source & 0xFF000000u) != kSourceDefaults) {
    upcase(encoding.text, encoding.length);
    if (encoding.length > 0) {
      if (equals(encoding.text, encoding.length, "ASCIIANY"))
        c = kEncAscii;
      else if (equals(encoding.text, encoding.length, "UTF8"))
        c = kEncUtf8;
      else if (const int32_t e = encoding_named(encoding.text, encoding.length); e >= 0)
        c = e;
    }
    wztxsss(nullptr, c);
    established = true;
  }

  int32_t a = -1, n = n0;
  if ((locale.source & 0xFF000000u) == kSourceDefaults) {
    if (!tb->kernel_locale) tb->kernel_locale = kernel_locale(tb->locale_id);
  } else {
    a = wyrlocale(locale.text, locale.length);
    wztxssl(nullptr, a);
    const int32_t d = wyrGetLocCei(a, tb->platform_kind);
    // A locale without an encoding of its own leaves `n` at `n0`. The locale's encoding is adopted
    // only if ENCODING did not settle one and the row is single-byte; the option is then set too,
    // so that it agrees with the session.
    n = d > 0 ? d : n0;
    if (!established && n > 0 && n <= kLastEncodingRow && encodings()[n].klass == kClassSingle) {
      wztxsss(nullptr, n);
      const EncodingDescriptor &row = encodings()[n];
      set_system("ENCODING", row.name, row.name_length);
      c = n;
      established = true;
    }
    reload_string_services();
  }

  // The double-byte options have the last word: `wyrdbcs` is given the candidate and whether it
  // was settled, and a different answer replaces it.
  const int32_t r = wyrdbcs(nullptr, established ? 1 : 0, c);
  if (r != c) {
    wztxsss(nullptr, r);
    established = true;
  }

  const bool dbcs = dbcs_on(nullptr);
  // Placed after the last `wztxsss` call, so that the state records the encoding finally settled.
  set_double_byte_state(dbcs, tb->session_encoding);
  OptionText language;
  language.read("DBCSLANG");
  // DBCSLANG supplies a locale only if no LOCALE passed validation. Its length picks the case: 6
  // characters give KOREAN_KOREA and locale 54, 8 give JAPANESE_JAPAN and 53.
  if (!(tb->nls_option_flags & kValidatedLocale)) {
    switch (language.length) {
      case 6:
        set_system("LOCALE", "KOREAN_KOREA");
        a = 54;
        break;
      case 7:
        upcase(language.text, language.length);
        if (equals(language.text, language.length, "CHINESE")) set_system("LOCALE", "CHINESE_CHINA");
        a = 14;
        break;
      case 8:
        set_system("LOCALE", "JAPANESE_JAPAN");
        a = 53;
        break;
      case 9:
        set_system("LOCALE", "CHINESE_TAIWAN");
        a = 18;
        break;
      default:
        break;
    }
  }

  // `established` is set wherever `wztxsss` is called, so this runs only when the encoding on
  // entry was kept.
  if (!established) make_kernel_transcoders(tb);

  TKHandle *h = kernel_handle();
  if (h && h->registry_set) {
    const int64_t session = tb->session_encoding;
    // 21 is the key's length in characters and must change with the key. The encoding is widened
    // to 64 bits because the value's address and size are passed.
    h->registry_set(h, U"LXLOC.QRA_SESSION_CEI", 21, 1, TK_REG_INT, &session, sizeof session, 0, 0);
  }

  // If the locale itself chose the encoding and `wyrdbcs` kept it, `r` equals `n` and nothing is
  // reported. A mismatch needs an encoding from elsewhere, a known locale and a session that is
  // neither UTF-8 nor double-byte.
  if (tb->last_session_encoding != kEncUtf8 && established && r != n && !dbcs && a != -1 && wyrIsEnglish(a) != 0) {
    auto *nls = nls_extension(h);
    const EncodingInfo *info = nullptr;
    const char32_t *locale_name = nullptr;
    int64_t locale_length = 0;
    if (nls && nls->NLSGetEncodingProperties && nls->NLSGetEncodingProperties(nls, r, &info) == TK_OK && info &&
        wyrceiMatch(r, n) == 0 && h->journal && tkzlZYNLCIDToTK(a, &locale_name, &locale_length) == TK_OK)
      tklStatusToJnl(h->journal, kJournalLevel, NLS_S_ENCODING_MISMATCH, info->name.text, locale_name);
  }

  // -1 means no locale was determined, and the journal then keeps the one it has.
  if (a != -1) wyrloc2jnl(a);
  language.release();
  locale.release();
  encoding.release();
  return 0;
}

}  // extern "C"
