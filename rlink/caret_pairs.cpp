#include "caret_pairs.h"

namespace zyn::rlink {

int32_t replace_caret_pairs(char *line, int32_t length) {
  int32_t out = 0;
  for (int32_t i = 0; i < length; i++) {
    const char c = line[i];
    const char next = i + 1 < length ? line[i + 1] : '\0';
    if (c == '^' && next == '^') {
      line[out++] = '^';
      i++;
    } else if (c == '^' && ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z'))) {
      // The letter's place in the alphabet from 1, as terminals send it.
      line[out++] = static_cast<char>((next & 0x1F));
      i++;
    } else {
      line[out++] = c;
    }
  }
  return out;
}

}  // namespace zyn::rlink
