/*
 * Gives the ciphers error reporting, output buffers and text conversion. Bytes copied by hand_out
 * go back through give_back, directly or by way of release, and are wiped before they are freed.
 * registry_text asks the kernel for a value's size, then for the value, and has utf8_of convert
 * it. A failure's text stays in the cipher, where fail puts it and error_text finds it.
 */
#include "cipher_base.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace cipherkit {

// explicit_bzero clears at memset's speed and is never optimised away; a
// megabyte block is cleared in microseconds rather than a byte at a time.
void wipe(void *bytes, size_t length) {
  if (bytes && length) explicit_bzero(bytes, length);
}

void wipe(std::string *text) {
  // Must come before clear, which sets the size to 0 and would leave nothing to wipe.
  wipe(text->data(), text->size());
  text->clear();
}

TKStatus fail(Cipher *c, TKStatus status, const char *text) {
  int64_t n = 0;
  // Text past 256 characters is cut; no terminator is written, so error_length alone marks the
  // end.
  for (; text[n] && n < static_cast<int64_t>(sizeof c->error / sizeof c->error[0]); n++)
    c->error[n] = static_cast<unsigned char>(text[n]);
  c->error_length = n;
  return status;
}

bool hand_out(const uint8_t *bytes, int64_t length, uint8_t **out, int64_t *out_length) {
  *out = nullptr;
  *out_length = 0;
  // An empty result is a success with a null pointer, so only the return value tells it from a
  // lack of storage.
  if (length <= 0) return true;
  auto *copy = static_cast<uint8_t *>(malloc(static_cast<size_t>(length)));
  if (!copy) return false;
  memcpy(copy, bytes, static_cast<size_t>(length));
  *out = copy;
  *out_length = length;
  return true;
}

void give_back(uint8_t *bytes, int64_t length) {
  if (!bytes) return;
  if (length > 0) wipe(bytes, static_cast<size_t>(length));
  free(bytes);
}

bool utf8_of(const char32_t *text, int64_t length, std::string *out) {
  out->clear();
  if (length < 0 || length > kLongestInput || (length > 0 && !text)) return false;
  for (int64_t i = 0; i < length; i++) {
    const uint32_t c = text[i];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits give 0xC0 | 3, the low six 0x80 | 0x29.
      out->push_back(static_cast<char>(0xC0 | c >> 6));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | c >> 12));
      out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
      out->push_back(static_cast<char>(0xF0 | c >> 18));
      out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Drops what was converted so far, so a refused text leaves *out empty.
      wipe(out);
      return false;
    }
  }
  return true;
}

bool registry_text(TKHandle *kernel, const char32_t *key, std::string *out) {
  out->clear();
  if (!kernel || !kernel->registry_read) return false;
  const uint64_t key_length = std::char_traits<char32_t>::length(key);
  uint64_t bytes = 0;
  if (kernel->registry_read(kernel, key, key_length, TK_REG_TEXT, nullptr, &bytes) != TK_S_LENGTHONLY || bytes == 0 ||
      bytes > static_cast<uint64_t>(kLongestInput))
    return false;
  // The extra element covers a size that is no multiple of 4: 10 bytes get 3 elements, 12 bytes.
  std::vector<char32_t> text(bytes / sizeof(char32_t) + 1, U'\0');
  uint64_t got = bytes;
  const bool read = kernel->registry_read(kernel, key, key_length, TK_REG_TEXT, text.data(), &got) == TK_OK;
  int64_t n = 0;
  const auto most = static_cast<int64_t>(got / sizeof(char32_t));
  while (read && n < most && text[static_cast<size_t>(n)] != U'\0') n++;
  const bool ok = read && utf8_of(text.data(), n, out) && !out->empty();
  wipe(text.data(), text.size() * sizeof(char32_t));
  return ok;
}

void error_text(CiphkitCipher *c, const char32_t **text, int64_t *length) {
  // The cast relies on the header being the first member. The text returned lives in the cipher,
  // and the next fail overwrites it.
  auto *cipher = reinterpret_cast<Cipher *>(c);
  *text = cipher->error;
  *length = cipher->error_length;
}

void release(CiphkitCipher *, uint8_t *bytes, int64_t length) { give_back(bytes, length); }

}  // namespace cipherkit
