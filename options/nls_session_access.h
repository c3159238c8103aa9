// What the national-language and security options share: the session's
// transcoding block, option values converted to kernel text for the kernel
// and its extensions, and the kernel registry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"
#include "util_transcoding.h"

namespace zyn::options {

// The kernel handle, null before the kernel is booted.
TKHandle *kernel_handle();
// The session transcoding block, or null.
TranscodingBlock *session_block();
// The session's base encoding (ASCII when there is no block).
int32_t session_base_encoding();

// Converts `length` bytes of encoding `from` to kernel text in `out`
// (`room` bytes); *written receives the bytes written. 0, or
// RC_NO_TEXT_CONVERSION when no converter exists or the conversion fails
// (a value that does not fit fails).
int32_t kernel_text(const char *text, int32_t length, int32_t from, char32_t *out, uint64_t room,
                    uint64_t *written);

// An option value in host encoding as kernel text in a fresh block from the
// supervisor's pool, a zero character after the *characters converted.
// 0, RC_NO_TEXT_CONVERSION or RC_NOMEM (also for a length no block can
// hold). Free it with free_kernel_text, which wipes it first.
struct KernelText {
  char32_t *text = nullptr;
  uint64_t characters = 0;
  size_t bytes = 0;
};
int32_t host_to_kernel_text(const char *value, int32_t length, KernelText *out);
void free_kernel_text(KernelText *text);

// Sets a type-4 key (scope 1) to `bytes` of kernel text; false on failure
// or without a kernel.
bool registry_set_text(const char32_t *key, uint64_t key_length, const char32_t *text, uint64_t bytes);

}  // namespace zyn::options
