// Locale-name validation: whether a name (en_US, en-us, de, or a Windows
// locale identifier written "WLCID:" and a number) names a supported
// locale, and which locale row a caller should use. Reads constant tables
// only; any thread may call.
#include "kernelhelp.h"
#include "locale_tables.h"

namespace zyn::nls {

namespace {

constexpr char32_t kWlcidPrefix[] = U"WLCID:";
constexpr uint64_t kWlcidPrefixLength = 6;
constexpr uint32_t kFlagDefaultOnFailure = 0x1;
constexpr uint32_t kFlagStrict = 0x4;

const NLSLocaleRow *default_row() { return &kAliasLocales[kDefaultAliasRow]; }

char32_t lower_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

bool same_language(const char32_t *a, const char32_t *b) {
  return lower_ascii(a[0]) == lower_ascii(b[0]) && lower_ascii(a[1]) == lower_ascii(b[1]);
}

// The outcome of a lookup: a status and the row to hand back (null: the
// caller's row is not written).
struct Outcome {
  TKStatus status;
  const NLSLocaleRow *row;
};

Outcome failed(uint32_t flags) {
  return {NLS_E_LOCALE_NAME, (flags & kFlagDefaultOnFailure) ? default_row() : nullptr};
}

Outcome by_windows_identifier(const char32_t *name, uint64_t length, uint32_t flags) {
  uint64_t number = 0;
  bool any = false;
  for (uint64_t i = kWlcidPrefixLength; i < length; ++i) {
    char32_t c = name[i];
    if (c == U' ') continue;
    if (c < U'0' || c > U'9') break;
    number = number * 10 + (c - U'0');  // only the low 16 bits matter; wrapping is harmless
    any = true;
  }
  if (!any || number == 0) return failed(flags);
  uint16_t lcid = static_cast<uint16_t>(number);
  if (lcid >= 1024) {
    for (const NLSLocaleRow &row : kSupportedLocales)
      if (row.lcid == lcid) return {TK_OK, &row};
    if (flags & kFlagStrict) return {NLS_E_LOCALE_NAME, nullptr};
  }
  uint16_t primary = lcid & 0x3FF;
  for (const NLSLocaleRow &row : kAliasLocales)
    if ((row.lcid & 0x3FF) == primary) return {NLS_S_LANGUAGE_ONLY, &row};
  for (const NLSLcidLang &language : kLcidLangs)
    if (language.id == primary) return {NLS_S_DEFAULT_LOCALE, default_row()};
  return failed(flags);
}

Outcome by_name(const char32_t *name, uint64_t length, uint32_t flags) {
  if (length >= 5) {
    char32_t five[5] = {name[0], name[1], name[2] == U'-' ? U'_' : name[2], name[3], name[4]};
    for (const NLSLocaleRow &row : kSupportedLocales)
      if (tkzseqn(five, 5, row.name, 5)) return {TK_OK, &row};
  }
  if (flags & kFlagStrict) return {NLS_E_LOCALE_NAME, nullptr};
  if (length == 1) return {NLS_E_LOCALE_NAME, default_row()};
  if (length >= 3) {
    char32_t third = name[2];
    if (third != U'_' && third != U'-' && third != U'.' && third != U'@') return {NLS_E_LOCALE_NAME, default_row()};
  }
  for (const NLSLocaleRow &row : kAliasLocales)
    if (same_language(name, row.language)) return {NLS_S_LANGUAGE_ONLY, &row};
  for (const NLSLangCode &code : kLangCodes)
    if (same_language(name, code.code)) return {NLS_S_DEFAULT_LOCALE, default_row()};
  return failed(flags);
}

bool has_wlcid_prefix(const char32_t *name, uint64_t length) {
  if (length < kWlcidPrefixLength) return false;
  for (uint64_t i = 0; i < kWlcidPrefixLength; ++i)
    if (name[i] != kWlcidPrefix[i]) return false;
  return true;
}

}  // namespace

}  // namespace zyn::nls

extern "C" {

// The status of the name and, through `row` (when not null), the locale
// row to use: 0 for a supported locale, NLS_S_LANGUAGE_ONLY for the
// alias locale of its language, NLS_S_DEFAULT_LOCALE for a known language
// without a locale (the default row), NLS_E_LOCALE_NAME when nothing
// matches (the default row only with flag 0x1, or for a malformed short
// name). Flag 0x4 accepts only full supported names and identifiers.
TKStatus NLSValidLocName(NLSExtension *, const char32_t *name, uint64_t length, uint32_t flags, const void **row) {
  using namespace zyn::nls;
  Outcome o = !name || length == 0                 ? failed(flags)
              : has_wlcid_prefix(name, length)     ? by_windows_identifier(name, length, flags)
                                                   : by_name(name, length, flags);
  if (o.row && row) *row = o.row;
  return o.status;
}

}  // extern "C"
