// Declarations shared by the files of lxloc that no client sees.
#pragma once
#include "nls.h"

// Journal reports are made at this level (only when a journal is given).
#define NLS_REPORT_LEVEL 4

// The kernel handle the instance was created with.
inline TKHandle *nls_kernel(const NLSExtension *nls) { return nls ? nls->header.handle : nullptr; }

// Session settings the supervisor writes into the kernel registry.
// getQRASession: the session encoding id, 0 when the key cannot be read.
int32_t getQRASession(NLSExtension *nls);
// getDBCSLang: the index of the DBCS language named by the registry, 0 when
// the key cannot be read or is empty, the end row (9) when nothing matches.
int32_t getDBCSLang(NLSExtension *nls);
// The same two reads through a kernel handle (the instance may not exist yet).
int32_t nls_registry_session(TKHandle *h);
int32_t nls_registry_dbcs_language(TKHandle *h);

// The session encoding of a new instance: the process codeset name looked
// up in the keyword trie, 29 (with a report) when it names no encoding.
int32_t nls_detect_session_encoding(NLSExtension *nls, TKJournal *jnl);

// The group representative of a DBCS alias group; for members it also
// stores the group's DBCS language and type. Other ids come back unchanged
// and the outputs are left as they were.
int32_t resolveAlias(int32_t id, int32_t *language, int32_t *type);

// Fills a pipeline for a conversion from `from` to `to`; 0 or a status.
TKStatus InitTP(NLSExtension *nls, int32_t from, int32_t to, TranscodePipeline *tp);
// The same, where a side marked as kernel text is UTF-32 in the host's byte
// order (id 26 as an encoding is always big-endian bytes).
TKStatus nls_init_pipeline(NLSExtension *nls, int32_t from, int32_t to, TranscodePipeline *tp, bool kernel_source,
                           bool kernel_target);
// Prepares the two stages of a multi-byte to multi-byte pipeline.
TKStatus initTP_mbcs_mbcs(NLSExtension *nls, TranscodePipeline *tp, const EncodingInfo *source,
                          const EncodingInfo *target);

// The routine pairs that run the multi-byte transcoder's stages.
TKStatus directTranscode(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                         uint64_t *written, uint32_t options);
TKStatus directTranscodeStream(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                               uint64_t *written, TranscodeStreamState *state, uint32_t options);
TKStatus indirectTranscode(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                           uint64_t *written, uint32_t options);
TKStatus indirectTranscodeStream(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                                 uint64_t *written, TranscodeStreamState *state, uint32_t options);

// Gives a pipeline whose set-up failed routines that answer
// NLS_E_NO_TRANSCODER instead of passing bytes through unconverted.
void nls_mark_unavailable(TranscodePipeline *tp);

// Index of the DBCS language whose first or second name equals the text
// (caseless); the table's end row (9) when none does.
int32_t nls_dbcs_language_index(const char32_t *text, int64_t n);
