// Private to the file extension's open files: what the open, the
// carriage-control set-up and the record readers and writers share about
// encodings, pipelines and byte-order marks.
#pragma once
#include <bit>
#include <cstdint>

#include "fileext_fxfil_open.h"

namespace zyn::fileext {

inline bool is_variable(uint32_t record_format) {
  return record_format == FXFIL_RECFM_VARIABLE || record_format == FXFIL_RECFM_VARIABLE2;
}

// Whether data in encoding `from` must be converted for `to`, where 26 on
// either side is kernel text: 32-bit characters in the host's byte order,
// which are the bytes of encoding 26 only on a big-endian host.
inline bool needs_transcoding(NLSExtension *nls, uint32_t from, uint32_t to) {
  if (from == NLS_CEI_UCS4BE && to == NLS_CEI_UCS4BE) return std::endian::native != std::endian::big;
  return nls->NLSNeedsTranscoding(nls, static_cast<int32_t>(from), static_cast<int32_t>(to)) != 0;
}

// A pipeline from one to the other, kernel text standing for 26; null on
// failure (reported to the journal by the maker).
TranscodePipeline *make_pipeline(NLSExtension *nls, uint32_t from, uint32_t to, TKJournal *jnl);
void destroy_pipeline(TranscodePipeline **tp);

// Whether a conversion's status is a success (substitutions included).
inline bool converted(TKStatus rc) {
  return rc == TK_OK || rc == NLS_S_CONVERTED || rc == NLS_S_SUBSTITUTED || rc == NLS_S_CARRIED;
}

}  // namespace zyn::fileext
