// The supervisor thread: its start on a stack sized from the kernel registry,
// its entry, and the two ways it ends (an exit code handed to the waiting
// main thread, or an abort).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "options_display.h"
#include "kernelhelp.h"
#include "memory_services.h"
#include "boot_supervisor.h"

namespace {

constexpr uint64_t kStackHeadroom = 524288;  // added to "host.startingstacksize"
constexpr uint64_t kBlockMemoryAlign = 131072;
constexpr char32_t kStackSizeKey[] = U"host.startingstacksize";

// The kernel reads the start pair when the thread starts; there is only ever
// one supervisor thread, so the pair lives in static storage.
TKStartPair supervisor_start_pair;

}  // namespace

extern "C" {

void tkDestroy(TKHandle *h) {
  if (h) h->destroy(h);
  Exported_TKHandle = nullptr;
}

TKHandle *hagettkhandle(void) { return Exported_TKHandle; }

TKThread *tkStartZyn(TKHandle *h, ZynStartArgs *args, TKEvent *exit_event) {
  uint64_t value = 0;
  uint64_t len = sizeof value;
  h->registry_read(h, kStackSizeKey, sizeof kStackSizeKey / sizeof kStackSizeKey[0] - 1, 3, &value, &len);
  args->stack_from_registry = value;

  // A value so large that the sum wraps cannot be mapped either way; keep the
  // request impossible rather than tiny.
  uint64_t stack_size = value > UINT64_MAX - kStackHeadroom ? UINT64_MAX : value + kStackHeadroom;
  void *stack = hmgmem_noreserve(stack_size);
  if (!stack) {
    // Nothing of the supervisor exists yet to tell it: the line goes to
    // standard error as a failed kernel boot's does.
    char line[160];
    snprintf(line, sizeof line, "zyn: the supervisor thread cannot start: its stack of %llu bytes cannot be mapped: %s",
             static_cast<unsigned long long>(stack_size), strerror(errno));
    tkLogBootFailure(line, -1, 0);
    return nullptr;
  }

  supervisor_start_pair.stack = stack;
  supervisor_start_pair.argument = args;
  TKThreadRequest req{};
  req.entry = start_zyn_system;
  req.start = &supervisor_start_pair;
  req.exit_event = exit_event;
  req.stack_size = stack_size;
  req.flags = TK_THREAD_STACK_SUPPLIED;
  TKThread *thread = h->create_thread(h, &req, nullptr, "The ZYN System V9");
  if (!thread) {
    hmfmem(stack, stack_size);
    tkLogBootFailure("zyn: the supervisor thread cannot start: the kernel cannot create it", -1, 0);
  }
  return thread;
}

void start_zyn_system(void *start_args) {
  auto *args = static_cast<ZynStartArgs *>(start_args);
  TKHandle *h = Exported_TKHandle;
  if (TKThread *self = h->current_thread(h)) self->status = 0;
  vvmain(args->argc, args->argv);
}

void htgot_stack(void *base, uint64_t size, ZynStartArgs *args) {
  auto addr = reinterpret_cast<uintptr_t>(base);
  uintptr_t aligned = (addr + kBlockMemoryAlign - 1) & ~(kBlockMemoryAlign - 1);
  if (base) {
    uint64_t loss = aligned - addr;
    uint64_t usable = size > loss ? (size - loss) & ~(kBlockMemoryAlign - 1) : 0;
    skmPoolBlockMemory(reinterpret_cast<void *>(aligned), usable);
  }
  start_zyn_system(args);
}

void ht_grab_stack(uint64_t size, ZynStartArgs *args) {
  uint64_t rounded = (size + 15) & ~uint64_t{15};
  void *base = __builtin_alloca(rounded);
  htgot_stack(base, rounded, args);
}

void zyn_exit_thread(int32_t code) {
  // Every way out of the supervisor passes here (the orderly shutdown has
  // done it already): a reply read without echo must not leave the
  // terminal that way.
  vu_restore_echo();
  TKHandle *h = Exported_TKHandle;
  if (h) {
    if (TKThread *self = h->current_thread(h)) self->exit(self, code);
  }
  exit(1);
}

void haexit(int32_t code) { zyn_exit_thread(code); }

void habort(void) {
  GCB *gcb = v_global_gcb_anchor;
  if (gcb && gcb->vagc && (gcb->vagc->flags_a & VAGC_A_UNLOAD_ON_ABORT)) hiterm();
  kill(getpid(), SIGABRT);
}
}
