// The texts of the kernel message modules, by module, language and
// message number.
#pragma once
#include <cstdint>

namespace zyn::tkmsg {

struct MessageText {
  int32_t number;
  const char32_t *text;  // zero-terminated kernel text
};

// The module's texts in one language ("en", "de"); null when there are
// none. *count is set to the number of texts.
const MessageText *texts(int module, const char *language, int *count);

}  // namespace zyn::tkmsg
