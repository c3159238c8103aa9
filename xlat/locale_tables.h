// The transcoding module's locale tables, generated from
// util/data/transcoding.txt by tools/gen_transcoding_tables.py: the locale
// list, the Windows facts of each locale and the Windows defaults of
// encodings.
#pragma once
#include <cstdint>

namespace zyn::xlat {

constexpr int32_t kLocaleNames = 92;  // locale numbers 0 to 91
constexpr int32_t kWindowsDefaults = 111;

// One row of `localelist`.
struct LocaleName {
  int32_t number;
  char short_code[8];  // such as "en_US", NUL-padded
  int32_t short_length;
  char long_name[32];  // such as "English_UnitedStates"
  int32_t long_length;
  char32_t wide_code[6];  // the short code again, in 32-bit characters
  int32_t wide_length;
  int32_t windows_locale;
  int32_t reserved;
};

// A locale's Windows locale id, code page and character set.
struct WindowsFacts {
  int32_t locale_id, code_page, character_set;
};

// The Windows facts an encoding implies, sorted by encoding id.
struct WindowsDefault {
  int32_t encoding, language, code_page, character_set;
};

extern const LocaleName localelist[kLocaleNames];
extern const WindowsFacts windows_locale_facts[kLocaleNames];
extern const WindowsDefault windows_defaults[kWindowsDefaults];

}  // namespace zyn::xlat
