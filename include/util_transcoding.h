// The supervisor's encodings: the encoding, locale and platform tables, the
// session transcoding block, transcoders and the UCS-2 pivot converter.
//
// The transcoding module `zynxlat` reads the block and the tables by
// position, so every record here is a binary interface: fields in this order
// and width, checked by the static_asserts below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rc.h"

struct MemoryPool;

extern "C" {

constexpr int kEncodingRows = 208;
// The last row that is a valid encoding (rows 1 to it; 0 is the default).
constexpr int kLastEncodingRow = 206;
constexpr int kLocaleRows = 93;
constexpr int kPlatformRows = 29;
constexpr int kPlatformKinds = 14;

// Encoding classes and flags of a descriptor.
constexpr int32_t kClassSingle = 0;
constexpr int32_t kClassUcs2 = 1;
constexpr int32_t kClassUcs4 = 2;
constexpr int32_t kClassShift = 3;
constexpr int32_t kClassMulti = 4;
constexpr int32_t kFlagAscii = 1;
constexpr int32_t kFlagLittleEndian = 2;
constexpr int32_t kFlagEbcdic = 8;

// Encoding identifiers the supervisor names.
constexpr int32_t kEncUtf16 = 19;
constexpr int32_t kEncUtf8 = 20;
constexpr int32_t kEncUcs2Be = 24;
constexpr int32_t kEncUcs2Le = 25;
constexpr int32_t kEncUcs4Be = 26;
constexpr int32_t kEncUcs4Le = 27;
constexpr int32_t kEncAscii = 28;
constexpr int32_t kEncLatin1 = 29;
constexpr int32_t kEncWlatin1 = 62;
constexpr int32_t kEncEbcdic037 = 78;
constexpr int32_t kEncOpenEbcdic1047 = 110;
constexpr int32_t kEncUtfEbcdic = 161;
constexpr int32_t kEncScsu = 162;
constexpr int32_t kEncAnyEbcdic = 203;
constexpr int32_t kEncAny = 204;

// Encoding descriptor (308 bytes). Names are NUL-padded; a missing name has
// length 0.
struct EncodingDescriptor {
  int32_t id;
  int32_t family;
  int32_t klass;
  int32_t flags;
  int32_t blank;
  int32_t substitution;
  uint8_t max_bytes;
  uint8_t shift_length;
  uint8_t return_sequence[3];
  uint8_t enter_sequence[3];
  char short_name[8];
  int32_t short_name_length;
  char name[16];
  int32_t name_length;
  char description[36];
  int32_t description_length;
  char ce_name[20];
  int32_t ce_name_length;
  char long_description[44];
  int32_t long_description_length;
  char iana_name[32];
  int32_t iana_name_length;
  char iana_name2[32];
  int32_t iana_name2_length;
  char java_name[32];
  int32_t java_name_length;
  char ccsid[8];
  int32_t ccsid_length;
  char windows_cp[8];
  int32_t windows_cp_length;
};
static_assert(offsetof(EncodingDescriptor, max_bytes) == 24 && offsetof(EncodingDescriptor, short_name) == 32 &&
              offsetof(EncodingDescriptor, name) == 44 && offsetof(EncodingDescriptor, description) == 64 &&
              offsetof(EncodingDescriptor, ce_name) == 104 && offsetof(EncodingDescriptor, long_description) == 128 &&
              offsetof(EncodingDescriptor, iana_name) == 176 && offsetof(EncodingDescriptor, iana_name2) == 212 &&
              offsetof(EncodingDescriptor, java_name) == 248 && offsetof(EncodingDescriptor, ccsid) == 284 &&
              offsetof(EncodingDescriptor, windows_cp) == 296 && sizeof(EncodingDescriptor) == 308);

// One platform entry of a locale row (28 bytes).
struct LocalePlatformEntry {
  int32_t kind;
  char names[3][5];           // short names, NUL-padded, four blanks when empty
  int32_t default_encoding;
  uint8_t euro;               // euro character of the default encoding
};
static_assert(offsetof(LocalePlatformEntry, default_encoding) == 20 && offsetof(LocalePlatformEntry, euro) == 24 &&
              sizeof(LocalePlatformEntry) == 28);

// Locale row (456 bytes).
struct LocaleRow {
  int32_t locale_id;          // -1: the default row
  LocalePlatformEntry entries[kPlatformKinds];
  char language[32];
  int32_t language_length;
  char date_style[3];
  char paper_size[13];
  int32_t paper_size_length;
  char print_units[2];
};
static_assert(offsetof(LocaleRow, language) == 396 && offsetof(LocaleRow, date_style) == 432 &&
              offsetof(LocaleRow, paper_size) == 435 && offsetof(LocaleRow, paper_size_length) == 448 &&
              offsetof(LocaleRow, print_units) == 452 && sizeof(LocaleRow) == 456);

// Platform row (60 bytes): a family key and the encoding of each platform kind.
struct PlatformRow {
  int32_t family;
  int32_t encodings[kPlatformKinds];
};
static_assert(sizeof(PlatformRow) == 60);

extern const EncodingDescriptor wztx_einfo[kEncodingRows];
extern const LocaleRow wztx_loc2encode[kLocaleRows];
extern const PlatformRow wztx_wu_plat[kPlatformRows];
extern const uint8_t kta2e[256];
extern const uint8_t kte2a[256];
extern const uint8_t ascii2ebcdic[256];
extern const uint8_t ebcdic2ascii[256];

// The three tables as one descriptor: {address, byte length} each.
struct EncodingTablesDescriptor {
  const void *encodings;
  int32_t encodings_length;
  const void *locales;
  int32_t locales_length;
  const void *platforms;
  int32_t platforms_length;
};
extern const EncodingTablesDescriptor vztx_encodings_tables;

// Per-encoding Unicode tables: `to` holds 256 big-endian UCS-2 values (two
// bytes each); `from` 256 page pointers by high byte, each page 256 bytes by
// low byte (null page or zero byte: not representable, but U+0000 is 0).
struct UnicodePage {
  const uint8_t *to;
  const uint8_t *const *from;
};
extern const UnicodePage kUnicodePages[kEncodingRows];

// A cache entry of single-byte tables (544 bytes) and its index entry.
struct TableCacheEntry {
  int32_t reserved;
  uint8_t forward[256];
  uint8_t backward[256];
  uint8_t reserved2[28];
};
static_assert(sizeof(TableCacheEntry) == 544);
struct TableCacheIndex {
  char pair[8];               // blank when free
  int32_t stamp;
};
static_assert(sizeof(TableCacheIndex) == 12);
constexpr int kTableCacheEntries = 15;
constexpr int64_t kUseCounterLimit = int64_t{1} << 53;

// The session transcoding block.
struct TranscodingBlock {
  int32_t ascii_is_session;
  int32_t ascii_identity;
  int32_t ascii_mode;
  int32_t ready;
  int32_t nls_option_flags;         // 1 ENCODING validated, 2 LOCALE validated
  int32_t text_encoding;
  int32_t host_encoding;
  int32_t kernel_encoding;
  int32_t host_encoding_copy;
  int32_t text_encoding_copy;
  int32_t partner_encoding;
  int32_t session_encoding;
  int32_t session_encoding_copy;
  int32_t base_encoding;
  int32_t reserved56;
  uint8_t base_to_session[256];
  uint8_t ascii_to_session[256];
  uint8_t session_to_ebcdic[256];
  uint8_t ebcdic_to_session[256];
  int32_t reserved1084;
  int32_t locale_id;
  int32_t platform_kind;
  char session_short[4];
  int32_t registry_option;
  char default_trantab[8];
  uint8_t euro;
  char date_style[3];
  char print_units[2];
  uint8_t reserved1118[2];
  char partner_short[4];
  int32_t last_session_encoding;
  uint8_t reserved1128[56];
  int32_t table_loaded;
  uint8_t forward_work[256];
  uint8_t backward_work[256];
  char pair_name[8];
  char reverse_pair_name[8];
  uint8_t reserved1716[12];
  PlatformRow platforms[kPlatformRows];
  LocaleRow locales[kLocaleRows];
  EncodingDescriptor encodings[kEncodingRows];
  int32_t semaphore_ready;
  alignas(8) uint8_t loader_semaphore[32];  // a task semaphore
  uint8_t reserved_after_semaphore[8];
  TableCacheEntry *table_cache;
  TableCacheIndex *cache_index;
  int64_t use_counter;
  int32_t cache_size;
  int64_t catalog_loads;
  int64_t table_lookups;
  void *kernel_locale;
  // The kernel transcoders, null until made: session to kernel text, kernel
  // text to session, session to UTF-8, UTF-8 to session.
  void *kernel_transcoders[4];
  void *reserved_pointers[2];
  void *kernel_locale2;
};
static_assert(offsetof(TranscodingBlock, base_to_session) == 60 &&
              offsetof(TranscodingBlock, ebcdic_to_session) == 828 && offsetof(TranscodingBlock, locale_id) == 1088 &&
              offsetof(TranscodingBlock, session_short) == 1096 && offsetof(TranscodingBlock, euro) == 1112 &&
              offsetof(TranscodingBlock, partner_short) == 1120 &&
              offsetof(TranscodingBlock, last_session_encoding) == 1124 &&
              offsetof(TranscodingBlock, table_loaded) == 1184 && offsetof(TranscodingBlock, pair_name) == 1700 &&
              offsetof(TranscodingBlock, platforms) == 1728 && offsetof(TranscodingBlock, locales) == 3468 &&
              offsetof(TranscodingBlock, encodings) == 45876 && offsetof(TranscodingBlock, semaphore_ready) == 109940 &&
              offsetof(TranscodingBlock, loader_semaphore) == 109944 &&
              offsetof(TranscodingBlock, table_cache) == 109984 && offsetof(TranscodingBlock, use_counter) == 110000 &&
              offsetof(TranscodingBlock, cache_size) == 110008 && offsetof(TranscodingBlock, catalog_loads) == 110016 &&
              offsetof(TranscodingBlock, kernel_locale) == 110032 &&
              offsetof(TranscodingBlock, kernel_transcoders) == 110040 &&
              offsetof(TranscodingBlock, kernel_locale2) == 110088 && sizeof(TranscodingBlock) == 110096);
constexpr int kTranscoderKernelToSession = 1;

// Transcoder (304 bytes).
struct Transcoder;
typedef int32_t (*TranscoderRoutine)(Transcoder *t, const void *source, int64_t length, void *target,
                                     int64_t *room);
struct Transcoder {
  TranscoderRoutine routine;
  int32_t options;            // low 5 bits: 0 target's substitution, 1 target's blank
  int32_t substitution;
  int32_t length;             // worst-case output length, then the needed length after a short target
  int32_t from;
  int32_t to;
  void *owner;
  void *reserved;
  uint8_t table[256];
};
static_assert(offsetof(Transcoder, options) == 8 && offsetof(Transcoder, from) == 20 &&
              offsetof(Transcoder, owner) == 32 && offsetof(Transcoder, table) == 48 && sizeof(Transcoder) == 304);

// The option block a creator passes: options, substitution character, length.
struct TranscoderOptions {
  int32_t options;
  int32_t substitution;
  int32_t length;
};

int32_t wztxini(void);
int32_t vztxini(void);
int32_t wztxsss(void *ctx, int32_t encoding);                        // wtbl 391
int32_t wztxssc(void *ctx, int32_t flag);
int32_t wztxssl(void *ctx, int32_t locale);                          // wtbl 390
int32_t wztxlreg(void *ctx);                                         // wtbl 397
int32_t wztxfree(void);

int32_t wztxtri(void *owner, Transcoder **out, int32_t from, int32_t to, const TranscoderOptions *options);  // 384
int32_t wztxtrt(Transcoder *t);                                                                            // 385
int32_t wztxcod(const void *source, int32_t length, int32_t from, void *target, int32_t *room, int32_t to,
                int32_t *needed);                                                                          // 333
int32_t wztxsam(int32_t a, int32_t b);                                                                     // 403
int64_t wztxc2b(int64_t n, int32_t encoding);
int32_t vztxtr(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room);           // 398
int32_t wztxcm2s(const void *source, int64_t length, void *target, int64_t *room);                        // 386
int32_t wztxcp2s(const void *source, int64_t length, void *target, int64_t *room);                        // 387
const char *wztxlit(const char *text, int32_t which);                                                      // 392
int32_t wztxm2cp(int32_t from, const void *source, int32_t length, void *target, int32_t *room);          // 404
int32_t wztxdotr(void);                                                                                    // 402
int32_t wztxdods(void);                                                                                    // 405
int32_t __maketran(void **catalog, uint8_t *table, int32_t a, int32_t b);

// What the encodings need of the layers above the utility routines,
// registered at start-up; every entry may be null.
struct TxNeighbours {
  // The pool of a task or resource context; null context: the main task's.
  MemoryPool *(*owner_pool)(void *owner);
  void *(*main_context)(void);
  // The table-loader semaphore, a 32-byte task semaphore.
  void (*semaphore_init)(void *semaphore);
  int32_t (*semaphore_get)(void *semaphore);
  void (*semaphore_free)(void *semaphore);
  // Option value source and set, by option name.
  int32_t (*option_source)(const char *name, uint32_t *source);
  int32_t (*option_set)(const char *name, const char *value, int32_t length, uint32_t source);
  int32_t (*option_dbcs)(void);  // 1 when the option DBCS is on
  // The NLS extension: kernel transcoders and locale objects.
  void *(*kernel_transcoder)(int32_t from, int32_t to);  // to or from 26 is kernel text
  void (*destroy_transcoder)(void *transcoder);
  void *(*create_locale)(int32_t locale_id);             // null when it cannot be made
  void *(*create_locale_named)(const char *name);
  void (*destroy_locale)(void *locale);
  // The transcoding module (destination 21): its multi-byte converter (slot
  // 14) and its UTF-8, UTF-EBCDIC and SCSU converters (slots 23, 21, 22).
  int32_t (*module_convert)(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room);
  int32_t (*module_unicode)(int32_t slot, int32_t direction, const void *source, int64_t length, void *target,
                            int64_t *room, int32_t *needed);  // needed: the module's 32-bit length
  // The main image's catalog vector (words 0 read, 6 open, 9 close, 11
  // present), or null.
  void **(*catalog)(void);
  // The double-byte string services' equivalence test of two encodings
  // (destination 4, slot 77): 1 equivalent, 0 not, -1 when the services
  // cannot answer (not loaded, or without the routine).
  int32_t (*string_equivalent)(int32_t a, int32_t b);
};
void vztx_set_neighbours(const TxNeighbours *services);

// Registry routines of the main image, message-vector words 51 to 54.
typedef int32_t (*RegistryOpenKey)(const char *key, void **handle);
typedef int32_t (*RegistryQueryValue)(void *handle, const char *value, int64_t *size);
typedef int32_t (*RegistryReadValue)(void *handle, const char *value, void *buffer, int64_t *size);
typedef int32_t (*RegistryCloseKey)(void *handle);
// Catalog routines of the main image's catalog vector.
typedef int32_t (*CatalogRead)(void *entry, void *record, int64_t length);                 // word 0
typedef int32_t (*CatalogOpen)(const char name[8], const char type[8], void **entry);     // word 6
typedef int32_t (*CatalogClose)(void *entry);                                             // word 9

}  // extern "C"
