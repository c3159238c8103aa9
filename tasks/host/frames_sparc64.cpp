// Frame links on sparc64: a frame position is the biased stack pointer
// (%sp, 2047 below the real one); the register-window save area at the
// real stack pointer holds the caller's %sp as saved %i6 (offset 112) and
// the address of the call as saved %i7 (offset 120). The windows still in
// the processor reach memory only when flushed: the V9 instruction flushw
// does that (the older software trap 3 is not served by every emulator).
#include <ucontext.h>

#include "host/frames.h"

namespace zyn::tasks {
namespace {

constexpr uintptr_t kStackBias = 2047;
constexpr uintptr_t kSavedI6 = 112;
constexpr uintptr_t kSavedI7 = 120;
constexpr uintptr_t kFrameAlignment = 16;

}  // namespace

void host_frames_flush() { __asm__ volatile("flushw" ::: "memory"); }

// Our %fp is the calling routine's %sp.
__attribute__((noinline)) uintptr_t host_frame_of_caller() {
  uintptr_t fp;
  __asm__ volatile("flushw\n\tmov %%fp, %0" : "=r"(fp) : : "memory");
  return fp;
}

bool host_frame_links(uintptr_t frame, const StackRange &range, uintptr_t *caller, uintptr_t *return_address) {
  uintptr_t real = frame + kStackBias;
  if (real % kFrameAlignment != 0 || !range.holds(real + kSavedI6, 2 * sizeof(uintptr_t))) return false;
  *caller = *reinterpret_cast<const uintptr_t *>(real + kSavedI6);
  *return_address = *reinterpret_cast<const uintptr_t *>(real + kSavedI7);
  return true;
}

// Saved %i7 is the address of the call instruction itself.
uintptr_t host_return_address_bias() { return 0; }

// The swap routine keeps its own window (its %sp and a program counter
// inside it, in no routine the loader names); its caller's %sp and the
// address of the call into it are the saved %i6 and %i7.
bool host_ucontext_frame(const void *context, uintptr_t *frame, uintptr_t *pc) {
  auto *c = static_cast<const ucontext_t *>(context);
  *frame = c->uc_mcontext.mc_fp;
  *pc = c->uc_mcontext.mc_i7;
  return *frame != 0 && *pc != 0;
}

}  // namespace zyn::tasks
