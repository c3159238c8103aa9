// Generating a mixed stream of ten thousand icode instructions (integer and
// double arithmetic with missing-value and overflow tests, sums, maxima,
// relations and truth values) through the emitters, beside asmjit's
// x86::Compiler building and finalising a comparable x86-64 function
// (loads, the operation, stores, compares and branches, with its register
// allocation). Both sides count the machine instructions they produce and
// report each iteration's time scaled to ten thousand emitted instructions
// (manual time), so the pair's ratio is per emitted instruction; the
// counters also give our time per icode instruction and per word. The two
// machines' code cannot be compared word for word: each side checks that
// every run makes the code its first run made.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <asmjit/x86.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "codegen_fixture.h"
#include "emitters.h"

namespace {

constexpr int kInstructions = 10000;
constexpr int kFunctionLength = 100;  // icode instructions per asmjit function

// One icode instruction of the mix: the operation and its operand items.
struct MixEntry {
  Icode in;
  int a, b, r;
  uint16_t type;
  bool b_literal;
  int64_t literal;
  bool tested;
};

std::vector<MixEntry> mix() {
  std::vector<MixEntry> m;
  for (int k = 0; m.size() < kInstructions; ++k) {
    const int base = (k * 7) & 255;
    m.push_back({{ADD_, WG_LONG, 0, 0, 0, 0}, base, base + 1, base + 2, WG_LONG, false, 0, true});
    m.push_back({{SUB_, WG_INT, 0, 0, 0, 0}, base + 3, 0, base + 3, WG_INT, true, 17, false});
    m.push_back({{MUL_, WG_LONG, 0, 0, 0, 0}, base + 2, base + 4, base + 5, WG_LONG, false, 0, true});
    m.push_back({{ADD_, WG_DOUBLE, 0, 0, 0, 0}, base + 300, base + 301, base + 302, WG_DOUBLE, false, 0, false});
    m.push_back({{SUM_, WG_DOUBLE, 0, 0, 0, 0}, base + 302, base + 303, base + 304, WG_DOUBLE, false, 0, false});
    m.push_back({{MAX_, WG_LONG, 0, 0, 0, 0}, base + 5, base + 6, base + 7, WG_LONG, false, 0, false});
    m.push_back({{LT_, WG_LONG, 0, 0, 0, 0}, base + 7, base + 8, base + 9, WG_LONG, false, 0, false});
    m.push_back({{GT_, WG_DOUBLE, 0, 0, 0, 0}, base + 304, base + 305, base + 10, WG_DOUBLE, false, 0, false});
    m.push_back({{AND_, WG_LONG, 0, 0, 0, 0}, base + 9, base + 10, base + 11, WG_LONG, false, 0, false});
    m.push_back({{ANDB_, WG_LONG, 0, 0, 0, 0}, base + 11, 0, base + 12, WG_LONG, true, 0xFF, false});
  }
  m.resize(kInstructions);
  return m;
}

using Emitter = void (*)(WgContext *, Icode *);
Emitter emitter_of(uint32_t op) {
  switch (op) {
    case SUM_: return vvgsum;
    case MAX_: case MIN_: return vvgminmax;
    case LT_: case GT_: return vvgbcond;
    case AND_: case OR_: return vvgandor;
    case ANDB_: return vvgbitop;
    default: return vvgoper;
  }
}

struct Stream : zynbench::GenerationContext {
  std::vector<MixEntry> entries = mix();
  Icode tested_next{BTOVFL_, WG_LABEL, 0, 0, 0, 0};
  Icode plain_next{NOP_, 0, 0, 0, 0, 0};
  Stream() : GenerationContext(kInstructions * 160) {}

  // Every instruction as the main loop hands it over; answers the words.
  int64_t generate() {
    start();
    for (MixEntry &e : entries) {
      WgContext *g = c.get();
      g->current = e.in;
      g->lookahead = e.tested ? &tested_next : &plain_next;
      g->a = item(e.a, e.type);
      if (e.b_literal) {
        g->b = zyn::codegen::immed(static_cast<uint64_t>(e.literal));
        g->b.type = e.type;
      } else {
        g->b = item(e.b, e.type);
      }
      const bool relation = e.in.operation == LT_ || e.in.operation == GT_ || e.in.operation == AND_;
      g->r = item(e.r, relation ? static_cast<decltype(e.type)>(WG_INT) : e.type);
      emitter_of(e.in.operation)(g, &g->current);
      zyn::codegen::unlock_all(g);
    }
    return (c->next_code - code.data()) / 4;
  }
};

// Seconds of one run of `work` (which answers its instruction count),
// scaled to ten thousand instructions.
template <typename Work>
double per_instruction(Work work, int64_t *count) {
  const auto t0 = std::chrono::steady_clock::now();
  *count = work();
  const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
  return t.count() * 10000.0 / static_cast<double>(*count > 0 ? *count : 1);
}

void stream_ours(benchmark::State &state) {
  Stream s;
  s.generate();
  const std::vector<uint8_t> first = s.written();
  int64_t words = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    state.SetIterationTime(per_instruction([&] { return s.generate(); }, &words));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(s.code.data());
  }
  if (s.written() != first) return state.SkipWithError("a run wrote other words than the first");
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_icode"] = seconds * 1e9 / runs / kInstructions;
  state.counters["ns_per_word"] = seconds * 1e9 / runs / static_cast<double>(words);
  state.SetLabel("per 10,000 emitted instructions");
  state.counters["words_per_icode"] = static_cast<double>(words) / kInstructions;
}
BENCHMARK(stream_ours)->Name("icode_stream/ours")->UseManualTime();

// The same mix in x86-64 through asmjit's compiler: memory operands off one
// base pointer, virtual registers allocated by asmjit, the function
// finalised into machine code. Answers the instructions it was given.
int64_t compile_with_asmjit(const std::vector<MixEntry> &entries, asmjit::CodeHolder &code,
                            const asmjit::Environment &environment) {
  using namespace asmjit;
  code.init(environment);
  x86::Compiler cc(&code);
  x86::Gp base;
  int64_t count = 0;
  auto at = [&](int k) { return x86::qword_ptr(base, 8 * (k & 1023)); };
  int in_function = 0;
  for (const MixEntry &e : entries) {
    // A function per hundred instructions, as a JIT compiles its units.
    if (in_function == 0) {
      FuncNode *function = cc.addFunc(FuncSignatureT<void, int64_t *>(CallConvId::kHost));
      base = cc.newIntPtr("base");
      function->setArg(0, base);
    }
    switch (e.in.operation) {
      case ADD_:
      case SUB_:
      case MUL_:
      case ANDB_: {
        if (e.type == WG_DOUBLE) {
          x86::Xmm a = cc.newXmm(), b = cc.newXmm();
          cc.movsd(a, at(e.a));
          cc.movsd(b, at(e.b));
          cc.addsd(a, b);
          cc.movsd(at(e.r), a);
          count += 4;
          break;
        }
        x86::Gp a = cc.newInt64();
        cc.mov(a, at(e.a));
        if (e.b_literal) {
          e.in.operation == ANDB_ ? cc.and_(a, e.literal) : cc.sub(a, e.literal);
        } else if (e.in.operation == MUL_) {
          cc.imul(a, at(e.b));
        } else {
          cc.add(a, at(e.b));
        }
        cc.mov(at(e.r), a);
        count += 3;
        if (e.tested) {
          Label skip = cc.newLabel();
          cc.jno(skip);
          cc.mov(at(e.r + 1), 0);
          cc.bind(skip);
          count += 2;
        }
        break;
      }
      case SUM_: {
        // A missing operand (top 16 bits all ones) counts as 0.0.
        x86::Xmm a = cc.newXmm(), b = cc.newXmm();
        x86::Gp t = cc.newInt64();
        Label b_ok = cc.newLabel();
        cc.movsd(a, at(e.a));
        cc.movsd(b, at(e.b));
        cc.mov(t, at(e.b));
        cc.sar(t, 48);
        cc.cmp(t, -1);
        cc.jne(b_ok);
        cc.xorpd(b, b);
        cc.bind(b_ok);
        cc.addsd(a, b);
        cc.movsd(at(e.r), a);
        count += 9;
        break;
      }
      case MAX_: {
        x86::Gp a = cc.newInt64(), b = cc.newInt64();
        cc.mov(a, at(e.a));
        cc.mov(b, at(e.b));
        cc.cmp(a, b);
        cc.cmovl(a, b);
        cc.mov(at(e.r), a);
        count += 5;
        break;
      }
      default: {
        // Relations and AND_: 0 or 1 from a comparison.
        x86::Gp a = cc.newInt64(), r = cc.newInt64();
        cc.xor_(r, r);
        if (e.type == WG_DOUBLE) {
          x86::Xmm fa = cc.newXmm();
          cc.movsd(fa, at(e.a));
          cc.comisd(fa, at(e.b));
          cc.seta(r.r8());
        } else {
          cc.mov(a, at(e.a));
          cc.cmp(a, at(e.b));
          cc.setl(r.r8());
        }
        cc.mov(x86::dword_ptr(base, 8 * (e.r & 1023)), r.r32());
        count += 5;
      }
    }
    if (++in_function == kFunctionLength) {
      cc.ret();
      cc.endFunc();
      in_function = 0;
      ++count;
    }
  }
  if (in_function) {
    cc.ret();
    cc.endFunc();
  }
  cc.finalize();
  return count;
}

void stream_asmjit(benchmark::State &state) {
  const std::vector<MixEntry> entries = mix();
  asmjit::Environment environment = asmjit::Environment::host();
  int64_t count = 0;
  size_t first_size = 0;
  {
    asmjit::CodeHolder code;
    compile_with_asmjit(entries, code, environment);
    first_size = code.codeSize();
  }
  for (auto _ : state) {
    asmjit::CodeHolder code;
    state.SetIterationTime(per_instruction([&] { return compile_with_asmjit(entries, code, environment); }, &count));
    benchmark::DoNotOptimize(code.codeSize());
    if (code.codeSize() != first_size || first_size == 0) return state.SkipWithError("a run made other code than the first");
  }
  state.SetLabel("per 10,000 emitted instructions");
  state.counters["instructions"] = static_cast<double>(count);
}
BENCHMARK(stream_asmjit)->Name("icode_stream/asmjit")->UseManualTime();

}  // namespace
