// Utility services (subsystem 4): the entry points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rc_util.h"
#include "util_transcoding.h"

extern "C" {

// The host-information vector that wzosinf copies out, in its order. Texts
// are addressed by pointer and, where a length is kept, not NUL-terminated.
// The start-up configuration sets the last two fields to the quoted command
// line; the utility services fill the rest.
struct HostInfoVector {
  const char *maker;
  const char *machine;
  const char *reserved_text;
  const char *os_name;
  int32_t os_name_length;
  int32_t reserved36;
  const char *platform;
  int32_t platform_length;
  int32_t reserved52;
  const char *os_release;
  int32_t os_release_length;
  int32_t reserved68;
  const char *process_id;
  int32_t process_id_length;
  int32_t reserved84;
  const char *user_name;
  int32_t user_name_length;
  char short_release[16];
  char long_release[18];
  uint8_t reserved138[6];
  const char *command_line;
  int32_t command_line_length;
  int32_t reserved156;
};
static_assert(offsetof(HostInfoVector, user_name_length) == 96 && offsetof(HostInfoVector, short_release) == 100 &&
              offsetof(HostInfoVector, long_release) == 116 && offsetof(HostInfoVector, command_line) == 144 &&
              offsetof(HostInfoVector, command_line_length) == 152 && sizeof(HostInfoVector) == 160);

// Utility block "VZ_GCB  ": the time-zone offset, the registered byte
// tables, the MISSING text, the host-information vector and the text areas
// its pointers address. Modules read it by position.
constexpr int kVzUserNameMax = 256;   // longest user name kept (longer names are cut)
struct VZ_GCB {
  char eye[8];                   // "VZ_GCB  "
  int64_t tz_offset;             // seconds west of UTC
  uint8_t *byte_tables[5];       // the five registered 256-byte tables
  char missing_text[32];         // MISSING text, NUL-terminated
  HostInfoVector host_info;
  char process_id_text[16];      // decimal process id, NUL-terminated
  char user_name_text[kVzUserNameMax + 8];  // user name, NUL-terminated
  char reserved_text[32];        // stays empty
  char machine_text[32];         // NUL-terminated unless all 32 bytes are used
  char os_name_text[32];
  char os_release_text[32];
  char node_name[16];            // at most 15 characters and a NUL
  char os_version[16];           // at most 15 characters and a NUL
};
static_assert(offsetof(VZ_GCB, byte_tables) == 16 && offsetof(VZ_GCB, missing_text) == 56 &&
              offsetof(VZ_GCB, host_info) == 88 && offsetof(VZ_GCB, process_id_text) == 248 &&
              offsetof(VZ_GCB, user_name_text) == 264 && offsetof(VZ_GCB, reserved_text) == 528 &&
              offsetof(VZ_GCB, machine_text) == 560 && offsetof(VZ_GCB, os_name_text) == 592 &&
              offsetof(VZ_GCB, os_release_text) == 624 && offsetof(VZ_GCB, node_name) == 656 &&
              offsetof(VZ_GCB, os_version) == 672 && sizeof(VZ_GCB) == 688);

// The session's double-byte state. Word 3 of the per-process extension
// block addresses it while the session is double-byte and is null
// otherwise, so a null word alone answers "single-byte". The national-
// language start-up owns the record; the string routines and the string
// services of destination 4 read it.
constexpr int kExtensionWordDoubleByte = 3;
struct DoubleByteSession {
  int32_t active;    // non-zero: the session is double-byte
  int32_t encoding;  // the session encoding (20 UTF-8, 138 Shift_JIS, 134 EUC-JP ...)
  int32_t utf8;      // 1 when the encoding is UTF-8 (string services ZYNPIRU, else ZYNPIRD)
  int32_t reserved;
};
static_assert(sizeof(DoubleByteSession) == 16);
constexpr int32_t kEncodingShiftJis = 138;
constexpr int32_t kEncodingEucJp = 134;
constexpr int32_t kEncodingLatin1 = 29;

// The double-byte state in force, or null in a single-byte session.
const DoubleByteSession *vz_double_byte_session(void);

// Slots of the string services (destination 4) the byte-table routines use;
// each works in place. The character-offset routine answers, for `position`
// of the scanned text, the byte length of the character that starts there
// (1 for a single-byte character) or 0 when the position is inside a
// character or beyond the text; it keeps its progress in the scan state so
// that rising positions cost one step each.
constexpr int kDest4SlotWzsxlow = 25;  // int32 (char *text, int64 length)
constexpr int kDest4SlotWzsxoff = 35;  // int32 (CharScanState *, int64 position)
constexpr int kDest4SlotWzsxupr = 62;  // int32 (char *text, int64 length)
constexpr int kDest4SlotWzsxtrt = 68;  // int32 (int32 index, uint8_t table[256])
constexpr int kDest4SlotWzsxrlc = 86;  // int32 (void): reload, nothing to do
constexpr int kDest4SlotWzsxchr = 10;  // int32 (const char *text, int64 position): the byte's class
// The class the string services give a byte of a double-byte character:
// such a byte is never an escape, a wildcard, a quote or a separator.
constexpr int32_t kDoubleByteClass = 5;
// The string services' class of the byte at `position` (0-based) of `text`
// in a double-byte session; 0 in a single-byte session or when the
// services give no classes.
int32_t vz_byte_class(const char *text, int64_t position);
constexpr int kDest4SlotWzsxce2 = 80;  // int32 (int32 encoding, int32 *first, int32 *second): 0 when known
// In a double-byte session, whether the string services mark `encoding`
// (second code 1) as EBCDIC, whose text ends lines with the new line 0x15.
bool vz_ebcdic_new_line(int32_t encoding);
struct CharScanState {
  int64_t length;
  const uint8_t *text;
  int64_t last_position;  // -1 before the first question
  int64_t last_answer;
};
static_assert(sizeof(CharScanState) == 32);

// Registered byte tables.
constexpr int kByteTables = 5;
constexpr int kTableToTransport = 0, kTableFromTransport = 1, kTableUpper = 2, kTableLower = 3, kTableClass = 4;
// Class bits of table 4.
constexpr uint8_t kClassUpper = 0x01, kClassLower = 0x02, kClassDigit = 0x04, kClassSpace = 0x08,
                  kClassPunct = 0x10, kClassBlank = 0x20, kClassControl = 0x40, kClassHex = 0x80;
extern const uint8_t vz_convert_transport[256];
extern const uint8_t vz_restore_transport[256];
extern const uint8_t vz_upshift[256];
extern const uint8_t vz_downshift[256];
extern const uint8_t vz_u_ctype[256];
extern const uint8_t uptab[256];
int32_t wztxreg(uint32_t index, const uint8_t *table);                 // wtbl 335
int32_t wztxget(uint32_t index, uint8_t **table);                      // wtbl 334
int32_t wztxxlt(uint32_t index, const void *source, void *target, int64_t length);
void wzstrup(char *text, int64_t length);                              // wtbl 331
// Lower-cases through registered table 3 alone, in a double-byte session too
// (for single-byte text such as module names).
void vz_lower_bytes(char *text, int64_t length);

// Missing values. The index string numbers them (1 "._", 2 ".", 3.. ".A"..);
// the table maps a 7-bit character to the missing value it stands for.
extern const char mv_ieee[30];
extern const double foo[128];
extern const uint8_t ibm_miss[29];   // first byte of the IBM float form, by index
extern const uint8_t pcmissing[29];  // code byte of the PC stored form, by index
constexpr int kMissingIndexUnderscore = 1, kMissingIndexOrdinary = 2, kMissingIndexA = 3, kMissingValues = 28;
// The in-memory pattern of missing value `index` (1..28).
constexpr uint64_t vz_missing_bits(int index) {
  return 0xFFFF000000000000ull | static_cast<uint64_t>((0x100 - index) & 0xFF) << 40;
}
constexpr int32_t kMissingTextMax = 31;
void wzmisse(const char *text, int32_t length);                        // wtbl 311
int32_t wzifmch(const char *text, int32_t length, double *value);      // wtbl 302

// Start-up, shutdown and host information.
extern const char kVzShortReleaseId[16];
extern const char kVzLongReleaseId[18];
void hzinit(void);
void hztz(int64_t *out);
int32_t wzosenc(int32_t *out, void *info);                              // wtbl 396
int32_t wzosinf(HostInfoVector *record);                               // wtbl 313
int32_t wzosrc(int32_t type, int32_t fallback, int32_t code);          // wtbl 314

// Date-time: seconds since 1960-01-01 00:00:00.
constexpr double kUnixEpochDateTime = 315619200.0;
double wzdtgmt(double *offset);                                        // wtbl 290
double wzdttme(void);                                                  // wtbl 291
int32_t wzdate(int32_t *month, int32_t *day, int32_t *year);           // wtbl 289
int32_t wztime(int32_t *hour, int32_t *minute, double *seconds);       // wtbl 332
double hzut2st(int64_t unix_seconds);
// Writes the user name of `uid` (at most kVzUserNameMax bytes) and a NUL
// into `target`, or the id's decimal digits when it has no entry; answers
// the length written.
int32_t hzuname(uint32_t uid, char *target);

constexpr int32_t kEncodingUtf8 = 20;

// Powers of ten 10^0 ... 10^308 (global control block word 20).
extern const double vvzpow10[309];

// Format request shared by the formats and the informats. An informat reads
// min(width, input_length) bytes at `input` into the double at `output`.
struct FormatRequest {
  int32_t width;
  int32_t decimals;       // implied scale: the value read is divided by 10^decimals
  const void *input;
  int32_t input_length;
  int32_t reserved20;
  void *output;
  int32_t output_size;
  int32_t output_length;  // set by the routine
};
static_assert(offsetof(FormatRequest, input) == 8 && offsetof(FormatRequest, output) == 24 &&
              offsetof(FormatRequest, output_length) == 36 && sizeof(FormatRequest) == 40);

// The numeric informat (`wtbl` slot 305): decimal text into a double.
constexpr int kWtblSlotWzifmn = 305;
// The ordinary missing value ".": a NaN whose top 16 bits are all ones and
// whose next byte is 0xFE.
constexpr uint64_t kOrdinaryMissingBits = 0xFFFFFE0000000000ull;
inline double ordinary_missing() { return __builtin_bit_cast(double, kOrdinaryMissingBits); }
int32_t wzifmn(FormatRequest *request);

int32_t vzinitbc(void);
int32_t vzinit(void);
int32_t vzterm(void);

// What the utility routines need of the layers above them: the task
// manager's traceback and the supervisor's abort, registered at start-up.
// Until then (and for a null entry) there is no traceback, and the abort is
// the C library's.
// How many frames a traceback shows, wherever one is written (a string
// abort, a program fault, the crash path).
constexpr int32_t kTracebackFrames = 50;

struct VzNeighbours {
  int32_t (*traceback)(void *task, const char *heading, int32_t frames, const char *from, int64_t, int64_t);  // vttrcbk
  void (*abort_process)(void);  // habort
  // The time of day as Unix seconds with a fraction (the task manager's
  // clock); null: the host's real-time clock is read directly.
  double (*time_of_day)(void);
  // Binds a destination to a module name (the image manager's wiinstl);
  // null: nothing is installed.
  int32_t (*install_module)(int64_t destination, const char *name, int32_t mode);
  // Process-wide storage: a zero-filled block from the pool of the task that
  // owns process-wide blocks, with that pool in *pool; null when there is no
  // storage. Null entry: no storage can be had.
  void *(*process_storage)(uint64_t length, void **pool);
  // Gives a block of process_storage back to its pool.
  void (*release_storage)(void *pool, void *block, uint64_t length);
  // Appends a code to the running task's return-code history (wradle).
  void (*record_code)(int32_t code);
  // A destination's vector (slot 0), loading its module first when it is
  // not served yet (the image manager's demand load); null when no module
  // is named for it. Null entry: only a vector already installed is used.
  void **(*served_vector)(int32_t destination);
};
void vz_set_neighbours(const VzNeighbours *services);

// Lower-cases a counted string in place (wtbl slot 330).
void wzstrlo(char *text, int64_t length);
// The UUID generator's end, called by the shutdown steps.
int32_t wzuutrm(void);

}  // extern "C"
