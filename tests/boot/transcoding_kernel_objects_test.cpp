// The session transcoding block's kernel objects in a booted supervisor: the
// four kernel transcoders the session encoding gets from the national-
// language extension convert real text to kernel text and UTF-8 and back,
// switching the encoding releases the old ones, the session locale gets a
// locale object, and without the extension the block keeps them null while
// the conversions of the utility layer still work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base_gcb.h"
#include "nls.h"
#include "nls_locale.h"
#include "options_nls.h"
#include "qkrn.h"
#include "supervisor_harness.h"
#include "util_transcoding.h"

namespace {

TranscodingBlock *block() { return v_global_gcb_anchor->transcoding_block; }
NLSExtension *extension() { return nls_extension(v_global_gcb_anchor->tk_handle); }
// Blocks the extension has handed out and not had back: pipelines, locale
// objects and what they hold.
uint64_t live_blocks() { return extension()->pool->blocks_in_use; }

// The bytes a pipeline writes for `in` (into a generous target).
std::string run(void *pipeline, const std::string &in, TKStatus *status) {
  auto *tp = static_cast<TranscodePipeline *>(pipeline);
  std::string out(in.size() * 8 + 16, '\0');
  uint64_t written = 0;
  *status = tp->transcode(tp, in.data(), in.size(), out.data(), out.size(), &written, 0);
  out.resize(written);
  return out;
}

std::string kernel_text(const std::u32string &s) { return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 4); }

bool converted(TKStatus st) { return st == TK_OK || st == NLS_S_CONVERTED; }

// The session state a test changes, put back when it ends: the rest of the
// supervisor keeps using the block's transcoders.
class KernelObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, v_global_gcb_anchor->tk_handle->nls) << "the supervisor runs without its national-language extension";
    encoding_ = block()->session_encoding;
    locale_ = block()->locale_id;
  }
  void TearDown() override {
    wztxssl(nullptr, locale_);
    wztxsss(nullptr, encoding_);
  }
  int32_t encoding_ = 0, locale_ = 0;
};

TEST_F(KernelObjects, SessionTranscodersConvertRealTextBothWays) {
  struct Case {
    int32_t encoding;
    std::string text;         // in the session encoding
    std::u32string kernel;    // the same as kernel text
    std::string utf8;
  } cases[] = {
      {29, "caf\xE9 \xA4", U"caf\u00E9 \u00A4", "caf\xC3\xA9 \xC2\xA4"},                       // Latin-1
      {40, "\xA4 5", U"\u20AC 5", "\xE2\x82\xAC 5"},                                            // Latin-9: the euro
      {97, "\xC1\xC2\xC3\x40\x81", U"ABC a", "ABC a"},                                          // EBCDIC 1047
      {138, "A\x82\xA0\x88\x9F", U"A\u3042\u4E9C", "A\xE3\x81\x82\xE4\xBA\x9C"},                 // Shift_JIS
      {134, "A\xA4\xA2", U"A\u3042", "A\xE3\x81\x82"},                                          // EUC-JP
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    ASSERT_EQ(0, wztxsss(nullptr, c.encoding));
    void **t = block()->kernel_transcoders;
    for (int i = 0; i < 4; ++i) ASSERT_NE(nullptr, t[i]) << "transcoder " << i;
    TKStatus st = TK_OK;
    EXPECT_EQ(kernel_text(c.kernel), run(t[0], c.text, &st));
    EXPECT_TRUE(converted(st)) << std::hex << st;
    EXPECT_EQ(c.text, run(t[1], kernel_text(c.kernel), &st));
    EXPECT_TRUE(converted(st)) << std::hex << st;
    EXPECT_EQ(c.utf8, run(t[2], c.text, &st));
    EXPECT_TRUE(converted(st)) << std::hex << st;
    EXPECT_EQ(c.text, run(t[3], c.utf8, &st));
    EXPECT_TRUE(converted(st)) << std::hex << st;
  }
}

TEST_F(KernelObjects, SwitchingEncodingReleasesTheOldTranscoders) {
  ASSERT_EQ(0, wztxsss(nullptr, 29));
  const uint64_t live = live_blocks();
  const int32_t round[] = {97, 138, 29, 20, 62, 29};
  for (int n = 0; n < 5; ++n)
    for (int32_t e : round) ASSERT_EQ(0, wztxsss(nullptr, e));
  EXPECT_EQ(live, live_blocks()) << "each switch releases the four it replaces";
  wztxfree();
  for (void *t : block()->kernel_transcoders) EXPECT_EQ(nullptr, t);
  const uint64_t freed = live_blocks();
  EXPECT_LT(freed, live);
  // The block makes a fresh set on the next switch, and again releases it.
  ASSERT_EQ(0, wztxsss(nullptr, 97));
  const uint64_t again = live_blocks();
  EXPECT_GT(again, freed);
  for (int32_t e : round) ASSERT_EQ(0, wztxsss(nullptr, e));
  ASSERT_EQ(0, wztxsss(nullptr, 97));
  EXPECT_EQ(again, live_blocks());
}

TEST_F(KernelObjects, PairsTheExtensionCannotMakeStayNull) {
  ASSERT_EQ(0, wztxsss(nullptr, 29));
  const uint64_t live = live_blocks();
  // EBCDIC 425 has no tables anywhere.
  ASSERT_EQ(0, wztxsss(nullptr, 201));
  for (void *t : block()->kernel_transcoders) EXPECT_EQ(nullptr, t);
  EXPECT_EQ(201, block()->session_encoding);
  ASSERT_EQ(0, wztxsss(nullptr, 29));
  for (void *t : block()->kernel_transcoders) EXPECT_NE(nullptr, t);
  EXPECT_EQ(live, live_blocks());
}

TEST_F(KernelObjects, SessionLocaleGetsALocaleObjectByIdAndByName) {
  struct Case {
    int32_t locale;
    std::u32string name;
  } cases[] = {{53, U"ja_JP"}, {43, U"de_DE"}, {34, U"en_US"}, {9999, U"en_US"} /* unknown id: en_US */};
  ASSERT_EQ(0, wztxssl(nullptr, 34));
  const uint64_t live = live_blocks();
  for (const Case &c : cases) {
    ASSERT_EQ(0, wztxssl(nullptr, c.locale));
    auto *l = static_cast<TKLocale *>(block()->kernel_locale);
    ASSERT_NE(nullptr, l) << c.locale;
    EXPECT_EQ(c.name, std::u32string(l->name, static_cast<size_t>(l->name_length))) << c.locale;
    EXPECT_EQ(live, live_blocks()) << "the previous locale object is released";
  }
  EXPECT_EQ(0, memcmp(block()->date_style, "MDY", 3)) << "an unknown locale leaves the date style";
  wztxssl(nullptr, 53);
  EXPECT_EQ(0, memcmp(block()->date_style, "YMD", 3));
  wztxfree();
  EXPECT_EQ(nullptr, block()->kernel_locale);
  EXPECT_EQ(nullptr, block()->kernel_locale2);
  EXPECT_LT(live_blocks(), live);
}

// The journal's locale object is the block's second one: setting it again
// releases the one before, and a locale that cannot be made keeps it (the
// journal still holds its address).
TEST_F(KernelObjects, TheJournalLocaleReplacesTheOneBefore) {
  ASSERT_EQ(0, wyrloc2jnl(53));
  const uint64_t live = live_blocks();
  const auto name = [] {
    auto *l = static_cast<TKLocale *>(block()->kernel_locale2);
    return l ? std::u32string(l->name, static_cast<size_t>(l->name_length)) : std::u32string(U"(none)");
  };
  EXPECT_EQ(U"ja_JP", name());
  for (int32_t locale : {43, 34, 53, 43}) {
    ASSERT_EQ(0, wyrloc2jnl(locale));
    EXPECT_EQ(live, live_blocks()) << "locale " << locale << ": the previous object is released";
  }
  EXPECT_EQ(U"de_DE", name());
  TKHandle *h = v_global_gcb_anchor->tk_handle;
  void *kept = block()->kernel_locale2;
  void *nls = h->nls;
  h->nls = nullptr;
  EXPECT_EQ(0, wyrloc2jnl(53));
  h->nls = nls;
  EXPECT_EQ(kept, block()->kernel_locale2) << "nothing new was made";
  EXPECT_EQ(live, live_blocks());
}

// The journal writes after the transcoding block is freed: it must not be
// left holding the locale object the block releases.
struct JournalLocaleSeen {
  static inline TKJournalConfigOp forward = nullptr;
  static inline bool told = false;
  static inline void *locale = reinterpret_cast<void *>(1);
  static inline void *object_then = nullptr;
  static TKStatus config(TKJournal *j, uint32_t flags, void *arg, TKSink *sink) {
    if (flags & TK_JOURNAL_CONFIG_LOCALE) {
      told = true;
      locale = arg;
      object_then = v_global_gcb_anchor->transcoding_block->kernel_locale2;
    }
    return forward(j, flags, arg, sink);
  }
};

TEST_F(KernelObjects, FreeingTheBlockTakesItsLocaleFromTheJournalFirst) {
  ASSERT_EQ(0, wyrloc2jnl(53));
  void *object = block()->kernel_locale2;
  ASSERT_NE(nullptr, object);
  TKJournal *journal = v_global_gcb_anchor->tk_handle->journal;
  ASSERT_NE(nullptr, journal);
  JournalLocaleSeen::forward = journal->config;
  journal->config = JournalLocaleSeen::config;
  EXPECT_EQ(0, wztxfree());
  journal->config = JournalLocaleSeen::forward;
  EXPECT_TRUE(JournalLocaleSeen::told);
  EXPECT_EQ(nullptr, JournalLocaleSeen::locale);
  EXPECT_EQ(object, JournalLocaleSeen::object_then) << "told before the object was released";
  EXPECT_EQ(nullptr, block()->kernel_locale2);
}

TEST_F(KernelObjects, WithoutTheExtensionTheBlockKeepsThemNullAndStillConverts) {
  TKHandle *h = v_global_gcb_anchor->tk_handle;
  void *nls = h->nls;
  ASSERT_EQ(0, wztxsss(nullptr, 29));
  const uint64_t live = live_blocks();
  h->nls = nullptr;
  EXPECT_EQ(0, wztxsss(nullptr, 97));
  EXPECT_EQ(0, wztxssl(nullptr, 53));
  TranscodingBlock *tb = block();
  for (void *t : tb->kernel_transcoders) EXPECT_EQ(nullptr, t);
  EXPECT_EQ(nullptr, tb->kernel_locale);
  EXPECT_EQ(0, memcmp(tb->date_style, "YMD", 3));
  EXPECT_EQ(0xC1, tb->ascii_to_session[int{'A'}]);
  char out[8] = {};
  int32_t room = sizeof out;
  EXPECT_EQ(0, wztxcod("Az\xE9", 3, 29, out, &room, 97, nullptr));
  EXPECT_EQ(std::string("\xC1\xA9\x51", 3), std::string(out, static_cast<size_t>(room)));
  EXPECT_EQ(0, wztxfree());
  h->nls = nls;
  EXPECT_LT(live_blocks(), live) << "the old set went back to the extension that made it";
}

}  // namespace
