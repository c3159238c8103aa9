// The supervisor's transcoders reach the transcoding module (destination 21)
// in a booted supervisor: the first conversion through it loads the module,
// as a call through its stubs would (never the demand loader's words, which
// need the call tag only a stub passes); with no module named for the
// destination it answers "not available"; a vector in place is used as is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base_gcb.h"
#include "boot_images.h"
#include "rc_common.h"
#include "rc_util.h"
#include "supervisor_harness.h"
#include "util_transcoding.h"
#include "xlat_converters.h"

namespace {

constexpr int32_t kSubstitutedWarning = 0x2025;

int32_t to_utf8(const std::string &in, std::string *out) {
  Transcoder t{};
  t.from = 29;  // Latin-1
  t.to = kEncUtf8;
  t.substitution = wztx_einfo[kEncUtf8].substitution;
  out->assign(16, '\xEE');
  int64_t room = 16;
  int32_t rc = vztxtr(&t, in.data(), static_cast<int64_t>(in.size()), out->data(), &room);
  out->resize(static_cast<size_t>(room < 0 ? 0 : room));
  return rc;
}

void **unserved_words() { return v_global_gcb_anchor->demand_load_vector + kVectorHeaderWords; }
bool served() { return v_global_gcb_anchor->dest_table[21] != unserved_words(); }

TEST(TranscodingModule, AnUnservedDestinationIsLoadedByTheConversion) {
  GCB *g = v_global_gcb_anchor;
  ASSERT_NE(nullptr, g);
  ASSERT_NE(0, g->dest_names[21][0]) << "no module named for destination 21";
  g->dest_table[21] = unserved_words();  // as after an unload
  std::string out;
  EXPECT_EQ(0, to_utf8("A\xE9", &out));
  EXPECT_EQ("A\xC3\xA9", out);
  EXPECT_TRUE(served());
}

// The module's own withdraw slot hands destination 21 back to the demand
// loader; the next conversion loads the module again.
TEST(TranscodingModule, WithdrawnByItsSlotAndLoadedAgainByTheNextCall) {
  GCB *g = v_global_gcb_anchor;
  std::string out;
  ASSERT_EQ(0, to_utf8("A", &out));
  ASSERT_TRUE(served());
  auto **slots = static_cast<void **>(g->dest_table[21]);
  ASSERT_EQ(nullptr, slots[0]);
  ASSERT_EQ(nullptr, slots[2]);
  ASSERT_EQ(0, reinterpret_cast<int32_t (*)(void)>(slots[1])());
  EXPECT_FALSE(served());
  EXPECT_EQ(0, to_utf8("A\xE9", &out));
  EXPECT_EQ("A\xC3\xA9", out);
  EXPECT_TRUE(served());
}

TEST(TranscodingModule, NoModuleNamedAnswersNotAvailable) {
  GCB *g = v_global_gcb_anchor;
  char saved[8];
  memcpy(saved, g->dest_names[21], 8);
  memset(g->dest_names[21], 0, 8);
  void *vector = g->dest_table[21];
  g->dest_table[21] = unserved_words();
  std::string out;
  int32_t rc = to_utf8("\xE9", &out);
  g->dest_table[21] = vector;
  memcpy(g->dest_names[21], saved, 8);
  EXPECT_EQ(RC_NOT_AVAILABLE, rc);
}

TEST(TranscodingModule, AServedDestinationConvertsThroughTheModule) {
  GCB *g = v_global_gcb_anchor;
  void *vector[24] = {};
  vector[23] = reinterpret_cast<void *>(&vztxutf);
  void *saved = g->dest_table[21];
  g->dest_table[21] = vector;
  std::string out;
  int32_t rc = to_utf8("A\xE9", &out);
  g->dest_table[21] = saved;
  EXPECT_EQ(0, rc);
  EXPECT_EQ("A\xC3\xA9", out);
}

// Multi-byte text through the module's multi-byte converter in an ordinary
// session: an ISO-2022 form and its 8-bit partner convert through the
// transcoder's routine (what cannot be carried is substituted, with the
// warning and the whole output written); a multi-byte encoding and Unicode
// are not converted in an ordinary session, through the pivot or directly.
TEST(TranscodingModule, MultiByteConversionsOfAnOrdinarySession) {
  constexpr int32_t kShiftJis = 138, kEucJp = 134, kJis = 167, kEucKr = 140;
  const struct {
    bool pivot;  // the pivot converter itself, else the routine the transcoder was given
    int32_t from, to;
    std::string in, out;
    int32_t rc;
  } cases[] = {
      {false, kJis, kEucJp, "\x1B$B\x30\x21\x1B(BA", "\xB0\xA1" "A", 0},
      {false, kShiftJis, kJis, "A\xB1" "B", "A\x1A" "B", kSubstitutedWarning},  // half-width katakana
      {true, kShiftJis, kEncUtf8, "A\x82\xA0", "", static_cast<int32_t>(WZ_NO_TABLES)},
      {true, kEncUtf8, kShiftJis, "A", "", static_cast<int32_t>(WZ_NO_TABLES)},
      {false, kShiftJis, kEucKr, "A", "", static_cast<int32_t>(WZ_NO_TABLES)},  // two scripts: by the pivot
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    Transcoder *t = nullptr;
    ASSERT_EQ(0, wztxtri(nullptr, &t, c.from, c.to, nullptr));
    std::string out(64, '\xEE');
    int64_t room = 64;
    const auto routine = c.pivot ? vztxtr : t->routine;
    EXPECT_EQ(c.rc, routine(t, c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), &room));
    out.resize(static_cast<size_t>(room < 0 ? 0 : room));
    if (c.rc >= 0) { EXPECT_EQ(c.out, out); }
    wztxtrt(t);
  }
}

}  // namespace
