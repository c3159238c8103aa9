#include "prolog_cases.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "context.h"
#include "emitters.h"
#include "glue.h"
#include "prolog.h"
#include "constants.h"
#include "loads.h"
#include "operands.h"
#include "register_cache.h"
#include "runtime_moves.h"
#include "runtime_translations.h"
#include "sparc/decoder.h"
#include "sparc/encoder.h"

extern "C" {
}

namespace cgtest {
namespace {


// The load of constant-pool entry n.
std::string pool_load(int n, const char *rd) {
  return "ldx [%l5 + " + std::to_string(8 * n - 4096) + "], " + rd;
}

// An operand of segment 3 at `offset` in `data`, reached from the data base.
WgOperand data_operand(const WgContext &c, const uint8_t *data, uint64_t offset, uint16_t type) {
  WgOperand op{};
  op.value = wg_tagged_address(3, offset);
  op.type = type;
  op.flags = WGO_ALWAYS;
  zyn::codegen::find_basereg(&c, &op, reinterpret_cast<uintptr_t>(data) + offset);
  return op;
}

template <typename F>
uint64_t address_of(F *f) {
  return reinterpret_cast<uintptr_t>(f);
}

// A fresh context over `code` (`size` bytes), `data` and `pool`, its stop
// code at the start of the buffer and its operands in place.
void start_context(WgContext &c, uint8_t *code, size_t size, uint8_t *data, uint64_t *pool) {
  c = WgContext{};
  zyn::codegen::reset_cache(&c);
  zyn::codegen::start_pool(&c, pool, kWgConstantPoolEntries);
  c.buffer.start = c.next_code = code;
  c.buffer.end = code + size;
  c.data_base = data;
  c.stop_address = code;
  c.pa = &c.a;
  c.pb = &c.b;
  c.pr = &c.r;
}

// The literal `v` as an operand of `type`.
WgOperand literal(uint64_t v, uint16_t type) {
  WgOperand op = zyn::codegen::immed(v);
  op.type = type;
  return op;
}

// The words from `from` to `to` with their assembly; empty, after the
// words and the decoder's texts on standard error, when the counts differ.
std::vector<PrologCase> with_assembly(const uint8_t *from, const uint8_t *to, const std::vector<std::string> &a) {
  std::vector<PrologCase> cases;
  for (const uint8_t *p = from; p + 4 <= to; p += 4) cases.push_back({zyn::codegen::sparc::get_word(p), ""});
  if (cases.size() != a.size()) {
    for (const PrologCase &k : cases) {
      char line[200] = "";
      uint64_t target = 0;
      int32_t position = -1;
      zyn::codegen::dsi(line, 0, k.word, &target, &position);
      fprintf(stderr, "%08x %s %lld\n", k.word, line, static_cast<long long>(target));
    }
    return {};
  }
  for (size_t k = 0; k < a.size(); ++k) cases[k].assembly = a[k];
  return cases;
}

}  // namespace

std::vector<PrologCase> prolog_cases() {
  static uint8_t code[512];
  static WgContext c{};
  static uint64_t pool[kWgConstantPoolEntries];
  zyn::codegen::reset_cache(&c);
  zyn::codegen::start_pool(&c, pool, kWgConstantPoolEntries);
  c.buffer.start = c.next_code = code;
  c.buffer.end = code + sizeof code;
  c.open_flags = WGEXCP;
  c.data_base = reinterpret_cast<uint8_t *>(uintptr_t{0x123456789000});
  if (vvgprolog(&c) != 0) return {};
  std::vector<std::string> a = {
      "jmpl %i7 + 8, %g0", "restore %i0, 0, %o0",
      // Floating-point exception code.
      "ldd [%l1 + 88], %f0", "jmpl %l2 + 0, %g0", "stx %g0, [%l1 + 80]",
      // Missing-value code.
      "stx %l2, [%l1 + 80]", "ldx [%l1 + 96], %i5", "or %g0, 5, %o0", "add %l1, 88, %o1", "or %g0, 0, %o2",
      "ldx [%l1 + 112], %o5", "jmpl %i5 + 0, %o7", "add %l1, 104, %o3", "subcc %o0, %g0, %g0",
      "be,pn %xcc, .-48", "nop", "bl,pn %xcc, .+24", "or %g0, %o0, %o1", "or %g0, %l1, %o0",
      // The routines' addresses come from the constant pool, entries 0 to 2.
      pool_load(0, "%g1"), "jmpl %g1 + 0, %o7", "nop", "addcc %o0, 1, %g0", "bl,pn %xcc, .+20", "nop",
      pool_load(1, "%g1"), "jmpl %g1 + 0, %o7", "nop", "ldx [%l1 + 104], %o1", "or %g0, %l1, %o0",
      pool_load(2, "%g1"), "jmpl %g1 + 0, %o7", "nop",
      // Initialisation code (the save's frame is patched when binding ends).
      "save %sp, 0, %sp", "ldx [%i0 + 8], %l1", "ldx [%l1 + 120], %l5", "stx %sp, [%l1 + 16]",
      // %l0: the sign bit; %l4: the biased data base, pool entry 3.
      "sethi %hi(0x80000000), %l0", "sllx %l0, 32, %l0", pool_load(3, "%l4")};
  if (static_cast<size_t>(c.next_code - code) != 4 * a.size()) return {};
  const uint64_t entries[] = {address_of(&hghstop), address_of(&hgdelmiss), address_of(&hghgoto),
                              0x123456789000 + 4096};
  for (size_t k = 0; k < std::size(entries); ++k)
    if (pool[k] != entries[k]) return {};
  std::vector<PrologCase> cases;
  for (size_t k = 0; k < a.size(); ++k) cases.push_back({zyn::codegen::sparc::get_word(code + 4 * k), a[k]});
  return cases;
}

std::vector<PrologCase> loader_cases() {
  static uint8_t code[1024];
  static uint8_t data[16384];
  static uint64_t pool[kWgConstantPoolEntries];
  static WgContext c{};
  zyn::codegen::reset_cache(&c);
  zyn::codegen::start_pool(&c, pool, kWgConstantPoolEntries);
  c.buffer.start = c.next_code = code;
  c.buffer.end = code + sizeof code;
  c.data_base = data;
  constexpr int32_t o0 = 8;
  auto operand = [&](uint64_t offset, uint16_t type) { return data_operand(c, data, offset, type); };
  const WgOperand i = operand(100, WG_INT), b = operand(104, WG_BYTE), h = operand(106, WG_SHORT);
  const WgOperand l = operand(112, WG_LONG), d = operand(120, WG_DOUBLE), s = operand(128, WG_CHARV);
  for (uint64_t v : {uint64_t{0}, uint64_t{4095}, uint64_t{4096}, uint64_t{0x12345}, uint64_t{0x500000000},
                     uint64_t{0x40000000000}, uint64_t{0x123400000000}, uint64_t{0x123456789}})
    lcns_nrt(&c, o0, v);
  c.pool_used = c.pool_capacity;
  lcns_nrt(&c, o0, 0x0000123456789ABC);
  rlclr(&c, rl_all);
  ldreg(&c, 23, &i);
  streg(&c, o0, &b);
  streg(&c, o0, &h);
  streg(&c, o0, &l);
  streg(&c, o0, &i);
  ldreg(&c, o0, &b);
  ldreg(&c, o0, &h);
  ldrego(&c, o0, &s, 8);
  ldregs(&c, o0, &s, 2);
  ladr(&c, o0, &s, 8);
  ldfreg(&c, 2, &d);
  stfreg(&c, 2, &d);
  ldfreg_int(&c, 0, &i);
  ldfreg_long(&c, 4, &l);
  testz(&c, &d);
  const std::vector<std::string> a = {
      "or %g0, 0, %o0", "or %g0, 4095, %o0", "sethi 0x4, %o0", "sethi 0x48, %l7", "or %l7, 0x345, %o0",
      "or %g0, 5, %o0", "sllx %o0, 32, %o0", "sethi 0x1, %o0", "sllx %o0, 32, %o0", "sethi 0x4, %o0",
      "or %o0, 0x234, %o0", "sllx %o0, 32, %o0", "ldx [%l5 + -4096], %o0",
      // The pool is full: built inline through %l6.
      "sethi 0x4, %l6", "sethi 0x159e24, %o0", "or %l6, 0x234, %l6", "or %o0, 0xabc, %o0", "sllx %l6, 32, %l6",
      "or %l6, %o0, %o0",
      // Loads and stores relative to %l4.
      "ldsw [%l4 + -3996], %l7", "stb %o0, [%l4 + -3992]", "sth %o0, [%l4 + -3990]", "stx %o0, [%l4 + -3984]",
      "st %o0, [%l4 + -3996]", "ldub [%l4 + -3992], %o0", "ldsh [%l4 + -3990], %o0", "ldx [%l4 + -3960], %o0",
      "lduh [%l4 + -3966], %o0", "add %l4, -3960, %o0", "ldd [%l4 + -3976], %f2", "std %f2, [%l4 + -3976]",
      "ld [%l4 + -3996], %f6", "fitod %f6, %f0", "ldd [%l4 + -3984], %f6", "fxtod %f6, %f4",
      // The zero test of a double that may be missing.
      "ldsh [%l4 + -3976], %o0", "addcc %o0, 1, %g0", "be,pn %xcc, .+16", "ldx [%l4 + -3976], %o0",
      "andn %o0, %l0, %o0", "orcc %g0, %o0, %g0"};
  if (static_cast<size_t>(c.next_code - code) != 4 * a.size()) return {};
  std::vector<PrologCase> cases;
  for (size_t k = 0; k < a.size(); ++k) cases.push_back({zyn::codegen::sparc::get_word(code + 4 * k), a[k]});
  return cases;
}

}  // namespace cgtest

namespace cgtest {

std::vector<PrologCase> emitter_cases() {
  static uint8_t code[1024];
  static uint8_t data[16384];
  static uint64_t pool[kWgConstantPoolEntries];
  static WgContext c{};
  start_context(c, code, sizeof code, data, pool);
  c.open_flags = WGEXCP;
  auto operand = [&](uint64_t offset, uint16_t type) { return data_operand(c, data, offset, type); };
  // TERM_ 7 (the load into the branch's delay slot), RET_, LINK_ through a
  // label word, FUNC_ of a routine known at binding with WGEXCP, a seventh
  // integer parameter and a seventeenth double one.
  c.current = Icode{TERM_, WG_INT, WGRLIT, 0, 0, 7};
  // Pretend the stop code lies 8 bytes back.
  c.next_code = code + 8;
  c.r = literal(7, WG_INT);
  vvgterm(&c, &c.current);
  c.current = Icode{RET_, 0, 0, 0, 0, 0};
  vvgret(&c, &c.current);
  c.r = operand(64, WG_LABEL);
  c.current = Icode{LINK_, WG_LABEL, 0, 0, 0, 1};
  vvglink(&c, &c.current);
  c.a = literal(0x2000, WG_PTR);
  c.current = Icode{FUNC_, WG_LONG, 0, 1, 0, 0};
  vvgfunc(&c, &c.current);
  c.parameter_count = 6;
  c.r = operand(72, WG_LONG);
  c.current = Icode{PARM_, WG_LONG, 0, 0, 0, 1};
  vvgparm(&c, &c.current);
  c.parameter_count = 16;
  c.r = operand(80, WG_DOUBLE);
  c.current = Icode{PARM_, WG_DOUBLE, 0, 0, 0, 1};
  vvgparm(&c, &c.current);
  const std::vector<std::string> a = {
      "ba,pt %xcc, .-8", "or %g0, 7, %i0",
      "ldx [%l1 + 32], %o0", "ldx [%l1 + 24], %o1", "orcc %o1, %g0, %g0", "bg,pt %xcc, .+32", "sub %o0, 16, %o0",
      // The stop path: the code is built through %l7 (the run ends there).
      "or %g0, %l1, %o0", "sethi 0x200018, %l7", "or %l7, 0x815, %o1", pool_load(0, "%g1"), "jmpl %g1 + 0, %o7",
      "nop", "sub %o1, 1, %o1", "ldx [%o0 + 0], %o2", "stx %o1, [%l1 + 24]", "jmpl %o2 + 8, %g0",
      "stx %o0, [%l1 + 32]",
      "ldx [%l4 + -4032], %i5", pool_load(1, "%g1"), "jmpl %g1 + 0, %o7", "nop",
      "sethi 0x8, %g1", "jmpl %g1 + 0, %o7", "stx %o7, [%l1 + 80]",
      "ldx [%l4 + -4024], %i5", "stx %i5, [%sp + 2223]",
      "ldx [%l4 + -4016], %i4", "stx %i4, [%sp + 2303]"};
  std::vector<PrologCase> cases;
  for (const uint8_t *p = code + 8; p + 4 <= c.next_code; p += 4)
    cases.push_back({zyn::codegen::sparc::get_word(p), ""});
  if (cases.size() != a.size()) {
    for (const PrologCase &k : cases) fprintf(stderr, "%08x\n", k.word);
    return {};
  }
  for (size_t k = 0; k < a.size(); ++k) cases[k].assembly = a[k];
  return cases;
}

std::vector<PrologCase> arith_cases() {
  static uint8_t code[2048];
  static uint8_t data[16384];
  static uint64_t pool[kWgConstantPoolEntries];
  static WgContext c{};
  start_context(c, code, sizeof code, data, pool);
  c.missing_code = code;
  c.open_flags = WGMISS;
  auto operand = [&](uint64_t offset, uint16_t type) { return data_operand(c, data, offset, type); };
  Icode test_next{BTOVFL_, WG_LABEL, 0, 0, 0, 0};
  Icode plain_next{NOP_, 0, 0, 0, 0, 0};
  auto emit = [&](Icode in, const WgOperand &a, const WgOperand &b, const WgOperand &r, bool tested, auto emitter) {
    rlclr(&c, rl_all);
    c.current = in;
    c.lookahead = tested ? &test_next : &plain_next;
    c.a = a;
    c.b = b;
    c.r = r;
    emitter(&c, &c.current);
    zyn::codegen::unlock_all(&c);
  };
  // Pretend the missing-value code lies 8 bytes back.
  c.next_code = code + 8;
  const WgOperand i1 = operand(100, WG_INT), i2 = operand(104, WG_INT);
  const WgOperand l1 = operand(112, WG_LONG), l2 = operand(120, WG_LONG), l3 = operand(128, WG_LONG);
  const WgOperand d1 = operand(136, WG_DOUBLE), d2 = operand(144, WG_DOUBLE), d3 = operand(152, WG_DOUBLE);
  // A tested int ADD_ of a literal, with its range check.
  emit({ADD_, WG_INT, WGBLIT, 0, 0, 0}, i1, literal(1, WG_INT), i2, true, vvgoper);
  // A tested long MUL_ by 8, and by a variable.
  emit({MUL_, WG_LONG, WGBLIT, 0, 0, 0}, l1, literal(8, WG_LONG), l2, true, vvgoper);
  emit({MUL_, WG_LONG, 0, 0, 0, 0}, l1, l2, l3, true, vvgoper);
  // A tested long DIV_.
  emit({DIV_, WG_LONG, 0, 0, 0, 0}, l1, l2, l3, true, vvgoper);
  // A double ADD_ with both missing-value tests (near form).
  emit({ADD_, WG_DOUBLE, 0, 0, 0, 0}, d1, d2, d3, false, vvgoper);
  // SUM_ with both operands possibly missing.
  emit({SUM_, WG_DOUBLE, 0, 0, 0, 0}, d1, d2, d3, false, vvgsum);
  // MAX_ of doubles that may both be missing; MISS_.
  emit({MAX_, WG_DOUBLE, 0, 0, 0, 0}, d1, d2, d3, false, vvgminmax);
  emit({MISS_, WG_DOUBLE, 0, 0, 0, 0}, d1, WgOperand{}, i1, false, vvgmiss);
  // LT_ of doubles of which B is never missing.
  WgOperand never = d2;
  never.flags |= WGO_NO_MISSING;
  emit({LT_, WG_DOUBLE, 0, 0, 0, 0}, d1, never, i1, false, vvgbcond);
  std::vector<std::string> a = {
      // ADD_ int tested: in place, then the range check (Z set in range).
      "ldsw [%l4 + -3996], %l7", "addcc %l7, 1, %l7", "st %l7, [%l4 + -3992]", pool_load(0, "%g1"),
      "subcc %l7, %g1, %g0", "bl,pn %xcc, .+20", "xnor %g1, %g0, %g1", "subcc %l7, %g1, %g0",
      "ble,a,pn %xcc, .+8", "orcc %g0, %g0, %g0",
      // MUL_ long by 8, tested: shifted back to compare.
      "ldx [%l4 + -3984], %l7", "sllx %l7, 3, %o0", "srax %o0, 3, %g1", "subcc %g1, %l7, %g0",
      "or %g0, %o0, %l7", "stx %l7, [%l4 + -3976]",
      // MUL_ long tested: divided back, and -2^63 x -1 apart.
      "ldx [%l4 + -3984], %o3", "ldx [%l4 + -3976], %o1", "subcc %g0, %g0, %g0", "mulx %o3, %o1, %o0",
      "stx %o0, [%l4 + -3968]", "subcc %o1, %g0, %g0", "be,pn %xcc, .+48", "nop", "sdivx %o0, %o1, %g1",
      "subcc %g1, %o3, %g0", "bne,pn %xcc, .+32", "nop", "xor %o0, %l0, %g1", "add %o1, 1, %o2",
      "orcc %g1, %o2, %g0", "bne,a,pn %xcc, .+12", "orcc %g0, %g0, %g0", "orcc %g0, 1, %g0",
      // DIV_ long tested: V set for -2^63 / -1 only.
      "ldx [%l4 + -3984], %o0", "ldx [%l4 + -3976], %o1", "subcc %o1, -1, %g0", "bne,a,pt %xcc, .+12",
      "orcc %g0, %g0, %g0", "subcc %g0, %o0, %g0", "sdivx %o0, %o1, %o0", "stx %o0, [%l4 + -3968]",
      // ADD_ double: statement id (once), the resume setx, two near
      // missing-value tests.
      "or %g0, 0, %o4", "sethi HH, %l6", "sethi LM, %l2", "or %l6, HM, %l6",
      "or %l2, LO, %l2", "sllx %l6, 32, %l6", "or %l6, %l2, %l2",
      "ldsh [%l4 + -3960], %o0", "addcc %o0, 1, %g0", "be,pn %xcc, MISSING", "nop",
      "ldsh [%l4 + -3952], %o0", "addcc %o0, 1, %g0", "be,pn %xcc, MISSING", "nop",
      "ldd [%l4 + -3960], %f0", "ldd [%l4 + -3952], %f2", "faddd %f0, %f2, %f0", "std %f0, [%l4 + -3944]",
      // SUM_ of two doubles that may be missing.
      "ldd [%l4 + -3960], %f0", "ldd [%l4 + -3952], %f2", "ldsh [%l4 + -3960], %o0", "addcc %o0, 1, %g0",
      "ldsh [%l4 + -3952], %o0", "bne,pn %xcc, .+32", "addcc %o0, 1, %g0", "fmovs %f2, %f0",
      "bne,a,pn %xcc, .+28", "fmovs %f3, %f1", pool_load(1, "%o0"), "ba,pt %xcc, .+16", "ldd [%o0 + 0], %f0",
      "bne,a,pn %xcc, .+8", "faddd %f0, %f2, %f0", "std %f0, [%l4 + -3944]",
      // MAX_ of doubles that may both be missing.
      "ldd [%l4 + -3960], %f0", "ldd [%l4 + -3952], %f2", "fcmpd %fcc0, %f0, %f2", "add %l4, -3944, %o2",
      "fbu,pn %fcc0, .+24", "nop", "fbge,a,pn %fcc0, .+72", "std %f0, [%o2 + 0]", "ba,pt %xcc, .+64",
      "std %f2, [%o2 + 0]", "ldsw [%l4 + -3960], %o0", "ldsw [%l4 + -3952], %o1", "sra %o0, 16, %g1",
      "addcc %g1, 1, %g0", "bne,a,pn %xcc, .+40", "std %f0, [%o2 + 0]", "sra %o1, 16, %g1", "addcc %g1, 1, %g0",
      "bne,a,pn %xcc, .+24", "std %f2, [%o2 + 0]", "subcc %o0, %o1, %g0", "bleu,a,pn %xcc, .+12", "std %f0, [%o2 + 0]",
      "std %f2, [%o2 + 0]",
      // MISS_: the carry out of 32 bits.
      "ldsh [%l4 + -3960], %o0", "addcc %o0, 1, %g0", "addc %g0, %g0, %l7", "st %l7, [%l4 + -3996]",
      // LT_ of doubles, B never missing: A's test, then the fcmpd tail.
      "ldd [%l4 + -3960], %f0", "ldd [%l4 + -3952], %f2", "ldsh [%l4 + -3960], %o0", "addcc %o0, 1, %g0",
      "be,a,pn %xcc, .+40", "orcc %g0, -1, %g0", "fcmpd %fcc0, %f0, %f2", "orcc %g0, 0, %o0",
      "fbg,a,pn %fcc0, .+12", "or %g0, 1, %o0", "fbue,pn %fcc0, .+16", "sll %o0, 1, %o0", "ba,pt %xcc, .+8",
      "addcc %o0, -1, %g0", "bl,pn %xcc, .+12", "orcc %g0, 1, %l7", "orcc %g0, 0, %l7", "st %l7, [%l4 + -3996]"};
  // The resume setx and the branches to the missing-value code name
  // addresses of this buffer.
  const uint64_t resume = reinterpret_cast<uintptr_t>(code) + 8 + 4 * 60;
  auto hex = [](uint64_t v) {
    char t[24];
    snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(v));
    return std::string(t);
  };
  for (size_t k = 0; k < a.size(); ++k) {
    for (auto [field, value] : {std::pair<const char *, uint64_t>{"HH", resume >> 42}, {"LM", (resume >> 10) & 0x3FFFFF},
                                {"HM", (resume >> 32) & 0x3FF}, {"LO", resume & 0x3FF}})
      if (size_t at = a[k].find(field); at != std::string::npos) a[k].replace(at, 2, hex(value));
    if (a[k] == "be,pn %xcc, MISSING") a[k] = "be,pn %xcc, .-" + std::to_string(8 + 4 * k);
  }
  return with_assembly(code + 8, c.next_code, a);
}

std::vector<PrologCase> conversion_cases() {
  static uint8_t code[1024];
  static uint8_t data[16384];
  static uint64_t pool[kWgConstantPoolEntries];
  static WgContext c{};
  start_context(c, code, sizeof code, data, pool);
  auto operand = [&](uint64_t offset, uint16_t type) { return data_operand(c, data, offset, type); };
  Icode test_next{BTOVFL_, WG_LABEL, 0, 0, 0, 0};
  Icode plain_next{NOP_, 0, 0, 0, 0, 0};
  auto emit = [&](Icode in, const WgOperand &a, const WgOperand &r, bool tested, auto emitter) {
    rlclr(&c, rl_all);
    c.current = in;
    c.lookahead = tested ? &test_next : &plain_next;
    c.a = a;
    c.b = WgOperand{};
    c.r = r;
    emitter(&c, &c.current);
    zyn::codegen::unlock_all(&c);
  };
  const WgOperand i1 = operand(100, WG_INT), s1 = operand(106, WG_SHORT), b1 = operand(108, WG_BYTE);
  const WgOperand l1 = operand(112, WG_LONG), d1 = operand(136, WG_DOUBLE), d2 = operand(144, WG_DOUBLE);
  // CVI_ not tested: fdtoi into %f6, stored as it is.
  emit({CVI_, WG_DOUBLE, 0, 0, 0, 0}, d1, i1, false, vvgcvi);
  // CVL_ tested: the range-checked glue, then std %f6.
  emit({CVL_, WG_DOUBLE, 0, 0, 0, 0}, d1, l1, true, vvgcvl);
  // CVS_ tested: sth, then the short range check.
  emit({CVS_, WG_INT, 0, 0, 0, 0}, i1, s1, true, vvgcvs);
  // CVB_: stb, no check.
  emit({CVB_, WG_INT, 0, 0, 0, 0}, i1, b1, false, vvgcvb);
  // CVD_ of a short: a 64-bit store, ldd and fxtod.
  emit({CVD_, WG_SHORT, 0, 0, 0, 0}, s1, d2, false, vvgcvd);
  // TRANS_ of a double from the host form to the IBM one; the answer into i1.
  c.queued = 2;
  c.queue[0].a = literal(reinterpret_cast<uintptr_t>(data) + 136, WG_PTR);
  c.queue[0].b = literal(kReprHost, WG_LONG);
  c.queue[0].r = literal(8, WG_LONG);
  c.queue[1].a = literal(reinterpret_cast<uintptr_t>(data) + 112, WG_PTR);
  c.queue[1].b = literal(kReprIbm, WG_LONG);
  c.queue[1].r = literal(8, WG_LONG);
  emit({TRANS_, WG_DOUBLE, 0, 0, 0, 0}, WgOperand{}, i1, false, vvgtrans);
  const std::vector<std::string> a = {
      // CVI_: fdtoi, st %f6.
      "ldd [%l4 + -3960], %f0", "fdtoi %f0, %f6", "st %f6, [%l4 + -3996]",
      // CVL_ tested: A's address to vvgcvlr, std %f6.
      "add %l4, -3960, %o0", pool_load(0, "%g1"), "jmpl %g1 + 0, %o7", "nop", "std %f6, [%l4 + -3984]",
      // CVS_ tested: sth, then the short range check.
      "ldsw [%l4 + -3996], %l7", "sth %l7, [%l4 + -3990]", pool_load(1, "%g1"), "subcc %l7, %g1, %g0",
      "bl,pn %xcc, .+20", "xnor %g1, %g0, %g1", "subcc %l7, %g1, %g0", "ble,a,pn %xcc, .+8", "orcc %g0, %g0, %g0",
      // CVB_: stb.
      "ldsw [%l4 + -3996], %l7", "stb %l7, [%l4 + -3988]",
      // CVD_ of a short: stx, ldd, fxtod, std.
      "ldsh [%l4 + -3990], %l7", "stx %l7, [%l1 + 200]", "ldd [%l1 + 200], %f6", "fxtod %f6, %f0",
      "std %f0, [%l4 + -3952]",
      // TRANS_: (source, 8, target, 8) to vvgcidbl, the answer into R.
      pool_load(2, "%o0"), "or %g0, 8, %o1", pool_load(3, "%o2"), "or %g0, 8, %o3", pool_load(4, "%g1"),
      "jmpl %g1 + 0, %o7", "nop", "st %o0, [%l4 + -3996]"};
  // The routine TRANS_ chose for a host double into the IBM form.
  if (pool[4] != address_of(vvgcidbl)) {
    fprintf(stderr, "TRANS_ calls %llx, not vvgcidbl\n", static_cast<unsigned long long>(pool[4]));
    return {};
  }
  return with_assembly(code, c.next_code, a);
}

std::vector<PrologCase> move_cases() {
  static uint8_t code[1024];
  alignas(16) static uint8_t data[16384];
  static uint64_t pool[kWgConstantPoolEntries];
  static WgContext c{};
  start_context(c, code, sizeof code, data, pool);
  auto operand = [&](uint64_t offset, uint16_t type) { return data_operand(c, data, offset, type); };
  Icode plain_next{NOP_, 0, 0, 0, 0, 0};
  auto emit = [&](Icode in, const WgOperand &a, const WgOperand &b, const WgOperand &r, auto emitter) {
    rlclr(&c, rl_all);
    c.current = in;
    c.lookahead = &plain_next;
    c.a = a;
    c.b = b;
    c.r = r;
    emitter(&c, &c.current);
    zyn::codegen::unlock_all(&c);
  };
  // Two one-byte fixed strings whose data lie 8000 and 8200 bytes above the
  // data base.
  auto string_at = [&](uint64_t descriptor, uint64_t bytes) {
    WgString s{1, 1, 0, reinterpret_cast<char *>(data + bytes)};
    memcpy(data + descriptor, &s, sizeof s);
    WgOperand op = operand(descriptor, WG_CHAR);
    op.flags |= WGO_FIXED;
    return op;
  };
  const WgOperand near_byte = string_at(160, 8000), far_byte = string_at(176, 8200);
  const WgOperand i1 = operand(100, WG_INT), l1 = operand(112, WG_LONG), l2 = operand(120, WG_LONG);
  const WgOperand d1 = operand(136, WG_DOUBLE), d2 = operand(144, WG_DOUBLE);
  // MOV_ of the int literal 0; of a double no register holds; of one byte.
  emit({MOV_, WG_INT, WGALIT, 0, 0, 0}, literal(0, WG_INT), WgOperand{}, i1, vvgmove);
  emit({MOV_, WG_DOUBLE, 0, 0, 0, 0}, d1, WgOperand{}, d2, vvgmove);
  emit({MOV_, WG_CHAR, 0, 0, 0, 0}, near_byte, WgOperand{}, far_byte, vvgmove);
  // ALIGN_ of an int; of void to a variable alignment.
  emit({ALIGN_, WG_INT, 0, 0, 0, 0}, l1, WgOperand{}, l2, vvgalign);
  emit({ALIGN_, WG_VOID, 0, 0, 0, 0}, l1, l2, l2, vvgalign);
  // ADDR_ known now (0x1000 + 3 doubles); of a variable base and index.
  emit({ADDR_, WG_DOUBLE, WGALIT | WGBLIT, 0, 0, 0}, literal(0x1000, WG_PTR), literal(3, WG_LONG), l2, vvgaddr);
  emit({ADDR_, WG_INT, 0, 0, 0, 0}, l1, l2, l2, vvgaddr);
  // GETFLD of a char field; SETFLD of a double.
  emit({GETFLD, WG_CHAR, WGBLIT, 0, 0, 0}, l1, literal(8, WG_LONG), operand(192, WG_CHAR), vvggetfld);
  emit({SETFLD, WG_DOUBLE, WGBLIT, 0, 0, 0}, d1, literal(8, WG_LONG), l1, vvgsetfld);
  // SMEAR_ of a 40-byte numeric segment and of a 296-byte one.
  c.segments[4] = WgSegment{40, data + 4096, WG_V_NUM, {}, nullptr, 0, 0};
  c.segments[5] = WgSegment{296, data + 8192, WG_V_CHAR, {}, nullptr, 0, 0};
  emit({SMEAR_, WG_INT, WGRLIT, 0, 0, 4}, WgOperand{}, WgOperand{}, literal(4, WG_INT), vvgsmear);
  emit({SMEAR_, WG_INT, WGRLIT, 0, 0, 5}, WgOperand{}, WgOperand{}, literal(5, WG_INT), vvgsmear);
  // MOVEGEN_ of 12 bytes from an 8-aligned literal source to a computed
  // target; of 5 bytes into a 9-byte character target; CMPGEN_ of literal
  // lengths 10 and 4.
  auto queue_area = [&](int slot, const WgOperand &base, int64_t offset, int64_t length) {
    c.queue[slot].a = base;
    c.queue[slot].b = literal(static_cast<uint64_t>(offset), WG_LONG);
    c.queue[slot].r = literal(static_cast<uint64_t>(length), WG_LONG);
  };
  c.queued = 2;
  queue_area(0, literal(0x10000, WG_PTR), 0, 12);
  queue_area(1, l1, 0, 12);
  emit({MOVEGEN_, WG_CHAR, 0, 0, 0, 0}, WgOperand{}, WgOperand{}, WgOperand{}, vvgmovegen);
  queue_area(0, literal(0x10000, WG_PTR), 0, 5);
  queue_area(1, literal(0x10010, WG_PTR), 0, 9);
  emit({MOVEGEN_, WG_CHAR, 0, 0, 0, 0}, WgOperand{}, WgOperand{}, WgOperand{}, vvgmovegen);
  queue_area(0, literal(0x10000, WG_PTR), 0, 10);
  queue_area(1, literal(0x10010, WG_PTR), 0, 4);
  emit({CMPGEN_, WG_INT, 0, 0, 0, 0}, WgOperand{}, WgOperand{}, i1, vvgcmpgen);
  const std::string far_low = std::to_string((reinterpret_cast<uintptr_t>(data) + 8200) & 0xFFF);
  const std::vector<std::string> a = {
      // MOV_ of 0: %g0; of a double through %i4; of one byte near and far.
      "st %g0, [%l4 + -3996]", "ldx [%l4 + -3960], %i4", "stx %i4, [%l4 + -3952]", "ldub [%l4 + 3904], %o0",
      pool_load(0, "%l7"), "stb %o0, [%l7 + " + far_low + "]",
      // ALIGN_ of an int; of void.
      "ldx [%l4 + -3984], %l7", "add %l7, 3, %l7", "andn %l7, 3, %l7", "stx %l7, [%l4 + -3976]",
      "ldx [%l4 + -3976], %l7", "ldx [%l4 + -3984], %i0", "sub %l7, 1, %o0", "add %o0, %i0, %o1",
      "andn %o1, %o0, %l7", "stx %l7, [%l4 + -3976]",
      // ADDR_ known now (0x1018); of a base and an int index.
      "sethi %hi(0x1000), %i0", "or %i0, 24, %l7", "stx %l7, [%l4 + -3976]",
      "ldx [%l4 + -3984], %l7", "ldx [%l4 + -3976], %i0", "sllx %i0, 2, %g1", "add %l7, %g1, %l7",
      "stx %l7, [%l4 + -3976]",
      // GETFLD of a char field: both words.
      "ldx [%l4 + -3984], %l7", "or %g0, 8, %i0", "add %l7, %i0, %l7", "add %l4, -3904, %o2", "ld [%l7 + 0], %o0",
      "ld [%l7 + 4], %o1", "st %o0, [%o2 + 0]", "st %o1, [%o2 + 4]",
      // SETFLD of a double.
      "or %g0, 8, %l7", "ldx [%l4 + -3984], %i0", "add %i0, %l7, %i0", "add %l4, -3960, %o2", "ldx [%o2 + 0], %o0",
      "stx %o0, [%i0 + 0]",
      // SMEAR_ of 40 bytes: the missing value, the inline loop.
      "sethi %hi(0xfffff000), %o3", "or %o3, 0xe00, %o3", "sllx %o3, 32, %o3", "or %g0, %g0, %o2",
      "or %o3, %o2, %o2", "or %g0, 4, %o0", pool_load(1, "%o1"), "subcc %o0, 1, %o0", "stx %o2, [%o1 + 0]",
      "bge,pn %xcc, .-8", "add %o1, 8, %o1",
      // SMEAR_ of 296 bytes of blanks: the filler entered 108 bytes in.
      "sethi %hi(0x20202000), %o3", "sethi %hi(0x20202000), %o2", "or %o3, 0x20, %o3", "or %o2, 0x20, %o2",
      "sllx %o3, 32, %o3", "or %o3, %o2, %o2", "or %g0, 296, %o0", pool_load(2, "%o1"), pool_load(3, "%g1"),
      "jmpl %g1 + 0, %o7", "nop",
      // MOVEGEN_ of 12: the target's alignment tested, ldx, ld, stx, ba with
      // st in the delay slot; the byte loop.
      "sethi %hi(0x10000), %o0", "ldx [%l4 + -3984], %o1", "andcc %o1, 7, %g0", "bne,pn %xcc, .+28", "nop",
      "ldx [%o0 + 0], %o2", "ld [%o0 + 8], %o3", "stx %o2, [%o1 + 0]", "ba,pt %xcc, .+44", "st %o3, [%o1 + 8]",
      "or %g0, 10, %o3", "ldub [%o0 + 0], %o2", "ldub [%o0 + 1], %o4", "add %o1, 2, %o1", "add %o0, 2, %o0",
      "subcc %o3, 2, %o3", "stb %o2, [%o1 + -2]", "bge,pn %xcc, .-24", "stb %o4, [%o1 + -1]",
      // MOVEGEN_ of 5 into 9: ld/st, ldub/stb, four blanks.
      "sethi %hi(0x10000), %o0", "sethi %hi(0x10000), %l7", "or %l7, 16, %o1", "ld [%o0 + 0], %o2", "st %o2, [%o1 + 0]",
      "ldub [%o0 + 4], %o2", "stb %o2, [%o1 + 4]", "or %g0, 32, %o0", "stb %o0, [%o1 + 5]", "stb %o0, [%o1 + 6]",
      "stb %o0, [%o1 + 7]", "stb %o0, [%o1 + 8]",
      // CMPGEN_ of 10 and 4: vvgcg1gt.
      "sethi %hi(0x10000), %o0", "sethi %hi(0x10000), %l7", "or %l7, 16, %o2", "or %g0, 10, %o1", "or %g0, 4, %o3",
      pool_load(4, "%g1"), "jmpl %g1 + 0, %o7", "nop", "st %o0, [%l4 + -3996]"};
  // The block filler's entry and base for 296 bytes, and CMPGEN_'s routine.
  const uint64_t wanted[] = {address_of(data) + 8192 - 216, address_of(vvgsmearr) + 108, address_of(vvgcg1gt)};
  for (size_t k = 0; k < std::size(wanted); ++k)
    if (pool[2 + k] != wanted[k]) {
      fprintf(stderr, "constant %zu is %llx, not %llx\n", 2 + k, static_cast<unsigned long long>(pool[2 + k]),
              static_cast<unsigned long long>(wanted[k]));
      return {};
    }
  return with_assembly(code, c.next_code, a);
}

}  // namespace cgtest
