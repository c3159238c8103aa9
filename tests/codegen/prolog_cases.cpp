#include "prolog_cases.h"

#include <cstdio>

#include "context.h"
#include "prolog.h"
#include "sparc/encoder.h"

extern "C" {
void hghstop(void);
void hghgoto(void);
}

namespace cgtest {
namespace {

std::string hex(uint64_t v) {
  char t[32];
  snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(v));
  return t;
}

// The six-word constant sequence: %hh, %hm, %lm and %lo of the value.
void setx(std::vector<std::string> &a, uint64_t value, const char *rd) {
  const std::string r = rd;
  a.push_back("sethi " + hex(value >> 42) + ", %l6");
  a.push_back("or %l6, " + hex((value >> 32) & 0x3FF) + ", %l6");
  a.push_back("sllx %l6, 32, %l6");
  a.push_back("sethi " + hex((value >> 10) & 0x3FFFFF) + ", " + r);
  a.push_back("or " + r + ", " + hex(value & 0x3FF) + ", " + r);
  a.push_back("or " + r + ", %l6, " + r);
}

template <typename F>
uint64_t address_of(F *f) {
  return reinterpret_cast<uintptr_t>(f);
}

}  // namespace

std::vector<PrologCase> prolog_cases() {
  static uint8_t code[512];
  static WgContext c{};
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
      "be,pn %xcc, .-48", "nop", "bl,pn %xcc, .+44", "or %g0, %o0, %o1", "or %g0, %l1, %o0"};
  setx(a, address_of(&hghstop), "%g1");
  a.insert(a.end(), {"jmpl %g1 + 0, %o7", "nop", "addcc %o0, 1, %g0", "bl,pn %xcc, .+40", "nop"});
  setx(a, address_of(&hgdelmiss), "%g1");
  a.insert(a.end(), {"jmpl %g1 + 0, %o7", "nop", "ldx [%l1 + 104], %o1", "or %g0, %l1, %o0"});
  setx(a, address_of(&hghgoto), "%g1");
  a.insert(a.end(), {"jmpl %g1 + 0, %o7", "nop",
                     // Initialisation code (the save's frame is patched when binding ends).
                     "save %sp, 0, %sp", "ldx [%i0 + 8], %l1", "ldx [%l1 + 120], %l5", "stx %sp, [%l1 + 16]"});
  setx(a, uint64_t{1} << 63, "%l0");
  setx(a, 0x123456789000 + 4096, "%l4");
  if (static_cast<size_t>(c.next_code - code) != 4 * a.size()) return {};
  std::vector<PrologCase> cases;
  for (size_t k = 0; k < a.size(); ++k) cases.push_back({zyn::codegen::sparc::get_word(code + 4 * k), a[k]});
  return cases;
}

}  // namespace cgtest
