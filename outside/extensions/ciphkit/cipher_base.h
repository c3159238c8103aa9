// What the ciphers of the stand-in share: the object every cipher begins
// with (the public header, then its error text), bytes handed out and
// given back wiped, and kernel text turned into UTF-8 and back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "outside_ciphkit.h"

namespace cipherkit {

// Inputs past this are refused before they size anything.
constexpr int64_t kLongestInput = int64_t{1} << 24;

struct Cipher {
  CiphkitCipher header;  // first: the public object
  TKHandle *kernel;
  void (*destroy)(Cipher *c);  // wipes and frees the whole cipher
  char32_t error[256];
  int64_t error_length;
};
static_assert(offsetof(Cipher, header) == 0);

// Records the error text (ASCII) and answers `status`.
TKStatus fail(Cipher *c, TKStatus status, const char *text);

// Bytes to hand out: `length` bytes of storage (null for 0 bytes); false
// without storage.
bool hand_out(const uint8_t *bytes, int64_t length, uint8_t **out, int64_t *out_length);
void give_back(uint8_t *bytes, int64_t length);
void wipe(void *bytes, size_t length);
void wipe(std::string *text);

// Kernel characters as UTF-8; characters past U+10FFFF are refused.
bool utf8_of(const char32_t *text, int64_t length, std::string *out);
// A kernel registry key's text value as UTF-8; false when it is not set.
bool registry_text(TKHandle *kernel, const char32_t *key, std::string *out);

// Key files: at least 32 bytes (a key's worth), at most 4,096.
constexpr size_t kShortestKeyFile = 32;
constexpr size_t kLongestKeyFile = 4096;
// The bytes of the key file that the registry setting `setting` names;
// false (and *why, which names the file and never holds the key) when the
// setting is not set, the file is no regular file, belongs to another user
// than this one or root, group or others may read or write it, or its size
// is out of bounds. The caller wipes *secret after use.
bool key_file_secret(TKHandle *kernel, const char32_t *setting, std::string *secret, std::string *why);

void error_text(CiphkitCipher *c, const char32_t **text, int64_t *length);
void release(CiphkitCipher *c, uint8_t *bytes, int64_t length);

// The two kinds of algorithm; null when `name` is not one of theirs.
Cipher *make_tls(const std::string &name, TKHandle *kernel);
Cipher *make_sealed(const std::string &name, TKHandle *kernel);

}  // namespace cipherkit
