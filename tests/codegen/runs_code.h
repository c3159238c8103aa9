// Whether this build runs generated SPARC code (sparc64 under qemu), and
// the skip of a test that needs it.
#pragma once
#include <gtest/gtest.h>

namespace cgtest {
#if defined(__sparc__) && defined(__arch64__)
constexpr bool kRunsCode = true;
#else
constexpr bool kRunsCode = false;
#endif
}  // namespace cgtest

#define CG_SKIP_UNLESS_SPARC() \
  if (!cgtest::kRunsCode) GTEST_SKIP() << "generated SPARC code runs only on SPARC (qemu-sparc64)"
