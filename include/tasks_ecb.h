// Event control block: the record on which tasks wait and which any task
// (or, through an external post, code outside the tasks) posts with a code.
// Components embed ECBs in their own records; zero means not in use.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct ECB {
  void *waiter;           // task now waiting on it (owner-run ECB: its work node)
  int32_t code;           // post code, set by every post
  int32_t posted;         // 1 once posted, 0 after a clear
  void *completion_list;  // present when flag 0x80000000 is set
  uint64_t flags;         // ECB_* bits
};

static_assert(sizeof(ECB) == 32);
static_assert(offsetof(ECB, code) == 8 && offsetof(ECB, posted) == 12);
static_assert(offsetof(ECB, completion_list) == 16 && offsetof(ECB, flags) == 24);

constexpr uint64_t ECB_OWNER_RUN = 0x1;
// The ECB heads an FdWatch: registered with vtfdreg, its readiness is handed
// to the watch's routine instead of being posted.
constexpr uint64_t ECB_FD_ROUTINE = 0x2;
constexpr uint64_t ECB_ASYNC_HOST = 0x10000000;
constexpr uint64_t ECB_EXTERNAL_POST = 0x20000000;
constexpr uint64_t ECB_EXT_COMPLETED = 0x40000000;
constexpr uint64_t ECB_COMPLETION_LIST = 0x80000000;

// A descriptor wait whose readiness goes to a routine: the routine runs in
// the task that polled the descriptors, a one-shot registration already
// ended; `code` is 0 for a readable descriptor and the descriptor
// wait's closed-descriptor code for one that went away. It may post ECBs,
// but neither register nor clear descriptors.
struct FdWatch {
  ECB ecb;  // flags ECB_FD_ROUTINE; what vtfdreg is given
  void (*ready)(FdWatch *watch, int32_t code);
};

}  // extern "C"
