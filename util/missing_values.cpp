// Missing values: the index string, the character-to-missing-value table,
// the first byte of the IBM float form and the PC code byte by index, the
// MISSING text and the recogniser of missing-value text.
#include <cstring>

#include "base_gcb.h"
#include "util_services.h"

namespace {

constexpr char kIndexString[] = " _.ABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr int index_of_character(int c) {
  if (c == '_' || c == '-') return kMissingIndexUnderscore;
  if (c >= 'A' && c <= 'Z') return kMissingIndexA + (c - 'A');
  if (c >= 'a' && c <= 'z') return kMissingIndexA + (c - 'a');
  return kMissingIndexOrdinary;
}

// EBCDIC codes of the letters, for the IBM float form.
constexpr uint8_t ebcdic_letter(int k) {
  return static_cast<uint8_t>(k < 9 ? 0xC1 + k : k < 18 ? 0xD1 + (k - 9) : 0xE2 + (k - 18));
}

struct MissingForms {
  uint64_t table_bits[128];
  uint8_t ibm[29];
  uint8_t pc[29];
  constexpr MissingForms() : table_bits(), ibm(), pc() {
    for (int c = 0; c < 128; ++c) table_bits[c] = vz_missing_bits(index_of_character(c));
    ibm[kMissingIndexUnderscore] = 0x6D;
    ibm[kMissingIndexOrdinary] = 0x80;
    pc[kMissingIndexUnderscore] = static_cast<uint8_t>(~'-');
    pc[kMissingIndexOrdinary] = static_cast<uint8_t>(~'.');
    for (int k = 0; k < 26; ++k) {
      ibm[kMissingIndexA + k] = ebcdic_letter(k);
      pc[kMissingIndexA + k] = static_cast<uint8_t>(~('A' + k));
    }
  }
};
constexpr MissingForms kForms;

bool blank(char c) { return c == ' '; }

VZ_GCB *utility_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->vz_gcb : nullptr;
}

const double *missing_table() {
  GCB *g = v_global_gcb_anchor;
  return g && g->missing_values ? static_cast<const double *>(g->missing_values) : foo;
}

uint8_t fold(char c) {
  GCB *g = v_global_gcb_anchor;
  const uint8_t *upper = g && g->upcase_table && g->upcase_table[uint8_t{'a'}] ? g->upcase_table : vz_upshift;
  return upper[static_cast<uint8_t>(c)];
}

// The table's entry for a folded character; bytes above 0x7F have none and
// stand for the ordinary missing value.
double entry_for(uint8_t c) { return missing_table()[c < 128 ? c : '.']; }

bool rest_blank(const char *text, int32_t from, int32_t length) {
  for (int32_t i = from; i < length; ++i)
    if (!blank(text[i])) return false;
  return true;
}

}  // namespace

extern "C" {

const char mv_ieee[30] = " _.ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(sizeof kIndexString == sizeof mv_ieee);

// The bit patterns read as doubles at compile time: constant data, and no
// step at start-up.
const double foo[128] = {
#define ZYN_ROW(n) __builtin_bit_cast(double, kForms.table_bits[n])
#include "table_rows_128.inc"
};
const uint8_t ibm_miss[29] = {
#define ZYN_ROW(n) kForms.ibm[n]
#include "table_rows_29.inc"
};
const uint8_t pcmissing[29] = {
#define ZYN_ROW(n) kForms.pc[n]
#include "table_rows_29.inc"
};

void wzmisse(const char *text, int32_t length) {
  VZ_GCB *vz = utility_block();
  if (!vz) return;
  if (length < 0 || !text) length = 0;
  if (length > kMissingTextMax) length = kMissingTextMax;
  memmove(vz->missing_text, text ? text : "", static_cast<size_t>(length));
  vz->missing_text[length] = '\0';
}

int32_t wzifmch(const char *text, int32_t length, double *value) {
  *value = __builtin_bit_cast(double, vz_missing_bits(kMissingIndexOrdinary));
  if (length <= 0 || !text) return 1;
  int32_t i = 0;
  while (i < length && blank(text[i])) ++i;
  if (i == length) return 1;
  char c = text[i];
  bool last = i + 1 == length;
  if (c == '.' && last) return 1;
  if (c == '.' && !blank(text[i + 1])) {
    uint8_t next = fold(text[i + 1]);
    if (next != '_' && !(next >= 'A' && next <= 'Z')) return 0;
    if (!rest_blank(text, i + 2, length)) return 0;
    *value = entry_for(next);
    return 1;
  }
  if (!last && !blank(text[i + 1])) return 0;
  uint8_t folded = fold(c);
  VZ_GCB *vz = utility_block();
  const char *missing = vz ? vz->missing_text : ".";
  size_t n = strnlen(missing, sizeof vz->missing_text);
  if (!memchr(missing, folded, n) || folded == 0) return 0;
  if (!rest_blank(text, i + 1, length)) return 0;
  *value = entry_for(folded);
  return 1;
}

}  // extern "C"
