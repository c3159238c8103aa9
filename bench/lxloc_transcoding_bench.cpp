// Throughput of lxloc's transcoding pipelines beside ICU and glibc's iconv
// on the same buffers (1 KiB and 64 KiB): UTF-8 to kernel text and back,
// Latin-1 to kernel text, UTF-8, ASCII, Latin-1 and Latin-2 to UTF-16 and
// back, Shift_JIS to UTF-16. Every pair writes the same form on both sides:
// UTF-16 in the machine's own order (what ucnv_toUnicode and u_strFromUTF8
// write), and Shift_JIS also into big-endian UTF-16 on all three sides.
//
// Names are <pair>/<ours|anchor>/<bytes>, the form tools/bench-pairs.py
// reads to print ours, each anchor and the ratios. Every side's output is
// compared with the first side's of its pair and size: a side that wrote
// something else fails its run, so no pair compares unequal work.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "nls.h"

namespace {

// One kernel and one lxloc instance for the whole run.
NLSExtension *instance() {
  static NLSExtension *nls = [] {
    setenv("QKRN_NO_NLS", "1", 1);
    TKHandle *h = bench_boot_kernel(ZYN_ROOT_DIR);
    NLSExtension *n = h ? lxloc(h, nullptr) : nullptr;
    if (!n) abort();
    return n;
  }();
  return nls;
}

// Mostly ASCII prose with accented Latin, some CJK and the odd emoji.
std::string utf8_text(size_t bytes) {
  static const char *words[] = {"the ", "quick ", "brown ", "fox ", "caf\xC3\xA9 ", "na\xC3\xAFve ", "\xE6\x97\xA5\xE6\x9C\xAC ",
                                "data ", "r\xC3\xA9sum\xC3\xA9 ", "\xF0\x9F\x98\x80 ", "processing ", "\u20AC5 "};
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < bytes) s += words[rng() % 12];
  while ((static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;  // cut at a character boundary
  s.resize(bytes);
  return s;
}

std::string latin1_text(size_t bytes) {
  std::mt19937 rng(2);
  std::string s(bytes, ' ');
  for (char &c : s) c = char(0x20 + rng() % 0xE0);
  return s;
}

std::string ascii_text(size_t bytes) {
  std::mt19937 rng(4);
  std::string s(bytes, ' ');
  for (char &c : s) c = char(0x20 + rng() % 0x5F);
  return s;
}

std::string sjis_text(size_t bytes) {
  std::mt19937 rng(3);
  std::string s;
  while (s.size() + 2 <= bytes) {
    switch (rng() % 4) {
      case 0: s += char('a' + rng() % 26); break;
      case 1: s += "\x82"; s += char(0xA0 + rng() % 0x50); break;  // hiragana
      default: s += char(0x88 + rng() % 8); s += char(0x9F + rng() % 0x5D); break;  // kanji
    }
  }
  return s;
}

// The pair and size of the running benchmark (set by PAIR), and the output
// the first side of each wrote.
std::string g_pair;
std::map<std::string, std::string> &outputs() {
  static std::map<std::string, std::string> kept;
  return kept;
}

void agree(benchmark::State &s, const void *data, size_t bytes) {
  const std::string written(static_cast<const char *>(data), bytes);
  auto [it, first] = outputs().emplace(g_pair, written);
  if (!first && it->second != written) s.SkipWithError("output differs from the other side of the pair");
}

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

void run_pipeline(benchmark::State &state, TranscodePipeline *tp, const std::string &in, size_t factor) {
  std::string out(in.size() * factor + 16, '\0');
  uint64_t w = 0;
  for (auto _ : state) {
    w = 0;
    benchmark::DoNotOptimize(tp->transcode(tp, in.data(), in.size(), out.data(), out.size(), &w, 0));
    benchmark::DoNotOptimize(w);
  }
  agree(state, out.data(), w);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void run_icu(benchmark::State &state, const char *to, const char *from, const std::string &in, size_t factor) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *t = ucnv_open(to, &err), *f = ucnv_open(from, &err);
  std::string out(in.size() * factor + 16, '\0');
  char *dst = out.data();
  for (auto _ : state) {
    dst = out.data();
    const char *src = in.data();
    err = U_ZERO_ERROR;
    ucnv_convertEx(t, f, &dst, out.data() + out.size(), &src, in.data() + in.size(), nullptr, nullptr, nullptr,
                   nullptr, true, true, &err);
    benchmark::DoNotOptimize(dst);
  }
  agree(state, out.data(), static_cast<size_t>(dst - out.data()));
  ucnv_close(t);
  ucnv_close(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void run_iconv(benchmark::State &state, const char *to, const char *from, const std::string &in, size_t factor) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * factor + 16, '\0');
  size_t nd = out.size();
  for (auto _ : state) {
    char *src = const_cast<char *>(in.data()), *dst = out.data();
    size_t ns = in.size();
    nd = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &src, &ns, &dst, &nd));
  }
  agree(state, out.data(), out.size() - nd);
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

constexpr bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr const char *kKernelCharset = kLittle ? "UTF-32LE" : "UTF-32BE";
constexpr const char *kUtf16Charset = kLittle ? "UTF-16LE" : "UTF-16BE";
constexpr int32_t kNativeUtf16 = kLittle ? NLS_CEI_UCS2LE : NLS_CEI_UCS2BE;
constexpr int32_t kLatin1 = 29, kLatin2 = 30, kShiftJis = 138;

// ICU's own entry into UTF-16: one converter, reset before each run.
void run_icu_to_unicode(benchmark::State &state, const char *from, const std::string &in) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *c = ucnv_open(from, &err);
  std::vector<UChar> out(in.size() + 16);
  UChar *dst = out.data();
  for (auto _ : state) {
    ucnv_resetToUnicode(c);
    dst = out.data();
    const char *src = in.data();
    err = U_ZERO_ERROR;
    ucnv_toUnicode(c, &dst, out.data() + out.size(), &src, in.data() + in.size(), nullptr, true, &err);
    benchmark::DoNotOptimize(dst);
  }
  agree(state, out.data(), static_cast<size_t>(dst - out.data()) * sizeof(UChar));
  ucnv_close(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void run_icu_from_unicode(benchmark::State &state, const char *to, const std::u16string &in) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *c = ucnv_open(to, &err);
  std::string out(in.size() * 4 + 16, '\0');
  char *dst = out.data();
  for (auto _ : state) {
    ucnv_resetFromUnicode(c);
    dst = out.data();
    const UChar *src = in.data();
    err = U_ZERO_ERROR;
    ucnv_fromUnicode(c, &dst, out.data() + out.size(), &src, in.data() + in.size(), nullptr, true, &err);
    benchmark::DoNotOptimize(dst);
  }
  agree(state, out.data(), static_cast<size_t>(dst - out.data()));
  ucnv_close(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * 2));
}

void run_str_from_utf8(benchmark::State &s, const std::string &in) {
  std::vector<UChar> out(in.size() + 16);
  int32_t n = 0;
  for (auto _ : s) {
    UErrorCode err = U_ZERO_ERROR;
    n = 0;
    u_strFromUTF8(out.data(), int32_t(out.size()), &n, in.data(), int32_t(in.size()), &err);
    benchmark::DoNotOptimize(n);
  }
  agree(s, out.data(), static_cast<size_t>(n) * sizeof(UChar));
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(in.size()));
}

void run_ours(benchmark::State &s, int32_t from, int32_t to, const std::string &in, size_t factor) {
  TranscodePipeline *tp = NLSTPCreate(instance(), from, to, 0, nullptr);
  if (!tp) {
    s.SkipWithError("no pipeline");
    return;
  }
  run_pipeline(s, tp, in, factor);
  NLSTPDestroy(tp);
}

// Native-order UTF-16 of a text, through ICU.
std::u16string utf16_of(const char *from, const std::string &in) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *c = ucnv_open(from, &err);
  std::u16string out(in.size() * 2 + 16, u'\0');
  int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), in.data(), int32_t(in.size()), &err);
  ucnv_close(c);
  out.resize(size_t(n));
  return out;
}

std::string bytes_of(const std::u16string &u) { return std::string(reinterpret_cast<const char *>(u.data()), u.size() * 2); }

// Latin-2 text: printable ASCII and the upper half's letters.
std::string latin2_text(size_t bytes) {
  std::mt19937 rng(5);
  std::string s(bytes, ' ');
  for (char &c : s) c = char(rng() % 4 ? 0x20 + rng() % 0x5F : 0xC0 + rng() % 0x40);
  return s;
}

size_t size_of(const benchmark::State &s) { return size_t(s.range(0)); }

#define SIZES Arg(1 << 10)->Arg(1 << 16)
#define PAIR(pair, who, ...)                                                 \
  void pair##_##who(benchmark::State &s) {                                  \
    g_pair = #pair "/" + std::to_string(s.range(0));                         \
    __VA_ARGS__;                                                             \
  }                                                                          \
  BENCHMARK(pair##_##who)->Name(#pair "/" #who)->SIZES;

// ---- UTF-8 to kernel text ----
PAIR(Utf8ToKernel, ours, {
  TranscodePipeline *tp = NLSTPCreateToTKChar(instance(), NLS_CEI_UTF8, 0, nullptr);
  run_pipeline(s, tp, utf8_text(size_of(s)), 4);
  NLSTPDestroy(tp);
})
PAIR(Utf8ToKernel, icu, { run_icu(s, kKernelCharset, "UTF-8", utf8_text(size_of(s)), 4); })
PAIR(Utf8ToKernel, iconv, { run_iconv(s, kKernelCharset, "UTF-8", utf8_text(size_of(s)), 4); })

// ---- kernel text to UTF-8 ----
PAIR(KernelToUtf8, ours, {
  TranscodePipeline *tp = NLSTPCreateFromTKChar(instance(), NLS_CEI_UTF8, 0, nullptr);
  run_pipeline(s, tp, kernel_of(utf8_text(size_of(s))), 1);
  NLSTPDestroy(tp);
})
PAIR(KernelToUtf8, icu, { run_icu(s, "UTF-8", kKernelCharset, kernel_of(utf8_text(size_of(s))), 1); })
PAIR(KernelToUtf8, iconv, { run_iconv(s, "UTF-8", kKernelCharset, kernel_of(utf8_text(size_of(s))), 1); })

// ---- Latin-1 to kernel text ----
PAIR(Latin1ToKernel, ours, {
  TranscodePipeline *tp = NLSTPCreateToTKChar(instance(), kLatin1, 0, nullptr);
  run_pipeline(s, tp, latin1_text(size_of(s)), 4);
  NLSTPDestroy(tp);
})
PAIR(Latin1ToKernel, icu, { run_icu(s, kKernelCharset, "ISO-8859-1", latin1_text(size_of(s)), 4); })
PAIR(Latin1ToKernel, iconv, { run_iconv(s, kKernelCharset, "ISO-8859-1", latin1_text(size_of(s)), 4); })

// ---- UTF-8 to UTF-16, machine order ----
PAIR(Utf8ToUtf16, ours, { run_ours(s, NLS_CEI_UTF8, kNativeUtf16, utf8_text(size_of(s)), 2); })
PAIR(Utf8ToUtf16, icu_strFromUTF8, { run_str_from_utf8(s, utf8_text(size_of(s))); })
PAIR(Utf8ToUtf16, icu_toUnicode, { run_icu_to_unicode(s, "UTF-8", utf8_text(size_of(s))); })
PAIR(Utf8ToUtf16, iconv, { run_iconv(s, kUtf16Charset, "UTF-8", utf8_text(size_of(s)), 2); })

// ---- ASCII-only UTF-8 to UTF-16 ----
PAIR(AsciiToUtf16, ours, { run_ours(s, NLS_CEI_UTF8, kNativeUtf16, ascii_text(size_of(s)), 2); })
PAIR(AsciiToUtf16, icu_strFromUTF8, { run_str_from_utf8(s, ascii_text(size_of(s))); })
PAIR(AsciiToUtf16, icu_toUnicode, { run_icu_to_unicode(s, "UTF-8", ascii_text(size_of(s))); })
PAIR(AsciiToUtf16, iconv, { run_iconv(s, kUtf16Charset, "UTF-8", ascii_text(size_of(s)), 2); })

// ---- Latin-1 to UTF-16 (an identity page) ----
PAIR(Latin1ToUtf16, ours, { run_ours(s, kLatin1, kNativeUtf16, latin1_text(size_of(s)), 2); })
PAIR(Latin1ToUtf16, icu_toUnicode, { run_icu_to_unicode(s, "ISO-8859-1", latin1_text(size_of(s))); })
PAIR(Latin1ToUtf16, iconv, { run_iconv(s, kUtf16Charset, "ISO-8859-1", latin1_text(size_of(s)), 2); })

// ---- ASCII-only Latin-1 to UTF-16 ----
PAIR(Latin1AsciiToUtf16, ours, { run_ours(s, kLatin1, kNativeUtf16, ascii_text(size_of(s)), 2); })
PAIR(Latin1AsciiToUtf16, icu_toUnicode, { run_icu_to_unicode(s, "ISO-8859-1", ascii_text(size_of(s))); })
PAIR(Latin1AsciiToUtf16, iconv, { run_iconv(s, kUtf16Charset, "ISO-8859-1", ascii_text(size_of(s)), 2); })

// ---- Latin-2 to UTF-16 (a page whose lower half is ASCII) ----
PAIR(Latin2ToUtf16, ours, { run_ours(s, kLatin2, kNativeUtf16, latin2_text(size_of(s)), 2); })
PAIR(Latin2ToUtf16, icu_toUnicode, { run_icu_to_unicode(s, "ISO-8859-2", latin2_text(size_of(s))); })
PAIR(Latin2ToUtf16, iconv, { run_iconv(s, kUtf16Charset, "ISO-8859-2", latin2_text(size_of(s)), 2); })

// ---- UTF-16 to Latin-1 and Latin-2, the reverse direction ----
PAIR(Utf16ToLatin1, ours, { run_ours(s, kNativeUtf16, kLatin1, bytes_of(utf16_of("ISO-8859-1", latin1_text(size_of(s) / 2))), 1); })
PAIR(Utf16ToLatin1, icu_fromUnicode, { run_icu_from_unicode(s, "ISO-8859-1", utf16_of("ISO-8859-1", latin1_text(size_of(s) / 2))); })
PAIR(Utf16ToLatin1, iconv, { run_iconv(s, "ISO-8859-1", kUtf16Charset, bytes_of(utf16_of("ISO-8859-1", latin1_text(size_of(s) / 2))), 1); })
PAIR(Utf16ToLatin2, ours, { run_ours(s, kNativeUtf16, kLatin2, bytes_of(utf16_of("ISO-8859-2", latin2_text(size_of(s) / 2))), 1); })
PAIR(Utf16ToLatin2, icu_fromUnicode, { run_icu_from_unicode(s, "ISO-8859-2", utf16_of("ISO-8859-2", latin2_text(size_of(s) / 2))); })
PAIR(Utf16ToLatin2, iconv, { run_iconv(s, "ISO-8859-2", kUtf16Charset, bytes_of(utf16_of("ISO-8859-2", latin2_text(size_of(s) / 2))), 1); })

// ---- Shift_JIS to UTF-16, machine order (what ucnv_toUnicode writes) ----
PAIR(SjisToNativeUtf16, ours, { run_ours(s, kShiftJis, kNativeUtf16, sjis_text(size_of(s)), 2); })
PAIR(SjisToNativeUtf16, icu_toUnicode, { run_icu_to_unicode(s, "Shift_JIS", sjis_text(size_of(s))); })
PAIR(SjisToNativeUtf16, iconv, { run_iconv(s, kUtf16Charset, "SJIS", sjis_text(size_of(s)), 2); })

// ---- Shift_JIS to big-endian UTF-16 ----
PAIR(SjisToUtf16, ours, { run_ours(s, kShiftJis, NLS_CEI_UCS2BE, sjis_text(size_of(s)), 2); })
PAIR(SjisToUtf16, icu, { run_icu(s, "UTF-16BE", "Shift_JIS", sjis_text(size_of(s)), 2); })
PAIR(SjisToUtf16, iconv, { run_iconv(s, "UTF-16BE", "SJIS", sjis_text(size_of(s)), 2); })

}  // namespace
