// Throughput of lxloc's transcoding pipelines beside ICU and glibc's iconv
// on the same buffers (1 KB and 1 MB): UTF-8 to kernel text and back,
// Latin-1 to kernel text, Shift_JIS to UTF-16.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "nls.h"

namespace {

// One kernel and one lxloc instance for the whole run.
NLSExtension *instance() {
  // A function-local static runs this lambda once, on the first call, and later calls return the
  // same pointer. The library is never closed, because the instance depends on its code for the
  // whole run.
  static NLSExtension *nls = [] {
    void *lib = dlopen(ZYN_ROOT_DIR "/qkrn.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) abort();
    auto boot = reinterpret_cast<TKBootEntry>(dlsym(lib, "tkBoot"));
    // Set before boot is called, since a variable set later could not influence the start. lxloc
    // is then called explicitly on the booted handle.
    setenv("QKRN_NO_NLS", "1", 1);
    TKHandle *h = boot(0, nullptr, nullptr, nullptr);
    // A failed boot leaves `n` null as well, so the one test below covers both failures.
    NLSExtension *n = h ? lxloc(h, nullptr) : nullptr;
    if (!n) abort();
    return n;
  }();
  return nls;
}

// Mostly ASCII prose with accented Latin, some CJK and the odd emoji.
std::string utf8_text(size_t bytes) {
  // The draw below uses `% 12`, so it must follow the number of entries here. The last entry is
  // split into two literals because a hexadecimal escape takes every hex digit after it: written
  // together, the 5 would become part of \xAC.
  static const char *words[] = {"the ", "quick ", "brown ", "fox ", "caf\xC3\xA9 ", "na\xC3\xAFve ", "\xE6\x97\xA5\xE6\x9C\xAC ",
                                "data ", "r\xC3\xA9sum\xC3\xA9 ", "\xF0\x9F\x98\x80 ", "processing ", "\xE2\x82\xAC" "5 "};
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < bytes) s += words[rng() % 12];
  while ((static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;  // cut at a character boundary
  // `bytes` may have moved back by up to three to avoid splitting a character, so the text can be
  // slightly shorter than asked. The runners therefore take their byte counts from the string
  // itself.
  s.resize(bytes);
  return s;
}

std::string latin1_text(size_t bytes) {
  std::mt19937 rng(2);
  std::string s(bytes, ' ');
  // Draws cover 0x20 to 0xFF, so every byte is one Latin-1 character and more than half lie above
  // ASCII.
  for (char &c : s) c = char(0x20 + rng() % 0xE0);
  return s;
}

std::string sjis_text(size_t bytes) {
  std::mt19937 rng(3);
  std::string s;
  // Room for two bytes is required before each draw, so a double-byte character is never cut. The
  // result is `bytes` long or one byte shorter.
  while (s.size() + 2 <= bytes) {
    switch (rng() % 4) {
      case 0: s += char('a' + rng() % 26); break;
      case 1: s += "\x82"; s += char(0xA0 + rng() % 0x50); break;  // hiragana
      // Lead bytes run from 0x88 to 0x8F and trail bytes from 0x9F to 0xFB. Starting the trail at
      // 0x9F matters for lead 0x88, whose kanji begin there. Two of the four cases land here, so
      // about half the characters are kanji.
      default: s += char(0x88 + rng() % 8); s += char(0x9F + rng() % 0x5D); break;  // kanji
    }
  }
  return s;
}

// Prepares input for the kernel-to-UTF-8 runs, including those of ICU and iconv, so the three
// sides read the same bytes. Four output bytes per input byte is the worst case, reached by pure
// ASCII; `w` receives the length really written.
std::string kernel_of(const std::string &utf8) {
  NLSExtension *nls = instance();
  TranscodePipeline *tp = NLSTPCreateToTKChar(nls, 20, 0, nullptr);
  std::string out(utf8.size() * 4, '\0');
  uint64_t w = 0;
  tp->transcode(tp, utf8.data(), utf8.size(), out.data(), out.size(), &w, 0);
  out.resize(w);
  NLSTPDestroy(tp);
  return out;
}

// Times one whole-buffer conversion per iteration. The pipeline stays the caller's to destroy.
// `factor` is the most output bytes one input byte can need, and the buffer is allocated before
// the loop so that allocation is not measured.
void run_pipeline(benchmark::State &state, TranscodePipeline *tp, const std::string &in, size_t factor) {
  std::string out(in.size() * factor + 16, '\0');
  for (auto _ : state) {
    uint64_t w = 0;
    benchmark::DoNotOptimize(tp->transcode(tp, in.data(), in.size(), out.data(), out.size(), &w, 0));
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void run_icu(benchmark::State &state, const char *to, const char *from, const std::string &in, size_t factor) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *t = ucnv_open(to, &err), *f = ucnv_open(from, &err);
  std::string out(in.size() * factor + 16, '\0');
  for (auto _ : state) {
    char *dst = out.data();
    const char *src = in.data();
    // ICU calls return at once when the error code already holds a failure, so it is cleared each
    // time, just as the two pointers, which the call advances, are set back.
    err = U_ZERO_ERROR;
    // The null pivot arguments make ICU use its own intermediate UTF-16 buffer, which is allowed
    // only when flush is true. The two true values are reset and flush: each call starts from a
    // clean converter state and treats the input as complete.
    ucnv_convertEx(t, f, &dst, out.data() + out.size(), &src, in.data() + in.size(), nullptr, nullptr, nullptr,
                   nullptr, true, true, &err);
    benchmark::DoNotOptimize(dst);
  }
  ucnv_close(t);
  ucnv_close(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void run_iconv(benchmark::State &state, const char *to, const char *from, const std::string &in, size_t factor) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * factor + 16, '\0');
  for (auto _ : state) {
    // iconv moves both pointers and counts down both sizes, so fresh copies are needed for every
    // pass.
    char *src = const_cast<char *>(in.data()), *dst = out.data();
    size_t ns = in.size(), nd = out.size();
    // A call without buffers returns the descriptor to its initial shift state, so no state
    // carries over between iterations.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &src, &ns, &dst, &nd));
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The byte order is named explicitly to match the machine's own; these names also keep a byte
// order mark out of the output, which plain UTF-32 could add.
constexpr const char *kKernelCharset = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-32LE" : "UTF-32BE";

// ---- UTF-8 to kernel text ----
void Utf8ToKernel_lxloc(benchmark::State &s) {
  TranscodePipeline *tp = NLSTPCreateToTKChar(instance(), 20, 0, nullptr);
  run_pipeline(s, tp, utf8_text(size_t(s.range(0))), 4);
  NLSTPDestroy(tp);
}
void Utf8ToKernel_icu(benchmark::State &s) { run_icu(s, kKernelCharset, "UTF-8", utf8_text(size_t(s.range(0))), 4); }
void Utf8ToUtf16_icu_strFromUTF8(benchmark::State &s) {
  std::string in = utf8_text(size_t(s.range(0)));
  // Counted in 16-bit units: UTF-8 never needs more UTF-16 units than it has bytes.
  std::vector<UChar> out(in.size() + 16);
  for (auto _ : s) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(out.data(), int32_t(out.size()), &n, in.data(), int32_t(in.size()), &err);
    benchmark::DoNotOptimize(n);
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(in.size()));
}
void Utf8ToUtf16_lxloc(benchmark::State &s) {
  TranscodePipeline *tp = NLSTPCreate(instance(), 20, 24, 0, nullptr);
  // Two output bytes per input byte suffice: ASCII grows from one byte to two, three-byte
  // characters shrink to two, and four-byte ones stay at four.
  run_pipeline(s, tp, utf8_text(size_t(s.range(0))), 2);
  NLSTPDestroy(tp);
}
void Utf8ToKernel_iconv(benchmark::State &s) { run_iconv(s, kKernelCharset, "UTF-8", utf8_text(size_t(s.range(0))), 4); }

// ---- kernel text to UTF-8 ----
void KernelToUtf8_lxloc(benchmark::State &s) {
  TranscodePipeline *tp = NLSTPCreateFromTKChar(instance(), 20, 0, nullptr);
  // Factor 1 is enough, because a four-byte kernel character takes at most four bytes of UTF-8.
  // The reported rate counts kernel bytes, so it is not on the same scale as the rates of the
  // opposite direction.
  run_pipeline(s, tp, kernel_of(utf8_text(size_t(s.range(0)))), 1);
  NLSTPDestroy(tp);
}
void KernelToUtf8_icu(benchmark::State &s) {
  run_icu(s, "UTF-8", kKernelCharset, kernel_of(utf8_text(size_t(s.range(0)))), 1);
}
void KernelToUtf8_iconv(benchmark::State &s) {
  run_iconv(s, "UTF-8", kKernelCharset, kernel_of(utf8_text(size_t(s.range(0)))), 1);
}

// ---- Latin-1 to kernel text ----
void Latin1ToKernel_lxloc(benchmark::State &s) {
  TranscodePipeline *tp = NLSTPCreateToTKChar(instance(), 29, 0, nullptr);
  run_pipeline(s, tp, latin1_text(size_t(s.range(0))), 4);
  NLSTPDestroy(tp);
}
void Latin1ToKernel_icu(benchmark::State &s) {
  run_icu(s, kKernelCharset, "ISO-8859-1", latin1_text(size_t(s.range(0))), 4);
}
void Latin1ToKernel_iconv(benchmark::State &s) {
  run_iconv(s, kKernelCharset, "ISO-8859-1", latin1_text(size_t(s.range(0))), 4);
}

// ---- Shift_JIS to UTF-16 ----
void SjisToUtf16_lxloc(benchmark::State &s) {
  TranscodePipeline *tp = NLSTPCreate(instance(), 138, 24, 0, nullptr);
  // Both single-byte and double-byte characters here become one 16-bit unit, so factor 2 covers
  // the worst case.
  run_pipeline(s, tp, sjis_text(size_t(s.range(0))), 2);
  NLSTPDestroy(tp);
}
void SjisToUtf16_icu(benchmark::State &s) { run_icu(s, "UTF-16BE", "Shift_JIS", sjis_text(size_t(s.range(0))), 2); }
void SjisToUtf16_iconv(benchmark::State &s) { run_iconv(s, "UTF-16BE", "SJIS", sjis_text(size_t(s.range(0))), 2); }

// Expands after the arrow into two chained Arg calls, 1024 and 1048576 bytes.
#define SIZES Arg(1 << 10)->Arg(1 << 20)
BENCHMARK(Utf8ToKernel_lxloc)->SIZES;
BENCHMARK(Utf8ToKernel_icu)->SIZES;
BENCHMARK(Utf8ToUtf16_lxloc)->SIZES;
BENCHMARK(Utf8ToUtf16_icu_strFromUTF8)->SIZES;
BENCHMARK(Utf8ToKernel_iconv)->SIZES;
BENCHMARK(KernelToUtf8_lxloc)->SIZES;
BENCHMARK(KernelToUtf8_icu)->SIZES;
BENCHMARK(KernelToUtf8_iconv)->SIZES;
BENCHMARK(Latin1ToKernel_lxloc)->SIZES;
BENCHMARK(Latin1ToKernel_icu)->SIZES;
BENCHMARK(Latin1ToKernel_iconv)->SIZES;
BENCHMARK(SjisToUtf16_lxloc)->SIZES;
BENCHMARK(SjisToUtf16_icu)->SIZES;
BENCHMARK(SjisToUtf16_iconv)->SIZES;

}  // namespace
