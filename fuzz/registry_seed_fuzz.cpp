// The stand-in kernel's registry seed reader under fuzzing, in both forms:
// the environment's ";"-separated entries and the file's lines with
// comments. Every entry the reader accepts must say what its text says:
// a number written back in decimal reads the same, a text written back
// as UTF-8 is the entry's text, and a key is never empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_buffers.h"
#include "qkrn.h"
#include "registry_seed.h"

namespace {

#define REQUIRE(c) \
  do {             \
    if (!(c)) abort(); \
  } while (0)

std::string utf8(const char32_t *s, uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  const bool file_form = in.ConsumeBool();
  const std::string text = in.ConsumeRemainingBytesAsString();
  const char *t = static_cast<const char *>(blocks.copy(text.data(), text.size()));
  static char32_t value_text[zyn::qkrn::kSeedTextMax];
  size_t at = 0, a = 0, b = 0;
  while (zyn::qkrn::next_seed_entry(t, text.size(), file_form ? '\n' : ';', file_form, &at, &a, &b)) {
    REQUIRE(a < b && b <= text.size());
    const char *entry = static_cast<const char *>(blocks.copy(t + a, b - a));
    const std::string e(entry, b - a);
    zyn::qkrn::SeedEntry parsed;
    parsed.text = value_text;
    if (!zyn::qkrn::parse_seed_entry(entry, e.size(), &parsed)) continue;
    REQUIRE(e.find('\0') == std::string::npos);
    REQUIRE(parsed.keylen >= 1 && parsed.keylen <= zyn::qkrn::kSeedKeyMax);
    const std::string key = utf8(parsed.key, parsed.keylen);
    if (parsed.remove) {
      REQUIRE("-" + key == e);
      continue;
    }
    const std::string prefix = key + "=" + (parsed.type == TK_REG_INT ? "3:" : "4:");
    REQUIRE(e.compare(0, prefix.size(), prefix) == 0);
    const std::string value = e.substr(prefix.size());
    if (parsed.type == TK_REG_INT) {
      const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
      if (hex) {
        REQUIRE(std::stoull(value.substr(2), nullptr, 16) == static_cast<uint64_t>(parsed.value));
      } else {
        const std::string back = std::to_string(parsed.value);
        // The same number, give or take leading zeros and a "-0".
        size_t first = value[0] == '-' ? 1 : 0;
        std::string digits = value.substr(first);
        digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? digits.size() - 1 : digits.find_first_not_of('0'));
        const std::string normal = (first && digits != "0" ? "-" : "") + digits;
        REQUIRE(normal == back);
      }
    } else {
      REQUIRE(parsed.type == TK_REG_TEXT && parsed.textlen <= zyn::qkrn::kSeedTextMax);
      REQUIRE(utf8(parsed.text, parsed.textlen) == value);
    }
  }
  return 0;
}
