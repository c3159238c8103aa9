// Generating loads, constants and stores through the register cache and the
// constant pool (what every emitter does per operand), beside writing the
// same finished words with the encoder alone (the floor: no cache search,
// no choice of sequence). Every run of ours must write the words the
// anchor writes.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "constants.h"
#include "context.h"
#include "loads.h"
#include "operands.h"
#include "register_cache.h"
#include "codegen_fixture.h"
#include "emitted_words_anchor.h"
#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen::sparc;

constexpr int kOperands = 256;  // operand uses per iteration

struct Generation : zynbench::GenerationContext {
  Generation() : GenerationContext(65536) {}
  WgOperand item(int k) { return GenerationContext::item(k & 63); }
  // One instruction's worth: a value (often cached), a page constant, a
  // general constant (from the pool cache), a store.
  void instruction(const WgOperand &x, const WgOperand &y, int k) {
    const int32_t r = zyn::codegen::int_register(c.get(), &x);
    lcns_nrt(c.get(), 8, 0x12000 + static_cast<uint64_t>(k & 0xFFF));
    lcns_nrt(c.get(), 9, 0x100000001u * static_cast<uint64_t>(1 + (k & 15)));
    streg(c.get(), r, &y);
    zyn::codegen::unlock_all(c.get());
  }
};

void loads_ours(benchmark::State &state) {
  Generation g;
  std::vector<WgOperand> xs, ys;
  g.start();
  for (int k = 0; k < kOperands; ++k) {
    xs.push_back(g.item(k % 7));
    ys.push_back(g.item(32 + k % 5));
  }
  for (int k = 0; k < kOperands; ++k) g.instruction(xs[static_cast<size_t>(k)], ys[static_cast<size_t>(k)], k);
  const std::vector<uint8_t> first = g.written();
  for (auto _ : state) {
    g.start();
    for (int k = 0; k < kOperands; ++k) g.instruction(xs[static_cast<size_t>(k)], ys[static_cast<size_t>(k)], k);
    benchmark::DoNotOptimize(g.code.data());
  }
  // The anchor writes the first run's words: every run must write them.
  if (g.written() != first) state.SkipWithError("a run wrote other words than the first");
  state.SetItemsProcessed(state.iterations() * kOperands);
}
BENCHMARK(loads_ours)->Name("cached_loads/ours");

void loads_anchor(benchmark::State &state) {
  // The words one run of the generator wrote, written again by the encoder.
  Generation g;
  g.start();
  std::vector<WgOperand> xs, ys;
  for (int k = 0; k < kOperands; ++k) {
    xs.push_back(g.item(k % 7));
    ys.push_back(g.item(32 + k % 5));
  }
  for (int k = 0; k < kOperands; ++k) g.instruction(xs[static_cast<size_t>(k)], ys[static_cast<size_t>(k)], k);
  zynbench::reemit_words(state, g.code.data(), g.c->next_code, kOperands);
}
BENCHMARK(loads_anchor)->Name("cached_loads/anchor");

}  // namespace
