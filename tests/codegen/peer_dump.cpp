// What the SPARC peer check (check_sparc_peers.py) compares, one line a
// word, tab-separated:
//   case   <word> <decoder text> <Capstone text> <assembly>   the encoder's cases, then the prolog's words
//   corpus <word> <decoder text>                              the generated corpus
// The words are stored one after another from address 0 in that order (the
// check writes them to a file for objdump), and every decoder text is made
// at its word's address, so branch targets agree. Capstone decodes the
// case words in-process (big-endian, V9).
#include <capstone/capstone.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "encoder_cases.h"
#include "prolog_cases.h"
#include "sparc/decoder.h"
#include "sparc/encoder.h"

namespace {

constexpr uint32_t f3(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, uint32_t i, uint32_t low13) {
  return op << 30 | rd << 25 | op3 << 19 | rs1 << 14 | i << 13 | (low13 & 0x1FFF);
}

// Every op, op2 and op3 value, each under field patterns that reach the
// decoder's synthetic forms and special cases; every opf of both
// floating-point operate groups, one- and two-source.
std::vector<uint32_t> corpus() {
  std::vector<uint32_t> w;
  for (uint32_t op2 = 0; op2 < 8; ++op2)
    for (uint32_t cond = 0; cond < 16; ++cond)
      for (uint32_t a = 0; a < 2; ++a) {
        const uint32_t low = op2 == 1 || op2 == 5 ? (cond & 3) << 20 | a << 19 | 4 : 4;
        w.push_back(a << 29 | cond << 25 | op2 << 22 | low);
      }
  w.push_back(0x01000000);                     // nop
  w.push_back(0x00000000);                     // unimp 0
  w.push_back(0x0001E240);                     // unimp 0x1e240
  w.push_back(0x40000000 | 0x3FFFFFFF);        // call .-4
  w.push_back(0x40000000 | 0x00000010);        // call .+64
  for (uint32_t op = 2; op < 4; ++op)
    for (uint32_t op3 = 0; op3 < 64; ++op3) {
      if (op == 2 && (op3 == 0x34 || op3 == 0x35)) continue;
      const uint32_t variants[] = {
          f3(op, 10, op3, 8, 0, 9),             // three registers
          f3(op, 10, op3, 8, 1, 5),             // a small immediate
          f3(op, 10, op3, 8, 1, -8),            // a negative immediate
          f3(op, 9, op3, 9, 1, 1),              // rd = rs1, 1
          f3(op, 0, op3, 8, 0, 9),              // rd = %g0
          f3(op, 10, op3, 0, 0, 9),             // rs1 = %g0
          f3(op, 9, op3, 9, 0, 0),              // rd = rs1, rs2 = %g0
          f3(op, 10, op3, 0, 1, -8),            // rs1 = %g0, negative immediate
          f3(op, 0, op3, 0, 0, 0),              // all %g0
          f3(op, 0, op3, 31, 1, 8),             // %i7 + 8 into %g0
          f3(op, 15, op3, 1, 1, 0),             // %g1 + 0 into %o7
          f3(op, 1, op3, 8, 1, 8),              // rd = %g1 (64-bit %fsr)
          f3(op, 10, op3, 8, 1, 0x1000 | 40),   // bit 12 set: a 64-bit shift count of 40
          f3(op, 10, op3, 0, 0, 0),             // rs1 = rs2 = %g0
          f3(op, 10, op3, 8, 0, (5 << 5) | 9),  // unused bits (asi) set
      };
      w.insert(w.end(), std::begin(variants), std::end(variants));
    }
  for (uint32_t opf = 0; opf < 512; ++opf) {
    w.push_back(2u << 30 | 6u << 25 | 0x34u << 19 | 0u << 14 | opf << 5 | 4);  // one source
    w.push_back(2u << 30 | 6u << 25 | 0x34u << 19 | 2u << 14 | opf << 5 | 4);  // two sources
    w.push_back(2u << 30 | 1u << 25 | 0x35u << 19 | 2u << 14 | opf << 5 | 4);  // into %fcc1
  }
  return w;
}

std::string decoded(uint32_t word, uint64_t address) {
  char line[zyn::codegen::kDecodedLineBytes] = "";
  uint64_t target = 0;
  int32_t position = -1;
  zyn::codegen::dsi(line, address, word, &target, &position);
  std::string text = line;
  if (position >= 0) {
    char t[24];
    snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(target));
    text += t;
  }
  return text;
}

}  // namespace

int main() {
  csh capstone;
  if (cs_open(CS_ARCH_SPARC, static_cast<cs_mode>(CS_MODE_BIG_ENDIAN | CS_MODE_V9), &capstone) != CS_ERR_OK) {
    fprintf(stderr, "Capstone has no big-endian SPARC V9 mode\n");
    return 2;
  }
  // The decoder's rows without a mnemonic trace to standard output: keep
  // them out of the listing.
  FILE *out = fdopen(dup(fileno(stdout)), "w");
  if (!out || !freopen("/dev/null", "w", stdout)) return 2;
  uint64_t address = 0;
  auto print_case = [&](uint32_t word, const char *assembly) {
    uint8_t bytes[4];
    zyn::codegen::sparc::put_word(bytes, word);
    cs_insn *insn = nullptr;
    std::string cs_text = "<invalid>";
    if (cs_disasm(capstone, bytes, 4, address, 1, &insn) == 1) {
      cs_text = std::string(insn[0].mnemonic) + " " + insn[0].op_str;
      cs_free(insn, 1);
    }
    fprintf(out, "case\t%08x\t%s\t%s\t%s\n", word, decoded(word, address).c_str(), cs_text.c_str(), assembly);
    address += 4;
  };
  for (const cgtest::EncoderCase &c : cgtest::encoder_cases()) {
    if (!c.word) {
      fprintf(stderr, "the encoder refused: %s\n", c.assembly);
      return 2;
    }
    print_case(*c.word, c.assembly);
  }
  // The prolog the generator writes, word by word, then the loader's words.
  const std::vector<cgtest::PrologCase> prolog = cgtest::prolog_cases();
  const std::vector<cgtest::PrologCase> loader = cgtest::loader_cases();
  const std::vector<cgtest::PrologCase> emitters = cgtest::emitter_cases();
  const std::vector<cgtest::PrologCase> arith = cgtest::arith_cases();
  const std::vector<cgtest::PrologCase> conversions = cgtest::conversion_cases();
  const std::vector<cgtest::PrologCase> moves = cgtest::move_cases();
  if (prolog.empty() || loader.empty() || emitters.empty() || arith.empty() || conversions.empty() ||
      moves.empty()) {
    fprintf(stderr, "the prolog or the loader's words are not as long as their assembly\n");
    return 2;
  }
  // A nop after each word, so that objdump reads every word alone (it
  // annotates an or that follows a sethi of the same register); branch
  // texts are relative, so the spacing changes nothing they say.
  for (const auto *cases : {&prolog, &loader, &emitters, &arith, &conversions, &moves})
    for (const cgtest::PrologCase &c : *cases) {
      print_case(c.word, c.assembly.c_str());
      print_case(zyn::codegen::sparc::nop(), "nop");
    }
  for (uint32_t word : corpus()) {
    fprintf(out, "corpus\t%08x\t%s\n", word, decoded(word, address).c_str());
    address += 4;
  }
  cs_close(&capstone);
  return fclose(out) == 0 ? 0 : 2;
}
