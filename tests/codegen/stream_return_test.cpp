// vvgretrc ends the running task's stream from deep inside routines the
// stream called: every window between is dropped and the stream returns
// the code through its stop code. Generated code runs only on SPARC.
#if defined(__sparc__) && defined(__arch64__)
#include <gtest/gtest.h>

#include "gen_context.h"
#include "prolog.h"
#include "stream_return.h"
#include "task_fixture.h"
#include "tasks_tcb.h"

namespace {

using namespace zyn::codegen::sparc;

// Calls itself `depth` times, then ends the stream with `code`.
extern "C" int64_t stream_return_deep(int64_t depth, int64_t code) {
  if (depth > 0) {
    volatile int64_t below = stream_return_deep(depth - 1, code);
    return below + 1;
  }
  gl_ret_rc = static_cast<int32_t>(code);
  vvgretrc();
  return -1;  // never reached
}

class StreamReturn : public tasktest::TaskTest {};

TEST_F(StreamReturn, EndsTheRunningStreamWithTheCodeFromAnyDepth) {
  cgtest::GenContext c;
  // The stop code, then the entry: its frame is the entry frame; it calls
  // the routine above with (depth, code) and would answer 99 on return.
  c->stop_address = c->next_code;
  zyn::codegen::emit_words(c.get(), {jmpl(i7, 8, g0), restore(i0, 0, o0)});
  const uint8_t *entry = c->next_code;
  zyn::codegen::emit_words(c.get(), {save(sp, -192, sp), mem(Mem::stx, sp, at(i0, WGC_ENTRY_FRAME)),
                                     alu(Alu::or_, g0, i0, l1), alu(Alu::or_, g0, i1, l5),
                                     alu(Alu::or_, g0, i3, o1)});
  lcns_nrt(c.get(), g1.n, reinterpret_cast<uintptr_t>(&stream_return_deep));
  zyn::codegen::emit_words(c.get(), {jmpl(g1, 0, o7), alu(Alu::or_, g0, i2, o0), alu(Alu::or_, g0, 99, i0),
                                     jmpl(i7, 8, g0), restore(i0, 0, o0)});
  ASSERT_NE(nullptr, c.seal<void *>());
  auto run = reinterpret_cast<int64_t (*)(WgContext *, const void *, int64_t, int64_t)>(const_cast<uint8_t *>(entry));
  void *const before = main()->codegen_state;
  main()->codegen_state = c.get();
  const struct {
    int64_t depth, code;
  } cases[] = {{0, 7}, {1, 12}, {20, 0x7FFFFFFF}, {3, 1}};
  for (const auto &k : cases) {
    EXPECT_EQ(k.code, run(c.get(), c->constant_base, k.depth, k.code)) << k.depth;
    EXPECT_EQ(k.code, gl_ret_rc);
  }
  main()->codegen_state = before;
  gl_ret_rc = 0;
}

}  // namespace
#endif
