// The carriage-control strings of an open file (the line end and its
// relatives), converted once at open from the two fixed tables into the
// file's encoding, and the pipelines between a file's encoding and its
// caller's.
#include <cstring>

#include "fxfil_internal.h"
#include "fxfil_records.h"

using namespace zyn::fileext;

namespace {

// One control string before conversion: at most six characters, as in three CR LF pairs, plus the
// closing zero, which length leaves out.
struct CCText {
  char32_t text[7];
  uint32_t length;
};

// Outbound strings by style (1, 2), then the inbound ones (both styles).
constexpr CCText kOutbound[2][FXFIL_OUT_CC] = {
    {{U"\n", 1}, {U"\n\n", 2}, {U"\n\n\n", 3}, {U"\n\f", 2}, {U"\r", 1}, {U"\r", 1}, {U"", 0}, {U"\f", 1},
     {U" ", 1}},
    {{U"\r\n", 2},
     {U"\r\n\r\n", 4},
     {U"\r\n\r\n\r\n", 6},
     {U"\r\n\f", 3},
     {U"\r", 1},
     {U"\r", 1},
     {U"", 0},
     {U"\f", 1},
     {U" ", 1}},
};
constexpr CCText kInbound[FXFIL_IN_CC] = {{U"\n", 1}, {U"\f", 1}, {U"\r", 1}};

// count is the number of strings completed, so a setup that broke off half-way frees just that
// part. Clearing pointer and length keeps the file from holding freed storage.
void free_strings(FxfilFile *f, FxfilCCString *strings, int count) {
  for (int i = 0; i < count; ++i) {
    fx_free(f->pool, strings[i].bytes);
    strings[i].bytes = nullptr;
    strings[i].length = 0;
  }
}

}  // namespace

namespace zyn::fileext {

// Kernel text has create calls of its own, one for each direction. from is tested first, so it
// decides when both sides are NLS_CEI_UCS4BE.
TranscodePipeline *make_pipeline(NLSExtension *nls, uint32_t from, uint32_t to, TKJournal *jnl) {
  if (from == NLS_CEI_UCS4BE) return nls->NLSTPCreateFromTKChar(nls, static_cast<int32_t>(to), 0, jnl);
  if (to == NLS_CEI_UCS4BE) return nls->NLSTPCreateToTKChar(nls, static_cast<int32_t>(from), 0, jnl);
  return nls->NLSTPCreate(nls, static_cast<int32_t>(from), static_cast<int32_t>(to), 0, jnl);
}

void destroy_pipeline(TranscodePipeline **tp) {
  if (*tp && (*tp)->nls) (*tp)->nls->NLSTPDestroy(*tp);
  *tp = nullptr;
}

}  // namespace zyn::fileext

extern "C" {

// Direction 1 fills out_cc, 0 fills in_cc. Any failure frees the strings made so far and leaves
// line_end_max as it was.
TKStatus setupCCTable(FxfilFile *f, uint32_t direction, uint32_t style) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (direction > 1 || style < 1 || style > 2) return FXFIL_E_FAILED;
  const bool outbound = direction == 1;
  const CCText *table = outbound ? kOutbound[style - 1] : kInbound;
  const int count = outbound ? FXFIL_OUT_CC : FXFIL_IN_CC;
  FxfilCCString *strings = outbound ? f->out_cc : f->in_cc;
  // Entry 0 of an outbound style is its line end: one character in style 1, two in style 2. The
  // inbound strings hold one character each, so style matters there only through this factor.
  const uint32_t line_chars = kOutbound[style - 1][0].length;
  NLSExtension *nls = f->nls;

  if (!needs_transcoding(nls, NLS_CEI_UCS4BE, f->file_encoding)) {
    uint32_t largest = 0;
    for (int i = 0; i < count; ++i) {
      const uint64_t bytes = table[i].length * sizeof(char32_t);
      // The empty string still gets one byte, so a null pointer can only mean that storage ran
      // out.
      strings[i].bytes = static_cast<uint8_t *>(fx_alloc(f->pool, bytes ? bytes : 1));
      if (!strings[i].bytes) {
        free_strings(f, strings, i);
        return TK_E_NOMEM;
      }
      memcpy(strings[i].bytes, table[i].text, bytes);
      strings[i].length = bytes;
      if (bytes > largest) largest = static_cast<uint32_t>(bytes);
    }
    // Outbound, style 2 gives 24 bytes (six characters of four). Inbound, style 2 gives 4 * 2 = 8,
    // the room for CR LF.
    f->line_end_max = outbound ? largest : static_cast<uint32_t>(strings[0].length * line_chars);
    return TK_OK;
  }

  TranscodePipeline *tp = make_pipeline(nls, NLS_CEI_UCS4BE, f->file_encoding, nullptr);
  if (!tp) return FXFIL_E_FAILED;
  uint64_t estimate = 0;
  // The estimate is for four source bytes, one character. Without a usable answer four bytes per
  // character are assumed.
  if (nls->NLSByteEstimate(nls, NLS_CEI_UCS4BE, nullptr, 4, static_cast<int32_t>(f->file_encoding), &estimate) !=
          TK_OK ||
      estimate == 0)
    estimate = 4;
  uint64_t largest = outbound ? estimate : estimate * line_chars;
  TKStatus rc = TK_OK;
  int made = 0;
  for (; made < count; ++made) {
    const uint64_t capacity = outbound ? estimate * table[made].length : estimate;
    strings[made].bytes = static_cast<uint8_t *>(fx_alloc(f->pool, capacity ? capacity : 1));
    if (!strings[made].bytes) {
      rc = TK_E_NOMEM;
      break;
    }
    uint64_t written = 0;
    if (table[made].length) {
      TKStatus t = tp->transcode(tp, table[made].text, table[made].length * sizeof(char32_t), strings[made].bytes,
                                 capacity, &written, 0);
      if (!converted(t)) {
        // free_strings below covers only the entries before this one, so the failing entry
        // releases its own buffer.
        fx_free(f->pool, strings[made].bytes);
        strings[made].bytes = nullptr;
        rc = t;
        break;
      }
    }
    strings[made].length = written;
    if (outbound && written > largest) largest = written;
  }
  destroy_pipeline(&tp);
  if (rc != TK_OK) {
    free_strings(f, strings, made);
    return rc;
  }
  f->line_end_max = static_cast<uint32_t>(largest);
  return TK_OK;
}

}  // extern "C"
