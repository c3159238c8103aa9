// The code generator's readers of outside text under fuzzing: the WGDEBUG
// option's words (the value in a block of exactly its length, so a read past
// it is reported) and the SPARC decoder over every whole word of the input
// (every word must decode inside its line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "codegen_services.h"
#include "fuzz_buffers.h"
#include "options_services.h"
#include "rc_options.h"
#include "sparc/decoder.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

GCB gcb{};
WgControl control{};

}  // namespace

// The decoder traces rows without a mnemonic to standard output; the
// fuzzer reports on standard error.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  gcb.codegen_block = &control;
  v_global_gcb_anchor = &gcb;  // no message vector: lines go nowhere
  zynfuzz::Blocks blocks;
  WYR_CALLBACK record{};
  record.value.text = static_cast<char *>(blocks.copy(data, size));
  record.value_length = static_cast<int32_t>(size);
  const int32_t rc = hgopt_wgdebug(&record);
  REQUIRE(rc == 0 || rc == RC_OPTION_INVALID);
  REQUIRE((control.flags & WG_NATIVE) == 0);  // no word reaches start-up's bit
  for (size_t at = 0; at + 4 <= size; at += 4) {
    char line[zyn::codegen::kDecodedLineBytes] = "";
    uint64_t target = 0;
    int32_t position = 0;
    const uint32_t word = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 |
                          data[at + 3];
    zyn::codegen::dsi(line, at, word, &target, &position);
    const size_t n = strlen(line);
    REQUIRE(n > 0 && n < sizeof line);
    REQUIRE(position == -1 || position == static_cast<int32_t>(n));
  }
  return 0;
}
