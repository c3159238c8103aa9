// Kernel messages: module names from codes, the language and English
// fallback, the message modules' texts, failures of the lock and the
// track, and one load per locale when several threads ask at once.
#include <gtest/gtest.h>
#include <nls_locale.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "real_kernel.h"

namespace nlstest {
namespace {

class KernelMessages : public RealKernel {
 protected:
  TKLocale *create(const std::u32string &name) { return NLSLocaleCreate(nls, name.data(), name.size()); }

  struct Message {
    TKStatus rc;
    std::u32string text;
  };
  static Message get(TKLocale *l, int32_t code, uint64_t capacity = 200) {
    std::u32string buffer(capacity + 1, U'#');
    NLSMessageRequest request{buffer.data(), capacity, 0, 0};
    TKStatus rc = l->NLSGetTKMsg(l, code, &request);
    EXPECT_EQ(buffer[capacity], U'#');
    return {rc, rc == TK_OK ? buffer.substr(0, request.length) : U""};
  }
  // The modules this locale's track holds, by name, in load order.
  static std::vector<std::u32string> track(TKLocale *l) {
    std::vector<std::u32string> out;
    for (TKListEntry *e = l->msg_track->first(l->msg_track); e; e = l->msg_track->next(l->msg_track, e))
      out.emplace_back(static_cast<const char32_t *>(e->key), e->key_bytes / 4);
    return out;
  }
  static void set_language(TKLocale *l, char32_t a, char32_t b) {
    memcpy(l->record + NLS_REC_MSG_LANGUAGE, &a, 4);
    memcpy(l->record + NLS_REC_MSG_LANGUAGE + 4, &b, 4);
  }
};

TEST_F(KernelMessages, TextsInTheLocalesLanguageOrEnglish) {
  struct Case {
    const char32_t *locale;
    int32_t code;
    const char32_t *text;
    std::vector<std::u32string> track;
  };
  const Case cases[] = {
      {U"en_US", static_cast<int32_t>(NLS_E_LOCALE_NAME), U"No supported locale matches.", {U"t0a5en"}},
      {U"de_DE", static_cast<int32_t>(NLS_E_LOCALE_NAME), U"Kein unterst\u00FCtztes Gebietsschema passt.",
       {U"t0a5de"}},
      {U"de_CH", static_cast<int32_t>(TK_E_NOMEM), U"Der Kern hat keinen Speicher mehr f\u00FCr die Anforderung.",
       {U"t0a0de"}},
      // No French modules: the English one answers.
      {U"fr_FR", static_cast<int32_t>(TK_E_TIMEOUT), U"The wait timed out.", {U"t0a0en"}},
      // Code 0 stands for 0x803FC001, message 1 of module 0.
      {U"en_GB", 0, U"No message code was given.", {U"t0a0en"}},
      // Bits 22 to 30 other than the module's do not change the message.
      {U"en_US", static_cast<int32_t>(0xC03FE819u), U"No supported locale matches.", {U"t0a5en"}},
  };
  for (const Case &c : cases) {
    TKLocale *l = NLSLocaleCreate(nls, c.locale, 5);
    ASSERT_NE(l, nullptr);
    Message m = get(l, c.code);
    EXPECT_EQ(m.rc, TK_OK) << std::hex << c.code;
    EXPECT_EQ(m.text, c.text) << std::hex << c.code;
    EXPECT_EQ(track(l), c.track) << std::hex << c.code;
    NLSLocaleDestroy(l);
  }
}

// A message the own language's module lacks comes from English; one that
// no module has gives the English module's status after both were asked.
TEST_F(KernelMessages, MissingMessagesFallBackThenFail) {
  TKLocale *l = create(U"de_DE");
  ASSERT_NE(l, nullptr);
  Message m = get(l, static_cast<int32_t>(0x803FE8FFu));  // module 5, message 255: nowhere
  EXPECT_EQ(m.rc, TK_E_NOMESSAGE);
  EXPECT_EQ(track(l), (std::vector<std::u32string>{U"t0a5de", U"t0a5en"}));
  // A module that no language has: the status says no module was found.
  EXPECT_EQ(get(l, static_cast<int32_t>(0x803FF001u)).rc, TK_E_NOMSGMODULE);  // module 6
  EXPECT_EQ(get(l, static_cast<int32_t>(0xBFFFFFFFu)).rc, TK_E_NOMSGMODULE);  // module 2047: "t7w7"
  EXPECT_EQ(track(l).size(), 2u);
  NLSLocaleDestroy(l);
}

TEST_F(KernelMessages, CodesThatNameNoMessageLoadNothing) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  for (uint32_t code : {0x80000001u, 0x803F8001u, 0x00000001u, 0x80000803u, 0x003BC001u})
    EXPECT_EQ(get(l, static_cast<int32_t>(code)).rc, TK_E_NOMESSAGE) << std::hex << code;
  EXPECT_TRUE(track(l).empty());
  NLSLocaleDestroy(l);
}

TEST_F(KernelMessages, TextsAreCutToTheCapacity) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  std::u32string buffer(8, U'#');
  NLSMessageRequest request{buffer.data(), 4, 0, 0};
  EXPECT_EQ(NLSGetTKMsg(l, static_cast<int32_t>(TK_E_TIMEOUT), &request), TK_OK);
  EXPECT_EQ(request.length, 4u);
  EXPECT_EQ(request.needed, std::u32string(U"The wait timed out.").size());
  EXPECT_EQ(buffer, U"The ####");
  NLSMessageRequest sizing{nullptr, 0, 9, 9};
  EXPECT_EQ(NLSGetTKMsg(l, static_cast<int32_t>(TK_E_TIMEOUT), &sizing), TK_OK);
  EXPECT_EQ(sizing.length, 0u);
  EXPECT_EQ(sizing.needed, request.needed);
  // A request the module cannot use: each language says so, the last answer stands.
  EXPECT_EQ(NLSGetTKMsg(l, static_cast<int32_t>(TK_E_TIMEOUT), nullptr), TK_E_INVALID);
  NLSLocaleDestroy(l);
}

// The message language reaches a module name only as two letters: anything
// else (which could spell another extension's name) goes straight to English.
TEST_F(KernelMessages, OnlyLettersMakeAModuleName) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  const std::pair<char32_t, char32_t> languages[] = {{U'.', U'.'}, {U'/', U'x'}, {U'e', 0}, {0, 0},
                                                      {U'd', U'\u00E9'}, {U'1', U'2'}};
  for (auto [a, b] : languages) {
    set_language(l, a, b);
    Message m = get(l, static_cast<int32_t>(TK_E_BUSY));
    EXPECT_EQ(m.rc, TK_OK);
    EXPECT_EQ(m.text, U"The mutex is not available without waiting.");
  }
  EXPECT_EQ(track(l), (std::vector<std::u32string>{U"t0a0en"}));
  set_language(l, U'D', U'E');  // upper-case letters name the lower-case module
  EXPECT_EQ(get(l, static_cast<int32_t>(TK_E_BUSY)).text, U"Der Mutex ist nicht ohne Warten verf\u00FCgbar.");
  EXPECT_EQ(track(l), (std::vector<std::u32string>{U"t0a0en", U"t0a0de"}));
  NLSLocaleDestroy(l);
}

TEST_F(KernelMessages, LockFailureIsReturnedAtOnce) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(set_fail("lock:lxloc Locale TKMSG lock"), TK_OK);
  EXPECT_EQ(get(l, static_cast<int32_t>(TK_E_BUSY)).rc, TK_E_BUSY);
  ASSERT_EQ(set_fail(""), TK_OK);
  EXPECT_TRUE(track(l).empty());
  EXPECT_EQ(get(l, static_cast<int32_t>(TK_E_BUSY)).rc, TK_OK);
  NLSLocaleDestroy(l);
}

// A list that finds nothing and refuses every insert, standing in for a
// track that runs out of memory.
struct FullList {
  TKList pub;
  static TKListEntry *find(TKList *, uint64_t, uint64_t, const void *, uint64_t) { return nullptr; }
  static TKListEntry *insert(TKList *, uint64_t, uint64_t, void *, uint64_t, const void *, uint64_t, uint64_t) {
    return nullptr;
  }
};

TEST_F(KernelMessages, ModuleThatCannotJoinTheTrackIsReleased) {
  TKLocale *l = create(U"en_US");
  ASSERT_NE(l, nullptr);
  FullList full{};
  full.pub.find = FullList::find;
  full.pub.insert = FullList::insert;
  TKList *real = l->msg_track;
  l->msg_track = &full.pub;
  uint64_t loads = load_count("t0a0en");
  EXPECT_EQ(get(l, static_cast<int32_t>(TK_E_BUSY)).rc, TK_E_TRACKADD);
  EXPECT_EQ(load_count("t0a0en"), loads + 1);
  // The lock was given back: it can be taken without waiting.
  EXPECT_EQ(l->msg_lock->lock(l->msg_lock, 1, 0), TK_OK);
  l->msg_lock->unlock(l->msg_lock);
  l->msg_track = real;
  NLSLocaleDestroy(l);
}

TEST_F(KernelMessages, NullLocale) { EXPECT_EQ(NLSGetTKMsg(nullptr, 0, nullptr), TK_E_INVALID); }

// Threads that ask one locale for messages of one module at the same
// moment load it once; each locale loads it once.
TEST_F(KernelMessages, ConcurrentRequestsLoadAModuleOnce) {
  constexpr int kThreads = 8, kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    TKLocale *l = create(round % 2 ? U"de_DE" : U"en_US");
    ASSERT_NE(l, nullptr);
    const char *module = round % 2 ? "t0a5de" : "t0a5en";
    uint64_t loads = load_count(module);
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool go = false;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        {
          std::unique_lock<std::mutex> lock(m);
          ++ready;
          cv.notify_all();
          cv.wait(lock, [&] { return go; });
        }
        if (get(l, static_cast<int32_t>(NLS_E_DATE)).rc != TK_OK) ++failures;
      });
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return ready == kThreads; });
      go = true;
      cv.notify_all();
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(load_count(module), loads + 1) << "round " << round;
    EXPECT_EQ(track(l).size(), 1u);
    NLSLocaleDestroy(l);
  }
}

}  // namespace
}  // namespace nlstest
