// Character data of lxloc: the property record of a code point and its
// simple upper- and lower-case forms, from the compiled records of the
// Unicode 3.0 Basic Multilingual Plane. Read-only; any thread may call.
#include "unidata.h"

#include <cstring>

namespace zyn::nls {

extern const NLSUnidata kUnidataDefault = {0xFFFF, NLS_CAT_CO, NLS_BIDI_L, 0, 0, 0, {0, 0}};

const NLSUnidata &unidata_lookup(int32_t cp) {
  if (cp >= 0 && cp < 256) return kUnidata[cp];
  for (const auto &block : kUnidataBlocks)
    if (cp >= static_cast<int32_t>(block[0].code_point) && cp <= static_cast<int32_t>(block[1].code_point))
      return block[0];
  int lo = 256, hi = kUnidataRecords - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int32_t at = static_cast<int32_t>(kUnidata[mid].code_point);
    if (at == cp) return kUnidata[mid];
    if (at < cp)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return kUnidataDefault;
}

namespace {

// Below 256 the mapping always applies; above only when flag bit 0 asks
// for it. Negative code points have no record and map to themselves.
int32_t map_case(int32_t cp, uint32_t flags, uint16_t NLSUnidata::*field) {
  if (cp < 0 || (cp >= 256 && !(flags & NLS_CASE_BEYOND_LATIN1))) return cp;
  uint16_t m = unidata_lookup(cp).*field;
  return m ? m : cp;
}

}  // namespace

}  // namespace zyn::nls

extern "C" {

// Copies the code point's 24-byte record. 0; TK_E_INVALID for a null
// record (nothing written).
TKStatus NLSGetUnidata(int32_t cp, void *record) {
  if (!record) return TK_E_INVALID;
  memcpy(record, &zyn::nls::unidata_lookup(cp), sizeof(NLSUnidata));
  return TK_OK;
}

int32_t NLSToUpper(int32_t cp, uint32_t flags) { return zyn::nls::map_case(cp, flags, &NLSUnidata::upper); }

int32_t NLSToLower(int32_t cp, uint32_t flags) { return zyn::nls::map_case(cp, flags, &NLSUnidata::lower); }

}  // extern "C"
