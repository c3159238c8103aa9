// Utility services (subsystem 4): the entry points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rc_util.h"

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

// Utility block "VZ_GCB  ". Completed by the utility services.
struct VZ_GCB {
  char eye[8];
  int64_t tz_offset;        // seconds west of UTC
  uint8_t *byte_tables[5];  // the five registered 256-byte tables
  char missing_text[32];    // display text of the ordinary missing value
  HostInfoVector host_info;
};
static_assert(offsetof(VZ_GCB, byte_tables) == 16 && offsetof(VZ_GCB, host_info) == 88);

// Transcoding block: national-language state of the process. Completed by
// the utility services, which also settle where its fields lie.
struct TranscodingBlock {
  int32_t encoding;  // encoding in force (20 = UTF-8)
  int32_t reserved4;
  // The kernel transcoders, null until made: session to kernel text, kernel
  // text to session, session to UTF-8, UTF-8 to session.
  void *kernel_transcoders[4];
};
constexpr int kTranscoderKernelToSession = 1;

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
int32_t wzifmn(FormatRequest *request);

int32_t vzinitbc(void);
int32_t vzinit(void);
int32_t vzterm(void);
int32_t wztxfree(void);
// Runs a host command through the shell; its exit status in *status.
int32_t wzoscmd(const char *command, int32_t length, int32_t *status);

// What the utility routines need of the layers above them: the task
// manager's traceback and the supervisor's abort, registered at start-up.
// Until then (and for a null entry) there is no traceback, and the abort is
// the C library's.
struct VzNeighbours {
  void (*traceback)(void *task, const char *heading, int32_t frames, const void *from, int64_t, int64_t);  // vttrcbk
  void (*abort_process)(void);  // habort
};
void vz_set_neighbours(const VzNeighbours *services);

// Lower-cases a counted string in place (wtbl slot 330).
void wzstrlo(char *text, int64_t length);

// Clears the host-command waits of a task (by sequence id); answers the key.
int64_t hzclnwt(int64_t key);

}  // extern "C"
