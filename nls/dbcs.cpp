// Mapping between encoding ids and (DBCS language, DBCS type) pairs: the
// DBCS type and language tables, the alias groups, NLSGetDBCSCompatible and
// NLSGetCeiDBCSCompatible. They never fail: anything unknown answers 0.
#include "encoding_table.h"
#include "kernelhelp.h"
#include "nls_internal.h"

namespace {

constexpr int32_t kLanguages = 5;    // 0 none, 1 Japanese, 2 Korean, 3 Simplified, 4 Traditional Chinese
constexpr int32_t kUnknownLanguage = 5;
constexpr int32_t kKatakana = 256;   // added to a language: the Katakana variant
constexpr uint32_t kHasKatakana = 0x40;

// A DBCS type: its name, flags and, for the languages 1-4, the encoding id
// (0 where the type has none for that language).
struct DbcsType {
  const char32_t *name;
  uint32_t flags;
  int32_t id[kLanguages];
};

const DbcsType db_type[] = {
    {U"NONE", 0, {0, 0, 0, 0, 0}},          {U"IBM", kHasKatakana, {0, 129, 139, 124, 117}},
    {U"FACOM", kHasKatakana, {0, 131, 146, 145, 144}}, {U"HITAC", kHasKatakana, {0, 132, 149, 148, 147}},
    {U"XHITAC", kHasKatakana, {0, 152, 153, 151, 150}}, {U"JIS", kHasKatakana, {0, 0, 0, 0, 0}},
    {U"SJIS", 0, {0, 138, 0, 0, 0}},         {U"PCIBM", 0, {0, 138, 142, 128, 122}},
    {U"PCJIS", 0, {0, 157, 0, 0, 0}},        {U"DEC", 0, {0, 133, 140, 125, 119}},
    {U"EUC", 0, {0, 134, 140, 125, 119}},    {U"DG", 0, {0, 0, 0, 0, 0}},
    {U"ISO2022", 0, {0, 167, 168, 169, 169}}, {U"HP15", 0, {0, 138, 140, 125, 120}},
    {U"PCFCM", 0, {0, 0, 0, 0, 0}},          {U"PCHTC", 0, {0, 0, 0, 0, 0}},
    {U"PCMS", 0, {0, 138, 140, 125, 118}},   {U"IBME", kHasKatakana, {0, 206, 0, 0, 0}},
    {U"JIS7", 0, {0, 158, 0, 0, 0}},         {U"UCS2", 0, {0, 24, 24, 24, 24}},
    {U"UTF8", 0, {0, 20, 20, 20, 20}},       {U"GB7", 0, {0, 0, 0, 0, 0}},
    {U"KS7", 0, {0, 0, 0, 0, 0}},            {U"EUCT7", 0, {0, 0, 0, 0, 0}},
};
constexpr int32_t kTypes = sizeof(db_type) / sizeof(db_type[0]);
static_assert(kTypes == 24);

// The DBCS languages by index; an empty first name ends the table.
struct DbcsLanguage {
  const char32_t *first;
  const char32_t *second;
};
const DbcsLanguage db_lang[] = {
    {U"NONE", U""},         {U"JAPANESE", U"KANJI"}, {U"KOREAN", U"HANJA"},  {U"CHINESE", U"HANZI"},
    {U"TAIWANESE", U"TCHINESE"}, {U"UNKNOWN", U""}, {U"KATAKANA", U""},     {U"KANA942", U""},
    {U"HANGUL", U""},       {U"", U""},
};

// Encodings that count as one DBCS encoding, with the group's language and type.
struct AliasGroup {
  int32_t representative;
  int32_t language;
  int32_t type;
  int32_t members[4];  // 0 ends the list
};
const AliasGroup kAliasGroups[] = {
    {118, 4, 16, {118, 121, 123, 0}}, {119, 4, 10, {119, 159, 0, 0}},
    {125, 3, 16, {125, 126, 127, 160}}, {138, 1, 16, {135, 136, 137, 138}},
    {140, 2, 16, {140, 141, 143, 0}},
};

int64_t text_length(const char32_t *s) { return skStrTLen(s); }

// The alias group holding `id`, or null.
const AliasGroup *alias_group(int32_t id) {
  for (const AliasGroup &g : kAliasGroups)
    for (int32_t m : g.members)
      if (m != 0 && m == id) return &g;
  return nullptr;
}

bool alias_group_of(int32_t id, int32_t *language, int32_t *type) {
  const AliasGroup *g = alias_group(id);
  if (!g) return false;
  *language = g->language;
  *type = g->type;
  return true;
}

}  // namespace

int32_t resolveAlias(int32_t id, int32_t *language, int32_t *type) {
  const AliasGroup *g = alias_group(id);
  if (!g) return id;
  if (language) *language = g->language;
  if (type) *type = g->type;
  return g->representative;
}

// Index of the DBCS language whose first or second name equals the text
// without regard to case; the end row when none does.
int32_t nls_dbcs_language_index(const char32_t *text, int64_t n) {
  int32_t row = 0;
  for (; db_lang[row].first[0] != 0; ++row) {
    const DbcsLanguage &l = db_lang[row];
    if (tkzseqn(text, n, l.first, text_length(l.first)) ||
        (l.second[0] != 0 && tkzseqn(text, n, l.second, text_length(l.second))))
      return row;
  }
  return row;
}

extern "C" {

// The (DBCS language, DBCS type) pair of an encoding id; (0, 0) when it has
// none. Id 0 stands for the session encoding in the registry. Returns 0.
TKStatus NLSGetDBCSCompatible(NLSExtension *nls, int32_t id, int32_t *language, int32_t *type) {
  int32_t lang = 0, ty = 0;
  if (id == 0) id = getQRASession(nls);
  if (id <= 0) {
    // (0, 0)
  } else if (id == NLS_CEI_UTF8) {
    lang = kUnknownLanguage, ty = 20;
  } else if (id == NLS_CEI_UCS2LE) {
    lang = kUnknownLanguage, ty = 25;
  } else if (id == NLS_CEI_UCS2BE) {
    lang = kUnknownLanguage, ty = 19;
  } else if (id == NLS_CEI_UCS4BE || id == NLS_CEI_UCS4LE || id <= 23) {
    lang = kUnknownLanguage, ty = id;
  } else if (id == 139) {
    lang = 2, ty = 1;
  } else if (id == 130) {
    lang = kKatakana + 1, ty = 1;
  } else if (id == 165) {
    lang = kKatakana + 1, ty = 2;
  } else if (id == 166) {
    lang = kKatakana + 1, ty = 3;
  } else if (id == 154) {
    lang = kKatakana + 1, ty = 4;
  } else if (id > NLS_CEI_MAX) {
    // (0, 0)
  } else if (!alias_group_of(id, &lang, &ty)) {
    for (int32_t row = 0; row < kTypes && lang == 0; ++row) {
      for (int32_t l = 1; l < kLanguages; ++l) {
        if (db_type[row].id[l] == id) {
          lang = l, ty = row;
          break;
        }
      }
    }
  }
  if (language) *language = lang;
  if (type) *type = ty;
  return TK_OK;
}

// The encoding id of a (DBCS language, DBCS type) pair; 0 when there is
// none. Type 0 stands for the session encoding, language 0 for the
// registry's DBCS language.
int32_t NLSGetCeiDBCSCompatible(NLSExtension *nls, int32_t language, int32_t type) {
  if (type == 19) return NLS_CEI_UCS2BE;
  if (type <= 0) return getQRASession(nls);
  if (language == 0) {
    language = getDBCSLang(nls);
    if (language == 0) {
      switch (type) {
        case 5: return 5;
        case 6: return 138;
        case 8: return 157;
        case 18: return 158;
        default: return 0;
      }
    }
  }
  int32_t l = language & 0xFF;
  if (l >= 6 || type >= kTypes) return 0;
  if (language >= kKatakana && (db_type[type].flags & kHasKatakana)) {
    if (l == 1) return type == 4 ? 154 : type == 2 ? 165 : type == 3 ? 166 : 130;
    if (l == 2) return 139;
  }
  int32_t id = (l >= 1 && l < kLanguages) ? db_type[type].id[l] : 0;
  return id != 0 ? id : type;
}

}  // extern "C"
