// x86_64: traps through both the x87 control word and MXCSR (glibc's
// feenableexcept sets both); flush-to-zero is MXCSR FTZ (bit 15) with
// denormals-are-zero (bit 6). The x87 unit has no flush mode.
#include <fenv.h>
#include <xmmintrin.h>

#include "fp_state.h"

namespace zyn::kernelhelp {

namespace {
constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kDenormalsAreZero = 1u << 6;
}  // namespace

void host_set_kernel_fp_mode(bool traps) {
  fedisableexcept(FE_UNDERFLOW | FE_INEXACT);
  if (traps) {
    // A flag raised before now must not fire the moment its trap opens.
    feclearexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
    feenableexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
  }
  _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
}

HostFpMode host_get_fp_mode() {
  int on = fegetexcept();
  unsigned csr = _mm_getcsr();
  return HostFpMode{(on & FE_INVALID) != 0,   (on & FE_OVERFLOW) != 0, (on & FE_DIVBYZERO) != 0,
                    (on & FE_UNDERFLOW) != 0, (on & FE_INEXACT) != 0,  (csr & kFlushToZero) != 0};
}

}  // namespace zyn::kernelhelp
