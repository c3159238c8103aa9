#include "prolog_cases.h"

#include <cstdio>
#include <iterator>

#include "context.h"
#include "prolog.h"
#include "constants.h"
#include "register_cache.h"
#include "sparc/encoder.h"

extern "C" {
void hghstop(void);
void hghgoto(void);
}

namespace cgtest {
namespace {


// The load of constant-pool entry n.
std::string pool_load(int n, const char *rd) {
  return "ldx [%l5 + " + std::to_string(8 * n - 4096) + "], " + rd;
}

template <typename F>
uint64_t address_of(F *f) {
  return reinterpret_cast<uintptr_t>(f);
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

}  // namespace cgtest
