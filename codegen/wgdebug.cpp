// The WGDEBUG option: its words turn the code generator's switches on and
// off (hgopt_wgdebug).
#include <cstring>

#include "control.h"
#include "options_services.h"
#include "rc_options.h"

namespace {

// A word in both its spellings (compared in this order) and its bits.
struct WgdebugWord {
  const char *upper;
  const char *lower;
  int32_t bits;
};

// In the order they are tried: DISALL before DIS.
constexpr WgdebugWord kWords[] = {
    {"DISALL", "disALL", WG_DIS | WG_DISALL},
    {"DIS", "dis", WG_DIS},
    {"ICODE", "icode", WG_ICODE},
    {"PERF", "perf", WG_PERF},
    {"ICNT", "icnt", WG_ICNT},
    {"SIZE", "size", WG_SIZE},
    {"TIME", "time", WG_TIME},
    {"V", "v", WG_VERBOSE},
    {"ALL", "all", WG_ALL},
    {"MMAP", "mmap", WG_MMAP},
    {"TRACK", "track", WG_NOTRACK},
};

// The most of an unknown rest the error line shows. The log writers drop a
// line that does not fit their 512 bytes, so a longer rest would lose the
// whole report; it is cut instead.
constexpr int64_t kReportedRest = 256;

// True when the `left` bytes at `text` begin with `word`.
bool begins_with(const char *text, int64_t left, const char *word) {
  const size_t n = strlen(word);
  return left >= static_cast<int64_t>(n) && memcmp(text, word, n) == 0;
}

// The word the text begins with, or null.
const WgdebugWord *word_at(const char *text, int64_t left) {
  for (const WgdebugWord &w : kWords)
    if (begins_with(text, left, w.upper) || begins_with(text, left, w.lower)) return &w;
  return nullptr;
}

}  // namespace

extern "C" int32_t hgopt_wgdebug(WYR_CALLBACK *record) {
  WgControl *c = zyn::codegen::control();
  if (!c || !record || !record->value.text || record->value_length <= 0) return 0;
  const char *const text = record->value.text;
  const int64_t length = record->value_length;
  int64_t at = 0;
  while (at < length) {
    if (text[at] == '\'') {
      ++at;
      continue;
    }
    const bool no = begins_with(text + at, length - at, "NO") || begins_with(text + at, length - at, "no");
    if (no) at += 2;
    const WgdebugWord *w = word_at(text + at, length - at);
    if (!w) {
      const int64_t rest = length - at < kReportedRest ? length - at : kReportedRest;
      zyn::codegen::log_line("ERROR:  INVALID WGDEBUG OPTION VALUE: %*s %n", rest, text + at);
      return RC_OPTION_INVALID;
    }
    // TRACK clears the no-tracking bit, NOTRACK sets it.
    const bool set = (w->bits == WG_NOTRACK) ? no : !no;
    c->flags = set ? (c->flags | w->bits) : (c->flags & ~w->bits);
    if (w->bits == WG_MMAP) hm_extend_memory = no ? 0 : 1;
    at += static_cast<int64_t>(strlen(w->upper)) + 1;
  }
  return 0;
}
