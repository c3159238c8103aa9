// Utility services (subsystem 4): the entry points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// Utility block "VZ_GCB  ". Completed by the utility services.
struct VZ_GCB {
  char eye[8];
  uint8_t *byte_tables[5];  // the five registered 256-byte tables
};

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

int32_t vzinitbc(void);
int32_t vzinit(void);
int32_t vzterm(void);
int32_t wztxfree(void);

// What the utility routines need of the layers above them: the task
// manager's traceback and the supervisor's abort, registered at start-up.
// Until then (and for a null entry) there is no traceback, and the abort is
// the C library's.
struct VzNeighbours {
  void (*traceback)(void *task, const char *heading, int32_t frames, const void *from, int64_t, int64_t);  // vttrcbk
  void (*abort_process)(void);  // habort
};
void vz_set_neighbours(const VzNeighbours *services);

}  // extern "C"
