// The memory-debug grammar: the keywords of ZYN_MEMORY_DEBUG and WMDEBUG
// that switch debugging bits, the pool-type modes and a few tuning values.
// Words are separated by blanks and compared as written (upper case).
#include <cstring>

#include "vm_internal.h"
#include "rc_options.h"

namespace zyn::memory {
namespace {


// Applies a debug option string to the process-wide VM_GCB. vmoparse cuts the text into Word views
// and acts on each as it is read, handing a FILL value to apply_fill, which builds its patterns
// with pattern_of and hex_digit. Settings therefore take effect left to right, and a rejected word
// neither stops nor undoes the others. A Word points into the caller's text and has no terminator
// of its own, so its length bounds each comparison.
struct Word {
  const char *text = nullptr;
  int64_t length = 0;
  bool is(const char *keyword) const {
    return static_cast<int64_t>(strlen(keyword)) == length && memcmp(text, keyword, static_cast<size_t>(length)) == 0;
  }
};

// Leading decimal digits; no digits reads as 0.
uint64_t number_of(const Word &w) {
  uint64_t n = 0;
  // Stops at the first other character, so "12K" reads as 12.
  for (int64_t i = 0; i < w.length && w.text[i] >= '0' && w.text[i] <= '9'; ++i) n = n * 10 + static_cast<uint64_t>(w.text[i] - '0');
  return n;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `count` bytes from 2*count hexadecimal digits, repeated to fill 8 bytes.
bool pattern_of(const char *digits, int count, uint64_t *out) {
  // The caller must have checked that 2*count characters exist and that count is 1 to 8; on a bad
  // digit `out` stays untouched.
  uint8_t bytes[8];
  for (int i = 0; i < count; ++i) {
    int hi = hex_digit(digits[2 * i]), lo = hex_digit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // With count 2, "A1B2" becomes A1 B2 A1 B2 A1 B2 A1 B2 in memory order.
  for (int i = count; i < 8; ++i) bytes[i] = bytes[i % count];
  memcpy(out, bytes, 8);
  return true;
}

// Clearing bit 0x20 turns lower case into upper, so `text` must be given in capitals.
bool equal_fold(const Word &w, const char *text) {
  size_t n = strlen(text);
  if (static_cast<size_t>(w.length) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((w.text[i] & ~0x20) != text[i]) return false;
  return true;
}

// The FILL value: OFF, ON, or hexadecimal patterns for allocations and frees.
bool apply_fill(VM_GCB *g, Word w) {
  if (w.length >= 2 && (w.text[0] == '\'' || w.text[0] == '"') && w.text[w.length - 1] == w.text[0]) {
    ++w.text;
    w.length -= 2;
  }
  // OFF and ON come before the length switch, where they would be refused as patterns.
  if (equal_fold(w, "OFF")) {
    g->debug_flags &= ~kFill;
    return true;
  }
  if (equal_fold(w, "ON")) {
    g->debug_flags |= kFill;
    return true;
  }
  uint64_t a, f;
  switch (w.length) {
    case 2: {
      // Each digit is doubled into a byte: "A5" fills allocations with AA and frees with 55.
      char first[2] = {w.text[0], w.text[0]}, second[2] = {w.text[1], w.text[1]};
      if (!pattern_of(first, 1, &a) || !pattern_of(second, 1, &f)) return false;
      break;
    }
    case 4:
      // In the form ".x.y" the characters x and y index the missing_values table; the unsigned
      // cast keeps the index from going negative.
      if (w.text[0] == '.' && w.text[2] == '.') {
        const GCB *gcb = v_global_gcb_anchor;
        const uint64_t *table = gcb ? static_cast<const uint64_t *>(gcb->missing_values) : nullptr;
        if (!table) return false;
        a = table[static_cast<unsigned char>(w.text[1])];
        f = table[static_cast<unsigned char>(w.text[3])];
        break;
      }
      if (!pattern_of(w.text, 1, &a) || !pattern_of(w.text + 2, 1, &f)) return false;
      break;
    case 8:
    case 16:
    case 32: {
      // Bytes per pattern: 8 digits give 2, so "C1C2D1D2" repeats C1C2 for allocations and D1D2
      // for frees.
      int half = static_cast<int>(w.length / 4);
      if (!pattern_of(w.text, half, &a) || !pattern_of(w.text + 2 * half, half, &f)) return false;
      break;
    }
    default:
      return false;
  }
  // Reached only when both patterns are valid, so a refused value changes nothing in g.
  g->debug_flags |= kFill;
  g->alloc_fill = a;
  g->free_fill = f;
  return true;
}

}  // namespace
}  // namespace zyn::memory

using namespace zyn::memory;

extern "C" int32_t vmoparse(void *, const char *text, int64_t length) {
  if (length < 1 || !text) return 0;
  VM_GCB *g = vmg();
  int32_t answer = 0;
  int64_t at = 0;
  auto next_word = [&](Word *w) {
    while (at < length && text[at] == ' ') ++at;
    if (at >= length) return false;
    w->text = text + at;
    while (at < length && text[at] != ' ') ++at;
    w->length = text + at - w->text;
    return true;
  };
  Word w, value;
  while (next_word(&w)) {
    bool ok = true;
    if (w.is("(") || w.is(")") || w.is("FILL") || w.is("FREQ") || w.is("PADSIZE") || w.is("PADCHAR") ||
        w.is("PROTITEM") || w.is("PROTPOOL") || w.is("MERGELIMIT") || w.is("NOMEMCOUNT")) {
      // Only the parentheses are one character long here; they take no value.
      if (w.length == 1) continue;
      if (!next_word(&value)) {
        // A last word without its value: FILL alone switches filling on.
        if (w.is("PADCHAR")) answer = RC_OPTION_INVALID;
        if (w.is("FILL")) g->debug_flags |= kFill;
        // Leaves the loop only, so refresh_all_checks still runs.
        break;
      }
      // PADSIZE turns any nonzero number into 8, the width that write_pads copies and checkelem
      // compares.
      if (w.is("FILL")) ok = apply_fill(g, value);
      else if (w.is("FREQ")) g->check_freq = static_cast<int32_t>(number_of(value));
      else if (w.is("PADSIZE")) g->pad_size = number_of(value) ? 8 : 0;
      else if (w.is("MERGELIMIT")) g->merge_limit = number_of(value);
      else if (w.is("NOMEMCOUNT")) g->nomem_count = static_cast<int32_t>(number_of(value));
      else if (w.is("PADCHAR")) {
        uint64_t pattern;
        if (value.length == 1) g->pad_char = static_cast<uint8_t>(value.text[0]);
        else if (value.length == 2 && pattern_of(value.text, 1, &pattern)) g->pad_char = static_cast<uint8_t>(pattern);
        else ok = false;
      } else {
        // -1 selects every pool or allocation; other numbers are compared with serials.
        int64_t n = value.length >= 3 && memcmp(value.text, "ALL", 3) == 0 ? -1 : static_cast<int64_t>(number_of(value));
        (w.is("PROTITEM") ? g->protect_item : g->protect_pool) = n;
      }
    } else if (w.length == 3) {
      // A new three-letter keyword belongs in this branch, as the chain below never sees one.
      if (w.is("TKM")) {
        g->tkm_mode = 1;
        g->native_mode = 0;
      }
    } else if (w.is("NOTKM")) g->tkm_mode = 0;
    else if (w.is("CHECK")) g->debug_flags |= 0x2;
    else if (w.is("TRACE")) g->debug_flags |= 0x8;
    else if (w.is("STATS")) g->debug_flags |= 0x800;
    else if (w.is("RESET")) {
      // Drops the bits set by earlier words, while later ones still count: "CHECK RESET TRACE"
      // leaves only TRACE. Fill patterns and pad settings stay.
      g->debug_flags = 0;
      g->protect_item = g->protect_pool = 0;
      g->normal_pools = 0;
    } else if (w.is("NOFILL")) g->debug_flags &= ~kFill;
    else if (w.is("NOCHECK")) g->debug_flags &= ~0x2u;
    else if (w.is("NOSTATS")) g->debug_flags &= ~0x800u;
    else if (w.is("HISTORY")) g->debug_flags |= 0x80;
    else if (w.is("KIBBLES")) g->normal_pools = 0;
    else if (w.is("WMNATIVE")) {
      // Without support both modes keep their values and the word is reported as invalid.
      if (vmnative_supported()) {
        g->tkm_mode = 0;
        g->native_mode = 1;
      } else {
        ok = false;
      }
    } else if (w.is("CALLERID")) g->debug_flags |= 0x10;
    else if (w.is("NOHISTORY")) g->debug_flags &= ~0x80u;
    else if (w.is("KEEPFREES")) g->debug_flags |= 0x40;
    else if (w.is("SCANFREES")) g->debug_flags |= kScanFrees;
    else if (w.is("NOWMNATIVE")) g->native_mode = 0;
    else if (w.is("CALLERIDTB")) g->debug_flags |= 0x20;
    else if (w.is("NOCALLERID")) g->debug_flags &= ~0x30u;
    else if (w.is("NOKEEPFREES")) g->debug_flags &= ~0x40u;
    else if (w.is("NOSCANFREES")) g->debug_flags &= ~kScanFrees;
    else if (w.is("FASTCALLERID")) g->debug_flags |= 0x2000;
    else ok = false;
    if (!ok) answer = RC_OPTION_INVALID;
  }
  refresh_all_checks();
  return answer;
}
