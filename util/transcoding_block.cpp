// The session transcoding block: its start-up, the session encoding and
// locale, the transcoding settings of the main image's registry, and the
// release of the kernel objects it holds.
#include <bit>
#include <cstring>
#include <initializer_list>

#include "base_gcb.h"
#include "base_pool_calls.h"
#include "base_message_vector.h"
#include "qkrn.h"
#include "transcoding_internal.h"
#include "util_services.h"

namespace zyn::util {
namespace {

// Callbacks taken over by vztx_set_neighbours. It starts value-initialised, and the code here
// tests a callback's pointer before calling it, so the block can be set up and released before any
// are registered; kernel objects and options are then left out.
TxNeighbours services{};

// The top byte of an option's source word is its kind. 0x20000001 masks to 0x20000000, so a value
// set with kSourceLocale counts as kSourceSystem, while 0x09000001 masks to 0x09000000 and matches
// neither kind that set_partner and wztxssl agree to replace.
constexpr uint32_t kSourceKind = 0xFF000000;
constexpr uint32_t kSourceShipped = 0x01000000;
constexpr uint32_t kSourceSystem = 0x20000000;
constexpr uint32_t kSourceSessionDefault = 0x09000001;
constexpr uint32_t kSourceLocale = 0x20000001;
constexpr int32_t kDefaultLocale = 34;
constexpr int32_t kHostPlatformKind = 8;
constexpr uint8_t kEuroPlain = 'E';

// Message-vector words of the main image's registry routines.
constexpr int kRegistryOpen = 51;
constexpr int kRegistryQuery = 52;
constexpr int kRegistryRead = 53;
constexpr int kRegistryClose = 54;
// A registry value longer than this is not a setting of ours.
constexpr int64_t kRegistryValueMax = 4096;

void identity(uint8_t *table) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

// Converts the 256 byte values from `from` to `to` through the pivot
// converter; bytes it cannot write keep the target's substitution character.
void convert_table(uint8_t *table, int32_t from, int32_t to) {
  uint8_t in[256];
  identity(in);
  Transcoder t{};
  t.from = from;
  t.to = to;
  t.substitution = descriptor(to).substitution;
  t.owner = nullptr;
  int64_t room = 256;
  uint8_t out[256];
  // The fill must come before the conversion: positions vztxtr leaves unwritten are copied into
  // the table as they stand here.
  memset(out, static_cast<uint8_t>(t.substitution), sizeof out);
  const int32_t rc = vztxtr(&t, in, 256, out, &room);
  // A full target is not a failure: the bytes written so far are kept. Any other negative code
  // drops the partial output and falls back to a table that changes nothing.
  if (rc < 0 && rc != WZ_TARGET_TOO_SMALL) {
    identity(table);
    return;
  }
  memcpy(table, out, 256);
}

// The field is padded with NULs but has no terminator when the name fills it, as "wlt1" does. Code
// that needs a C string copies four bytes into a zeroed five-byte buffer, as wztxsss does.
void store_short(char out[4], const char *name) {
  memset(out, 0, 4);
  memcpy(out, name, strnlen(name, 4));
}

// Comparing five characters takes in the terminator of a four-character name, so a longer name
// with the same start does not match. An empty `s` matches nothing, which keeps blank table names
// from being hits.
bool entry_names(const LocalePlatformEntry &e, const char *s, bool first_only) {
  for (int n = 0; n < (first_only ? 1 : 3); ++n)
    if (strncmp(e.names[n], s, 5) == 0 && s[0]) return true;
  return false;
}

// The locale row of `id` (the first one); null when none.
const LocaleRow *row_of(const TranscodingBlock *tb, int32_t id, bool last) {
  const LocaleRow *found = nullptr;
  for (const LocaleRow &r : tb->locales)
    if (r.locale_id == id) {
      found = &r;
      // With `last` the scan goes on to the end, so the last of several rows with the same id
      // wins.
      if (!last) break;
    }
  return found;
}

// Slots 0 and 1 convert from `e` to big-endian UCS-4 and back, slots 2 and 3 from `e` to UTF-8 and
// back. Each old object is destroyed before its slot is overwritten, and a slot becomes null when
// no factory is registered.
void replace_kernel_transcoders(TranscodingBlock *tb, int32_t e) {
  const int32_t pairs[4][2] = {{e, kEncUcs4Be}, {kEncUcs4Be, e}, {e, kEncUtf8}, {kEncUtf8, e}};
  for (int i = 0; i < 4; ++i) {
    if (tb->kernel_transcoders[i] && services.destroy_transcoder) services.destroy_transcoder(tb->kernel_transcoders[i]);
    tb->kernel_transcoders[i] = services.kernel_transcoder ? services.kernel_transcoder(pairs[i][0], pairs[i][1]) : nullptr;
  }
}

// `out` must already hold a terminated string. Text that does not fit is cut, and one byte of
// `cap` is kept for the terminator that strncat adds after its count.
void append(char *out, size_t cap, const char *text) {
  const size_t n = strlen(out);
  if (n < cap - 1) strncat(out, text, cap - 1 - n);
}

// The partner short name and encoding and the default TRANTAB text.
void set_partner(TranscodingBlock *tb, int32_t e, char *partner, int32_t *partner_encoding) {
  // `s` is the session's short name, `p` the partner's and `t` the stem of the table names; `t`
  // starts as a copy of `s` and is replaced only for some EBCDIC cases.
  char s[5] = {};
  memcpy(s, short_name(e), 4);
  char p[5] = "wlt1";
  char t[5];
  memcpy(t, s, 5);
  *partner_encoding = kEncWlatin1;
  const int32_t kind = tb->platform_kind;
  if (e == 42 || e == kEncEbcdic037) {
    if (kind == 3) memcpy(t, "elat", 5);
  } else if (e == 55) {
    memcpy(p, "wara", 5);
  } else if (e == 56) {
    memcpy(p, "wgrk", 5);
  } else if (e == 57) {
    memcpy(p, "wbal", 5);
  } else if (e == kEncAnyEbcdic) {
    memcpy(t, "elat", 5);
    memcpy(s, tb->ascii_mode ? "elat" : "eol1", 5);
  } else {
    // Kind 1 also accepts a name from the entries of kind 3, and kinds 2 and 3 one from kind 1.
    // For other kinds -1 switches the second lookup off.
    const int other = kind == 1 ? 3 : (kind == 2 || kind == 3) ? 1 : -1;
    for (const LocaleRow &r : tb->locales) {
      // `kind` indexes r.entries, so it is checked before the first access; outside the range the
      // wlt1 default stays.
      if (kind < 0 || kind >= kPlatformKinds) break;
      if (entry_names(r.entries[kind], s, false) || (other >= 0 && entry_names(r.entries[other], s, false))) {
        memcpy(p, r.entries[6].names[0], 4);
        p[4] = 0;
        *partner_encoding = r.entries[6].default_encoding;
        break;
      }
    }
  }
  memcpy(partner, p, 5);

  // With s and t "e420", p "wlt1" and kind 8 the text becomes "(e420wlt1, wlt1e420, e420_ucs,
  // e420_lcs, e420_ccl)".
  char text[160] = "(";
  if (kind == 6) {
    append(text, sizeof text, "lat1lat1, lat1lat1, ");
  } else {
    for (const char *part : std::initializer_list<const char *>{s, p, ", ", p, s, ", "}) append(text, sizeof text, part);
  }
  for (const char *part : std::initializer_list<const char *>{t, "_ucs, ", t, "_lcs, ", t, "_ccl"}) append(text, sizeof text, part);
  // The list is positional. After the five entries so far, ", , , " leaves the sixth and seventh
  // empty and puts the _scc table eighth, while the _scn table goes sixth.
  if (kind >= 1 && kind <= 3) {
    if (!tb->ascii_mode) {
      for (const char *part : std::initializer_list<const char *>{", , , ", t, "_scc"}) append(text, sizeof text, part);
    } else if (tb->locale_id != -1) {
      for (const char *part : std::initializer_list<const char *>{", ", t, "_scn"}) append(text, sizeof text, part);
    }
  }
  append(text, sizeof text, ")");
  uint32_t source = 0;
  // TRANTAB is replaced only while its present value is of the shipped or system kind; a value
  // from another source stays.
  if (services.option_source && services.option_set && services.option_source("TRANTAB", &source) == 0 &&
      ((source & kSourceKind) == kSourceShipped || (source & kSourceKind) == kSourceSystem))
    services.option_set("TRANTAB", text, static_cast<int32_t>(strlen(text)), kSourceSessionDefault);
}

// The first row whose leading name for this platform kind equals `s` decides. The fixed names are
// tried only when no row matches or the kind is out of range, and kEuroPlain is the last resort.
uint8_t euro_of(const TranscodingBlock *tb, const char *s) {
  const int32_t kind = tb->platform_kind;
  if (kind >= 0 && kind < kPlatformKinds)
    for (const LocaleRow &r : tb->locales)
      if (entry_names(r.entries[kind], s, true)) return r.entries[kind].euro;
  if (!strncmp(s, "e420", 4) || !strncmp(s, "eoar", 4)) return 250;
  if (!strncmp(s, "e924", 4) || !strncmp(s, "eolt", 4)) return 159;
  return kEuroPlain;
}

// Gives null when the anchor, the vector or the word is absent. wztxlreg checks all four words
// before it goes on, which is why read_value calls through its two without a test.
void *registry_word(int word) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? mv->slot[word] : nullptr;
}

// Reads a registry value into a buffer of its reported size from `pool`;
// the caller frees it. False when it cannot be read.
bool read_value(MemoryPool *pool, void *key, const char *name, char **out, int64_t *length, uint64_t *bytes) {
  auto query = reinterpret_cast<RegistryQueryValue>(registry_word(kRegistryQuery));
  auto read = reinterpret_cast<RegistryReadValue>(registry_word(kRegistryRead));
  int64_t size = 0;
  if (query(key, name, &size) != 0 || size < 0 || size > kRegistryValueMax) return false;
  // The extra byte means that a value of size 0 still asks for a non-empty block.
  char *buffer = static_cast<char *>(allocate_from(pool, static_cast<uint64_t>(size) + 1, WM_ZERO));
  if (!buffer) return false;
  // `got` goes in as the buffer's capacity and comes back as the length read; a length above the
  // capacity is refused, since it cannot describe this buffer.
  int64_t got = size;
  if (read(key, name, buffer, &got) != 0 || got < 0 || got > size) {
    free_to(pool, buffer, static_cast<uint64_t>(size) + 1, 0);
    return false;
  }
  // A terminator counted in the value is not part of it.
  while (got > 0 && buffer[got - 1] == '\0') --got;
  *out = buffer;
  *length = got;
  *bytes = static_cast<uint64_t>(size) + 1;
  // The buffer now belongs to the caller. *bytes is the allocated size that free_to needs and is
  // not reduced when trailing NULs are trimmed from *length.
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const TxNeighbours &tx_neighbours() { return services; }

TranscodingBlock *transcoding_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->transcoding_block : nullptr;
}

const EncodingDescriptor &descriptor(int32_t e) {
  TranscodingBlock *tb = transcoding_block();
  // The block's copy is used only once its kEncUcs2Be row carries its own id, the sign that
  // wztxini has copied the table. Before that, or without a block, the built-in table answers,
  // without the little-endian flags that wztxini adds.
  const EncodingDescriptor *table = tb && tb->encodings[kEncUcs2Be].id == kEncUcs2Be ? tb->encodings : wztx_einfo;
  return table[e >= 0 && e < kEncodingRows ? e : 0];
}

const char *short_name(int32_t e) { return descriptor(e).short_name; }

}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

// The table is copied, so the caller's structure need not outlive the call. A null pointer clears
// all registrations.
void vztx_set_neighbours(const TxNeighbours *s) { services = s ? *s : TxNeighbours{}; }

int32_t vztxini(void) {
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  int32_t host = kEncLatin1;
  wzosenc(&host, nullptr);
  tb->ascii_is_session = 1;
  tb->ascii_identity = 1;
  tb->ascii_mode = 0;
  tb->ready = 1;
  tb->nls_option_flags = 0;
  tb->host_encoding = tb->host_encoding_copy = host;
  tb->text_encoding = tb->text_encoding_copy = host;
  // Kernel text is an array of 32-bit characters in the machine's order:
  // big-endian UCS-4 on sparc64, little-endian on x86_64.
  tb->kernel_encoding = std::endian::native == std::endian::big ? kEncUcs4Be : kEncUcs4Le;
  tb->partner_encoding = kEncWlatin1;
  tb->session_encoding = tb->session_encoding_copy = host;
  tb->base_encoding = kEncAscii;
  identity(tb->base_to_session);
  identity(tb->ascii_to_session);
  // The built-in tables serve until wztxsss selects an encoding and rebuilds both directions, so
  // start-up needs no call to the pivot converter.
  memcpy(tb->session_to_ebcdic, ascii2ebcdic, 256);
  memcpy(tb->ebcdic_to_session, ebcdic2ascii, 256);
  return 0;
}

int32_t wztxini(void) {
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  memcpy(tb->encodings, wztx_einfo, sizeof tb->encodings);
  memcpy(tb->locales, wztx_loc2encode, sizeof tb->locales);
  memcpy(tb->platforms, wztx_wu_plat, sizeof tb->platforms);
  // The flag is added, not or-ed, so it relies on the copy just above having restored the original
  // flags. Adding it again without that copy would carry into another bit.
  tb->encodings[kEncUcs2Le].flags += kFlagLittleEndian;
  tb->encodings[kEncUcs4Le].flags += kFlagLittleEndian;
  tb->locale_id = kDefaultLocale;
  tb->platform_kind = kHostPlatformKind;
  tb->registry_option = 2;
  tb->euro = kEuroPlain;
  memcpy(tb->date_style, "MDY", 3);
  memcpy(tb->print_units, "In", 2);
  tb->use_counter = 0;
  tb->cache_size = kTableCacheEntries;
  // This must follow the table copies and precede the next two lines, which read the text encoding
  // that it sets.
  vztxini();
  tb->last_session_encoding = tb->text_encoding_copy;
  store_short(tb->session_short, short_name(tb->text_encoding_copy));
  return 0;
}

// Makes `e` the session encoding and rebuilds what depends on it: kernel converters, byte tables,
// partner, short name and euro character. It reads locale_id, platform_kind and nls_option_flags,
// so those must be set before the call.
int32_t wztxsss(void *ctx, int32_t e) {
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  // Zero is a request, not an encoding: it turns ASCII mode on and rebuilds for the encoding
  // already in use.
  if (e == 0) {
    tb->ascii_mode = 1;
    e = tb->session_encoding;
  }
  // An identifier outside the table names no encoding: nothing changes.
  if (e <= 0 || e >= kEncodingRows) return 0;
  (void)ctx;
  const EncodingDescriptor &d = descriptor(e);
  // A 256-entry byte table cannot express an encoding that is not single-byte, so the ASCII tables
  // below become identities for these.
  const bool multi = d.klass != kClassSingle;
  tb->registry_option = tb->ascii_mode != 0;
  tb->session_encoding = tb->session_encoding_copy = e;
  tb->base_encoding = kEncAscii;
  tb->text_encoding = tb->text_encoding_copy = tb->ascii_mode ? kEncAscii : e;

  replace_kernel_transcoders(tb, e);

  if (e == kEncAscii || multi)
    identity(tb->ascii_to_session);
  else
    convert_table(tb->ascii_to_session, kEncAscii, e);
  if (multi || tb->ascii_mode || e == tb->base_encoding)
    identity(tb->base_to_session);
  else
    convert_table(tb->base_to_session, tb->base_encoding, e);
  tb->ascii_identity = e == kEncAscii || multi;
  // For a single-byte encoding other than kEncAscii with ASCII mode on, ascii_identity is 0 but
  // ascii_is_session is 1, because the text encoding is then ASCII itself.
  tb->ascii_is_session = tb->ascii_mode || tb->ascii_identity;

  if (multi) {
    if (e == kEncUtf8 || (d.klass != kClassShift && d.klass != kClassMulti)) {
      convert_table(tb->session_to_ebcdic, kEncAscii, kEncAnyEbcdic);
      convert_table(tb->ebcdic_to_session, kEncAnyEbcdic, kEncAscii);
    } else {
      memcpy(tb->session_to_ebcdic, kta2e, 256);
      memcpy(tb->ebcdic_to_session, kte2a, 256);
    }
  } else {
    // The EBCDIC side comes from the locale's last row, entry 1; a locale without a row falls back
    // to 1047.
    const LocaleRow *row = row_of(tb, tb->locale_id, true);
    const int32_t ebcdic = row ? row->entries[1].default_encoding : kEncOpenEbcdic1047;
    convert_table(tb->session_to_ebcdic, e, ebcdic);
    convert_table(tb->ebcdic_to_session, ebcdic, e);
  }

  char partner[5] = "wlt1";
  int32_t partner_encoding = kEncWlatin1;
  // The partner search, and with it the TRANTAB default, runs only when nls_option_flags is set;
  // vztxini clears that field.
  if (!multi && e != kEncAscii && tb->nls_option_flags) set_partner(tb, e, partner, &partner_encoding);
  store_short(tb->partner_short, partner);
  if (!multi) tb->partner_encoding = partner_encoding;
  tb->ready = 1;
  store_short(tb->session_short, short_name(e));
  tb->last_session_encoding = e;

  char s[5] = {};
  memcpy(s, short_name(e), 4);
  tb->euro = euro_of(tb, s);
  return 0;
}

// The mode is stored first because wztxsss derives the text encoding and tables from it.
// session_encoding must not be 0 here, or wztxsss would turn the mode on whatever `flag` says.
int32_t wztxssc(void *ctx, int32_t flag) {
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  tb->ascii_mode = flag;
  return wztxsss(ctx, tb->session_encoding);
}

// Only locale data changes here. The EBCDIC tables, which also depend on locale_id, stay as they
// were until wztxsss runs again.
int32_t wztxssl(void *ctx, int32_t locale) {
  (void)ctx;
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  tb->locale_id = locale;
  if (tb->kernel_locale && services.destroy_locale) services.destroy_locale(tb->kernel_locale);
  tb->kernel_locale = services.create_locale ? services.create_locale(locale) : nullptr;
  if (!tb->kernel_locale && services.create_locale_named) tb->kernel_locale = services.create_locale_named("en_US");
  tb->platform_kind = kHostPlatformKind;
  const LocaleRow *row = nullptr;
  for (const LocaleRow &r : tb->locales)
    if (r.locale_id == locale) {
      row = &r;
      break;
    }
  // For a locale without a row the date style, print units and options keep their former values,
  // though locale_id and the kernel locale have already changed.
  if (!row) return 0;
  memcpy(tb->date_style, row->date_style, 3);
  memcpy(tb->print_units, row->print_units, 2);
  if (!services.option_source || !services.option_set) return 0;
  const struct {
    const char *option;
    const char *value;
    int32_t length;
  } sets[] = {{"DFLANG", row->language, row->language_length}, {"PAPERSIZE", row->paper_size, row->paper_size_length}};
  for (const auto &s : sets) {
    uint32_t source = 0;
    if (services.option_source(s.option, &source) == 0 && ((source & kSourceKind) == kSourceShipped || (source & kSourceKind) == kSourceSystem))
      services.option_set(s.option, s.value, s.length, kSourceLocale);
  }
  return 0;
}

// Run this after wztxssl and wztxsss if its results are to last: wztxssl resets platform_kind, and
// wztxsss computes euro and registry_option anew.
int32_t wztxlreg(void *ctx) {
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  for (int w = kRegistryOpen; w <= kRegistryClose; ++w)
    if (!registry_word(w)) return 0;
  MemoryPool *pool = services.owner_pool ? services.owner_pool(ctx) : nullptr;
  if (!pool) return 0;
  auto open = reinterpret_cast<RegistryOpenKey>(registry_word(kRegistryOpen));
  auto close = reinterpret_cast<RegistryCloseKey>(registry_word(kRegistryClose));
  char *value = nullptr;
  int64_t length = 0;
  uint64_t bytes = 0;
  // Captures by reference, so it frees whatever read_value stored last, with the matching size.
  // Clearing `value` keeps a second call from freeing it twice.
  const auto release = [&] {
    if (value) free_to(pool, value, bytes, 0);
    value = nullptr;
  };
  const bool mainframe = tb->platform_kind >= 1 && tb->platform_kind <= 3;
  void *key = nullptr;
  if (mainframe) {
    if (open("CORE\\LSW\\ENCODE", &key) != 0) return 0;
    if (!read_value(pool, key, "Euro", &value, &length, &bytes)) {
      close(key);
      return 0;
    }
    if (length > 0 && hex_digit(value[0]) >= 0) {
      // "9F" gives 9 * 16 + 15 = 159. A value that does not start with a hex digit leaves the euro
      // character alone.
      uint32_t euro = static_cast<uint32_t>(hex_digit(value[0])) * 16;
      for (int64_t i = 1; i < length && hex_digit(value[i]) >= 0; ++i) euro += static_cast<uint32_t>(hex_digit(value[i]));
      tb->euro = static_cast<uint8_t>(euro);
    }
    release();
    close(key);
  }
  if (open("CORE\\LSW\\INIT", &key) != 0) return 0;
  if (read_value(pool, key, "Eoption", &value, &length, &bytes)) {
    // Only a lower-case 'o' selects 0 and folds kinds 1 and 2 into 3. Any other value that can be
    // read, even an empty one, selects 1; one that cannot be read changes nothing.
    if (length > 0 && value[0] == 'o') {
      tb->registry_option = 0;
      if (tb->platform_kind == 1 || tb->platform_kind == 2) tb->platform_kind = 3;
    } else {
      tb->registry_option = 1;
    }
    release();
  }
  if (tb->platform_kind >= 1 && tb->platform_kind <= 3 && read_value(pool, key, "Tranopt", &value, &length, &bytes)) {
    if (length > 1) {
      const char *p = value;
      int64_t n = length;
      // From "(e420wlt1, wlt1e420)" the bracket is skipped and the scan stops at the comma, so the
      // first item is "e420wlt1", stored as "E420WLT1".
      if (*p == '(') ++p, --n;
      int64_t end = 0;
      while (end < n && p[end] != ',') ++end;
      // Only when there is no comma does the item run to the end of the value, and then its
      // trailing blanks are dropped.
      if (end == n)
        while (end > 0 && p[end - 1] == ' ') --end;
      if (end > 0) {
        // The field is always eight characters: "abc" is stored as "ABC" and five blanks, a longer
        // item is cut, and no terminator is written.
        for (int i = 0; i < 8; ++i) {
          const char c = i < end ? p[i] : ' ';
          tb->default_trantab[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
      }
    }
    release();
  }
  close(key);
  return 0;
}

int32_t wztxfree(void) {
  TranscodingBlock *tb = transcoding_block();
  if (!tb) return 0;
  // The journal holds the session locale object (wyrloc2jnl) by address
  // only, and still writes after this: it lets go of the object first.
  if (tb->kernel_locale2) {
    TKHandle *h = v_global_gcb_anchor ? v_global_gcb_anchor->tk_handle : nullptr;
    if (h && h->journal && h->journal->config)
      h->journal->config(h->journal, TK_JOURNAL_CONFIG_LOCALE, nullptr, nullptr);
  }
  // The loop variable refers to the slot itself, so setting it to null clears the block. A second
  // call then finds nothing to destroy, and wztxsss can fill the slots again.
  for (void *&t : tb->kernel_transcoders) {
    if (t && services.destroy_transcoder) services.destroy_transcoder(t);
    t = nullptr;
  }
  // The list holds the addresses of the two fields, so the block's own pointers are cleared and
  // not copies of them.
  for (void **l : {&tb->kernel_locale, &tb->kernel_locale2}) {
    if (*l && services.destroy_locale) services.destroy_locale(*l);
    *l = nullptr;
  }
  return 0;
}

}  // extern "C"
