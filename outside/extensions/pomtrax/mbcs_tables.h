// The multi-byte code pages of the multi-byte transcoder stand-in: the
// packed sources tools/gen_nls_mbcs_tables.py generates, and the tables
// they unpack to, once per instance, in the instance's pool.
#pragma once
#include <cstdint>

#include "qkrn.h"

constexpr char16_t kMbcsLead = 0xFFFE;       // a lead byte: a longer code follows
constexpr char16_t kMbcsUndefined = 0xFFFF;  // no character
constexpr char32_t kMbcsNone = 0xFFFFFFFF;   // no character (planes)
constexpr int kMbcsIds = 208;

// How a page's bytes are read.
enum class MbcsForm : uint8_t {
  kPlain,          // single bytes, lead byte and trail byte, EUC planes behind 0x8E or 0x8F
  kShift,          // EBCDIC: double-byte codes between shift-out (0x0E) and shift-in (0x0F)
  kGb18030,        // plain, with four-byte codes
  kScsu,           // the Standard Compression Scheme for Unicode (UTS #6)
  kIso2022Jp,      // RFC 1468: ASCII, JIS X 0201 Roman, JIS X 0208 (and 0212 read)
  kIso2022Kr,      // RFC 1557: ASCII, KS X 1001 behind shift-out
  kIso2022CnGb,    // RFC 1922 with GB 2312 written (CNS 11643 planes 1 and 2 read too)
  kIso2022CnCns,   // RFC 1922 with CNS 11643 planes 1 and 2 written (GB 2312 read too)
  kJis7,           // RFC 1468's sets and JIS X 0201 katakana, behind shift-out or ESC ( I
};

inline bool is_iso2022(MbcsForm f) { return f >= MbcsForm::kIso2022Jp; }
// The forms over the Japanese sets, whose escapes choose the set in G0.
inline bool is_japanese_2022(MbcsForm f) { return f == MbcsForm::kIso2022Jp || f == MbcsForm::kJis7; }
// Forms that are converters only, with no table of their own.
inline bool has_no_table(MbcsForm f) { return f == MbcsForm::kScsu || is_iso2022(f); }

// A page as generated: each array packed as the generator's comment says.
struct MbcsPageSource {
  const char *codec;   // where the page came from, "glibc:<name>" or "icu:<name>"
  MbcsForm form;
  const char *single;  // 256 entries
  const char *lead_row;  // 256 entries: row number from 1, 0 when the byte leads no two-byte code
  const char *rows;    // 192 entries per row, for the trail bytes 0x40-0xFF
  uint16_t row_count;
  uint8_t plane_lead;  // 0x8F (EUC-JP: 3 bytes), 0x8E (EUC-TW: 4 bytes), 0 for none
  uint8_t plane_first; // EUC-TW: the plane byte of plane 1 (0xA1); 0 for a single plane
  const char *planes;  // 94 * 94 entries per plane
  uint8_t plane_count;
  const char *four_runs;  // GB18030: (linear index, code point, length) per run
  uint32_t four_run_count;
  const char *one_way;    // codes that decode only
  uint32_t one_way_count;
  const char *fallbacks;  // (code point, code) pairs written although no code decodes to them
  uint32_t fallback_count;
};

// The generated source of an encoding id, or null when the stand-in has none.
const MbcsPageSource *mbcs_page_source(int32_t id);

// A page unpacked. Codes are the integers of their bytes (0x8140, 0x8FB0A1,
// 0x8EA2A1A1, 0x81308130); an EBCDIC double-byte code is its two bytes
// without the shifts.
struct MbcsTable {
  const char *codec;
  MbcsForm form;
  char16_t single[256];
  uint16_t lead_row[256];
  const char32_t *rows;    // 192 per row, kMbcsNone where no character
  // The two-byte codes as the decoder reads them, without a test before the
  // read: pair[(byte[lead] >> 16) + trail], kMbcsNone for every pair that is
  // not a code of the rows. Row 0 is all kMbcsNone and stands for every
  // byte that leads no row (and for an EUC plane's lead); a row has all 256
  // trail bytes, those below 0x40 none. byte[b] holds the offset of b's row
  // (row * 256) in its high half and single[b] in its low half, so that one
  // read gives both.
  const char32_t *pair;
  uint32_t byte[256];
  uint8_t lead_flag[256];  // 1 where single[] says kMbcsLead
  uint16_t row_count;
  uint8_t plane_lead, plane_first, plane_count;
  const char32_t *planes;  // 94 * 94 per plane
  const uint32_t *four_runs;  // triples, by linear index
  uint32_t four_run_count;
  const uint32_t *one_way;    // sorted
  uint32_t one_way_count;
  const uint32_t *fallbacks;  // pairs
  uint32_t fallback_count;
  // ISO-2022 forms: the pages whose character sets they use (EUC-JP; EUC-KR;
  // EUC-CN and EUC-TW), null where the form has none.
  const MbcsTable *sets[2];
};

// The table of an id, unpacked on first use into a block of the pool and
// kept in slots[id] (a cache of kMbcsIds slots), shared from then on; an
// ISO-2022 form's character-set pages are unpacked into their own slots.
// Two threads may unpack at once: one copy is kept. Null when the id has no
// page or the pool refuses; the blocks go with the pool.
const MbcsTable *mbcs_table(int32_t id, const MbcsTable **slots, TKPool *pool);

// The EUC pages the ISO-2022 forms read their character sets from.
constexpr int32_t kMbcsEucJp = 134, kMbcsEucKr = 140, kMbcsEucCn = 125, kMbcsEucTw = 119;
