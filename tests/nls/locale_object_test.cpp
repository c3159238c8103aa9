// Locale objects on the real stand-in kernel with the stand-in locale
// database: creation and its failures (nothing survives a failed one), the
// serialised form, the accessors, and the record filled for real locales.
#include <gtest/gtest.h>
#include <nls_locale.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "real_kernel.h"

namespace nlstest {
namespace {

class LocaleObjects : public RealKernel {
 protected:
  TKLocale *create(const std::u32string &name) { return NLSLocaleCreate(nls, name.data(), name.size()); }
  // Blocks in use in the extension's pool.
  uint64_t blocks() {
    uint64_t out[3] = {0, 0, 0};
    nls->pool->info(nls->pool, 4, out);
    return out[2];
  }
};

std::u32string text_at(const TKLocale *l, size_t offset) {
  const NLSLocaleText *t = nls_record_text(l->record, offset);
  return std::u32string(t->text, t->text + t->count);
}

TEST_F(LocaleObjects, CreatedLocaleCarriesItsWords) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->tag, TK_TAG);
  EXPECT_STREQ(l->type, "TKLocale handle");
  EXPECT_EQ(l->release, &NLSLocaleDestroy);
  EXPECT_EQ(l->nls, nls);
  EXPECT_EQ(std::u32string(l->name, l->name + l->name_length), U"en_US");
  EXPECT_EQ(l->NLSMsgLocate, &NLSMsgLocate);
  EXPECT_EQ(l->NLSSSOrderCompare, &NLSSSOrderCompare);
  EXPECT_EQ(l->NLSGetLocaleData, &NLSGetLocaleData);
  EXPECT_EQ(l->NLSGetTKMsg, &NLSGetTKMsg);
  EXPECT_EQ(l->NLSKeyCreate, &NLSKeyCreate);
  EXPECT_EQ(l->NLSDateFormat, &NLSDateFormat);
  EXPECT_NE(l->record, nullptr);
  ASSERT_NE(l->msg_lock, nullptr);
  ASSERT_NE(l->msg_track, nullptr);
  EXPECT_STREQ(l->msg_lock->name, "lxloc Locale TKMSG lock");
  EXPECT_STREQ(l->msg_track->name, "lxloc Locale TKMSG track");
  EXPECT_EQ(l->release(l), TK_OK);
}

TEST_F(LocaleObjects, CreateAndDestroyGiveEveryBlockBack) {
  uint64_t before = blocks();
  for (const char32_t *name : {U"en_US", U"de-de", U"FR_FR", U"ja_JP.eucJP", U""}) {
    TKLocale *l = NLSLocaleCreate(nls, name, std::char_traits<char32_t>::length(name));
    ASSERT_NE(l, nullptr) << std::u32string(name).size();
    EXPECT_EQ(blocks(), before + 2);
    EXPECT_EQ(NLSLocaleDestroy(l), TK_OK);
    EXPECT_EQ(blocks(), before);
  }
}

// Creation fails as a whole: no block of a failed creation stays behind.
TEST_F(LocaleObjects, FailedCreationLeavesNothing) {
  uint64_t before = blocks();
  EXPECT_EQ(create(U"xx_YY"), nullptr);  // the database does not know it
  EXPECT_EQ(create(U"sr_YU"), nullptr);  // nor a supported name the C library lacks
  EXPECT_EQ(create(U"en_USA"), nullptr);
  EXPECT_EQ(blocks(), before);
  for (const char *rule : {"mutex:lxloc Locale TKMSG lock", "list:lxloc Locale TKMSG track",
                           "alloc:lxloc pool@1", "alloc:lxloc pool@2"}) {
    ASSERT_EQ(set_fail(rule), TK_OK);
    EXPECT_EQ(create(U"en_US"), nullptr) << rule;
    ASSERT_EQ(set_fail(""), TK_OK);
    EXPECT_EQ(blocks(), before) << rule;
  }
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  NLSLocaleDestroy(l);
}

// A name longer than the 62-character field is refused, never copied over
// the words after it; 62 characters fit (the database then decides).
TEST_F(LocaleObjects, OverlongNamesAreRefused) {
  std::u32string name = U"en_US.";
  name.resize(62, U'x');
  TKLocale *l = create(name);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->name_length, 62);
  EXPECT_EQ(l->NLSMsgLocate, &NLSMsgLocate);
  NLSLocaleDestroy(l);
  uint64_t before = blocks();
  name += U'x';
  EXPECT_EQ(create(name), nullptr);
  EXPECT_EQ(NLSLocaleCreate(nls, name.data(), UINT64_MAX), nullptr);
  EXPECT_EQ(NLSLocaleCreate(nls, nullptr, 5), nullptr);
  EXPECT_EQ(NLSLocaleCreate(nullptr, U"en_US", 5), nullptr);
  EXPECT_EQ(blocks(), before);
}

TEST_F(LocaleObjects, MessageLanguage) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"en_US", U"en"}, {U"de_AT", U"de"}, {U"ja_JP", U"ja"}, {U"", U"en"}};
  for (const auto &[name, language] : cases) {
    TKLocale *l = create(name);
    ASSERT_NE(l, nullptr);
    char32_t out[3] = {U'#', U'#', U'#'};
    uint64_t n = 99;
    EXPECT_EQ(NLSMsgLocate(l, out, &n), TK_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::u32string(out, 2), language);
    EXPECT_EQ(out[2], U'#');
    out[0] = out[1] = U'#';
    EXPECT_EQ(l->NLSMsgLocate(l, out, nullptr), TK_OK);
    EXPECT_EQ(std::u32string(out, 2), language);
    EXPECT_EQ(NLSMsgLocate(l, nullptr, &n), TK_E_INVALID);
    NLSLocaleDestroy(l);
  }
}

TEST_F(LocaleObjects, LocaleDataKinds) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  const size_t offsets[] = {0, 13880, 248, 12368, 11856, 440, 13624, 14128, 14136, 15152};
  for (int32_t kind = 0; kind <= 9; ++kind) {
    void *p = nullptr;
    EXPECT_EQ(l->NLSGetLocaleData(l, kind, &p), TK_OK);
    EXPECT_EQ(p, l->record + offsets[kind]) << kind;
  }
  EXPECT_EQ(text_at(l, NLS_REC_WEEKDAY), U"Sunday");
  for (int32_t kind : {10, -1, INT32_MAX, INT32_MIN}) {
    void *p = reinterpret_cast<void *>(0x77);
    EXPECT_EQ(NLSGetLocaleData(l, kind, &p), NLS_E_LOCALE_DATA) << kind;
    EXPECT_EQ(p, reinterpret_cast<void *>(0x77));
  }
  EXPECT_EQ(NLSGetLocaleData(l, 0, nullptr), TK_E_INVALID);
  NLSLocaleDestroy(l);
}

// The serialised block records the name: unserialising it gives the same
// locale back, never silently the empty-name one.
TEST_F(LocaleObjects, SerialisedLocaleComesBackTheSame) {
  TKLocale *l = create(U"de_DE");
  ASSERT_NE(l, nullptr);
  uint64_t n = 0;
  void *block = NLSSerializeLocale(l, &n);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(n, 532u);
  const uint8_t *bytes = static_cast<const uint8_t *>(block);
  for (size_t i = 256; i < 532; ++i) ASSERT_EQ(bytes[i], 0) << i;
  TKLocale *back = NLSUnserializeLocale(nls, block, n);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u32string(back->name, back->name + back->name_length), U"de_DE");
  EXPECT_EQ(memcmp(back->record, l->record, NLS_LOCALE_RECORD_BYTES), 0);
  EXPECT_EQ(NLSDestroyStreamHandle(nls, block), TK_OK);
  NLSLocaleDestroy(back);
  NLSLocaleDestroy(l);
}

TEST_F(LocaleObjects, UnserialiseWithoutBlockOrFromBadBlocks) {
  TKLocale *empty = NLSUnserializeLocale(nls, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->name_length, 0);
  EXPECT_EQ(text_at(empty, NLS_REC_MONTH), U"January");
  NLSLocaleDestroy(empty);

  uint64_t before = blocks();
  uint8_t block[532] = {};
  EXPECT_EQ(NLSUnserializeLocale(nls, block, 531), nullptr);  // shorter than the form
  int64_t bad[] = {-1, 63, INT64_MAX, INT64_MIN};
  for (int64_t count : bad) {
    memcpy(block, &count, sizeof count);
    EXPECT_EQ(NLSUnserializeLocale(nls, block, sizeof block), nullptr) << count;
  }
  EXPECT_EQ(blocks(), before);
  // A serialise with no place for the length still gives the block.
  TKLocale *l = create(U"en_US");
  void *b = NLSSerializeLocale(l, nullptr);
  EXPECT_NE(b, nullptr);
  NLSDestroyStreamHandle(nls, b);
  EXPECT_EQ(NLSDestroyStreamHandle(nls, nullptr), TK_OK);
  uint64_t foreign[8] = {};
  EXPECT_EQ(NLSDestroyStreamHandle(nls, &foreign[4]), TK_E_INVALID);  // not a block of the pool
  EXPECT_EQ(NLSDestroyStreamHandle(nullptr, b), TK_E_INVALID);
  NLSLocaleDestroy(l);
  EXPECT_EQ(blocks(), before);
}

TEST_F(LocaleObjects, SerialiseFailsWithoutWritingTheLength) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(set_fail("alloc:lxloc pool"), TK_OK);
  uint64_t n = 5;
  EXPECT_EQ(NLSSerializeLocale(l, &n), nullptr);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(set_fail(""), TK_OK);
  NLSLocaleDestroy(l);
}

// Locales of several threads at once, each used and destroyed on its
// thread: the pool and the kernel objects are shared.
TEST_F(LocaleObjects, ThreadsCreateAndDestroyAtOnce) {
  uint64_t before = blocks();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        TKLocale *l = create(t % 2 ? U"fr_FR" : U"en_GB");
        if (!l) {
          ++failures;
          continue;
        }
        char32_t lang[2];
        if (NLSMsgLocate(l, lang, nullptr) != TK_OK || lang[0] != (t % 2 ? U'f' : U'e')) ++failures;
        NLSLocaleDestroy(l);
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(blocks(), before);
}

}  // namespace
}  // namespace nlstest
