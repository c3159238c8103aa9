// What the multi-byte transcoder stand-in's tests build texts from: every
// code of a page as the page writes it, the pages by id, and a pool of the
// booted kernel's lxloc for the tables the tests unpack themselves.
#pragma once
#include <string>
#include <vector>

#include "mbcs_tables.h"

namespace nlstest {

// The ids of the multi-byte pages that have tables of their own, and of the
// ISO-2022 forms.
inline const std::vector<int> &table_ids() {
  static const std::vector<int> ids = {138, 136, 137, 134, 140, 141, 142, 125, 126, 123, 118, 122, 119, 205,
                                       129, 130, 139, 124, 117, 206};
  return ids;
}
inline const std::vector<int> &iso2022_ids() {
  static const std::vector<int> ids = {167, 168, 169, 172, 158};
  return ids;
}
// The forms that are converters only: the ISO-2022 forms and the standard
// compression scheme.
inline std::vector<int> converter_ids() {
  std::vector<int> ids = iso2022_ids();
  ids.push_back(162);
  return ids;
}

// Every code of a page (a plain, GB18030 or shift page) as its bytes: a
// shift page's double-byte codes with their shift-out and shift-in. GB18030
// adds every fourth four-byte code of the BMP and a sample of the others.
inline std::vector<std::string> all_codes(const MbcsTable *t) {
  std::vector<std::string> codes;
  const bool shift = t->form == MbcsForm::kShift;
  for (int b = 0; b < 256; ++b) {
    if (t->single[b] < kMbcsLead) codes.push_back(std::string(1, char(b)));
    if (uint16_t row = t->lead_row[b])
      for (int tr = 0x40; tr < 0x100; ++tr)
        if (t->rows[(row - 1) * 192 + (tr - 0x40)] != kMbcsNone) {
          std::string pair{char(b), char(tr)};
          codes.push_back(shift ? "\x0E" + pair + "\x0F" : pair);
        }
  }
  for (int p = 0; p < t->plane_count; ++p)
    for (int i = 0; i < 94 * 94; ++i) {
      if (t->planes[p * 94 * 94 + i] == kMbcsNone) continue;
      std::string code(1, char(t->plane_lead));
      if (t->plane_first) code += char(t->plane_first + p);
      code += char(0xA1 + i / 94);
      code += char(0xA1 + i % 94);
      codes.push_back(code);
    }
  for (uint32_t r = 0; r < t->four_run_count; ++r)
    for (uint32_t k = 0; k < t->four_runs[3 * r + 2]; k += 4) {
      uint32_t linear = t->four_runs[3 * r] + k;
      codes.push_back({char(0x81 + linear / 12600), char(0x30 + linear / 1260 % 10), char(0x81 + linear / 10 % 126),
                       char(0x30 + linear % 10)});
    }
  if (t->form == MbcsForm::kGb18030)
    for (uint32_t linear = 189000; linear < 189000 + 0x100000; linear += 4099)
      codes.push_back({char(0x81 + linear / 12600), char(0x30 + linear / 1260 % 10), char(0x81 + linear / 10 % 126),
                       char(0x30 + linear % 10)});
  return codes;
}

}  // namespace nlstest
