// The SPARC encoder and decoder. Encoding: a sequence shaped like the
// emitters' (loads from the data area, arithmetic, a compare and branch,
// stores, a call) written through the cursor, beside copying the finished
// words (memcpy, the floor). Decoding: the decoder's text of each word of
// that sequence, beside Capstone's (big-endian V9, no detail).
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstring>
#include <vector>

#include "sparc/decoder.h"
#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen::sparc;

constexpr int kRounds = 64;  // sequences per iteration

// One emitter-like sequence; answers the words written.
size_t write_sequence(CodeCursor &c, int k) {
  const int64_t off = -4096 + 8 * (k & 511);
  c.emit(mem(Mem::ldx, l7, at(l4, off)));
  c.emit(mem(Mem::ldsw, i0, at(l4, off + 8)));
  c.emit(alu(Alu::add, l7, i0, l7));
  c.emit(alu(Alu::subcc, l7, k & 0xFFF, g0));
  c.emit(bpcc(Cond::l, Annul::no, Hint::pn, CC::xcc, 24));
  c.emit(nop());
  c.emit(shift(Shift::sllx, l7, 3, o0));
  c.emit(fmem(FMem::lddf, F{2}, at(l4, off + 16)));
  c.emit(fpop(faddd, F{0}, F{2}, F{0}));
  c.emit(fmem(FMem::stdf, F{0}, at(l4, off + 24)));
  c.emit(mem(Mem::stx, l7, at(l4, off)));
  c.emit(mem(Mem::ldx, g1, at(l5, -4096 + 8 * (k & 63))));
  c.emit(jmpl(g1, 0, o7));
  c.emit(nop());
  return 14;
}

std::vector<uint8_t> sequence_bytes() {
  std::vector<uint8_t> code(4 * 14 * kRounds);
  CodeCursor c(code.data(), code.data() + code.size());
  for (int k = 0; k < kRounds; ++k) write_sequence(c, k);
  return code;
}

void encode_ours(benchmark::State &state) {
  std::vector<uint8_t> code(4 * 14 * kRounds);
  for (auto _ : state) {
    CodeCursor c(code.data(), code.data() + code.size());
    for (int k = 0; k < kRounds; ++k) write_sequence(c, k);
    benchmark::DoNotOptimize(code.data());
    if (c.failed()) state.SkipWithError("refused");
  }
  state.SetItemsProcessed(state.iterations() * 14 * kRounds);
}
BENCHMARK(encode_ours)->Name("encode/ours");

void encode_memcpy(benchmark::State &state) {
  const std::vector<uint8_t> words = sequence_bytes();
  std::vector<uint8_t> code(words.size());
  for (auto _ : state) {
    memcpy(code.data(), words.data(), words.size());
    benchmark::DoNotOptimize(code.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 14 * kRounds);
}
BENCHMARK(encode_memcpy)->Name("encode/memcpy");

void decode_ours(benchmark::State &state) {
  const std::vector<uint8_t> code = sequence_bytes();
  for (auto _ : state) {
    for (size_t at = 0; at < code.size(); at += 4) {
      char line[zyn::codegen::kDecodedLineBytes] = "";
      uint64_t target = 0;
      int32_t position = 0;
      zyn::codegen::dsi(line, at, get_word(&code[at]), &target, &position);
      benchmark::DoNotOptimize(line);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(code.size() / 4));
}
BENCHMARK(decode_ours)->Name("decode/ours");

void decode_capstone(benchmark::State &state) {
  const std::vector<uint8_t> code = sequence_bytes();
  csh h;
  if (cs_open(CS_ARCH_SPARC, static_cast<cs_mode>(CS_MODE_BIG_ENDIAN | CS_MODE_V9), &h) != CS_ERR_OK) {
    state.SkipWithError("no Capstone");
    return;
  }
  cs_insn *insn = cs_malloc(h);
  for (auto _ : state) {
    const uint8_t *p = code.data();
    size_t left = code.size();
    uint64_t address = 0;
    while (left >= 4 && cs_disasm_iter(h, &p, &left, &address, insn)) benchmark::DoNotOptimize(insn->op_str);
  }
  cs_free(insn, 1);
  cs_close(&h);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(code.size() / 4));
}
BENCHMARK(decode_capstone)->Name("decode/capstone");

}  // namespace
