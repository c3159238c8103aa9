// Generating calls (seven PARM_ and a FUNC_ of a routine known at binding,
// the frame grown, the cache forgotten, the result stored), beside writing
// the same finished words with the encoder alone (the floor). Every run of
// ours must write the words the anchor writes.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "constants.h"
#include "context.h"
#include "emitters.h"
#include "operands.h"
#include "register_cache.h"
#include "codegen_fixture.h"
#include "emitted_words_anchor.h"
#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen::sparc;

constexpr int kCalls = 64;  // calls per iteration

struct Calls : zynbench::GenerationContext {
  Icode parm{PARM_, WG_LONG, 0, 0, 0, 1};
  Icode func{FUNC_, WG_LONG, 0, 1, 0, 1};

  Calls() : GenerationContext(1 << 17) {}
  void call(int k) {
    for (int n = 0; n < 7; ++n) {
      c->r = item(n);
      vvgparm(c.get(), &parm);
      zyn::codegen::unlock_all(c.get());
    }
    c->a = zyn::codegen::immed(0x10000 + 64 * static_cast<uint64_t>(k & 7));
    c->a.type = WG_PTR;
    c->r = item(8 + (k & 7));
    vvgfunc(c.get(), &func);
    zyn::codegen::unlock_all(c.get());
  }
};

void calls_ours(benchmark::State &state) {
  Calls g;
  g.start();
  for (int k = 0; k < kCalls; ++k) g.call(k);
  const std::vector<uint8_t> first = g.written();
  for (auto _ : state) {
    g.start();
    for (int k = 0; k < kCalls; ++k) g.call(k);
    benchmark::DoNotOptimize(g.code.data());
  }
  // The anchor writes the first run's words: every run must write them.
  if (g.written() != first) state.SkipWithError("a run wrote other words than the first");
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(calls_ours)->Name("calls/ours");

void calls_anchor(benchmark::State &state) {
  Calls g;
  g.start();
  for (int k = 0; k < kCalls; ++k) g.call(k);
  zynbench::reemit_words(state, g.code.data(), g.c->next_code, kCalls);
}
BENCHMARK(calls_anchor)->Name("calls/anchor");

}  // namespace
