// The processor's floating-point state register, one implementation per
// target processor (fp_state_<processor>.cpp).
#pragma once
#include <cstdint>

namespace zyn::kernelhelp {

// Sets the calling thread's mode: with `traps`, invalid operation, overflow
// and division by zero trap; underflow and inexact never trap; subnormal
// results and operands flush to zero. Other fields keep their values.
void host_set_kernel_fp_mode(bool traps);

// The calling thread's state as the two properties above, for tests.
struct HostFpMode {
  bool traps_invalid, traps_overflow, traps_divide, traps_underflow, traps_inexact;
  bool flush_to_zero;
};
HostFpMode host_get_fp_mode();

}  // namespace zyn::kernelhelp
