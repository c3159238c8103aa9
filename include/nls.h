// The national-language extension `lxloc` as kernel clients see it: the
// extension instance `NLSExtension` (found in handle word 27), the rows of
// its encoding table, transcoding pipelines and stream states, the status
// codes it answers and the routines in its operation words.
//
// Every record here is read by position by other deliverables or by the
// transcoder extensions, so each is a standard-layout struct of fixed-width
// fields with its offsets pinned below. 32-bit fields that share a word sit
// at the lower byte offset ("first half of the word"), the same place on
// both byte orders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"
#include "rc_nls.h"

// Status codes: include/rc_nls.h (message set 2045).

// ---- Encoding ids with a role of their own ------------------------------------
#define NLS_CEI_SESSION 0     // given to pipeline creation: the session encoding
#define NLS_CEI_UTF16 19      // treated as 24
#define NLS_CEI_UTF8 20
#define NLS_CEI_UCS2BE 24
#define NLS_CEI_UCS2LE 25
#define NLS_CEI_UCS4BE 26     // kernel text when a pipeline converts to or from it
#define NLS_CEI_UCS4LE 27
#define NLS_CEI_ASCII 28
#define NLS_CEI_LATIN1 29     // the default encoding
#define NLS_CEI_WLATIN1 62
#define NLS_CEI_UTFE 161
#define NLS_CEI_SCSU 162      // the standard compression scheme for Unicode
#define NLS_CEI_EBCDIC_ANY 203
#define NLS_CEI_ANY 204
#define NLS_CEI_ROWS 208      // rows 0-207; 1-206 are the valid encodings
#define NLS_CEI_MAX 206

// Encoding kinds (EncodingInfo::kind).
#define NLS_KIND_SBCS 0
#define NLS_KIND_UTF8 1       // UTF-8 and UTF-EBCDIC
#define NLS_KIND_UTF16 2
#define NLS_KIND_UTF32 3
#define NLS_KIND_DBCS_SHIFT 4 // double-byte with shift states or escape sequences
#define NLS_KIND_MBCS 5       // multi-byte without shift states

// Family flags (EncodingInfo::family).
#define NLS_FAMILY_ASCII 0x1u
#define NLS_FAMILY_EBCDIC 0x8u

// Name kinds of NLSGetCei.
#define NLS_NAME_KEYWORD 0
#define NLS_NAME_SHORT 1
#define NLS_NAME_NAME 2
#define NLS_NAME_DESCRIPTION 3
#define NLS_NAME_LONG_DESCRIPTION 4
#define NLS_NAME_IANA 6
#define NLS_NAME_CCSID 7
#define NLS_NAME_WINDOWS 8
#define NLS_NAME_JAVA 9

// ---- Encoding table rows -------------------------------------------------------

// A name field of a row: kernel text in a fixed array, then its length in
// characters. Invariant: length <= N and text[length..N-1] are zero.
template <int N>
struct NLSName {
  char32_t text[N];
  uint32_t length;
};

// What a multi-byte row tells the transcoder extensions. Only `table` is
// read by lxloc itself: it is non-zero exactly for the multi-byte rows.
struct NLSDbcsBlock {
  uint32_t reserved0;
  uint32_t method;        // 0 lead bytes, 1 shift-out/shift-in or escapes, 2 EUC
  uint64_t table;         // DBCS table number; 0 for single-byte and Unicode rows
  uint32_t reserved16;
  uint32_t dbcs_class;    // 1-5
  uint16_t shift_length;  // bytes in each of the two sequences (0-3)
  uint8_t shift_out[3];
  uint8_t shift_out_end;  // 0
  uint8_t shift_in[3];
  uint8_t shift_in_end;   // 0
  uint16_t dbcs_blank;
  uint8_t lead[8];        // (first, last) byte pairs; (0, 0) unused
  uint8_t trail[12];
  uint32_t associated;    // the Windows or reference encoding of the same script
  uint32_t reserved60;
};

// One row of the encoding table, indexed by its id. Rows are read-only and
// live as long as the extension is loaded.
struct EncodingInfo {
  uint32_t id;            // the row's own id
  uint32_t kind;          // NLS_KIND_*
  uint32_t family;        // NLS_FAMILY_* (0 for Unicode forms, 9 for "any")
  uint32_t blank;         // as stored, read as a big-endian number
  uint32_t substitution;  // likewise: 0x1A, 0x3F, 0xFFFD, 0xEFBFBD, ...
  uint8_t max_bytes;      // most bytes one character takes
  uint8_t reserved21[3];
  NLSName<5> short_name;
  NLSName<13> name;
  NLSName<33> description;
  NLSName<18> ce_name;    // used in messages
  NLSName<41> long_description;
  NLSName<32> iana_name;
  NLSName<32> java_name;
  NLSName<5> ccsid;
  NLSName<6> windows_cp;
  NLSDbcsBlock dbcs;
};

// ---- Unicode character data ------------------------------------------------------

// The property record of one code point (NLSGetUnidata copies it out). A
// block record's code point is the block's first, not the one asked for.
struct NLSUnidata {
  uint32_t code_point;
  uint32_t category;      // one NLS_CAT_* bit
  uint32_t bidi;          // NLS_BIDI_*
  uint32_t combining;     // canonical combining class, 0-240
  uint16_t upper;         // simple upper-case mapping, 0 when none
  uint16_t lower;         // simple lower-case mapping, 0 when none
  uint16_t decomposition[2]; // canonical: base and mark (mark 0 for a singleton), both 0 when none
};

// General categories, one bit each.
#define NLS_CAT_LU 0x1u
#define NLS_CAT_LL 0x2u
#define NLS_CAT_LT 0x4u
#define NLS_CAT_MN 0x8u
#define NLS_CAT_CC 0x1000u
#define NLS_CAT_CS 0x4000u
#define NLS_CAT_CO 0x8000u
#define NLS_CAT_LO 0x40000u
// Bidirectional classes that have a role here (the full list runs 0 L to 18 ON).
#define NLS_BIDI_L 0u
#define NLS_BIDI_NSM 13u
#define NLS_BIDI_BN 14u

// NLSToUpper/NLSToLower flag: map code points from U+0100 up too.
#define NLS_CASE_BEYOND_LATIN1 0x1u

// ---- Transcoding pipelines -------------------------------------------------------

struct TranscodePipeline;
struct TranscodeStage;
struct NLSExtension;
struct TKLocale;

// The caller's record of one stream, zero-filled before the first call and
// passed to every call of that stream. Invariant: carry_length <= 8, and
// carry_pending is 0 whenever carry_length is 0.
struct TranscodeStreamState {
  uint32_t status;          // NLS_STREAM_SUBSTITUTED after a call that substituted; the other bits are the
                            // multi-byte transcoder's (NLS_STREAM_TRANSCODER_BITS)
  uint32_t transcoder_state;  // the multi-byte transcoder's: a stateful encoding's shifts and designations
  uint64_t consumed;        // source bytes of the last call that were used
  uint8_t carry_pending;
  uint8_t transcoder_words[7];  // the multi-byte transcoder's too (the compression scheme's windows)
  uint64_t carry_length;
  uint8_t carry[8];         // the incomplete character the last call ended in
};
#define NLS_STREAM_SUBSTITUTED 0x100u
// Status bits a stateful source's decoder keeps its state in, beside the
// transcoder's words (the compression scheme's eight windows need them).
#define NLS_STREAM_TRANSCODER_BITS (~NLS_STREAM_SUBSTITUTED)

// Transcode routine (pipeline word 4) and stream routine (word 5). Options is
// a 16-bit word handed to transcoder-extension stage routines.
typedef TKStatus (*NLSTranscodeRoutine)(TranscodePipeline *tp, const void *src, uint64_t srcbytes, void *tgt,
                                        uint64_t tgtcap, uint64_t *written, uint32_t options);
typedef TKStatus (*NLSStreamRoutine)(TranscodePipeline *tp, const void *src, uint64_t srcbytes, void *tgt,
                                     uint64_t tgtcap, uint64_t *written, TranscodeStreamState *state,
                                     uint32_t options);
// Stage routine, installed by the multi-byte transcoder extension.
typedef TKStatus (*NLSStageRoutine)(TKInstance *transcoder, TranscodeStage *stage, const void *src,
                                    uint64_t srcbytes, void *tgt, uint64_t tgtcap, uint64_t *written,
                                    TranscodeStreamState *state, uint32_t options);

// One conversion step. In stage A of a pipeline the two swap flags describe
// the whole pipeline; stage B's are unused.
struct TranscodeStage {
  uint32_t source_id;
  uint32_t target_id;
  uint8_t source_swapped;   // source is the other byte order of its Unicode form
  uint8_t target_swapped;   // output is swapped after conversion
  uint8_t reserved10[2];
  uint32_t target_blank;    // from the target row
  int8_t target_max_bytes;  // from the target row
  uint8_t reserved17[7];
  void *buffer;             // a block the transcoder extension may hang here
  NLSStageRoutine routine;  // installed by the transcoder extension
  const NLSDbcsBlock *source_block;
  const NLSDbcsBlock *target_block;
  uint64_t extension[5];    // the transcoder extension's own
};

// A pipeline: 32 words, zero-filled by InitTP. Its top (stage A's ids,
// blank and max bytes) describes the whole conversion of a one-stage
// pipeline. Words 0-1 stay zero. Word 2 of a pipeline made by the create
// operations holds a release routine that calls NLSTPDestroy; the prebuilt
// pipelines of the instance have none.
struct TranscodePipeline {
  uint64_t reserved0[2];
  TKStatus (*release)(TranscodePipeline *tp);
  NLSExtension *nls;              // the instance that made it
  NLSTranscodeRoutine transcode;
  NLSStreamRoutine stream;
  uint8_t reserved48[4];
  uint8_t two_stage;              // set when both stages are prepared
  uint8_t reserved53[3];
  TranscodeStage stage_a;
  TranscodeStage stage_b;
  uint32_t flags;                 // NLS_TP_OWNS_BUFFER
  uint32_t reserved252;
};
#define NLS_TP_OWNS_BUFFER 0x1u

// ---- The extension instance -------------------------------------------------------

typedef TKStatus (*NLSByteEstimateOp)(NLSExtension *nls, int32_t from, const void *reserved, uint64_t count,
                                      int32_t to, uint64_t *estimate);
typedef int32_t (*NLSNeedsTranscodingOp)(NLSExtension *nls, int32_t a, int32_t b);
typedef TKStatus (*NLSGetCeiOp)(NLSExtension *nls, const char32_t *name, uint64_t length, int32_t kind,
                                int32_t *id);
typedef TKStatus (*NLSGetEncodingPropertiesOp)(NLSExtension *nls, int32_t id, const EncodingInfo **row);
typedef TranscodePipeline *(*NLSTPCreateOp)(NLSExtension *nls, int32_t from, int32_t to, uint64_t reserved,
                                            TKJournal *jnl);
typedef TranscodePipeline *(*NLSTPCreateOneOp)(NLSExtension *nls, int32_t id, uint64_t reserved,
                                               TKJournal *jnl);
typedef TKStatus (*NLSTPDestroyOp)(TranscodePipeline *tp);
typedef TKStatus (*NLSUtfOp)(NLSExtension *nls, const void *src, uint64_t srcbytes, void *tgt, uint64_t tgtcap,
                             uint64_t *written);
typedef TKStatus (*NLSUtfStreamOp)(NLSExtension *nls, const void *src, uint64_t srcbytes, void *tgt,
                                   uint64_t tgtcap, uint64_t *written, TranscodeStreamState *state);
typedef TKStatus (*NLSGetUnidataOp)(int32_t cp, void *record);
typedef int32_t (*NLSCaseOp)(int32_t cp, uint32_t flags);
typedef TKLocale *(*NLSLocaleCreateOp)(NLSExtension *nls, const char32_t *name, uint64_t length);
typedef void *(*NLSSerializeLocaleOp)(TKLocale *locale, uint64_t *length);
typedef TKLocale *(*NLSUnserializeLocaleOp)(NLSExtension *nls, const void *block, uint64_t length);
typedef TKStatus (*NLSDestroyStreamHandleOp)(NLSExtension *nls, void *block);
typedef int32_t (*NLSGetCeiDBCSCompatibleOp)(NLSExtension *nls, int32_t language, int32_t type);
typedef TKStatus (*NLSGetDBCSCompatibleOp)(NLSExtension *nls, int32_t id, int32_t *language, int32_t *type);
typedef TKStatus (*NLSValidLocNameOp)(NLSExtension *nls, const char32_t *name, uint64_t length, uint32_t flags,
                                      const void **row);

#define NLS_PREBUILT_PIPELINES 8

// The instance: 306 words from the extension's own pool, zero-filled. Words
// 0-6 are the kernel-extension header. After creation only the lazily
// loaded transcoder instances (words 48 and 49) change, by atomic stores.
struct NLSExtension {
  TKInstance header;              // tag "oven", kernel release, versions, handle, NLSDestroy
  uint64_t reserved7[2];
  uint32_t default_encoding;      // always 29
  uint32_t reserved76;
  NLSByteEstimateOp NLSByteEstimate;                 // word 10
  NLSNeedsTranscodingOp NLSNeedsTranscoding;
  NLSGetCeiOp NLSGetCei;
  NLSGetEncodingPropertiesOp NLSGetEncodingProperties;
  NLSTPCreateOp NLSTPCreate;
  NLSTPCreateOneOp NLSTPCreateToTKChar;              // word 15
  NLSTPCreateOneOp NLSTPCreateFromTKChar;
  NLSTPDestroyOp NLSTPDestroy;
  NLSUtfOp NLSUtf16ToUtf32;
  NLSUtfOp NLSUtf32ToUtf16;
  NLSUtfOp NLSUtf16ToUtf8;                           // word 20
  NLSUtfOp NLSUtf8ToUtf16;
  NLSUtfOp NLSUtf16ToUtfe;
  NLSUtfOp NLSUtfeToUtf16;
  NLSUtfStreamOp NLSUtf16ToUtf32Stream;
  NLSUtfStreamOp NLSUtf32ToUtf16Stream;              // word 25
  NLSUtfStreamOp NLSUtf16ToUtf8Stream;
  NLSUtfStreamOp NLSUtf8ToUtf16Stream;
  NLSUtfStreamOp NLSUtf16ToUtfeStream;
  NLSUtfStreamOp NLSUtfeToUtf16Stream;
  NLSGetUnidataOp NLSGetUnidata;                     // word 30
  NLSCaseOp NLSToUpper;
  NLSCaseOp NLSToLower;
  NLSLocaleCreateOp NLSLocaleCreate;
  NLSSerializeLocaleOp NLSSerializeLocale;
  NLSUnserializeLocaleOp NLSUnserializeLocale;       // word 35
  NLSDestroyStreamHandleOp NLSDestroyStreamHandle;
  NLSGetCeiDBCSCompatibleOp NLSGetCeiDBCSCompatible;
  NLSGetDBCSCompatibleOp NLSGetDBCSCompatible;
  NLSValidLocNameOp NLSValidLocName;                 // word 39
  uint32_t session_encoding;      // 1-206, fixed at creation
  uint32_t reserved324;
  uint64_t reserved41[2];
  TKPool *pool;                   // "lxloc pool": owns the instance and every block it hands out
  TKList *pipeline_list;          // "Pipeline instances"
  TKList *locale_list;            // "Locale instances"
  uint64_t reserved46;
  TKInstance *qelvarin;           // locale database
  TKInstance *pomtrax;            // multi-byte transcoders, loaded on first need
  TKInstance *sumvelk;            // single-byte transcoders, loaded on first need
  TranscodePipeline prebuilt[NLS_PREBUILT_PIPELINES]; // 24->26, 26->24, 24->20, 20->24, 24->161, 161->24, 29->26, 26->29
};

// The national-language instance a kernel handle carries (the handle keeps
// it as an untyped word), or null for no handle or no instance.
inline NLSExtension *nls_extension(const TKHandle *h) { return h ? static_cast<NLSExtension *>(h->nls) : nullptr; }

// The prebuilt pipelines, by index into NLSExtension::prebuilt.
enum NLSPrebuilt {
  NLS_TP_UTF16_UTF32 = 0,
  NLS_TP_UTF32_UTF16,
  NLS_TP_UTF16_UTF8,
  NLS_TP_UTF8_UTF16,
  NLS_TP_UTF16_UTFE,
  NLS_TP_UTFE_UTF16,
  NLS_TP_LATIN1_KERNEL,
  NLS_TP_KERNEL_LATIN1,
};

extern "C" {

// The create entry the kernel calls after tkextent: the instance, or null
// (failures are reported to `jnl` when one is given).
QKRN_EXPORT NLSExtension *lxloc(TKHandle *h, TKJournal *jnl);

// Destroys an instance: releases the pipeline and locale lists, the three
// extension instances it loaded and, last, its pool. 0; 0 for null.
TKStatus NLSDestroy(NLSExtension *nls);

// Encoding queries.
TKStatus NLSGetCei(NLSExtension *nls, const char32_t *name, uint64_t length, int32_t kind, int32_t *id);
TKStatus NLSGetEncodingProperties(NLSExtension *nls, int32_t id, const EncodingInfo **row);
TKStatus NLSByteEstimate(NLSExtension *nls, int32_t from, const void *reserved, uint64_t count, int32_t to,
                         uint64_t *estimate);
int32_t NLSNeedsTranscoding(NLSExtension *nls, int32_t a, int32_t b);
TKStatus NLSGetDBCSCompatible(NLSExtension *nls, int32_t id, int32_t *language, int32_t *type);
int32_t NLSGetCeiDBCSCompatible(NLSExtension *nls, int32_t language, int32_t type);

// Pipelines.
TranscodePipeline *NLSTPCreate(NLSExtension *nls, int32_t from, int32_t to, uint64_t reserved, TKJournal *jnl);
TranscodePipeline *NLSTPCreateToTKChar(NLSExtension *nls, int32_t from, uint64_t reserved, TKJournal *jnl);
TranscodePipeline *NLSTPCreateFromTKChar(NLSExtension *nls, int32_t to, uint64_t reserved, TKJournal *jnl);
TKStatus NLSTPDestroy(TranscodePipeline *tp);

// UTF operations: each calls the stream routine of a prebuilt pipeline.
TKStatus NLSUtf16ToUtf32(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written);
TKStatus NLSUtf32ToUtf16(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written);
TKStatus NLSUtf16ToUtf8(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written);
TKStatus NLSUtf8ToUtf16(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written);
TKStatus NLSUtf16ToUtfe(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written);
TKStatus NLSUtfeToUtf16(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written);
TKStatus NLSUtf16ToUtf32Stream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,
                               uint64_t *written, TranscodeStreamState *state);
TKStatus NLSUtf32ToUtf16Stream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,
                               uint64_t *written, TranscodeStreamState *state);
TKStatus NLSUtf16ToUtf8Stream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,
                              uint64_t *written, TranscodeStreamState *state);
TKStatus NLSUtf8ToUtf16Stream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,
                              uint64_t *written, TranscodeStreamState *state);
TKStatus NLSUtf16ToUtfeStream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,
                              uint64_t *written, TranscodeStreamState *state);
TKStatus NLSUtfeToUtf16Stream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,
                              uint64_t *written, TranscodeStreamState *state);

// Operations of the locale and character-data services.
TKStatus NLSGetUnidata(int32_t cp, void *record);
int32_t NLSToUpper(int32_t cp, uint32_t flags);
int32_t NLSToLower(int32_t cp, uint32_t flags);
TKLocale *NLSLocaleCreate(NLSExtension *nls, const char32_t *name, uint64_t length);
void *NLSSerializeLocale(TKLocale *locale, uint64_t *length);
TKLocale *NLSUnserializeLocale(NLSExtension *nls, const void *block, uint64_t length);
TKStatus NLSDestroyStreamHandle(NLSExtension *nls, void *block);
TKStatus NLSValidLocName(NLSExtension *nls, const char32_t *name, uint64_t length, uint32_t flags,
                         const void **row);

}  // extern "C"

// ---- Layout -----------------------------------------------------------------------
#define NLS_WORD(T, f, n) static_assert(offsetof(T, f) == (n) * 8, #T "." #f " is word " #n)
#define NLS_BYTE(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " is at byte " #n)

NLS_BYTE(NLSDbcsBlock, method, 4);
NLS_BYTE(NLSDbcsBlock, table, 8);
NLS_BYTE(NLSDbcsBlock, dbcs_class, 20);
NLS_BYTE(NLSDbcsBlock, shift_length, 24);
NLS_BYTE(NLSDbcsBlock, shift_out, 26);
NLS_BYTE(NLSDbcsBlock, shift_in, 30);
NLS_BYTE(NLSDbcsBlock, dbcs_blank, 34);
NLS_BYTE(NLSDbcsBlock, lead, 36);
NLS_BYTE(NLSDbcsBlock, trail, 44);
NLS_BYTE(NLSDbcsBlock, associated, 56);
static_assert(sizeof(NLSDbcsBlock) == 64);

NLS_BYTE(EncodingInfo, kind, 4);
NLS_BYTE(EncodingInfo, family, 8);
NLS_BYTE(EncodingInfo, blank, 12);
NLS_BYTE(EncodingInfo, substitution, 16);
NLS_BYTE(EncodingInfo, max_bytes, 20);
NLS_BYTE(EncodingInfo, short_name, 24);
NLS_BYTE(EncodingInfo, name, 48);
NLS_BYTE(EncodingInfo, description, 104);
NLS_BYTE(EncodingInfo, ce_name, 240);
NLS_BYTE(EncodingInfo, long_description, 316);
NLS_BYTE(EncodingInfo, iana_name, 484);
NLS_BYTE(EncodingInfo, java_name, 616);
NLS_BYTE(EncodingInfo, ccsid, 748);
NLS_BYTE(EncodingInfo, windows_cp, 772);
NLS_BYTE(EncodingInfo, dbcs, 800);
static_assert(sizeof(EncodingInfo) == 864);

NLS_BYTE(NLSUnidata, upper, 16);
NLS_BYTE(NLSUnidata, lower, 18);
NLS_BYTE(NLSUnidata, decomposition, 20);
static_assert(sizeof(NLSUnidata) == 24);

NLS_BYTE(TranscodeStreamState, consumed, 8);
NLS_BYTE(TranscodeStreamState, carry_pending, 16);
NLS_BYTE(TranscodeStreamState, carry_length, 24);
NLS_BYTE(TranscodeStreamState, carry, 32);
static_assert(sizeof(TranscodeStreamState) == 40);

NLS_BYTE(TranscodeStage, target_id, 4);
NLS_BYTE(TranscodeStage, source_swapped, 8);
NLS_BYTE(TranscodeStage, target_swapped, 9);
NLS_BYTE(TranscodeStage, target_blank, 12);
NLS_BYTE(TranscodeStage, target_max_bytes, 16);
NLS_WORD(TranscodeStage, buffer, 3);
NLS_WORD(TranscodeStage, routine, 4);
NLS_WORD(TranscodeStage, source_block, 5);
NLS_WORD(TranscodeStage, target_block, 6);
NLS_WORD(TranscodeStage, extension, 7);
static_assert(sizeof(TranscodeStage) == 12 * 8);

NLS_WORD(TranscodePipeline, release, 2);
NLS_WORD(TranscodePipeline, nls, 3);
NLS_WORD(TranscodePipeline, transcode, 4);
NLS_WORD(TranscodePipeline, stream, 5);
NLS_BYTE(TranscodePipeline, two_stage, 52);
NLS_WORD(TranscodePipeline, stage_a, 7);
NLS_WORD(TranscodePipeline, stage_b, 19);
NLS_WORD(TranscodePipeline, flags, 31);
static_assert(sizeof(TranscodePipeline) == 32 * 8);
// A pipeline answers through the same words as the kernel's converter.
static_assert(offsetof(TranscodePipeline, transcode) == offsetof(TKConverter, transcode));
static_assert(offsetof(TranscodePipeline, stream) == offsetof(TKConverter, stream));

NLS_WORD(NLSExtension, header.release, 2);
NLS_WORD(NLSExtension, header.req_version, 3);
NLS_WORD(NLSExtension, header.handle, 5);
NLS_WORD(NLSExtension, header.destroy, 6);
NLS_WORD(NLSExtension, default_encoding, 9);
NLS_WORD(NLSExtension, NLSByteEstimate, 10);
NLS_WORD(NLSExtension, NLSTPCreate, 14);
NLS_WORD(NLSExtension, NLSTPDestroy, 17);
NLS_WORD(NLSExtension, NLSUtf16ToUtf32, 18);
NLS_WORD(NLSExtension, NLSUtf16ToUtf32Stream, 24);
NLS_WORD(NLSExtension, NLSGetUnidata, 30);
NLS_WORD(NLSExtension, NLSLocaleCreate, 33);
NLS_WORD(NLSExtension, NLSGetCeiDBCSCompatible, 37);
NLS_WORD(NLSExtension, NLSValidLocName, 39);
NLS_WORD(NLSExtension, session_encoding, 40);
NLS_WORD(NLSExtension, pool, 43);
NLS_WORD(NLSExtension, pipeline_list, 44);
NLS_WORD(NLSExtension, locale_list, 45);
NLS_WORD(NLSExtension, qelvarin, 47);
NLS_WORD(NLSExtension, pomtrax, 48);
NLS_WORD(NLSExtension, sumvelk, 49);
NLS_WORD(NLSExtension, prebuilt, 50);
static_assert(sizeof(NLSExtension) == 306 * 8);

#undef NLS_WORD
#undef NLS_BYTE
