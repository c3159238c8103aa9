// Texts between the session and the cipher extension, which takes and
// gives kernel text: through the access method's two pipelines, or
// byte for byte (Latin-1) before they exist. Every copy is pool memory of
// the access method and is wiped before it goes back: key passwords and
// keys pass here.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

struct KernelChars {
  char32_t *text = nullptr;  // ended by a 0 character
  int64_t length = 0;        // characters
  int64_t bytes = 0;         // the storage's size
};

struct SessionChars {
  char *text = nullptr;  // ended by a NUL byte
  int64_t length = 0;
  int64_t bytes = 0;
};

// 0, RC_NOMEM, or RC_NO_TEXT_CONVERSION when the text cannot be converted
// (or is longer than kLongestCipherText bytes).
int32_t to_kernel_chars(AMCB *amcb, const char *text, int64_t length, KernelChars *out);
int32_t to_session_chars(AMCB *amcb, const char32_t *text, int64_t length, SessionChars *out);
void drop_kernel_chars(AMCB *amcb, KernelChars *chars);
void drop_session_chars(AMCB *amcb, SessionChars *chars);

constexpr int64_t kLongestCipherText = 65536;

}  // namespace zyn::rlink
