// The single-byte pages' direct loops (into UTF-16 and kernel text, and from
// UTF-16) against the stream frame the same routines use when the buffers
// overlap: on every page, every byte and every UTF-16 unit, in both byte
// orders, with targets that fill up at every point of a short text, and as
// streams with a state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_pages.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

struct Outcome {
  TKStatus rc;
  std::string out;
  uint64_t consumed;
  uint32_t substituted_flag;
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Outcome &r) {
  o << "rc " << std::hex << r.rc << " consumed " << std::dec << r.consumed << " flag " << r.substituted_flag
    << " out";
  for (unsigned char c : r.out) o << ' ' << std::hex << unsigned(c);
  return o;
}

// One call with separate buffers (the direct loop) or with the source laid
// over the target's last byte (the stream frame, which reads a copy).
Outcome call(TranscodePipeline *tp, const std::string &src, size_t cap, bool overlap, bool with_state) {
  std::vector<char> area(cap + src.size() + 64, '\x55');
  char *out = area.data();
  char *in = overlap && cap > 0 ? area.data() + cap - 1 : area.data() + cap + 32;
  memcpy(in, src.data(), src.size());
  TranscodeStreamState st{};
  st.status = NLS_STREAM_SUBSTITUTED;  // a flag left from an earlier call is cleared
  uint64_t written = 0;
  TKStatus rc = with_state ? tp->stream(tp, in, src.size(), out, cap, &written, &st, 0)
                           : tp->transcode(tp, in, src.size(), out, cap, &written, 0);
  return {rc, std::string(out, written), with_state ? st.consumed : 0,
          with_state ? (st.status & NLS_STREAM_SUBSTITUTED) : 0};
}

void expect_same(TranscodePipeline *tp, const std::string &src, size_t cap, const std::string &what) {
  for (bool state : {false, true}) {
    Outcome fast = call(tp, src, cap, false, state);
    Outcome slow = call(tp, src, cap, true, state);
    ASSERT_EQ(fast, slow) << what << " cap " << cap << (state ? " stream" : " transcode");
  }
}

std::string every_byte() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += char(b);
  for (int b = 255; b >= 0; --b) s += char(b);
  // ASCII runs of every length from 0 to 35 (past two blocks of 16), each
  // ended by an upper-half byte.
  for (int run = 0; run < 36; ++run) {
    for (int k = 0; k < run; ++k) s += char('a' + k);
    s += char(0x80 + run * 7);
  }
  return s;
}

// Units in the given order.
std::string units(const std::vector<uint32_t> &u, bool le) {
  std::string s;
  for (uint32_t v : u) {
    char hi = char(v >> 8), lo = char(v);
    s += le ? std::string{lo, hi} : std::string{hi, lo};
  }
  return s;
}

class SingleByteLoops : public RealKernel {};

TEST_F(SingleByteLoops, DecodingAgreesWithTheFrameOnEveryPage) {
  const std::string bytes = every_byte();
  int pages = 0;
  for (int id = 0; id < kSbcsIds; ++id) {
    if (!sbcs_page(id)) continue;
    ++pages;
    TranscodePipeline *tps[] = {NLSTPCreate(nls, id, NLS_CEI_UCS2BE, 0, nullptr),
                                NLSTPCreate(nls, id, NLS_CEI_UCS2LE, 0, nullptr),
                                NLSTPCreateToTKChar(nls, id, 0, nullptr)};
    for (TranscodePipeline *tp : tps) {
      ASSERT_NE(tp, nullptr) << "id " << id;
      const std::string what = "page " + std::to_string(id);
      for (size_t start = 0; start < 8; ++start) expect_same(tp, bytes.substr(start), 8 * bytes.size(), what);
      // Targets that end at every point of a text with ASCII runs.
      const std::string text = bytes.substr(bytes.size() - 60);
      for (size_t cap = 0; cap <= 4 * text.size() + 1; ++cap) expect_same(tp, text, cap, what);
      NLSTPDestroy(tp);
    }
  }
  EXPECT_GT(pages, 60);
}

TEST_F(SingleByteLoops, EncodingFromUtf16AgreesWithTheFrameOnEveryPage) {
  std::vector<uint32_t> all(0x10000);
  for (uint32_t u = 0; u < 0x10000; ++u) all[u] = u;
  // Pairs, a pair cut by the end, lone surrogates of both kinds, ASCII runs
  // around them, characters the page lacks.
  const std::vector<uint32_t> mixed = {'a', 'b', 'c', 'd', 'e', 0xE9, 'f', 0xD83D, 0xDE00, 'g', 0xDC00, 'h', 'i',
                                       'j', 'k', 'l', 'm', 0x20AC, 0x3042, 'n', 0xD800, 'o', 'p', 'q', 'r', 0xD83D};
  int pages = 0;
  for (int id = 0; id < kSbcsIds; ++id) {
    if (!sbcs_page(id)) continue;
    ++pages;
    for (bool le : {false, true}) {
      TranscodePipeline *tp = NLSTPCreate(nls, le ? NLS_CEI_UCS2LE : NLS_CEI_UCS2BE, id, 0, nullptr);
      ASSERT_NE(tp, nullptr) << "id " << id;
      const std::string what = "page " + std::to_string(id) + (le ? " LE" : " BE");
      const std::string sweep = units(all, le);
      expect_same(tp, sweep, all.size(), what);
      // The mixed text, and its characters before the first surrogate, so
      // that the direct loop itself meets the end of the target and of the
      // input, whole or with an odd byte.
      for (size_t length : {mixed.size(), size_t(7)}) {
        const std::string text = units(std::vector<uint32_t>(mixed.begin(), mixed.begin() + length), le);
        for (size_t cap = 0; cap <= length + 1; ++cap) {
          expect_same(tp, text, cap, what);
          expect_same(tp, text + 'x', cap, what + " odd byte");
          expect_same(tp, text.substr(0, text.size() - 1), cap, what + " cut unit");
        }
      }
      // 48 units the page may write as themselves with one other unit (one
      // it may lack, one of the upper half, a surrogate) at each position,
      // so that every block meets it at every lane.
      for (uint32_t odd : {0x20ACu, 0xE9u, 0x100u, 0xDC00u}) {
        for (size_t at = 0; at < 48; ++at) {
          std::vector<uint32_t> u(48);
          for (size_t k = 0; k < u.size(); ++k) u[k] = k % 3 ? 'a' + k % 26 : 0x20 + k;
          u[at] = odd;
          expect_same(tp, units(u, le), u.size() + 1, what + " lane " + std::to_string(at));
        }
      }
      NLSTPDestroy(tp);
    }
  }
  EXPECT_GT(pages, 60);
}

// A carried half of a pair from one call is finished by the next, whichever
// loop the next call would otherwise take.
TEST_F(SingleByteLoops, CarriedPieceIsFinishedByTheNextCall) {
  TranscodePipeline *tp = NLSTPCreate(nls, NLS_CEI_UCS2BE, 29, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState st{};
  std::string out(64, '\0');
  uint64_t written = 0;
  const std::string first("\x00\x41\x00", 3), second("\xE9\x00\x42\x00\x43\x00\x44\x00", 8);
  EXPECT_EQ(tp->stream(tp, first.data(), first.size(), out.data(), out.size(), &written, &st, 0), NLS_S_CARRIED);
  EXPECT_EQ(std::string(out.data(), written), "A");
  EXPECT_EQ(tp->stream(tp, second.data(), second.size(), out.data(), out.size(), &written, &st, 0), NLS_S_CARRIED);
  EXPECT_EQ(std::string(out.data(), written), "\xE9" "BCD");
  EXPECT_EQ(st.consumed, second.size());
  NLSTPDestroy(tp);
}

}  // namespace
}  // namespace nlstest
