// The choice between the internal and the host sort, and the interface
// module a SORTNAME names.
#include "sort_choice.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "options_services.h"
#include "rc_options.h"
#include "rc_util.h"
#include "util_sort.h"
#include "util_services.h"
#include "util_strings.h"

namespace zyn::sort {
namespace {

// The lengths must agree before the text is compared, so "ZYN " with a trailing blank is no match
// and program_of answers Host for it.
bool caseless_equal(const char *text, const char *word) {
  int32_t n = static_cast<int32_t>(strlen(text));
  return n == static_cast<int32_t>(strlen(word)) && wzsteqn(text, n, word, n) == 1;
}

}  // namespace

Program program_of(const char *text) {
  if (!text) return Program::Host;
  if (caseless_equal(text, "ZYN")) return Program::Zyn;
  if (caseless_equal(text, "BEST")) return Program::Best;
  return Program::Host;
}

// Either threshold alone can reach the cut. With sortcut 1000 and sortcutp 50000, 600 records of
// 100 bytes miss the first but make 60000 bytes, so the answer is AtOrAbove.
Cut cut_of(int64_t sortcut, int64_t sortcutp, int64_t records, int64_t record_length) {
  // |records| without overflow at the most negative count.
  uint64_t n = records < 0 ? 0 - static_cast<uint64_t>(records) : static_cast<uint64_t>(records);
  if (sortcut > 0 && n >= static_cast<uint64_t>(sortcut)) return Cut::AtOrAbove;
  if (sortcutp > 0) {
    // The product is taken in double because it could overflow 64 bits.
    double bytes = static_cast<double>(n) * static_cast<double>(record_length);
    return static_cast<double>(sortcutp) <= bytes ? Cut::AtOrAbove : Cut::Below;
  }
  return sortcut > 0 ? Cut::Below : Cut::None;
}

int32_t choice(Program program, Cut cut) {
  // Rows and columns follow the declaration order of Program and Cut, whose values index the
  // table; reordering either enum means reordering this.
  static const int32_t table[3][3] = {
      // no cut            below the cut           at or above the cut
      {WZ_SORT_INTERNAL, WZ_SORT_INTERNAL, WZ_SORT_INTERNAL_CUT},  // ZYN
      {0, WZ_SORT_HOST_BELOW_CUT, 0},                              // HOST
      {WZ_SORT_INTERNAL, WZ_SORT_INTERNAL, 0},                     // BEST
  };
  return table[static_cast<int>(program)][static_cast<int>(cut)];
}

void module_for(const char *sortname, char out[8]) {
  char name[8];
  memset(name, ' ', sizeof name);
  if (sortname) {
    size_t n = strnlen(sortname, sizeof name);
    // Longer names are cut to eight characters, which is why SMARTSORT is matched below as
    // SMARTSOR.
    memcpy(name, sortname, n);
    wzstrup(name, sizeof name);
  }
  const char *chosen = name;
  if (!memcmp(name, "SYNCSORT", 8) || !memcmp(name, "        ", 8)) chosen = "ZYNVOLKA";
  else if (!memcmp(name, "COSORT  ", 8)) chosen = "ZYNBRISK";
  else if (!memcmp(name, "SMARTSOR", 8) || !memcmp(name, "SMRTSORT", 8)) chosen = "ZYNQUADE";
  // A name not matched above passes through as the module name itself; `out` gets no NUL.
  memcpy(out, chosen, 8);
}

int64_t threshold_of(double value) {
  // Fractions from 1 up are truncated, so 2.9 gives 2.
  if (std::isnan(value) || !(value >= 1.0)) return 0;
  // Converting a double beyond the int64_t range is undefined, so values near 2^63 saturate first.
  if (value >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(value);
}

}  // namespace zyn::sort

extern "C" {

int32_t vzsrpgm(WYR_CALLBACK *record) {
  const char *text = record ? record->value.text : nullptr;
  int32_t n = record ? record->value_length : 0;
  if (!text || n < 0) return RC_OPTION_INVALID;
  for (const char *word : {"HOST", "BEST", "ZYN"})
    if (wzstcom(text, n, word, static_cast<int32_t>(strlen(word))) == 0) return 0;
  return RC_OPTION_INVALID;
}

// Every SORTNAME is accepted here, known to module_for or not.
int32_t vzsrname(WYR_CALLBACK *) { return 0; }

}  // extern "C"
