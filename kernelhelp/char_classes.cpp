// Character classes of kernel characters: two loads from the generated
// two-level mask table (a block offset, then the block's mask byte), the
// same answers as the sorted range tables it is generated from at a fixed
// cost, where a search over a few hundred ranges branches a dozen times.
// Characters past U+10FFFF belong to no class.
#include "kernelhelp.h"
#include "unicode_tables.h"

using namespace zyn::kernelhelp;

namespace {

inline int32_t has_class(char32_t ch, uint8_t bit) {
  const uint32_t c = static_cast<uint32_t>(ch);
  if (c >= 0x110000) return 0;
  return (classBlockMasks[classBlockIndex[c / kClassBlockSize] + c % kClassBlockSize] & bit) != 0;
}

}  // namespace

// Each test starts a fetch block, so that its whole path is fetched at once
// (unaligned, the last instructions fell into the next block).
extern "C" {

[[gnu::aligned(64)]] int32_t lxlocisdigit(char32_t ch) { return has_class(ch, kClassDigit); }
[[gnu::aligned(64)]] int32_t lxlocisspace(char32_t ch) { return has_class(ch, kClassSpace); }
[[gnu::aligned(64)]] int32_t lxlocislower(char32_t ch) { return has_class(ch, kClassLower); }
[[gnu::aligned(64)]] int32_t lxlocisupper(char32_t ch) { return has_class(ch, kClassUpper); }
[[gnu::aligned(64)]] int32_t lxlocisalpha(char32_t ch) { return has_class(ch, kClassAlpha); }
[[gnu::aligned(64)]] int32_t lxlocisprint(char32_t ch) { return has_class(ch, kClassPrint); }
[[gnu::aligned(64)]] int32_t lxlocisalnum(char32_t ch) { return has_class(ch, kClassAlpha | kClassDigit); }

}  // extern "C"
