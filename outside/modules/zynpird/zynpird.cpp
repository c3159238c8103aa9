// Stand-in for ZYNPIRD, the string services of the other double-byte
// sessions: Shift_JIS, or EUC-JP when the session's encoding says so. ASCII
// letters and the full-width Latin letters change case.
#include "module_standin.h"
#include "string_services.h"
#include "util_services.h"

namespace {

int sjis_length(uint8_t lead) { return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1; }
int euc_length(uint8_t lead) { return lead == 0x8F ? 3 : (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 2 : 1; }

void ascii(uint8_t *c, bool to_upper) {
  if (to_upper && c[0] >= 'a' && c[0] <= 'z') c[0] = static_cast<uint8_t>(c[0] - 32);
  if (!to_upper && c[0] >= 'A' && c[0] <= 'Z') c[0] = static_cast<uint8_t>(c[0] + 32);
}

// Full-width letters: capitals at (row, first..first+25), small letters at
// (row, first_small..first_small+25).
void wide(uint8_t *c, bool to_upper, uint8_t row, uint8_t capital, uint8_t small) {
  if (c[0] != row) return;
  if (to_upper && c[1] >= small && c[1] < small + 26) c[1] = static_cast<uint8_t>(c[1] - small + capital);
  if (!to_upper && c[1] >= capital && c[1] < capital + 26) c[1] = static_cast<uint8_t>(c[1] - capital + small);
}

void sjis_change(uint8_t *c, int n, bool to_upper) {
  if (n == 1) ascii(c, to_upper);
  if (n == 2) wide(c, to_upper, 0x82, 0x60, 0x81);
}
void euc_change(uint8_t *c, int n, bool to_upper) {
  if (n == 1) ascii(c, to_upper);
  if (n == 2) wide(c, to_upper, 0xA3, 0xC1, 0xE1);
}

const standin::TextForm kSjis = {sjis_length, [](uint8_t *c, int n) { sjis_change(c, n, true); },
                                 [](uint8_t *c, int n) { sjis_change(c, n, false); }};
const standin::TextForm kEuc = {euc_length, [](uint8_t *c, int n) { euc_change(c, n, true); },
                                [](uint8_t *c, int n) { euc_change(c, n, false); }};

// The session's encoding as the supervisor records it; Shift_JIS unless EUC-JP.
const standin::TextForm *form() {
  const GCB *g = v_global_gcb_anchor;
  const ExtensionBlock *x = g ? g->extension_block : nullptr;
  auto *s = x ? static_cast<const DoubleByteSession *>(x->word[kExtensionWordDoubleByte]) : nullptr;
  return s && s->encoding == kEncodingEucJp ? &kEuc : &kSjis;
}

int32_t enter(void *, void *) { return standin::install_string_services(form); }

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNPIRD = zyn_component("zynpird ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNPIRD);
