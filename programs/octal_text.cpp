// pmoct: the short octal numbers of file-creation masks and permissions.
#include "programs_services.h"
#include "rc_common.h"

extern "C" int32_t pmoct(const char *text, int32_t length, int32_t *value) {
  constexpr int32_t kMostDigits = 4;
  if (length < 0 || length > kMostDigits || (length > 0 && !text) || !value) return RC_INVALID_VALUE;
  int32_t result = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '7') return RC_INVALID_VALUE;
    result = result * 8 + (text[i] - '0');
  }
  *value = result;
  return 0;
}
