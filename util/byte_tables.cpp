// The five registered byte tables (transport conversion both ways, upper
// case, lower case, character classes), their constant defaults, and the
// routines that replace, hand out and translate through them. In a
// double-byte session the case routines leave multi-byte characters to the
// string services of destination 4.
#include <cstring>

#include "base_gcb.h"
#include "case_folding.h"
#include "util_services.h"

namespace {

// Builds the default byte tables at compile time and translates text through either those defaults
// or copies registered in the utility block. The exported arrays take their rows from the one
// constant object built here. Registration writes the utility block's areas, and the translate and
// case routines then read them through a check that falls back to the defaults while an area is
// unfilled. Translation and the case routines first ask for a double-byte string service and use
// the plain table loop when there is none.
struct Tables {
  uint8_t identity[256];
  uint8_t upper[256];
  uint8_t lower[256];
  uint8_t classes[256];
  uint8_t ascii_upper[256];
  constexpr Tables() : identity(), upper(), lower(), classes(), ascii_upper() {
    for (int c = 0; c < 256; ++c) {
      identity[c] = static_cast<uint8_t>(c);
      // In the upper half, small and capital letters lie 0x20 apart, so 0xE9 becomes 0xC9. 0xF7
      // and 0xD7 sit inside the ranges but are no letters; 0xDF and 0xFF have no partner at that
      // distance and map to themselves.
      bool small = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
      bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
      upper[c] = static_cast<uint8_t>(small ? c - 0x20 : c);
      lower[c] = static_cast<uint8_t>(capital ? c + 0x20 : c);
      classes[c] = class_of(c);
      // Zero marks a byte this table does not decide: the null byte and everything from 0x80 up.
      // wzstrup ends its ASCII loop on it.
      ascii_upper[c] = static_cast<uint8_t>(c == 0 || c >= 0x80 ? 0 : c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
  }
  // The tests run in ascending order, so each needs only an upper bound: 0x37 fails c <= 0x2F,
  // passes c <= 0x39 and gets 0x84. 0xD7 must be tested before c <= 0xDE, which would otherwise
  // give it 0x01.
  static constexpr uint8_t class_of(int c) {
    if (c <= 0x08) return 0x40;
    if (c <= 0x0D) return 0x48;
    if (c <= 0x1F) return 0x40;
    if (c == 0x20) return 0x28;
    if (c <= 0x2F) return 0x10;
    if (c <= 0x39) return 0x84;
    if (c <= 0x40) return 0x10;
    if (c <= 0x46) return 0x81;
    if (c <= 0x5A) return 0x01;
    if (c <= 0x60) return 0x10;
    if (c <= 0x66) return 0x82;
    if (c <= 0x7A) return 0x02;
    if (c <= 0x7E) return 0x10;
    if (c == 0x7F) return 0x40;
    if (c <= 0x9F) return 0x00;
    if (c <= 0xBF) return 0x10;
    if (c == 0xD7) return 0x10;
    if (c == 0xDF) return 0x03;
    if (c <= 0xDE) return 0x01;
    return 0x02;
  }
};
constexpr Tables kTables;

const uint8_t *default_table(uint32_t index) {
  // The order here must match the table index constants. The index is not checked here, so callers
  // compare it with kByteTables first.
  static const uint8_t *const defaults[kByteTables] = {vz_convert_transport, vz_restore_transport, vz_upshift,
                                                        vz_downshift, vz_u_ctype};
  return defaults[index];
}

uint8_t *registered(uint32_t index) {
  GCB *g = v_global_gcb_anchor;
  return g && g->vz_gcb ? g->vz_gcb->byte_tables[index] : nullptr;
}

// The table to translate through: the registered one once it is filled.
// The areas are laid out zero-filled and filled by the first start-up step;
// no table in use maps both 'A' and 'a' to 0, so until then the constant
// default serves (the image manager lower-cases module names that early).
const uint8_t *in_force(uint32_t index) {
  const uint8_t *table = registered(index);
  return table && (table[uint8_t{'A'}] | table[uint8_t{'a'}]) ? table : default_table(index);
}

template <typename Routine>
Routine string_service(int slot) {
  // A null from the lookup stays null after the cast; callers test it to choose the single-byte
  // path.
  return reinterpret_cast<Routine>(zyn::util::double_byte_routine(slot));
}

}  // namespace

extern "C" {

const uint8_t vz_convert_transport[256] = {
#define ZYN_ROW(n) kTables.identity[n]
#include "table_rows_256.inc"
};
const uint8_t vz_restore_transport[256] = {
#define ZYN_ROW(n) kTables.identity[n]
#include "table_rows_256.inc"
};
const uint8_t vz_upshift[256] = {
#define ZYN_ROW(n) kTables.upper[n]
#include "table_rows_256.inc"
};
const uint8_t vz_downshift[256] = {
#define ZYN_ROW(n) kTables.lower[n]
#include "table_rows_256.inc"
};
const uint8_t vz_u_ctype[256] = {
#define ZYN_ROW(n) kTables.classes[n]
#include "table_rows_256.inc"
};
const uint8_t uptab[256] = {
#define ZYN_ROW(n) kTables.ascii_upper[n]
#include "table_rows_256.inc"
};

// Folds a missing control block, a missing extension and an inactive state into one null, so
// callers need a single test.
const DoubleByteSession *vz_double_byte_session(void) {
  const GCB *g = v_global_gcb_anchor;
  if (!g || !g->extension_block) return nullptr;
  auto *state = static_cast<const DoubleByteSession *>(g->extension_block->word[kExtensionWordDoubleByte]);
  return state && state->active ? state : nullptr;
}

int32_t wztxreg(uint32_t index, const uint8_t *table) {
  if (index >= kByteTables) return WZ_BAD_TABLE_INDEX;
  uint8_t *target = registered(index);
  // Without a utility block there is no area to fill; the call still answers 0 and the defaults
  // stay in force.
  if (!target) return 0;
  if (table) {
    // memmove allows the source to be the registered area itself, as wztxget hands it out.
    memmove(target, table, 256);
    return 0;
  }
  // A null table asks for the default. From kTableUpper on, a double-byte session's string service
  // rebuilds the table instead, and its result is not passed on.
  if (index >= kTableUpper) {
    using Rebuild = int32_t (*)(int32_t, uint8_t *);
    if (Rebuild rebuild = string_service<Rebuild>(kDest4SlotWzsxtrt)) {
      rebuild(static_cast<int32_t>(index), target);
      return 0;
    }
  }
  memcpy(target, default_table(index), 256);
  return 0;
}

int32_t wztxget(uint32_t index, uint8_t **table) {
  if (index >= kByteTables) return WZ_BAD_TABLE_INDEX;
  // Unlike in_force, this hands out the registered area even while it is still zero-filled. The
  // fallback is a constant array, so it may only be read.
  uint8_t *found = registered(index);
  *table = found ? found : const_cast<uint8_t *>(default_table(index));
  return 0;
}

int32_t wztxxlt(uint32_t index, const void *source, void *target, int64_t length) {
  if (index >= kByteTables) return WZ_BAD_TABLE_INDEX;
  if (length <= 0) return 0;
  const uint8_t *table = in_force(index);
  auto *in = static_cast<const uint8_t *>(source);
  auto *out = static_cast<uint8_t *>(target);
  using Offset = int32_t (*)(CharScanState *, int64_t);
  Offset offset = string_service<Offset>(kDest4SlotWzsxoff);
  if (!offset) {
    for (int64_t i = 0; i < length; ++i) out[i] = table[in[i]];
    return 0;
  }
  // One scan state serves the whole pass, with positions rising from 0. Only bytes answered with 1
  // are translated; the others are copied unchanged.
  CharScanState scan{length, in, -1, 0};
  for (int64_t i = 0; i < length; ++i) out[i] = offset(&scan, i) == 1 ? table[in[i]] : in[i];
  return 0;
}

void wzstrup(char *text, int64_t length) {
  auto *s = reinterpret_cast<uint8_t *>(text);
  using CaseRoutine = int32_t (*)(char *, int64_t);
  if (CaseRoutine upper = string_service<CaseRoutine>(kDest4SlotWzsxupr)) {
    int64_t i = 0;
    // Folds the leading ASCII run here and stops at the first zero entry. For the bytes 61 62 C3
    // A9 it stops at i = 2, and the service gets the last two bytes. Everything after the stop
    // goes to the service, later ASCII included.
    for (; i < length && uptab[s[i]] != 0; ++i) s[i] = uptab[s[i]];
    if (i < length) upper(text + i, length - i);
    return;
  }
  const uint8_t *table = in_force(kTableUpper);
  for (int64_t i = 0; i < length; ++i) s[i] = table[s[i]];
}

void vz_lower_bytes(char *text, int64_t length) {
  auto *s = reinterpret_cast<uint8_t *>(text);
  // Asks for no string service, so every byte is mapped on its own even in a double-byte session.
  const uint8_t *table = in_force(kTableLower);
  for (int64_t i = 0; i < length; ++i) s[i] = table[s[i]];
}

void wzstrlo(char *text, int64_t length) {
  using CaseRoutine = int32_t (*)(char *, int64_t);
  if (CaseRoutine lower = string_service<CaseRoutine>(kDest4SlotWzsxlow)) {
    lower(text, length);
    return;
  }
  vz_lower_bytes(text, length);
}

}  // extern "C"
