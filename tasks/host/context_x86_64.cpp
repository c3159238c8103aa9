// The register swap of context mode on x86_64 (context_swap_x86_64.S): a
// suspended context is its stack pointer; a new one gets a first frame that
// the swap "returns" into.
#include <cstddef>
#include <cstring>

#include "host/context.h"
#include "host/frames.h"

extern "C" {
[[noreturn]] void zyn_x86_64_jump(void *load_sp);
void zyn_x86_64_begin(void);
}

namespace zyn::tasks {
namespace {

// zyn_context_swap (context_swap_x86_64.S) knows this layout.
struct Registers {
  void *sp;
};
static_assert(offsetof(Registers, sp) == 0);
static_assert(sizeof(Registers) <= kHostRegisterBytes);

// The swap's frame, from the saved stack pointer up.
struct FirstFrame {
  uint32_t mxcsr;
  uint16_t fpu_control;
  uint16_t reserved;
  uint64_t r15, r14, r13, r12, rbx, rbp;
  void (*resume)(void);
};
static_assert(sizeof(FirstFrame) == 64);

// The host is told about the stack 16 bytes below its top.
constexpr uint64_t kStackTopReserve = 16;

}  // namespace

void host_context_make(void *registers, char *low, uint64_t size, void (*start)(void *), void *argument) {
  auto top = reinterpret_cast<uintptr_t>(low + size - kStackTopReserve) & ~static_cast<uintptr_t>(15);
  auto *frame = reinterpret_cast<FirstFrame *>(top - sizeof(FirstFrame));
  memset(frame, 0, sizeof *frame);
  frame->mxcsr = __builtin_ia32_stmxcsr();
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  frame->fpu_control = control;
  frame->r12 = reinterpret_cast<uint64_t>(start);
  frame->rbx = reinterpret_cast<uint64_t>(argument);
  frame->resume = zyn_x86_64_begin;
  static_cast<Registers *>(registers)->sp = frame;
}

// The swap pushed the suspended routine's %rbp and return address last.
bool host_context_frame(const TCB *task, const StackRange &range, uintptr_t *frame, uintptr_t *pc) {
  auto sp = reinterpret_cast<uintptr_t>(static_cast<const Registers *>(context_registers(task))->sp);
  if (sp % alignof(FirstFrame) != 0 || !range.holds(sp, sizeof(FirstFrame))) return false;
  auto *saved = reinterpret_cast<const FirstFrame *>(sp);
  *frame = saved->rbp;
  *pc = reinterpret_cast<uintptr_t>(saved->resume);
  return *pc != 0;
}

void host_context_jump(void *load) { zyn_x86_64_jump(static_cast<Registers *>(load)->sp); }

}  // namespace zyn::tasks
