// Patching the displacement of a branch already in code memory.
#include "encoder.h"

namespace zyn::codegen::sparc {
namespace {

bool patch(uint8_t *at, const uint8_t *target, Word (*with)(uint32_t, int64_t)) {
  const Word word = with(get_word(at), target - at);
  if (!word) return false;
  put_word(at, *word);
  return true;
}

}  // namespace

bool patch_disp19(uint8_t *at, const uint8_t *target) { return patch(at, target, with_disp19); }
bool patch_disp22(uint8_t *at, const uint8_t *target) { return patch(at, target, with_disp22); }

}  // namespace zyn::codegen::sparc
