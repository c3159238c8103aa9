// The stand-in kernel's format language under fuzzing, through a formatter
// object's message-to-buffer word. Any word of the argument list may be read
// as an int, a 64-bit number, a kernel text or a byte text, so every word is
// the address of one of four texts mapped at addresses whose low 32 bits are
// chosen "*" amounts (INT_MIN, -4, 0 and near INT_MAX): a directive that takes
// a width reads an extreme value, one that takes a text reads a text of
// 100,000 characters (its first NUL after five) followed by an inaccessible
// page. The output is an exact-size block; the length must fit it.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_buffers.h"
#include "fuzz_kernel.h"

namespace {

#define REQUIRE(c) \
  do {             \
    if (!(c)) abort(); \
  } while (0)

constexpr size_t kTextChars = 100001;  // the kernel clamps precisions to 100,000

// The four argument words.
const uint64_t *argument_words() {
  static uint64_t words[4];
  static bool made = [] {
    const uint64_t low[4] = {0x80000000u, 0xFFFFFFFCu, 0x00000000u, 0x7FFFFFF0u};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = (kTextChars * 4 + 2 * page + page - 1) / page * page;
    for (int k = 0; k < 4; ++k) {
      // Above the sanitizer's shadow, below the usual mapping area.
      const uint64_t at = (uint64_t{0x5000 + 2 * static_cast<uint64_t>(k)} << 32) | low[k];
      const uint64_t base = at / page * page;
      void *m = mmap(reinterpret_cast<void *>(base), bytes + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (m != reinterpret_cast<void *>(base)) {
        fprintf(stderr, "fuzz: no mapping at %#llx: %p\n", static_cast<unsigned long long>(base), m);
        abort();
      }
      char32_t *text = reinterpret_cast<char32_t *>(at);
      const size_t room = (base + bytes - at) / 4;
      for (size_t i = 0; i < room; ++i) text[i] = U'A' + static_cast<char32_t>(i % 26);
      text[5] = 0;
      text[room - 1] = 0;
      if (room < kTextChars || mprotect(reinterpret_cast<char *>(base) + bytes, page, PROT_NONE) != 0) abort();
      words[k] = at;
    }
    return true;
  }();
  (void)made;
  return words;
}

TKFormatter *formatter() {
  static TKFormatter *f = [] {
    TKHandle *h = zynfuzz::kernel();
    TKFormatter *made = h->create_formatter(h, nullptr, nullptr, "fuzz formatter");
    if (!made) abort();
    return made;
  }();
  return f;
}

TKStatus format(const char32_t *text, uint64_t len, char32_t *out, uint64_t cap, uint64_t *n, ...) {
  va_list ap;
  va_start(ap, n);
  TKFormatter *f = formatter();
  TKStatus rc = f->message_to_buf(f, text, len, out, cap, n, &ap);
  va_end(ap);
  return rc;
}

constexpr char kAlphabet[] = "%%%%-+ #0123456789*.$hlLcCdiuoxXpPsSeEfgGnq%A";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  const uint64_t *w = argument_words();
  uint64_t a[24];
  for (uint64_t &word : a) word = w[in.ConsumeIntegralInRange(0, 3)];
  const uint64_t cap = in.ConsumeIntegralInRange<uint64_t>(0, 300);
  const bool alphabet = in.ConsumeBool();
  std::u32string text;
  for (uint8_t b : in.ConsumeRemainingBytes<uint8_t>()) {
    if (text.size() >= 300) break;
    text += alphabet ? static_cast<char32_t>(kAlphabet[b % (sizeof kAlphabet - 1)]) : static_cast<char32_t>(b);
  }
  // Eight directives take at most 24 words (two "*" amounts and a value),
  // and so do 32 characters of any number of them.
  size_t directives = 0;
  for (char32_t c : text) directives += c == U'%';
  if (directives > 8 && text.size() > 32) text.resize(32);

  const char32_t *fmt = static_cast<const char32_t *>(blocks.copy(text.data(), text.size() * 4));
  char32_t *out = reinterpret_cast<char32_t *>(blocks.zeroed(cap * 4));
  uint64_t n = ~uint64_t{0};
  const TKStatus rc = format(fmt, text.size(), out, cap, &n, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                             a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20],
                             a[21], a[22], a[23]);
  REQUIRE(rc == TK_OK || rc == TK_E_NOOBJECT);
  if (rc == TK_OK) REQUIRE(n <= cap);
  return 0;
}
