// Transcoders of a double-byte session in a booted supervisor: the
// multi-byte pairs reach the string services of destination 4 through the
// transcoding module, the encoding relation asks their equivalence test,
// and a string-services module without those routines leaves the ordinary
// routes in charge; the supervisor's own string services convert the
// multi-byte pairs. Transcoders may belong to a resource context too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_images.h"
#include "options_services.h"
#include "rc_util.h"
#include "supervisor_harness.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "rc_common.h"

namespace {

constexpr int32_t kShiftJis = 138, kEucJp = 134;
constexpr int kStringServices = 4;

std::vector<std::pair<int32_t, int32_t>> asked;

std::string repeated(const std::string &piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

int32_t fake_codes(int32_t id, int32_t *first, int32_t *second) {
  *first = 1;
  *second = id + 1000;
  return 0;
}

// Answers "converted by the string services" in the target's bytes.
int64_t fake_convert(const void *, int64_t, void *target, int64_t room, int32_t from, int32_t to, int64_t) {
  asked.emplace_back(from, to);
  static const char kMark[] = "dest4";
  const int64_t n = room < 5 ? room : 5;
  memcpy(target, kMark, static_cast<size_t>(n));
  return n;
}

int32_t fake_equivalent(int32_t a, int32_t b) {
  asked.emplace_back(a, b);
  return (a == kShiftJis && b == kEucJp) ? 1 : 0;
}

std::string convert(Transcoder *t, const std::string &in, int32_t *rc) {
  std::string out(32, '\0');
  int64_t room = static_cast<int64_t>(out.size());
  *rc = t->routine(t, in.data(), static_cast<int64_t>(in.size()), out.data(), &room);
  out.resize(static_cast<size_t>(room < 0 ? 0 : room));
  return out;
}

// A double-byte session whose string services are a vector of fakes; the
// supervisor's own vector, state and option are put back at the end.
class DoubleByteTranscoders : public ::testing::Test {
 protected:
  void SetUp() override {
    GCB *g = v_global_gcb_anchor;
    saved_vector_ = g->dest_table[kStringServices];
    saved_state_ = g->extension_block->word[kExtensionWordDoubleByte];
    g->extension_block->word[kExtensionWordDoubleByte] = &state_;
    vector_[kVectorHeaderWords + 14] = reinterpret_cast<void *>(&fake_convert);
    vector_[kVectorHeaderWords + 77] = reinterpret_cast<void *>(&fake_equivalent);
    vector_[kVectorHeaderWords + 80] = reinterpret_cast<void *>(&fake_codes);
    asked.clear();
  }
  void TearDown() override {
    GCB *g = v_global_gcb_anchor;
    g->dest_table[kStringServices] = saved_vector_;
    g->extension_block->word[kExtensionWordDoubleByte] = saved_state_;
    wyrnset("DBCS", 4, 0, 0, 0, 0, nullptr);
  }
  void use_fakes() { v_global_gcb_anchor->dest_table[kStringServices] = vector_ + kVectorHeaderWords; }

  DoubleByteSession state_{1, kShiftJis, 0, 0};
  void *vector_[kVectorHeaderWords + 90] = {};
  void *saved_vector_ = nullptr;
  void *saved_state_ = nullptr;
};

TEST_F(DoubleByteTranscoders, MultiBytePairsGoThroughTheStringServices) {
  use_fakes();
  Transcoder *t = nullptr;
  ASSERT_EQ(0, wztxtri(nullptr, &t, kShiftJis, kEucJp, nullptr));
  int32_t rc = -1;
  EXPECT_EQ("dest4", convert(t, "\x82\xA0", &rc));
  EXPECT_EQ(0, rc);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(std::make_pair(kShiftJis + 1000, kEucJp + 1000), asked[0]) << "the services' own codes";
  // Without their converter the ordinary route serves, which converts
  // Shift_JIS and EUC-JP only by way of Unicode: not in an ordinary session.
  vector_[kVectorHeaderWords + 14] = nullptr;
  EXPECT_EQ("", convert(t, "\x82\xA0", &rc));
  EXPECT_EQ(WZ_NO_TABLES, rc);
  // Outside a double-byte session likewise, and the services are not asked.
  vector_[kVectorHeaderWords + 14] = reinterpret_cast<void *>(&fake_convert);
  state_.active = 0;
  EXPECT_EQ("", convert(t, "\x82\xA0", &rc));
  EXPECT_EQ(WZ_NO_TABLES, rc);
  EXPECT_EQ(1u, asked.size());
  wztxtrt(t);
}

// The supervisor's own string services (loaded on first use) convert the
// multi-byte pairs themselves: a vector that forwards to theirs shows each
// conversion of the transcoding module going through destination 4, and
// the codes it was asked with.
using StringConvert = int64_t (*)(const void *, int64_t, void *, int64_t, int32_t, int32_t, int64_t);
StringConvert loaded_convert;
int64_t forwarding_convert(const void *source, int64_t length, void *target, int64_t room, int32_t from, int32_t to,
                           int64_t zero) {
  asked.emplace_back(from, to);
  return loaded_convert(source, length, target, room, from, to, zero);
}

TEST_F(DoubleByteTranscoders, TheLoadedStringServicesConvertTheMultiBytePairs) {
  ASSERT_EQ(0, wyrnset("DBCS", 4, 0, 0, 0, 1, nullptr));
  ASSERT_EQ(0, wztxsss(nullptr, kShiftJis));
  wztxsam(kShiftJis, kEucJp);  // loads destination 4
  auto **loaded = static_cast<void **>(v_global_gcb_anchor->dest_table[kStringServices]);
  ASSERT_NE(nullptr, loaded[14]);
  ASSERT_NE(nullptr, loaded[80]);
  for (int slot = 0; slot < 87; ++slot) vector_[kVectorHeaderWords + slot] = loaded[slot];
  loaded_convert = reinterpret_cast<StringConvert>(loaded[14]);
  vector_[kVectorHeaderWords + 14] = reinterpret_cast<void *>(&forwarding_convert);
  use_fakes();

  constexpr int32_t kTooSmall = WZ_TARGET_TOO_SMALL;
  struct Case {
    const char *what;
    int32_t from, to;
    std::string in;
    int64_t room;
    std::string out;
    int32_t rc;
    int32_t needed;    // the transcoder's needed length after a short room
    int32_t asked_to;  // the target as the services were asked for it
  } cases[] = {
      {"shift_jis to utf-8", kShiftJis, 20, "a\x82\xA0", 16, "a\xE3\x81\x82", 0, 0, 20},
      {"euc-jp to shift_jis", kEucJp, kShiftJis, "\xA4\xA2" "b", 16, "\x82\xA0" "b", 0, 0, kShiftJis},
      {"half-width katakana to euc-jp", kShiftJis, kEucJp, "\xB1", 16, "\x8E\xB1", 0, 0, kEucJp},
      {"shift_jis to utf-16", kShiftJis, 19, "a\x82\xA0", 16, std::string("\0a\x30\x42", 4), 0, 0, 19},
      {"ms-932, known by its id only", kShiftJis, 136, "a\x82\xA0", 16, "a\x82\xA0", 0, 0, 136},
      {"euc-jp ends on a whole character", kShiftJis, kEucJp, "a\x82\xA0\x82\xA2", 4, "a\xA4\xA2", kTooSmall, 5,
       kEucJp},
      {"utf-8 ends on a whole character", kShiftJis, 20, "a\x82\xA0\x82\xA2", 5, "a\xE3\x81\x82", kTooSmall, 7, 20},
      {"utf-16 keeps the bytes that fit", kShiftJis, 19, "a\x82\xA0", 3, std::string("\0a\x30", 3), kTooSmall, 4, 19},
      // 600 source bytes need more work area than the stack gives: it comes
      // from the running task's resource environment.
      {"a long text", kShiftJis, kEucJp, repeated("\x82\xA0", 300), 600, repeated("\xA4\xA2", 300), 0, 0, kEucJp},
  };
  for (const Case &c : cases) {
    asked.clear();
    Transcoder *t = nullptr;
    ASSERT_EQ(0, wztxtri(nullptr, &t, c.from, c.to, nullptr)) << c.what;
    std::string out(static_cast<size_t>(c.room), '\0');
    int64_t room = c.room;
    const int32_t rc = t->routine(t, c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), &room);
    EXPECT_EQ(c.rc, rc) << c.what;
    EXPECT_EQ(c.out, out.substr(0, static_cast<size_t>(room < 0 ? 0 : room))) << c.what;
    if (c.rc == kTooSmall) {
      EXPECT_EQ(c.needed, t->length) << c.what;
    }
    EXPECT_FALSE(asked.empty()) << c.what << ": not converted by the string services";
    if (!asked.empty()) {
      EXPECT_EQ(c.asked_to, asked[0].second) << c.what;
    }
    wztxtrt(t);
  }
  // A target no encoding has is refused by the services: "not available",
  // and nothing is written.
  asked.clear();
  Transcoder *t = nullptr;
  ASSERT_EQ(0, wztxtri(nullptr, &t, kShiftJis, 167, nullptr));
  const int32_t before = t->to;
  t->to = 300;
  std::string out(8, '#');
  int64_t room = 8;
  EXPECT_EQ(WZ_NO_TABLES, t->routine(t, "ab", 2, out.data(), &room));
  EXPECT_EQ(8, room);
  EXPECT_EQ(std::string(8, '#'), out);
  t->to = before;
  wztxtrt(t);
}

TEST_F(DoubleByteTranscoders, TheRelationAsksTheEquivalenceTestWhenTheServicesHaveIt) {
  ASSERT_EQ(0, wyrnset("DBCS", 4, 0, 0, 0, 1, nullptr));
  ASSERT_EQ(0, wztxsss(nullptr, kShiftJis));
  use_fakes();
  EXPECT_EQ(1, wztxsam(kShiftJis, kEucJp));
  EXPECT_EQ(1, wztxsam(0, kEucJp)) << "0 is the session encoding";
  EXPECT_EQ(0, wztxsam(kEucJp, kShiftJis));
  EXPECT_EQ(3u, asked.size());
  vector_[kVectorHeaderWords + 77] = nullptr;
  EXPECT_EQ(0, wztxsam(kShiftJis, kEucJp));
  EXPECT_EQ(3u, asked.size());
  // The supervisor's own string services, loaded on this first use: the
  // UTF-16 rows are one text form to them, the Japanese pages are not.
  v_global_gcb_anchor->dest_table[kStringServices] = saved_vector_;
  EXPECT_EQ(1, wztxsam(19, 24));
  EXPECT_EQ(0, wztxsam(kShiftJis, kEucJp));
  EXPECT_EQ(-1, wztxsam(78, 97));
  wztxsss(nullptr, 29);
}

TEST(TranscoderOwners, AResourceContextOwnsTranscodersAndTheirWorkAreas) {
  TCB *self = v_global_gcb_anchor->task_block->current_task;
  REB *context = nullptr;
  ASSERT_EQ(0, wtrcrt(self, self->current_reb, "TXOWNER", 7, REB_OWN_POOL_FLAG, 65536, 65536, &context));
  Transcoder *t = nullptr;
  ASSERT_EQ(0, wztxtri(context, &t, 29, 24, nullptr));
  EXPECT_EQ(context, t->owner);
  // 600 bytes of UCS-2 work: above the stack area, from the context's pool.
  const std::string in(300, 'a');
  std::string out(600, '\0');
  int64_t room = 600;
  EXPECT_EQ(0, t->routine(t, in.data(), 300, out.data(), &room));
  EXPECT_EQ(600, room);
  EXPECT_EQ(std::string("\0a", 2), out.substr(598));
  EXPECT_EQ(0, wztxtrt(t));
  wtrdel(context);

  // Storage that is neither a task nor a resource context owns nothing.
  alignas(8) static uint8_t stranger[1024] = {};
  t = reinterpret_cast<Transcoder *>(1);
  EXPECT_EQ(RC_NOMEM, wztxtri(stranger, &t, 29, 24, nullptr));
  EXPECT_EQ(nullptr, t);
}

}  // namespace
