// The fixed vocabulary of library I/O: engines (member file formats), member
// types, member file extensions and file-type identifiers, the lookups
// between them, and generated library names.
#include <cstdio>
#include <cstring>

#include "libio_records.h"
#include "libio_services.h"
#include "util_strings.h"

extern "C" {

// Maps between engine numbers, member type numbers, file extensions and 16-byte identifiers. The
// position in hc_engines is the engine number and the position in hc_memtypes is the type number,
// and the other tables are indexed by the same two numbers, so their orders must change together.
// The extension lookups share find_extension, which searches engine by engine and reports -1 when
// nothing fits. vc_create_lname stands apart: it numbers library names from a counter in the
// global block.
const char hc_engines[kLibEngines][8] = {{'Z', 'Y', 'N', 'E', '7', ' ', ' ', ' '},
                                         {'Z', 'Y', 'N', 'E', 'B', ' ', ' ', ' '},
                                         {'Z', 'Y', 'N', 'V', '7', 'S', 'E', 'Q'},
                                         {'Z', 'Y', 'N', 'V', '6', 'S', 'E', 'Q'}};
const int32_t hc_header_type[kLibEngines] = {1, 2, 1, 2};
// Must equal the length of the strings in the matching hc_extensions row, because find_extension
// compares exactly this many bytes.
const int32_t hc_ext_length[kLibEngines] = {8, 5, 8, 5};

// Spells out eight characters so that no terminator is stored; each literal needs its blanks to
// reach eight.
#define ZYN_TYPE8(s) {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]}
const char hc_memtypes[kMemberTypes][8] = {
    ZYN_TYPE8("DATA    "), ZYN_TYPE8("UTILITY "), ZYN_TYPE8("PUTILITY"), ZYN_TYPE8("CATALOG "),
    ZYN_TYPE8("PROGRAM "), ZYN_TYPE8("INDEX   "), ZYN_TYPE8("VIEW    "), ZYN_TYPE8("ACCESS  "),
    ZYN_TYPE8("MDDB    "), ZYN_TYPE8("FDB     "), ZYN_TYPE8("ITEMSTOR"), ZYN_TYPE8("AUDIT   "),
    ZYN_TYPE8("BACKUP  "), ZYN_TYPE8("DMDB    "), ZYN_TYPE8("ZYNODS  ")};
#undef ZYN_TYPE8

// Rows follow hc_engines and columns follow hc_memtypes: [1][5] is the INDEX extension of engine
// ZYNEB, znx01.
const char *const hc_extensions[kLibEngines][kMemberTypes] = {
    {"zyn7bdat", "zyn7butl", "zyn7bput", "zyn7bcat", "zyn7bpgm", "zyn7bndx", "zyn7bvew", "zyn7bacs", "zyn7bmdb",
     "zyn7bfdb", "zyn7bitm", "zyn7baud", "zyn7bbak", "zyn7bdmd", "zyn7bods"},
    {"zsd01", "zut01", "zpu01", "zct01", "zsp01", "znx01", "zsv01", "zsa01", "zsm01", "zfd01", "zit01", "zst01",
     "zsb01", "znm01", "zds01"},
    {"zyn7sdat", "zyn7sutl", "zyn7sput", "zyn7scat", "zyn7spgm", "zyn7sndx", "zyn7svew", "zyn7sacs", "zyn7smdb",
     "zyn7sfdb", "zyn7sitm", "zyn7saud", "zyn7sbak", "zyn7sdmd", "zyn7sods"},
    {"zdq01", "zuq01", "zpq01", "zcq01", "zsq01", "ziq01", "zvq01", "zaq01", "zmq01", "zfq01", "zrq01", "ztq01",
     "zbq01", "zqn01", "zoq01"}};

}  // extern "C"

namespace {

// The identifiers of the version-7 engines: one pattern whose fourth byte
// says the engine (0x60 random, 0x70 sequential) and the type.
struct GuidTable {
  // Row 0 serves engine 0 and row 1 serves engine 2, as hc_guids maps them.
  uint8_t rows[2][kMemberTypes][16];
  GuidTable() {
    static constexpr uint8_t kPattern[16] = {0xC2, 0xEA, 0x81, 0x00, 0xB3, 0x14, 0x11, 0xCF,
                                             0xBD, 0x92, 0x08, 0x00, 0x09, 0xC7, 0x31, 0x8C};
    for (int e = 0; e < 2; ++e)
      for (int t = 0; t < kMemberTypes; ++t) {
        memcpy(rows[e][t], kPattern, 16);
        // The type is added to the low half of the byte: INDEX, type 5, gives 0x65 for row 0 and
        // 0x75 for row 1. Only types 0 to 15 fit before the first row would run into 0x70.
        rows[e][t][3] = static_cast<uint8_t>((e == 0 ? 0x60 : 0x70) + t);
      }
  }
};
const GuidTable kGuids;

}  // namespace

extern "C" {

// The result points into the static table and must not be freed. Engines 1 and 3 have no
// identifiers and give null.
const uint8_t *hc_guids(int32_t engine, int32_t type) {
  if (type < 0 || type >= kMemberTypes) return nullptr;
  if (engine == 0) return kGuids.rows[0][type];
  if (engine == 2) return kGuids.rows[1][type];
  return nullptr;
}

// Reads eight bytes whatever the name's length, so the caller's type must be blank-padded and in
// upper case.
int32_t vc_memtype_to_idx(const char *type) {
  if (!type) return -1;
  for (int t = 0; t < kMemberTypes; ++t)
    if (memcmp(type, hc_memtypes[t], 8) == 0) return t;
  return -1;
}

int32_t hc_engine_to_idx(const char *, int32_t, const char *engine, void *) {
  if (!engine) return -1;
  for (int e = 0; e < kLibEngines; ++e)
    if (memcmp(engine, hc_engines[e], 8) == 0) return e;
  return -1;
}

namespace {
// The engine and type of an extension, or -1; case matters unless
// `caseless`.
int32_t find_extension(const char *extension, int32_t length, int32_t *type, bool caseless = false) {
  if (!extension || length <= 0) return -1;
  for (int e = 0; e < kLibEngines; ++e) {
    // The length check comes first, so neither comparison runs beyond the caller's text or the
    // table's string.
    if (hc_ext_length[e] != length) continue;
    for (int t = 0; t < kMemberTypes; ++t)
      if (caseless ? wzsteqn(extension, length, hc_extensions[e][t], length) != 0
                   : memcmp(extension, hc_extensions[e][t], static_cast<size_t>(length)) == 0) {
        if (type) *type = t;
        return e;
      }
  }
  return -1;
}
}  // namespace

int32_t vc_extension_to_engine(const char *extension, int32_t length) {
  return find_extension(extension, length, nullptr);
}

// Copies eight blank-padded bytes without a terminator. Either output may be null, and both stay
// untouched when nothing matches.
int32_t vc_ext_to_type_engine(const char *extension, int32_t length, char *type, char *engine) {
  int32_t t = 0;
  const int32_t e = find_extension(extension, length, &t);
  if (e < 0) return -1;
  if (type) memcpy(type, hc_memtypes[t], 8);
  if (engine) memcpy(engine, hc_engines[e], 8);
  return 0;
}

// Returns the engine number, not a yes or no, so 0 is a match. For "abc.zsd01" the scan stops at
// index 3, leaving five characters that give engine 1. A name ending in a dot or blank leaves
// length 0 and gives -1.
int32_t vc_is_it_a_wcfile(const char *name, int32_t length) {
  if (!name || length <= 0) return -1;
  int32_t at = length - 1;
  while (at >= 0 && name[at] != '.' && name[at] != ' ') --at;
  if (at < 0) return -1;
  return find_extension(name + at + 1, length - at - 1, nullptr, true);
}

LibraryNameEntry *vc_create_lname(LibraryNameEntry *entry) {
  VC_GCB *g = vc_gcb();
  if (!entry || !g) return entry;
  // The remainder keeps the number to six digits: a count of 1 gives WC000001, a count of 1000000
  // gives WC000000, and names repeat after that. The ninth byte of text holds the terminator,
  // which is not copied.
  const uint64_t n = ++g->lname_counter % 1000000;
  char text[9];
  snprintf(text, sizeof text, "WC%06llu", static_cast<unsigned long long>(n));
  memcpy(entry->lib_name, text, 8);
  return entry;
}

}  // extern "C"
