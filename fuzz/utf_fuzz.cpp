// Transcoding pipelines and the UTF converters under fuzzing. Each input
// names a pair of encodings (mostly the Unicode forms, sometimes any id, so
// the single- and multi-byte transcoder stand-ins are driven too), a source
// and target sizes. Checked:
//  - nothing is written past the target's capacity (an exact-size block) and
//    `written` never exceeds it;
//  - the stream form fed in random pieces gives the whole-buffer output
//    whenever it ends with no character carried: the same bytes, or, for a
//    target with shift states (whose encoder closes each call's output in
//    the initial state, so that every piece stands alone), the same
//    characters read back (a piece that ends in a character's start carries
//    it, and the stream goes on);
//  - between Unicode forms, well-formed text (no substitution) comes back
//    unchanged from the reverse pipeline;
//  - a stream's carry never exceeds 8 bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <nls.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "encoding_table.h"
#include "fuzz_buffers.h"
#include "fuzz_kernel.h"
#include "kernelhelp.h"
#include "rc_nls.h"
#include "utf_converters.h"

namespace {

#define REQUIRE(c) \
  do {             \
    if (!(c)) abort(); \
  } while (0)

const int32_t kUnicodeForms[] = {NLS_CEI_UTF8, NLS_CEI_UTF16, NLS_CEI_UCS2BE, NLS_CEI_UCS2LE,
                                 NLS_CEI_UCS4BE, NLS_CEI_UCS4LE, NLS_CEI_UTFE};

NLSExtension *instance() {
  static NLSExtension *nls = [] {
    TKHandle *h = zynfuzz::kernel();
    tkextent(h);
    NLSExtension *made = lxloc(h, nullptr);
    if (!made) abort();
    return made;
  }();
  return nls;
}

bool unicode_form(int32_t id) {
  for (int32_t f : kUnicodeForms)
    if (f == id) return true;
  return false;
}

int32_t pick_encoding(FuzzedDataProvider &in) {
  if (in.ConsumeIntegralInRange(0, 3) == 0) return in.ConsumeIntegralInRange(-1, NLS_CEI_ROWS);
  return kUnicodeForms[in.ConsumeIntegralInRange<size_t>(0, sizeof kUnicodeForms / sizeof kUnicodeForms[0] - 1)];
}

struct Output {
  TKStatus rc;
  std::string bytes;
};

Output whole(TranscodePipeline *tp, const std::string &src, uint64_t cap, zynfuzz::Blocks &blocks) {
  const void *s = blocks.copy(src.data(), src.size());
  char *t = blocks.zeroed(cap);
  uint64_t written = ~uint64_t{0};
  TKStatus rc = tp->transcode(tp, s, src.size(), t, cap, &written, 0);
  REQUIRE(written <= cap);
  return {rc, std::string(t, written)};
}

// The encoding a pipeline writes.
int32_t target_of(const TranscodePipeline *tp) {
  return int32_t(tp->two_stage ? tp->stage_b.target_id : tp->stage_a.target_id);
}

// A target whose output carries a state between characters: shift-out and
// shift-in, escape sequences, or the compression scheme's modes.
bool stateful_target(int32_t id) {
  const EncodingInfo *row = nls_row(id);
  return row && (row->kind == NLS_KIND_DBCS_SHIFT || id == NLS_CEI_SCSU);
}

// A target's bytes read back as kernel text.
std::string read_back(NLSExtension *nls, int32_t id, const std::string &bytes, zynfuzz::Blocks &blocks) {
  TranscodePipeline *back = NLSTPCreateToTKChar(nls, id, 0, nullptr);
  REQUIRE(back != nullptr);
  const Output o = whole(back, bytes, 4 * bytes.size() + 16, blocks);
  NLSTPDestroy(back);
  return std::to_string(o.rc) + ":" + o.bytes;
}

}  // namespace

// The extensions lxloc loads answer: a single-byte page (sumvelk), and a
// multi-byte page, a stateful one and the compression scheme (pomtrax).
// One not built beside the target would leave every input that names its
// encodings checking nothing.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  NLSExtension *nls = instance();
  for (const int32_t id : {NLS_CEI_LATIN1, 138 /* Shift_JIS */, 167 /* ISO-2022-JP */, NLS_CEI_SCSU}) {
    TranscodePipeline *tp = NLSTPCreateToTKChar(nls, id, 0, nullptr);
    if (!tp) {
      fprintf(stderr, "fuzz_utf: encoding %d has no pipeline: are the extensions built in %s?\n", id, ZYN_ROOT_DIR);
      abort();
    }
    NLSTPDestroy(tp);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  NLSExtension *nls = instance();
  zynfuzz::Blocks blocks;
  const int32_t from = pick_encoding(in), to = pick_encoding(in);
  const int shape = in.ConsumeIntegralInRange(0, 2);
  TranscodePipeline *tp = shape == 0   ? NLSTPCreate(nls, from, to, 0, nullptr)
                          : shape == 1 ? NLSTPCreateToTKChar(nls, from, 0, nullptr)
                                       : NLSTPCreateFromTKChar(nls, to, 0, nullptr);
  if (!tp) return 0;
  const uint64_t small_cap = in.ConsumeIntegralInRange<uint64_t>(0, 64);
  const std::string src = in.ConsumeRandomLengthString(512);
  const uint64_t ample = 8 * src.size() + 16;

  // A small target: only the bounds matter.
  whole(tp, src, small_cap, blocks);
  const Output all = whole(tp, src, ample, blocks);

  // The same source as a stream in pieces.
  TranscodeStreamState state{};
  std::string streamed;
  size_t at = 0;
  bool stream_ok = true;
  while (at < src.size()) {
    size_t piece = in.ConsumeIntegralInRange<size_t>(1, 9);
    if (piece > src.size() - at) piece = src.size() - at;
    const void *s = blocks.copy(src.data() + at, piece);
    const uint64_t cap = 8 * piece + 32;
    char *t = blocks.zeroed(cap);
    uint64_t written = 0;
    TKStatus rc = tp->stream(tp, s, piece, t, cap, &written, &state, 0);
    REQUIRE(written <= cap);
    REQUIRE(state.carry_length <= 8);
    REQUIRE(state.consumed <= piece);
    if (rc != TK_OK && rc != NLS_S_SUBSTITUTED && rc != NLS_S_CARRIED) {
      stream_ok = false;
      break;
    }
    streamed.append(t, written);
    at += state.consumed ? state.consumed : piece;
    if (state.consumed == 0 && written == 0 && state.carry_length == 0) break;
  }
  // A pipeline that needs no conversion copies a whole buffer as it is but
  // passes a stream through a decoder (its output is always well formed), so
  // only converting pipelines must agree.
  const bool copies = tp->transcode == &::copy;
  if (!copies && stream_ok && at >= src.size() && state.carry_length == 0 &&
      (all.rc == TK_OK || all.rc == NLS_S_SUBSTITUTED)) {
    if (streamed != all.bytes && getenv("ZYN_FUZZ_SHOW")) {
      auto hex = [](const std::string &s) {
        std::string o;
        for (unsigned char c : s) o += "0123456789ABCDEF"[c >> 4], o += "0123456789ABCDEF"[c & 15], o += ' ';
        return o;
      };
      fprintf(stderr, "from %d to %d shape %d rc %x\nsrc %s\nall %s\nstr %s\n", from, to, shape, all.rc,
              hex(src).c_str(), hex(all.bytes).c_str(), hex(streamed).c_str());
    }
    if (stateful_target(target_of(tp)))
      REQUIRE(streamed == all.bytes ||
              read_back(nls, target_of(tp), streamed, blocks) == read_back(nls, target_of(tp), all.bytes, blocks));
    else
      REQUIRE(streamed == all.bytes);
  }

  // Well-formed Unicode comes back unchanged.
  if (shape == 0 && all.rc == TK_OK && unicode_form(from) && unicode_form(to)) {
    if (TranscodePipeline *back = NLSTPCreate(nls, to, from, 0, nullptr)) {
      const Output again = whole(back, all.bytes, 8 * all.bytes.size() + 16, blocks);
      // UTF-16/32 in either byte order read back in the order they were written.
      if (again.rc == TK_OK && from != NLS_CEI_UTF16) REQUIRE(again.bytes == src);
      NLSTPDestroy(back);
    }
  }
  NLSTPDestroy(tp);
  return 0;
}
