// Locale and platform facts from the session's transcoding block: the
// session's locale settings (slot 4), a locale's default encodings by
// platform kind (20, 19), its date style and print units (26, 28), and a
// platform's encoding for a script family (11, 12).
#include <cstddef>
#include <cstring>

#include "encoding_table.h"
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

int32_t wztxw2s4(int32_t key, int32_t column, char *buffer) {
  const EncodingDescriptor *d = zyn::xlat::descriptor(platform_encoding(key, column), kEncodingRows);
  if (!d || !buffer) return WZ_NO_SUCH_NAME;
  const int32_t n = d->short_name_length < 0 ? 0 : d->short_name_length > 8 ? 8 : d->short_name_length;
  memcpy(buffer, d->short_name, static_cast<size_t>(n));  // no terminator
  return 0;
}

}  // extern "C"
