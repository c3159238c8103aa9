#include "prolog_cases.h"

#include <cstdio>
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
  std::vector<PrologCase> cases;
  for (const uint8_t *p = code + 8; p + 4 <= c.next_code; p += 4)
    cases.push_back({zyn::codegen::sparc::get_word(p), ""});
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

}  // namespace cgtest
