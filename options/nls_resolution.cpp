// What the national-language options mean: a LOCALE value resolved to a
// locale number, the double-byte options resolved to an encoding and back
// (wyrdbcs), the DBCSTYPE check and default, and the small locale and
// encoding helpers the session's establishment uses.
#include <cstring>

#include "base_gcb.h"
#include "kernelhelp.h"
#include "nls.h"
#include "nls_session_access.h"
#include "option_engine.h"
#include "options_nls.h"
#include "rc_kernel.h"
#include "rc_nls.h"
#include "util_transcoding.h"

using namespace zyn::options;

namespace {

// DBCSLANG is converted into this many characters for the registry; a
// longer value is not written.
constexpr int64_t kDbcsLanguageRoom = 512;

// The length test comes first, so a prefix does not match, and empty text matches nothing, not
// even an empty table name.
bool caseless_equal(const char *text, int32_t length, const char *name, int32_t name_length) {
  return length == name_length && length > 0 && same_caseless(text, name, length);
}

int32_t locale_by_name(const char *text, int32_t length) {
  for (int i = 0; i < kLocaleListRows; ++i) {
    const LocaleListRow &r = localelist[i];
    if (caseless_equal(text, length, r.long_name, r.long_length) ||
        caseless_equal(text, length, r.short_code, r.short_length))
      return r.number;
  }
  return -1;
}

// An empty name ends the table early. The result is a row index, not the language value, and
// strnlen copes with a name that fills its whole field.
int32_t language_row(const char *text, int32_t length) {
  for (int i = 0; i < kDbLanguageRows && db_lang[i].name[0]; ++i) {
    const DbLanguage &r = db_lang[i];
    if (caseless_equal(text, length, r.name, static_cast<int32_t>(strnlen(r.name, sizeof r.name))) ||
        caseless_equal(text, length, r.alias, static_cast<int32_t>(strnlen(r.alias, sizeof r.alias))))
      return i;
  }
  return -1;
}

// The row index itself carries meaning: encoding_of switches on it and uses it to index db_type.
int32_t type_row(const char *text, int32_t length) {
  for (int i = 0; i < kDbTypeRows; ++i) {
    const DbType &r = db_type[i];
    if (caseless_equal(text, length, r.name, static_cast<int32_t>(strnlen(r.name, sizeof r.name))) ||
        caseless_equal(text, length, r.alias, static_cast<int32_t>(strnlen(r.alias, sizeof r.alias))))
      return i;
  }
  return -1;
}

// The double-byte options as read by both modes of wyrdbcs.
struct DbcsOptions {
  bool valid = false;
  int32_t value = 0;     // language value
  int32_t language = 0;  // language number 1 to 4
  int32_t type = -1;     // type row
};

// The result stays invalid when DBCS is off or cannot be read. Texts obtained on the way are freed
// whether or not they match a row.
DbcsOptions read_dbcs_options(void *context) {
  DbcsOptions o;
  double on = 0;
  if (wyrnget("DBCS", 4, 0, 0, 0, &on, context) != 0 || on == 0) return o;
  char *text = nullptr;
  int32_t length = 0;
  if (wyrcget("DBCSLANG", 8, 0, 0, WYR_GET_MEMORY, &text, &length, context) == 0 && text) {
    const int32_t row = language_row(text, length);
    if (row >= 0) {
      o.value = db_lang[row].value;
      // The low four bits give the language number, so the values 1 and 257 both mean language 1.
      // The full value is kept because encoding_of treats those above 255 differently.
      o.language = o.value & 15;
    }
  }
  if (text) wyrfree(context, text);
  text = nullptr;
  length = 0;
  if (wyrcget("DBCSTYPE", 8, 0, 0, WYR_GET_MEMORY, &text, &length, context) == 0 && text)
    o.type = type_row(text, length);
  if (text) wyrfree(context, text);
  // Row 0 does not count as a type. These ranges are what lets encoding_of index its tables
  // without checks of its own.
  o.valid = o.language >= 1 && o.language <= 4 && o.type >= 1 && o.type < kDbTypeRows;
  return o;
}

// Gives null outside the table, so callers must allow for an encoding without a descriptor.
const EncodingDescriptor *encoding_row(int32_t e) {
  return e >= 0 && e <= kLastEncodingRow ? &wztx_einfo[e] : nullptr;
}

void set_text(const char *option, const char *value, int32_t length, void *context) {
  wyrcset(option, static_cast<int32_t>(strlen(option)), 0, 0, 0, value, length, context);
}

// A value the option's own check would refuse (an EBCDIC encoding's name
// for ENCODING, a double-byte type outside the DBCSTYPE values) is stored
// as it is: through the engine the refusal would end the process, for a
// value the system itself derived.
void set_unchecked(const char *option, const char *value, int32_t length, bool checked, void *context) {
  if (checked) return set_text(option, value, length, context);
  uint32_t tag = 0;
  const int32_t index = vyr_get_option_index(option, static_cast<int32_t>(strlen(option)), &tag);
  // The direct store needs the tag and the index combined into one word. An unknown option name
  // gives a negative index and nothing is stored.
  if (index >= 0) store_text_value(tag | static_cast<uint32_t>(index), kSourceRunTime, value, length, context);
}

// Compares exactly, case included, unlike the table lookups above.
bool dbcs_type_value(const char *name) {
  const auto length = static_cast<int64_t>(strlen(name));
  for (int i = 0; i < kDbcsTypeValues; ++i)
    if (dbcstype_vals[i].length_or_value == length && memcmp(dbcstype_vals[i].text, name, length) == 0) return true;
  return false;
}

void set_text(const char *option, const char *value, void *context) {
  set_text(option, value, static_cast<int32_t>(strlen(value)), context);
}

// The encoding the options give in mode 0, or 0.
int32_t encoding_of(const DbcsOptions &o) {
  // Requires options marked valid. A language value above 255 with a mainframe type takes a fixed
  // encoding for languages 1 and 2: value 257 with type row 4 gives 154. Everything else comes
  // from the type's own language column.
  const DbType &t = db_type[o.type];
  if (o.value > 255 && (t.flags & kDbTypeMainframe)) {
    if (o.language == 1) {
      switch (o.type) {
        case 2: return 165;  // FACOM
        case 3: return 166;  // HITAC
        case 4: return 154;  // XHITAC
        default: return 130;
      }
    }
    if (o.language == 2) return 139;
  }
  return t.languages[o.language].encoding;
}

// Stores DBCSLANG in the kernel registry as kernel text, converted from the
// session's base encoding. Any failure leaves the key as it was.
void publish_dbcs_language(void *context) {
  char *text = nullptr;
  int32_t length = 0;
  if (wyrcget("DBCSLANG", 8, 0, 0, WYR_GET_MEMORY, &text, &length, context) != 0 || !text) return;
  // A text of 512 bytes or more is skipped, which leaves the registry key unchanged.
  if (length > 0 && length < kDbcsLanguageRoom) {
    char32_t converted[kDbcsLanguageRoom];
    uint64_t written = 0;
    if (kernel_text(text, length, session_base_encoding(), converted, sizeof converted, &written) == 0)
      registry_set_text(U"LXLOC.DBCSLANG", 14, converted, written);
  }
  wyrfree(context, text);
}

// Returns the encoding it was given on every path; the work is in the options it sets. Nothing is
// stored until both a type and a language row are known, so an unresolved encoding leaves the
// options as they were.
int32_t options_from_encoding(int32_t f, bool valid, void *context) {
  if (f == kEncUtf8) {
    wyrnset("DBCS", 4, 0, 0, 0, 1, context);
    set_text("DBCSLANG", "UNKNOWN", context);
    set_text("DBCSTYPE", "UTF8", context);
    return f;
  }
  const EncodingDescriptor *d = encoding_row(f);
  if (d && (d->klass == kClassShift || d->klass == kClassMulti)) {
    int32_t value = 0, type = 0;
    // The listed encodings have fixed pairs of language value and type row; 154, for example,
    // gives 257 and 4, the reverse of encoding_of. Others take the first table row that names
    // them.
    switch (f) {
      case 118: case 121: case 123: value = 4, type = 16; break;
      case 119: case 159: value = 4, type = 10; break;
      case 125: case 126: case 127: case 160: value = 3, type = 16; break;
      case 130: value = 257, type = 1; break;
      case 135: case 136: case 137: case 138: value = 1, type = 16; break;
      case 139: value = 2, type = 1; break;
      case 140: case 141: case 143: value = 2, type = 16; break;
      case 154: value = 257, type = 4; break;
      case 165: value = 257, type = 2; break;
      case 166: value = 257, type = 3; break;
      default:
        // The break leaves just the inner loop; the test on type ends the outer one.
        for (int t = 1; t < kDbTypeRows && !type; ++t)
          for (int g = 1; g <= 4; ++g)
            if (db_type[t].languages[g].encoding == f) {
              value = g, type = t;
              break;
            }
    }
    if (!type) return f;
    const DbLanguage *language = nullptr;
    for (int i = 0; i < kDbLanguageRows && db_lang[i].name[0]; ++i)
      if (db_lang[i].value == value) {
        language = &db_lang[i];
        break;
      }
    if (!language) return f;
    wyrnset("DBCS", 4, 0, 0, 0, 1, context);
    set_text("DBCSLANG", language->name, context);
    const char *name = db_type[type].name;
    // The type's table name may not be among the accepted DBCSTYPE values, and then it must bypass
    // the option's check.
    set_unchecked("DBCSTYPE", name, static_cast<int32_t>(strlen(name)), dbcs_type_value(name), context);
    return f;
  }
  // For an encoding of neither double-byte class, the options are reset only if they had described
  // a valid double-byte setup.
  if (valid) {
    wyrnset("DBCS", 4, 0, 0, 0, 0, context);
    set_text("DBCSLANG", "NONE", context);
    set_text("DBCSTYPE", "NONE", context);
    publish_dbcs_language(context);
  }
  return f;
}

}  // namespace

extern "C" {

// Long names and short codes are tried before aliases. An alias yields a long name, which is
// looked up once more to get the number; -1 means no match.
int32_t wyrlocale(const char *text, int32_t length) {
  if (!text || length <= 0) return -1;
  const int32_t n = locale_by_name(text, length);
  if (n >= 0) return n;
  for (int i = 0; i < kLocaleAliases; ++i) {
    const LocaleAlias &a = AliasToLocale[i];
    if (caseless_equal(text, length, a.alias, static_cast<int32_t>(strlen(a.alias))))
      return locale_by_name(a.long_name, static_cast<int32_t>(strlen(a.long_name)));
  }
  return -1;
}

// Mode 0 derives the encoding from the options; any other mode derives the options from the
// encoding. In mode 0, invalid options or a combination without an encoding return the argument
// unchanged.
int32_t wyrdbcs(void *context, int32_t mode, int32_t encoding) {
  const DbcsOptions o = read_dbcs_options(context);
  if (mode != 0) return options_from_encoding(encoding, o.valid, context);
  if (!o.valid) return encoding;
  const int32_t e = encoding_of(o);
  if (e == 0) return encoding;
  // When the options agree with the encoding already in use, neither ENCODING nor the registry is
  // written.
  if (e != encoding) {
    const EncodingDescriptor *d = encoding_row(e);
    if (d) set_unchecked("ENCODING", d->name, d->name_length, (d->flags & kFlagAscii) != 0, context);
    publish_dbcs_language(context);
  }
  return e;
}

// Accepts a value by returning 0. The match is exact, so a different letter case is refused.
int32_t hyr_dbcstype(WYR_CALLBACK *record) {
  const char *value = record ? record->value.text : nullptr;
  const int32_t length = value ? record->value_length : 0;
  for (int i = 0; i < kDbcsTypeValues; ++i)
    if (dbcstype_vals[i].length_or_value == length && memcmp(dbcstype_vals[i].text, value, length) == 0) return 0;
  return RC_OPTION_REFUSED_VALUE;
}

// The default is the first accepted value. The length is the room on entry and the size on return,
// and no terminator is added.
int32_t hyr_get_dbcstype_default(char *text, int32_t *length) {
  if (!text || !length) return RC_OPTION_BAD_PARAMETER;
  const auto n = static_cast<int32_t>(dbcstype_vals[0].length_or_value);
  if (*length < n) return RC_OPTION_BUFFER_SMALL;
  memcpy(text, dbcstype_vals[0].text, static_cast<size_t>(n));
  *length = n;
  return 0;
}

int32_t wyrceiMatch(int32_t a, int32_t b) {
  if (a == b) return 1;
  const EncodingDescriptor *da = encoding_row(a), *db = encoding_row(b);
  // Encodings match when their families are equal. One without a descriptor counts as family 0, so
  // two different unknown encodings match.
  return (da ? da->family : 0) == (db ? db->family : 0) ? 1 : 0;
}

int32_t wyrGetLocCei(int32_t locale, int32_t kind) {
  if (kind < 0 || kind >= kPlatformKinds) return 0;
  const TranscodingBlock *tb = session_block();
  // The session's own locale table is preferred, and the built-in one serves before a session
  // block exists. Zero means an unknown kind or locale.
  const LocaleRow *rows = tb ? tb->locales : wztx_loc2encode;
  for (int i = 0; i < kLocaleRows; ++i)
    if (rows[i].locale_id == locale) return rows[i].entries[kind].default_encoding;
  return 0;
}

// The result is inverted: 0 means the locale name begins with "en", and 1 means another language
// or a failed lookup.
int32_t wyrIsEnglish(int32_t locale) {
  const char32_t *name = nullptr;
  int64_t length = 0;
  if (tkzlZYNLCIDToTK(locale, &name, &length) != TK_OK || !name) return 1;
  return length >= 2 && name[0] == U'e' && name[1] == U'n' ? 0 : 1;
}

}  // extern "C"
