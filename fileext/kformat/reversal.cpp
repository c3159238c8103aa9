// In-place reversal of byte strings and 32-bit character strings, used by
// kernel-side number formatting (digits come out last first).
#include <fileext_kernel_format.h>

namespace zyn::fileext {
namespace {

template <typename T>
void reverse_units(T *units, int64_t count) {
  // Negative and short counts change nothing.
  if (!units || count < 2) return;
  for (int64_t i = 0, j = count - 1; i < j; ++i, --j) {
    T t = units[i];
    units[i] = units[j];
    units[j] = t;
  }
}

}  // namespace
}  // namespace zyn::fileext

extern "C" {

int32_t tkzbytrv(void *bytes, int64_t count) {
  zyn::fileext::reverse_units(static_cast<unsigned char *>(bytes), count);
  return 0;
}

void tkztchrv(char32_t *chars, int64_t count) { zyn::fileext::reverse_units(chars, count); }

}  // extern "C"
