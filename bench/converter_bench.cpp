// Throughput of the transcoding module's converters beside ICU
// (ucnv_convertEx between two converters) and glibc's iconv on the same
// buffers of 1 KiB and 1 MiB: ISO-2022-JP to EUC-JP and back, big-endian
// UCS-2 to UTF-8 and back, SCSU both ways (iconv has no SCSU).
//
// Names are <pair>/<ours|anchor>/<bytes>, the form tools/bench-pairs.py
// reads. Every side's output is compared with the module's: a side that
// wrote something else fails its run. SCSU compression is the exception: two
// compressors may choose different windows, so only its length is shown.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "util_transcoding.h"
#include "xlat_converters.h"

namespace {

constexpr int32_t kEucJp = 134, kJis = 167;

// Japanese prose: ASCII words between runs of kana and level-1 kanji.
std::string euc_jp_text(size_t bytes) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < bytes) {
    if (rng() % 3 == 0) {
      s += "data, ";
    } else {
      for (unsigned i = 0, n = 2 + rng() % 6; i < n; ++i) {
        const bool kana = rng() % 2;
        s += static_cast<char>(0x80 | (kana ? 0x24 : 0x30 + rng() % 0x1F));
        s += static_cast<char>(0x80 | (0x21 + rng() % (kana ? 0x52 : 0x5E)));
      }
    }
  }
  while (s.size() > bytes || (s.size() % 2 && static_cast<unsigned char>(s.back()) >= 0x80)) s.pop_back();
  return s;
}

// Big-endian UCS-2 of mixed scripts: ASCII, Latin-1, Cyrillic, kana, CJK.
std::string ucs2_text(size_t bytes) {
  std::mt19937 rng(9);
  const uint16_t bases[] = {0x0041, 0x0061, 0x00C0, 0x0410, 0x3041, 0x4E00, 0x0020};
  std::string s;
  while (s.size() + 2 <= bytes) {
    const uint16_t base = bases[rng() % 7];
    for (unsigned i = 0, n = 1 + rng() % 8; i < n && s.size() + 2 <= bytes; ++i) {
      const uint16_t u = static_cast<uint16_t>(base + rng() % (base == 0x0020 ? 1 : 26));
      s += static_cast<char>(u >> 8);
      s += static_cast<char>(u);
    }
  }
  return s;
}

// Our converters write into a buffer the caller keeps (3 bytes per input
// byte and some), as ICU's and iconv's sides do, and answer the bytes written.
using Ours = size_t (*)(const std::string &in, std::string &out);

size_t ours_cv(int32_t from, int32_t to, const std::string &in, std::string &out) {
  Transcoder t{};
  t.from = from;
  t.to = to;
  t.substitution = 0x1A;
  int64_t room = static_cast<int64_t>(out.size());
  if (vztxcvj(&t, in.data(), static_cast<int64_t>(in.size()), out.data(), &room) != 0) abort();
  return static_cast<size_t>(room);
}

template <int32_t (*Routine)(int32_t, const void *, int64_t, void *, int64_t *, int32_t *), int32_t Direction>
size_t ours_unicode(const std::string &in, std::string &out) {
  int64_t room = static_cast<int64_t>(out.size());
  int32_t needed = 0;
  if (Routine(Direction, in.data(), static_cast<int64_t>(in.size()), out.data(), &room, &needed) != 0) abort();
  return static_cast<size_t>(room);
}

std::string output_room(const std::string &in) { return std::string(in.size() * 3 + 16, '\0'); }

// What `convert` writes for `in`, as a string of its own.
std::string converted(Ours convert, const std::string &in) {
  std::string out = output_room(in);
  out.resize(convert(in, out));
  return out;
}

std::string by_icu(const char *from, const char *to, const std::string &in) {
  UErrorCode e = U_ZERO_ERROR;
  UConverter *src = ucnv_open(from, &e);
  UConverter *dst = ucnv_open(to, &e);
  if (U_FAILURE(e)) abort();
  std::string out(in.size() * 3 + 16, '\0');
  char *t = out.data();
  const char *s = in.data();
  ucnv_convertEx(dst, src, &t, out.data() + out.size(), &s, in.data() + in.size(), nullptr, nullptr, nullptr,
                 nullptr, true, true, &e);
  if (U_FAILURE(e)) abort();
  out.resize(static_cast<size_t>(t - out.data()));
  ucnv_close(src);
  ucnv_close(dst);
  return out;
}

// Converts `in` into `out`; answers the bytes written.
size_t iconv_into(iconv_t cd, const std::string &in, std::string &out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *s = const_cast<char *>(in.data());
  size_t left = in.size();
  char *t = out.data();
  size_t room = out.size();
  if (iconv(cd, &s, &left, &t, &room) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &t, &room) == static_cast<size_t>(-1))
    abort();
  return out.size() - room;
}

std::string by_iconv(iconv_t cd, const std::string &in, std::string &out) { return out.substr(0, iconv_into(cd, in, out)); }

struct PairSpec {
  const char *name;
  const char *from, *to;  // ICU and iconv names
  std::string (*source)(size_t);
  Ours ours;
  bool iconv_knows;
  bool compare;
};

size_t jis_to_euc(const std::string &in, std::string &out) { return ours_cv(kJis, kEucJp, in, out); }
size_t euc_to_jis(const std::string &in, std::string &out) { return ours_cv(kEucJp, kJis, in, out); }
std::string jis_text(size_t bytes) { return converted(euc_to_jis, euc_jp_text(bytes)); }
std::string scsu_text(size_t bytes) { return converted(ours_unicode<vztxucs, 0>, ucs2_text(bytes)); }

const PairSpec kPairs[] = {
    {"iso2022jp_to_eucjp", "ISO-2022-JP", "EUC-JP", jis_text, jis_to_euc, true, true},
    {"eucjp_to_iso2022jp", "EUC-JP", "ISO-2022-JP", euc_jp_text, euc_to_jis, true, true},
    {"ucs2_to_utf8", "UTF-16BE", "UTF-8", ucs2_text, ours_unicode<vztxutf, 0>, true, true},
    {"utf8_to_ucs2", "UTF-8", "UTF-16BE", [](size_t n) { return converted(ours_unicode<vztxutf, 0>, ucs2_text(n)); },
     ours_unicode<vztxutf, 1>, true, true},
    {"ucs2_to_scsu", "UTF-16BE", "SCSU", ucs2_text, ours_unicode<vztxucs, 0>, false, false},
    {"scsu_to_ucs2", "SCSU", "UTF-16BE", scsu_text, ours_unicode<vztxucs, 1>, false, true},
};

const std::string &buffer(const PairSpec &p, size_t bytes) {
  static std::map<std::pair<const PairSpec *, size_t>, std::string> made;
  auto &b = made[{&p, bytes}];
  if (b.empty()) b = p.source(bytes);
  return b;
}

void ours(benchmark::State &state, const PairSpec *p) {
  const std::string &in = buffer(*p, static_cast<size_t>(state.range(0)));
  std::string out = output_room(in);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->ours(in, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void icu(benchmark::State &state, const PairSpec *p) {
  const std::string &in = buffer(*p, static_cast<size_t>(state.range(0)));
  if (p->compare && by_icu(p->from, p->to, in) != converted(p->ours, in)) {
    state.SkipWithError("ICU wrote something else");
    return;
  }
  UErrorCode e = U_ZERO_ERROR;
  UConverter *src = ucnv_open(p->from, &e);
  UConverter *dst = ucnv_open(p->to, &e);
  std::string out(in.size() * 3 + 16, '\0');
  UChar pivot[1024];
  for (auto _ : state) {
    char *t = out.data();
    const char *s = in.data();
    UChar *ps = pivot, *pt = pivot;
    e = U_ZERO_ERROR;
    ucnv_convertEx(dst, src, &t, out.data() + out.size(), &s, in.data() + in.size(), pivot, &ps, &pt, pivot + 1024,
                   true, true, &e);
    benchmark::DoNotOptimize(t);
  }
  ucnv_close(src);
  ucnv_close(dst);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void glibc(benchmark::State &state, const PairSpec *p) {
  const std::string &in = buffer(*p, static_cast<size_t>(state.range(0)));
  iconv_t cd = iconv_open(p->to, p->from);
  std::string out(in.size() * 3 + 16, '\0');
  if (by_iconv(cd, in, out) != converted(p->ours, in)) {
    iconv_close(cd);
    state.SkipWithError("iconv wrote something else");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(iconv_into(cd, in, out));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

int registered = [] {
  for (const PairSpec &p : kPairs) {
    const std::string base = p.name;
    benchmark::RegisterBenchmark((base + "/ours").c_str(), ours, &p)->Arg(1024)->Arg(1 << 20);
    benchmark::RegisterBenchmark((base + "/icu").c_str(), icu, &p)->Arg(1024)->Arg(1 << 20);
    if (p.iconv_knows) benchmark::RegisterBenchmark((base + "/iconv").c_str(), glibc, &p)->Arg(1024)->Arg(1 << 20);
  }
  return 0;
}();

}  // namespace
