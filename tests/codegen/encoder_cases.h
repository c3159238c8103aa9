// The encoder's cases: every instruction format over registers, immediates
// and displacements at their limits, each with the word GNU as makes of
// the same assembly (taken from sparc64-linux-gnu-as -Av9 -64 and checked
// against it again by the peer test). The value test runs them on both
// targets; the peer test hands the words to objdump and Capstone and the
// assembly to as.
#pragma once
#include <cstdint>
#include <vector>

#include "sparc/encoder.h"

namespace cgtest {

struct EncoderCase {
  zyn::codegen::sparc::Word word;  // the encoder's answer
  uint32_t expected;               // the word as makes of `assembly`
  const char *assembly;            // GNU syntax; branch targets relative to the instruction (".+N")
};

const std::vector<EncoderCase> &encoder_cases();

}  // namespace cgtest
