// The loops of loop_instructions.cpp in C, compiled -O2: the counting
// program's reference. A missing value is a NaN here; SUM_ counts a
// missing operand as 0 and is missing only when both are.
#include <cstdint>

namespace {
inline double sum(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a + b;
}
}  // namespace

extern "C" __attribute__((noinline)) int64_t zyn_c_sum_loop(int64_t *i, int64_t n, int64_t *sum) {
  int64_t k = *i, s = *sum;
  do {
    s += k;
    ++k;
  } while (k < n);
  *i = k;
  *sum = s;
  return s;
}

extern "C" __attribute__((noinline)) void zyn_c_double_loop(int64_t *i, int64_t n, double *acc, double missing,
                                                           double *x, double factor) {
  int64_t k = *i;
  double a = *acc, v = *x;
  do {
    a = sum(a, missing);
    v = v * factor;
    a = sum(a, v);
    ++k;
  } while (k < n);
  *i = k;
  *acc = a;
  *x = v;
}
