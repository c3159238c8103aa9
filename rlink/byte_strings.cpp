/*
 * Copies, searches and changes counted byte strings, translates them between session characters
 * and EBCDIC, and produces random values. The translations work through the globally anchored
 * transcoding block and leave the bytes as they are when there is none. Of the two random sources,
 * one is a repeatable sequence driven by the caller's state and the other draws on the system.
 */
#include "byte_strings.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base_gcb.h"
#include "util_transcoding.h"

namespace zyn::rlink {
namespace {

constexpr uint64_t kModulus = 2147483647u;  // 2^31 - 1
constexpr uint64_t kMultiplier = 397204094u;


int32_t translate(void *buffer, int32_t length, bool to_ebcdic) {
  if (!buffer || length <= 0) return 0;
  const TranscodingBlock *tb = v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr;
  if (!tb) return 0;
  const uint8_t *table = to_ebcdic ? tb->session_to_ebcdic : tb->ebcdic_to_session;
  auto *p = static_cast<uint8_t *>(buffer);
  for (int32_t i = 0; i < length; i++) p[i] = table[p[i]];
  return 0;
}

}  // namespace

double zranuni(uint64_t *state) {
  const uint64_t x = *state & 0xFFFFFFFFu;
  const uint64_t product = x * kMultiplier;  // below 2^61: exact in 64 bits
  // 2^31 leaves remainder 1 under this modulus, so adding the high and low parts keeps the
  // remainder. The sum stays below twice the modulus, so one subtraction is enough. State 1
  // becomes 397204094, returned as about 0.185; state 0 stays 0.
  uint64_t s = (product >> 31) + (product & kModulus);
  if (s >= kModulus) s -= kModulus;
  *state = s;
  return static_cast<double>(s) / static_cast<double>(kModulus);
}

void wzbmndi(const void *source, void *destination, int32_t length) {
  if (length <= 0) return;
  // memmove copies downward exactly when the destination starts inside the source.
  memmove(destination, source, static_cast<size_t>(length));
}

int32_t wzbndx(const void *data, int32_t data_length, const void *pattern, int32_t pattern_length) {
  if (pattern_length <= 0) return 0;
  if (data_length <= 0 || pattern_length > data_length) return -1;
  const auto *d = static_cast<const uint8_t *>(data);
  const auto *p = static_cast<const uint8_t *>(pattern);
  const int32_t last = data_length - pattern_length;
  for (int32_t i = 0; i <= last; i++) {
    // Tries only positions where the whole pattern still fits, which keeps memcmp inside the data:
    // "ab" in "aabab" fails at 0 and is found at 1.
    const void *hit = memchr(d + i, p[0], static_cast<size_t>(last - i + 1));
    if (!hit) return -1;
    i = static_cast<int32_t>(static_cast<const uint8_t *>(hit) - d);
    if (memcmp(d + i, p, static_cast<size_t>(pattern_length)) == 0) return i;
  }
  return -1;
}

void wzbtrnc(void *buffer, int32_t length, int32_t new_byte, int32_t old_byte) {
  if (!buffer || length <= 0) return;
  auto *p = static_cast<uint8_t *>(buffer);
  const auto from = static_cast<uint8_t>(old_byte);
  const auto to = static_cast<uint8_t>(new_byte);
  for (int32_t i = 0; i < length; i++)
    if (p[i] == from) p[i] = to;
}

int32_t wztxatoe(void *buffer, int32_t length) { return translate(buffer, length, true); }
int32_t wztxetoa(void *buffer, int32_t length) { return translate(buffer, length, false); }

bool system_random(uint8_t *out, size_t length) {
  size_t done = 0;
  while (done < length) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop asks for the
    // rest. After a false return the buffer may be partly filled.
    const ssize_t n = getrandom(out + done, length - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace zyn::rlink
