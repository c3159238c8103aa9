// The two transcoder extensions lxloc loads on first need, as lxloc uses
// them: the single-byte transcoders "sumvelk" and the multi-byte transcoders
// "pomtrax". Both are kernel extensions (header words 0-6) found by name.
//
// sumvelk's set-up operations (words 10-13) take the NLS instance, the
// pipeline and the source and target rows, and install the pipeline's
// transcode and stream routines themselves, honouring stage A's swap flags.
// A table block they hang in stage A's buffer word is marked with
// NLS_TP_OWNS_BUFFER and freed to the NLS pool with the pipeline.
//
// pomtrax's set-up operations (words 10-19) take the pomtrax instance, a
// stage and the source and target rows, and install a stage routine in the
// stage. Its stage routines read and write UTF-16 and UTF-32 big-endian
// only: lxloc brings a swapped source to big-endian order before calling
// them and swaps their output after. A stage routine converts whole
// characters: it stores the bytes it used in the state's consumed count
// and answers NLS_S_CARRIED when the input ends inside a character and a
// state was given (the caller moves the rest into the state's carry);
// NLS_E_TARGET_FULL, NLS_S_SUBSTITUTED and 0 as the stream frame does.
// lxloc stores its instance in pomtrax's word 20.
//
// A set-up for an encoding the extension carries no table for answers
// NLS_E_NO_TRANSCODER.
#pragma once
#include "nls.h"

typedef TKStatus (*NLSSbcsSetupOp)(NLSExtension *nls, TranscodePipeline *tp, const EncodingInfo *source,
                                   const EncodingInfo *target);
typedef TKStatus (*NLSStageSetupOp)(TKInstance *pomtrax, TranscodeStage *stage, const EncodingInfo *source,
                                    const EncodingInfo *target);

// The single-byte transcoder instance.
struct NLSSbcsTranscoder {
  TKInstance header;
  uint64_t reserved7[3];
  NLSSbcsSetupOp sbcs_sbcs;     // word 10: single-byte to single-byte
  NLSSbcsSetupOp sbcs_unicode;  // word 11: single-byte to UTF-8, UTF-EBCDIC, UTF-16 or UTF-32
  NLSSbcsSetupOp unicode_sbcs;  // word 12: UTF-16 or UTF-32 to single-byte
  NLSSbcsSetupOp utf8_sbcs;     // word 13: UTF-8 or UTF-EBCDIC to single-byte
};

// The multi-byte transcoder instance.
struct NLSMbcsTranscoder {
  TKInstance header;
  uint64_t reserved7[3];
  NLSStageSetupOp sbcs_mbcs;    // word 10
  NLSStageSetupOp mbcs_sbcs;    // word 11
  NLSStageSetupOp utf16_mbcs;   // word 12
  NLSStageSetupOp mbcs_utf16;   // word 13
  NLSStageSetupOp utf32_mbcs;   // word 14
  NLSStageSetupOp mbcs_utf32;   // word 15
  NLSStageSetupOp utf8_mbcs;    // word 16
  NLSStageSetupOp mbcs_utf8;    // word 17
  NLSStageSetupOp utfe_mbcs;    // word 18
  NLSStageSetupOp mbcs_utfe;    // word 19
  NLSExtension *nls;            // word 20, stored by lxloc
};

static_assert(offsetof(NLSSbcsTranscoder, sbcs_sbcs) == 10 * 8);
static_assert(offsetof(NLSSbcsTranscoder, utf8_sbcs) == 13 * 8);
static_assert(offsetof(NLSMbcsTranscoder, sbcs_mbcs) == 10 * 8);
static_assert(offsetof(NLSMbcsTranscoder, mbcs_utfe) == 19 * 8);
static_assert(offsetof(NLSMbcsTranscoder, nls) == 20 * 8);
