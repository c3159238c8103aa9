// The constant tables of locale-name validation: the supported locales,
// the alias locale of each bare language, the language codes and the
// Windows primary language identifiers.
#pragma once
#include "nls_locale.h"

namespace zyn::nls {

constexpr int kSupportedLocaleCount = 92;
constexpr int kAliasLocaleCount = 38;
constexpr int kLangCodeCount = 206;
constexpr int kLcidLangCount = 68;
// The row offered when nothing better is known: en_US among the aliases.
constexpr int kDefaultAliasRow = 7;

extern const NLSLocaleRow kSupportedLocales[kSupportedLocaleCount];
extern const NLSLocaleRow kAliasLocales[kAliasLocaleCount];
extern const NLSLangCode kLangCodes[kLangCodeCount];
extern const NLSLcidLang kLcidLangs[kLcidLangCount];

}  // namespace zyn::nls
