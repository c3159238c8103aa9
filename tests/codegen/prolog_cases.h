// The words of a stream's prolog (opened with WGEXCP, so every part is
// there) with the GNU assembly each must be, for the peer check: as,
// objdump and Capstone read the prolog the generator writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cgtest {

struct PrologCase {
  uint32_t word;
  std::string assembly;  // branch targets relative to the word (".+N")
};

// Empty when the prolog did not come out as long as its assembly.
std::vector<PrologCase> prolog_cases();
// The words the constant loader, the loads and stores and testz write, in
// the same form; empty when they did not come out as long as their assembly.
std::vector<PrologCase> loader_cases();
// The words of the call, link and stream-control emitters, in the same form.
std::vector<PrologCase> emitter_cases();
// The words of the arithmetic, logic and compare emitters, in the same form.
std::vector<PrologCase> arith_cases();
// The words of the conversion emitters (CVI_, CVL_, CVS_, CVB_, CVD_, TRANS_).
std::vector<PrologCase> conversion_cases();
// The words of the move, field, address and area emitters (MOV_, ALIGN_,
// ADDR_, GETFLD, SETFLD, SMEAR_, MOVEGEN_, CMPGEN_).
std::vector<PrologCase> move_cases();

}  // namespace cgtest
