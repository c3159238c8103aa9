/*
 * Converts text between session bytes and 32-bit kernel characters, through the AMCB's converter
 * when one is set and one byte per character otherwise. Each conversion allocates zeroed storage,
 * fills it and ends it with a zero; the caller owns the result and returns it through the matching
 * drop routine, which uses the recorded storage size to wipe and free it.
 */
#include "cipher_text.h"

#include <cstring>

#include "memory_pool.h"
#include "memory_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "rc_options.h"
#include "base_gcb.h"

namespace zyn::rlink {
namespace {

// Taking and giving back both choose the pool here, so a text must be dropped with the same AMCB
// it was converted with.
MemoryPool *pool_of(AMCB *amcb) {
  return static_cast<MemoryPool *>(amcb && amcb->pool ? amcb->pool : v_global_gcb_anchor->running_pool);
}

void *take(AMCB *amcb, int64_t bytes) {
  return vmalloc_handler(pool_of(amcb), static_cast<uint64_t>(bytes), WM_ZERO | WM_NOWAIT);
}

void give(AMCB *amcb, void *p, int64_t bytes) {
  if (!p) return;
  // Volatile writes keep the compiler from dropping the wipe as dead stores before the free.
  volatile auto *v = static_cast<volatile uint8_t *>(p);
  for (int64_t i = 0; i < bytes; i++) v[i] = 0;
  vmfree_handler(pool_of(amcb), p, static_cast<uint64_t>(bytes), 0);
}

}  // namespace

int32_t to_kernel_chars(AMCB *amcb, const char *text, int64_t length, KernelChars *out) {
  *out = KernelChars{};
  if (length < 0 || length > kLongestCipherText || (length > 0 && !text)) return RC_NO_TEXT_CONVERSION;
  // A session character never becomes more than one kernel character.
  const int64_t bytes = 4 * (length + 1);
  auto *wide = static_cast<char32_t *>(take(amcb, bytes));
  if (!wide) return RC_NOMEM;
  auto *pipeline = static_cast<TKConverter *>(amcb ? amcb->to_kernel_text : nullptr);
  int64_t characters = length;
  if (pipeline && length > 0) {
    uint64_t written = 0;
    // The last character is held back for the ending 0, and written counts bytes: "abc" takes 16
    // bytes, offers 12, and 12 written make 3 characters.
    if (pipeline->transcode(pipeline, text, static_cast<uint64_t>(length), wide, static_cast<uint64_t>(bytes - 4),
                            &written, 0) != TK_OK) {
      give(amcb, wide, bytes);
      return RC_NO_TEXT_CONVERSION;
    }
    characters = static_cast<int64_t>(written / 4);
  } else {
    // The unsigned cast stops sign extension: byte 0xE9 becomes 0xE9, not 0xFFFFFFE9.
    for (int64_t i = 0; i < length; i++) wide[i] = static_cast<unsigned char>(text[i]);
  }
  wide[characters] = 0;
  *out = KernelChars{wide, characters, bytes};
  return 0;
}

int32_t to_session_chars(AMCB *amcb, const char32_t *text, int64_t length, SessionChars *out) {
  *out = SessionChars{};
  if (length < 0 || length > kLongestCipherText || (length > 0 && !text)) return RC_NO_TEXT_CONVERSION;
  // Room for a multi-byte session encoding.
  const int64_t bytes = 4 * length + 1;
  auto *narrow = static_cast<char *>(take(amcb, bytes));
  if (!narrow) return RC_NOMEM;
  auto *pipeline = static_cast<TKConverter *>(amcb ? amcb->from_kernel_text : nullptr);
  int64_t used = length;
  if (pipeline && length > 0) {
    uint64_t written = 0;
    if (pipeline->transcode(pipeline, text, static_cast<uint64_t>(length) * 4, narrow,
                            static_cast<uint64_t>(bytes - 1), &written, 0) != TK_OK) {
      give(amcb, narrow, bytes);
      return RC_NO_TEXT_CONVERSION;
    }
    used = static_cast<int64_t>(written);
  } else {
    for (int64_t i = 0; i < length; i++) {
      // Such a character has no single-byte form here, so the whole conversion fails and the part
      // already copied is wiped.
      if (text[i] > 0xFF) {
        give(amcb, narrow, bytes);
        return RC_NO_TEXT_CONVERSION;
      }
      narrow[i] = static_cast<char>(text[i]);
    }
  }
  narrow[used] = '\0';
  *out = SessionChars{narrow, used, bytes};
  return 0;
}

void drop_kernel_chars(AMCB *amcb, KernelChars *chars) {
  give(amcb, chars->text, chars->bytes);
  *chars = KernelChars{};
}

void drop_session_chars(AMCB *amcb, SessionChars *chars) {
  give(amcb, chars->text, chars->bytes);
  *chars = SessionChars{};
}

}  // namespace zyn::rlink
