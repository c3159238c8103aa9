// The anchor of the code-generator benchmarks: the words an emitter wrote,
// written again through the bare encoder cursor, so each pair shows what
// the emitter's own work costs above storing its instructions. The words
// written must be the emitter's, byte for byte.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sparc/encoder.h"

namespace zynbench {

inline void reemit_words(benchmark::State &state, const uint8_t *begin, const uint8_t *end, int64_t items) {
  using namespace zyn::codegen::sparc;
  std::vector<uint32_t> words;
  for (const uint8_t *p = begin; p < end; p += 4) words.push_back(get_word(p));
  std::vector<uint8_t> out(4 * words.size());
  for (auto _ : state) {
    CodeCursor cursor(out.data(), out.data() + out.size());
    for (uint32_t w : words) cursor.emit(w);
    benchmark::DoNotOptimize(out.data());
  }
  if (!std::equal(out.begin(), out.end(), begin, end)) state.SkipWithError("words differ from the emitter's");
  state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace zynbench
