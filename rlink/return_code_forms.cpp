// Return codes as partners of release 600 write them: a message set of 7
// bits at bits 8 to 14 and a message number of 8 bits, with the severity
// and origin bits at other places than ours.
#include "framing.h"

namespace zyn::rlink {
namespace {

constexpr uint32_t kBeyondOldForm = 0x380700;  // message set above 127 or message number above 255
constexpr uint32_t kUnconvertible = 0x5836;

uint32_t bit(uint32_t code, int from, int to) { return ((code >> from) & 1u) << to; }

}  // namespace

int32_t v7tov6rc(uint32_t *code) {
  const uint32_t c = *code;
  uint32_t out;
  if (c & kBeyondOldForm)
    out = (c & 0x80000000u) | kUnconvertible;
  else
    out = (c & 0x80000000u) | ((c >> 11 & 0x7Fu) << 8) | (c & 0xFFu);
  out |= bit(c, 23, 16) | bit(c, 24, 17) | bit(c, 22, 18) | bit(c, 27, 30);
  *code = out;
  return 0;
}

int32_t v6tov7rc(uint32_t *code) {
  const uint32_t c = *code;
  *code = (c & 0x80000000u) | ((c >> 8 & 0x7Fu) << 11) | (c & 0xFFu) | bit(c, 16, 23) | bit(c, 17, 24) |
          bit(c, 18, 22) | bit(c, 30, 27);
  return 0;
}

}  // namespace zyn::rlink
