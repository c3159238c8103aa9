// Stand-in for ZYNPIRU, the string services of UTF-8 sessions: characters
// of one to four bytes; ASCII, Latin-1 and Latin Extended-A letters change
// case (those whose partner has the same length).
#include "module_standin.h"
#include "string_services.h"

namespace {

int length(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  return 1;  // ASCII, and a stray continuation byte stands alone
}

uint32_t code_point(const uint8_t *c) { return static_cast<uint32_t>((c[0] & 0x1F) << 6 | (c[1] & 0x3F)); }
void store(uint8_t *c, uint32_t cp) {
  c[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
  c[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
}

// Latin Extended-A: pairs with the capital on the even code point, except
// 0139-0148 and 0179-017E, where it is on the odd one.
bool odd_capitals(uint32_t cp) { return (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E); }
bool paired(uint32_t cp) {
  return (cp >= 0x100 && cp <= 0x137) || odd_capitals(cp) || (cp >= 0x14A && cp <= 0x177);
}

// Maps the two-byte character at `c` to its partner when `to_upper` says so.
void change(uint8_t *c, int n, bool to_upper) {
  if (n == 1) {
    uint8_t b = c[0];
    if (to_upper && b >= 'a' && b <= 'z') c[0] = static_cast<uint8_t>(b - 32);
    if (!to_upper && b >= 'A' && b <= 'Z') c[0] = static_cast<uint8_t>(b + 32);
    return;
  }
  if (n != 2) return;
  uint32_t cp = code_point(c);
  if (cp >= 0xC0 && cp <= 0xFE && cp != 0xD7 && cp != 0xF7 && cp != 0xDF) {
    bool capital = cp < 0xE0;
    if (to_upper && !capital) store(c, cp - 0x20);
    if (!to_upper && capital) store(c, cp + 0x20);
  } else if (paired(cp)) {
    bool capital = odd_capitals(cp) ? (cp & 1) : !(cp & 1);
    if (to_upper && !capital) store(c, cp - 1);
    if (!to_upper && capital) store(c, cp + 1);
  }
}

const standin::TextForm kForm = {length, [](uint8_t *c, int n) { change(c, n, true); },
                                 [](uint8_t *c, int n) { change(c, n, false); }};

int32_t enter(void *, void *) {
  return standin::install_string_services([] { return &kForm; });
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNPIRU = zyn_component("zynpiru ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNPIRU);
