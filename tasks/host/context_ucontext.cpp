// The register swap of context mode through the host's user contexts
// (getcontext, makecontext, swapcontext), for targets without a swap of
// their own.
#include <fenv.h>
#include <ucontext.h>

#include "host/context.h"
#include "host/frames.h"
#include "options_services.h"
#include "rc_common.h"

namespace zyn::tasks {
namespace {

// The host is told about the stack 16 bytes below its top.
constexpr uint64_t kStackTopReserve = 16;

struct Registers {
  ucontext_t context;
  fenv_t float_env;  // the suspended task's floating-point modes
  void (*start)(void *);
  void *argument;
};
static_assert(sizeof(Registers) <= kHostRegisterBytes);

// makecontext passes int arguments only: the record's address in two halves.
void begin(uint32_t high, uint32_t low) {
  auto *r = reinterpret_cast<Registers *>((static_cast<uintptr_t>(high) << 32) | low);
  r->start(r->argument);
}

}  // namespace

void host_context_make(void *registers, char *low, uint64_t size, void (*start)(void *), void *argument) {
  auto *r = static_cast<Registers *>(registers);
  if (getcontext(&r->context) != 0) wynever(RC_INTERNAL, "ht_final_init", "getcontext");
  r->context.uc_link = nullptr;
  r->context.uc_stack.ss_sp = low;
  r->context.uc_stack.ss_size = size - kStackTopReserve;
  r->start = start;
  r->argument = argument;
  auto address = reinterpret_cast<uintptr_t>(r);
  makecontext(&r->context, reinterpret_cast<void (*)()>(begin), 2, static_cast<uint32_t>(address >> 32),
              static_cast<uint32_t>(address));
}

bool host_context_frame(const TCB *task, const StackRange &, uintptr_t *frame, uintptr_t *pc) {
  return host_ucontext_frame(&static_cast<const Registers *>(context_registers(task))->context, frame, pc);
}

void host_context_jump(void *load) {
  setcontext(&static_cast<Registers *>(load)->context);
  wynever(RC_INTERNAL, "htdisp_next_task", "setcontext");
}

}  // namespace zyn::tasks

// Each task keeps its own floating-point modes, as the register swaps of
// their own do: a host's user-context switch need not carry them (under
// the sparc64 emulator it does not).
extern "C" void zyn_context_swap(void *save, void *load) {
  using zyn::tasks::Registers;
  auto *saved = static_cast<Registers *>(save);
  fegetenv(&saved->float_env);
  if (swapcontext(&saved->context, &static_cast<Registers *>(load)->context) != 0)
    wynever(RC_INTERNAL, "htdisp_next_task", "swapcontext");
  fesetenv(&saved->float_env);
}
