// Pipeline creation and InitTP's choice of routines, on the real stand-in
// kernel with the real transcoder extensions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "nls_internal.h"
#include "nls_transcoders.h"
#include "real_kernel.h"
#include "utf_converters.h"

namespace nlstest {
namespace {

using Pipelines = RealKernel;

// The routine pair a pipeline got.
struct Pair {
  NLSTranscodeRoutine transcode;
  NLSStreamRoutine stream;
};

struct Choice {
  const char *name;
  int32_t from, to;
  Pair pair;
};

class RoutineChoice : public RealKernel, public ::testing::WithParamInterface<Choice> {};

TEST_P(RoutineChoice, InstallsThePair) {
  const Choice &c = GetParam();
  TranscodePipeline *tp = NLSTPCreate(nls, c.from, c.to, 0, journal.journal());
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->transcode, c.pair.transcode);
  EXPECT_EQ(tp->stream, c.pair.stream);
  EXPECT_EQ(tp->nls, nls);
  EXPECT_EQ(NLSTPDestroy(tp), TK_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RoutineChoice,
    ::testing::Values(Choice{"latin1_wlatin1", 29, 62, {copy, copy_internal}},
                      Choice{"utf16be_utf16le", 24, 25, {swap2, swap2_internal}},
                      Choice{"utf8_utf16", 20, 24, {utf8_utf16, utf8_utf16_internal}},
                      Choice{"utf16_alias", 19, 24, {copy, copy2_internal}},
                      Choice{"utf8_utf8", 20, 20, {copy, copy_utf8_internal}},
                      Choice{"utfe_utfe", 161, 161, {copy, copy_utfe_internal}},
                      Choice{"utf32be_utf32be", 26, 26, {copy, copy4_internal}},
                      Choice{"utf32le_utf32be", 27, 26, {swap4, swap4_internal}},
                      Choice{"utf16le_utf8", 25, 20, {swap_utf16_utf8, swap_utf16_utf8_internal}},
                      Choice{"utf32_utfe", 26, 161, {utf32_utfe, utf32_utfe_internal}},
                      Choice{"utf8_utfe", 20, 161, {utf8_utfe, utf8_utfe_internal}},
                      Choice{"utfe_utf8", 161, 20, {utfe_utf8, utfe_utf8_internal}},
                      Choice{"sjis_utf16", 138, 24, {directTranscode, directTranscodeStream}},
                      Choice{"sjis_eucjp", 138, 134, {indirectTranscode, indirectTranscodeStream}},
                      Choice{"one_alias_group", 136, 138, {copy, indirectTranscodeStream}}),
    [](const ::testing::TestParamInfo<Choice> &i) { return std::string(i.param.name); });

TEST_F(Pipelines, ToAndFromKernelText) {
  TranscodePipeline *to25 = NLSTPCreateToTKChar(nls, 25, 0, nullptr);
  ASSERT_NE(to25, nullptr);
  EXPECT_EQ(to25->transcode, swap_utf16_utf32);
  TranscodePipeline *toe = NLSTPCreateToTKChar(nls, 161, 0, nullptr);
  ASSERT_NE(toe, nullptr);
  EXPECT_EQ(toe->transcode, utfe_utf32);
  TranscodePipeline *from24 = NLSTPCreateFromTKChar(nls, 24, 0, nullptr);
  ASSERT_NE(from24, nullptr);
  // Kernel text is in the host's byte order.
  EXPECT_EQ(from24->stage_a.source_swapped != 0, kKernelTextSwapped);
  EXPECT_EQ(transcode(from24, kernel_bytes(U"A\U0001F600")).out, be16(u"A\U0001F600"));
  EXPECT_EQ(transcode(toe, "\xC1").out, kernel_bytes(U"A"));
  for (TranscodePipeline *tp : {to25, toe, from24}) EXPECT_EQ(NLSTPDestroy(tp), TK_OK);
}

TEST_F(Pipelines, KernelTextAsAnEncodingIsBigEndian) {
  TranscodePipeline *tp = NLSTPCreate(nls, 20, 26, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(transcode(tp, "A\xC3\xA9").out, be32(U"A\u00E9"));
  TranscodePipeline *to_kernel = NLSTPCreateToTKChar(nls, 26, 0, nullptr);
  ASSERT_NE(to_kernel, nullptr);
  EXPECT_EQ(transcode(to_kernel, be32(U"A\u00E9")).out, kernel_bytes(U"A\u00E9"));
  NLSTPDestroy(tp);
  NLSTPDestroy(to_kernel);
}

// A multi-byte page to or from little-endian UTF-16 and UTF-32 (and to
// kernel text): the transcoder's stage reads or writes that order itself,
// so nothing is left for lxloc to swap, and the bytes are those of the
// big-endian pipeline swapped, both ways.
TEST_F(Pipelines, LittleEndianSidesOfAMultiBytePageTakeOnePass) {
  const std::string sjis = "A\x82\xA0\x88\x9F!\x83\x41";  // A, hiragana, kanji, !, katakana
  const std::u32string text = U"A\u3042\u4E9C!\u30A2";
  struct Side {
    int32_t id;
    std::string expected;
  };
  std::u16string text16(text.begin(), text.end());
  std::string le16 = be16(text16), le32 = be32(text);
  for (size_t i = 0; i + 1 < le16.size(); i += 2) std::swap(le16[i], le16[i + 1]);
  for (size_t i = 0; i + 3 < le32.size(); i += 4) {
    std::swap(le32[i], le32[i + 3]);
    std::swap(le32[i + 1], le32[i + 2]);
  }
  for (const Side &side : {Side{25, le16}, Side{27, le32}}) {
    TranscodePipeline *to = NLSTPCreate(nls, 138, side.id, 0, nullptr);
    TranscodePipeline *from = NLSTPCreate(nls, side.id, 138, 0, nullptr);
    ASSERT_TRUE(to && from) << side.id;
    EXPECT_EQ(to->stage_a.target_swapped, 0) << side.id;
    EXPECT_EQ(from->stage_a.source_swapped, 0) << side.id;
    EXPECT_EQ(transcode(to, sjis).out, side.expected) << side.id;
    EXPECT_EQ(transcode(from, side.expected).out, sjis) << side.id;
    NLSTPDestroy(to);
    NLSTPDestroy(from);
  }
  TranscodePipeline *kernel = NLSTPCreateToTKChar(nls, 138, 0, nullptr);
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(transcode(kernel, sjis).out, kernel_bytes(text));
  NLSTPDestroy(kernel);
}

TEST_F(Pipelines, IdsOutsideTheTableAreRefused) {
  for (auto [from, to] : {std::pair{207, 29}, std::pair{29, 300}}) {
    journal.reports.clear();
    EXPECT_EQ(NLSTPCreate(nls, from, to, 0, journal.journal()), nullptr);
    EXPECT_TRUE(journal.has_status(NLS_E_UNKNOWN_ENCODING));
  }
  EXPECT_EQ(NLSTPCreateToTKChar(nls, 207, 0, nullptr), nullptr);
}

TEST_F(Pipelines, EncodingsWithoutATableFailWithTheirNames) {
  // Fujitsu's JEF layout: no library here has the page.
  EXPECT_EQ(NLSTPCreate(nls, 131, 24, 0, journal.journal()), nullptr);
  EXPECT_TRUE(journal.has_message(U"InitTP Failed for %s to %s"));
  TranscodePipeline tp{};
  EXPECT_EQ(InitTP(nls, 131, 24, &tp), NLS_E_NO_TRANSCODER);
  // The ids no library here maps, single-byte and multi-byte, both ways.
  for (int id : {77, 94, 107, 171, 201, 202, 120, 132, 144, 150, 155, 156, 157, 165, 166}) {
    EXPECT_EQ(InitTP(nls, id, 24, &tp), NLS_E_NO_TRANSCODER) << id;
    EXPECT_EQ(InitTP(nls, 24, id, &tp), NLS_E_NO_TRANSCODER) << id;
  }
}

// Macintosh Hebrew and Thai come from OpenJDK's tables: a letter each way,
// and a byte the table leaves undefined.
TEST_F(Pipelines, MacintoshHebrewAndThai) {
  const struct {
    int id;
    std::string page;
    std::u16string text;
  } cases[] = {{71, "\xE0 \x80", u"\u05D0 \u00C4"}, {73, "\xA1\xE0", u"\u0E01\u0E40"}};
  for (const auto &c : cases) {
    TranscodePipeline *dec = NLSTPCreate(nls, c.id, 24, 0, nullptr);
    TranscodePipeline *enc = NLSTPCreate(nls, 24, c.id, 0, nullptr);
    ASSERT_TRUE(dec && enc) << c.id;
    EXPECT_EQ(transcode(dec, c.page), (Result{TK_OK, be16(c.text)})) << c.id;
    EXPECT_EQ(transcode(enc, be16(c.text)), (Result{TK_OK, c.page})) << c.id;
    EXPECT_EQ(transcode(dec, std::string(1, c.id == 71 ? '\xA1' : '\xFC')).rc, NLS_S_SUBSTITUTED) << c.id;
    NLSTPDestroy(dec);
    NLSTPDestroy(enc);
  }
}

// Every other id of the table, single-byte and multi-byte, has its
// pipelines both ways.
TEST_F(Pipelines, EveryIdALibraryMapsHasItsPipelines) {
  const std::set<int> refused = {77,  94,  107, 120, 131, 132, 144, 145, 146, 147, 148, 149,
                                 150, 151, 152, 153, 154, 155, 156, 157, 165, 166, 171, 201, 202};
  for (int id = 24; id < 207; ++id) {
    if (refused.count(id)) continue;
    TranscodePipeline tp{};
    EXPECT_EQ(InitTP(nls, id, 20, &tp), TK_OK) << id;
    EXPECT_EQ(InitTP(nls, 20, id, &tp), TK_OK) << id;
    if (tp.flags & NLS_TP_OWNS_BUFFER) nls->pool->free(nls->pool, tp.stage_a.buffer, 0);
  }
}

TEST_F(Pipelines, IdZeroIsTheSessionEncodingAndTypesAreResolved) {
  char32_t key[] = U"LXLOC.QRA_SESSION_CEI";
  int64_t session = 20;
  ASSERT_EQ(h->registry_set(h, key, 21, 1, TK_REG_INT, &session, 8, 0, 0), TK_OK);
  TranscodePipeline tp{};
  ASSERT_EQ(InitTP(nls, 0, 24, &tp), TK_OK);
  EXPECT_EQ(tp.stage_a.source_id, 20u);
  EXPECT_EQ(tp.transcode, utf8_utf16);
  // DBCS type 6 (SJIS) with no DBCS language set: Shift_JIS.
  ASSERT_EQ(InitTP(nls, 6, 24, &tp), TK_OK);
  EXPECT_EQ(tp.stage_a.source_id, 138u);
  ASSERT_EQ(InitTP(nls, 19, 20, &tp), TK_OK);
  EXPECT_EQ(tp.stage_a.source_id, 24u);
}

// Without the transcoder extensions: set-ups that need them fail, and the
// prebuilt Latin-1 pipelines answer that instead of passing bytes through.
TEST_F(Pipelines, WithoutTranscoderExtensions) {
  NLSDestroy(nls);  // releases the instance's transcoders
  ASSERT_EQ(set_fail("load:sumvelk;load:pomtrax"), TK_OK);
  nls = lxloc(h, journal.journal());
  ASSERT_NE(nls, nullptr);
  EXPECT_EQ(nls->sumvelk, nullptr);
  EXPECT_EQ(transcode(&nls->prebuilt[NLS_TP_LATIN1_KERNEL], "A"), (Result{NLS_E_NO_TRANSCODER, ""}));
  EXPECT_GE(nls->session_encoding, 1u);  // still settled, from the codeset name itself
  TranscodePipeline tp{};
  EXPECT_EQ(InitTP(nls, 29, 30, &tp), NLS_E_NO_TRANSCODER);
  EXPECT_EQ(InitTP(nls, 138, 24, &tp), NLS_E_NO_TRANSCODER);
  EXPECT_EQ(InitTP(nls, 136, 138, &tp), TK_OK);  // no conversion needed: the plain copy stays
  EXPECT_EQ(tp.stream, copy_internal);
  EXPECT_EQ(NLSTPCreate(nls, 29, 30, 0, journal.journal()), nullptr);
  EXPECT_TRUE(journal.has_message(U"InitTP Failed for %s to %s"));
  EXPECT_EQ(InitTP(nls, 20, 24, &tp), TK_OK);  // the built-in converters need neither
  EXPECT_EQ(set_fail(""), TK_OK);
}

TEST_F(Pipelines, DestroyFreesTheTableBlockToo) {
  uint64_t before[3], after[3];
  ASSERT_EQ(nls->pool->info(nls->pool, TK_POOL_INFO_BLOCKS, before), TK_OK);
  TranscodePipeline *tp = NLSTPCreate(nls, 29, 97, 0, nullptr);  // single-byte to single-byte: a table
  ASSERT_NE(tp, nullptr);
  EXPECT_TRUE(tp->flags & NLS_TP_OWNS_BUFFER);
  EXPECT_NE(tp->stage_a.buffer, nullptr);
  EXPECT_EQ(transcode(tp, "AZ").out, "\xC1\xE9");
  EXPECT_EQ(tp->release(tp), TK_OK);  // word 2 destroys like NLSTPDestroy
  ASSERT_EQ(nls->pool->info(nls->pool, TK_POOL_INFO_BLOCKS, after), TK_OK);
  EXPECT_EQ(after[2], before[2]);
}

TEST_F(Pipelines, PrebuiltPipelinesAreReadyAndNotDestroyedOneByOne) {
  for (int i = 0; i < NLS_PREBUILT_PIPELINES; ++i) {
    TranscodePipeline *tp = &nls->prebuilt[i];
    EXPECT_EQ(tp->nls, nls);
    EXPECT_NE(tp->stream, nullptr);
    EXPECT_EQ(NLSTPDestroy(tp), TK_E_INVALID);
  }
  EXPECT_EQ(transcode(&nls->prebuilt[NLS_TP_LATIN1_KERNEL], "\xE9").out, kernel_bytes(U"\u00E9"));
  EXPECT_EQ(transcode(&nls->prebuilt[NLS_TP_KERNEL_LATIN1], kernel_bytes(U"\u00E9\u20AC")),
            (Result{NLS_S_SUBSTITUTED, "\xE9\x1A"}));
  ASSERT_NE(nls->sumvelk, nullptr);  // loaded for the Latin-1 pipelines
}

}  // namespace
}  // namespace nlstest

namespace nlstest {
namespace {

// Threads that make their first multi-byte pipelines at the same moment
// share one transcoder instance and convert correctly.
TEST_F(Pipelines, ConcurrentFirstUseOfTheTranscoders) {
  ASSERT_EQ(nls->pomtrax, nullptr);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0}, good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      TranscodePipeline *tp = NLSTPCreate(nls, i % 2 ? 138 : 134, 24, 0, nullptr);
      if (!tp) return;
      const char *text = i % 2 ? "\x93\xFA" : "\xC6\xFC";  // the same character in both pages
      char out[8];
      uint64_t w = 0;
      if (tp->transcode(tp, text, 2, out, sizeof out, &w, 0) == TK_OK && w == 2 && memcmp(out, "\x65\xE5", 2) == 0)
        good.fetch_add(1);
      NLSTPDestroy(tp);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads);
  ASSERT_NE(nls->pomtrax, nullptr);
  // The instance holds the one reference it keeps; the kernel gives the same
  // instance to a new load.
  TKInstance *again = h->load_extension(h, U"pomtrax", 7, nullptr);
  EXPECT_EQ(again, nls->pomtrax);
  again->release(again);
}

}  // namespace
}  // namespace nlstest
