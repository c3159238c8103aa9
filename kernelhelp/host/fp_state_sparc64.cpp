// sparc64: the FSR's trap-enable mask (NVM 27, OFM 26, UFM 25, DZM 24,
// NXM 23) and its non-standard bit NS (22), which flushes subnormals to
// zero. The register is read and written whole with stx/ldx %fsr.
#include "fp_state.h"

namespace zyn::kernelhelp {

namespace {
constexpr uint64_t kNVM = 1ull << 27, kOFM = 1ull << 26, kUFM = 1ull << 25, kDZM = 1ull << 24, kNXM = 1ull << 23;
constexpr uint64_t kNS = 1ull << 22;
constexpr uint64_t kAccruedAndCurrent = 0x3FFull;  // aexc and cexc fields

uint64_t read_fsr() {
  uint64_t fsr;
  __asm__ __volatile__("stx %%fsr, %0" : "=m"(fsr));
  return fsr;
}

void write_fsr(uint64_t fsr) { __asm__ __volatile__("ldx %0, %%fsr" : : "m"(fsr)); }
}  // namespace

void host_set_kernel_fp_mode(bool traps) {
  uint64_t fsr = read_fsr() & ~(kUFM | kNXM);
  if (traps) fsr = (fsr & ~kAccruedAndCurrent) | kNVM | kOFM | kDZM;
  write_fsr(fsr | kNS);
}

HostFpMode host_get_fp_mode() {
  uint64_t fsr = read_fsr();
  return HostFpMode{(fsr & kNVM) != 0, (fsr & kOFM) != 0, (fsr & kDZM) != 0,
                    (fsr & kUFM) != 0, (fsr & kNXM) != 0, (fsr & kNS) != 0};
}

}  // namespace zyn::kernelhelp
