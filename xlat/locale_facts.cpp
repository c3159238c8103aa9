// Locale and platform facts from the session's transcoding block: the
// session's locale settings (slot 4), a locale's default encodings by
// platform kind (20, 19), its date style and print units (26, 28), and a
// platform's encoding for a script family (11, 12); from the module's own
// tables the names of a locale number (29) and the Windows terms of an
// encoding in the session's locale (9).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "encoding_table.h"
#include "locale_tables.h"
#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"

namespace {

constexpr int32_t kSessionLocale = -2;
constexpr int32_t kEntryNames = 3;
constexpr int32_t kSettingsBytes = 20;  // registry option to the print units

const LocaleRow *locale_row(int32_t locale) {
  TranscodingBlock *b = zyn::xlat::session_block();
  if (!b) return nullptr;
  for (const LocaleRow &r : b->locales)
    if (r.locale_id == locale) return &r;
  return nullptr;
}

bool platform_kind(int32_t kind) { return kind >= 0 && kind < kPlatformKinds; }

// The encoding of `column` for the platform row of `key`, or -1.
int32_t platform_encoding(int32_t key, int32_t column) {
  TranscodingBlock *b = zyn::xlat::session_block();
  if (!b || !platform_kind(column)) return -1;
  for (const PlatformRow &r : b->platforms)
    if (r.family == key) return r.encodings[column];
  return -1;
}

// The locale's date style (3 bytes) or print units (2 bytes), the session's
// own for -2.
int32_t locale_setting(int32_t locale, char *buffer, size_t n, size_t session_offset, size_t row_offset) {
  TranscodingBlock *b = zyn::xlat::session_block();
  if (!b || !buffer) return WZ_NO_DIGITS;
  if (locale == kSessionLocale) {
    memcpy(buffer, reinterpret_cast<const char *>(b) + session_offset, n);
    return 0;
  }
  const LocaleRow *r = locale_row(locale);
  if (!r) return WZ_NO_DIGITS;  // 0x8000200A: no such locale
  memcpy(buffer, reinterpret_cast<const char *>(r) + row_offset, n);
  return 0;
}

constexpr int32_t kLongName = 1;
constexpr int32_t kDefaultLocale = -1;
constexpr int32_t kUtf8 = 20, kUtfEbcdic = 161;
constexpr WindowsTerms kPlainWindows = {1033, 1252, 0};

// The Windows defaults of an encoding: false for those that have none.
bool windows_defaults(int32_t id, WindowsTerms *out) {
  if (id == kUtf8 || id == kUtfEbcdic) return false;
  const auto *end = zyn::xlat::windows_defaults + zyn::xlat::kWindowsDefaults;
  const auto *row = std::lower_bound(zyn::xlat::windows_defaults, end, id,
                                     [](const zyn::xlat::WindowsDefault &d, int32_t e) { return d.encoding < e; });
  *out = row != end && row->encoding == id ? WindowsTerms{row->language, row->code_page, row->character_set}
                                           : kPlainWindows;
  return true;
}

}  // namespace

extern "C" {

int32_t wztxlocl(void *, int32_t *locale, int32_t *second, char *host_short, char *settings) {
  TranscodingBlock *b = zyn::xlat::session_block();
  if (!b) return WZ_NO_SUCH_NAME;
  if (locale) *locale = b->locale_id;
  if (second) *second = b->platform_kind;
  if (host_short) memcpy(host_short, b->session_short, sizeof b->session_short);
  if (settings) memcpy(settings, &b->registry_option, kSettingsBytes);
  return 0;
}

int32_t wztxl2c(int32_t locale, int32_t kind, int32_t *out) {
  if (!out) return WZ_NO_SUCH_NAME;
  *out = 0;
  // The EUC forms of the Chinese, Japanese and Korean locales on kind 8.
  if (kind == 8) {
    const int32_t euc = locale >= 14 && locale <= 17 ? 125 : locale == 18 ? 119 : locale == 53 ? 134 : locale == 54 ? 140 : 0;
    if (euc) {
      *out = euc;
      return 0;
    }
  }
  const LocaleRow *r = locale_row(locale);
  if (!r || !platform_kind(kind)) return WZ_NO_SUCH_NAME;
  *out = r->entries[kind].default_encoding;
  return 0;
}

int32_t wztxl2e(int32_t locale, int32_t kind, int32_t index, const char **out) {
  if (!out) return WZ_NO_SUCH_NAME;
  *out = nullptr;
  const LocaleRow *r = locale_row(locale);
  if (!r || !platform_kind(kind) || index < 0 || index >= kEntryNames) return WZ_NO_SUCH_NAME;
  *out = r->entries[kind].names[index];
  return 0;
}

int32_t wztxdsty(int32_t locale, char *buffer) {
  return locale_setting(locale, buffer, 3, offsetof(TranscodingBlock, date_style), offsetof(LocaleRow, date_style));
}

int32_t wztxprtu(int32_t locale, char *buffer) {
  return locale_setting(locale, buffer, 2, offsetof(TranscodingBlock, print_units), offsetof(LocaleRow, print_units));
}

int32_t wztxw2c(int32_t key, int32_t column, int32_t *out) {
  const int32_t e = platform_encoding(key, column);
  if (e < 0 || !out) return WZ_NO_SUCH_NAME;
  *out = e;
  return 0;
}

int32_t wztxgln(int32_t number, int32_t kind, char *buffer, int32_t *length) {
  if (number < 0 || number >= zyn::xlat::kLocaleNames || !buffer) return 0;  // nothing written
  const zyn::xlat::LocaleName &n = zyn::xlat::localelist[number];
  if (kind == kLongName) {
    memcpy(buffer, n.long_name, sizeof n.long_name);
    if (length) *length = n.long_length;
  } else {
    memcpy(buffer, n.short_code, sizeof n.short_code);
    if (length) *length = n.short_length;
  }
  return 0;
}

int32_t wztxgmsc(void *, int32_t id, WindowsTerms *out) {
  TranscodingBlock *b = zyn::xlat::session_block();
  if (!out || !b) return RC_NOT_AVAILABLE;
  if (id == 0) id = b->session_encoding;
  WindowsTerms terms = *out;
  const bool has_defaults = windows_defaults(id, &terms);
  *out = terms;
  const int32_t locale = b->locale_id;
  if (locale == kDefaultLocale) return 0;
  if (locale < 0 || locale >= zyn::xlat::kLocaleNames) return RC_NOT_AVAILABLE;
  // The locale's own terms: its language always, its character set in a
  // double-byte session, all three for an encoding without defaults.
  const zyn::xlat::WindowsFacts &f = zyn::xlat::windows_locale_facts[locale];
  out->language = f.locale_id;
  if (zyn::xlat::double_byte_session()) out->character_set = f.character_set;
  if (!has_defaults) {
    out->code_page = f.code_page;
    out->character_set = f.character_set;
  }
  return 0;
}

int32_t wztxw2s4(int32_t key, int32_t column, char *buffer) {
  const EncodingDescriptor *d = zyn::xlat::descriptor(platform_encoding(key, column), kEncodingRows);
  if (!d || !buffer) return WZ_NO_SUCH_NAME;
  const int32_t n = d->short_name_length < 0 ? 0 : d->short_name_length > 8 ? 8 : d->short_name_length;
  memcpy(buffer, d->short_name, static_cast<size_t>(n));  // no terminator
  return 0;
}

}  // extern "C"
