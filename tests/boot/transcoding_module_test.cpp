// The supervisor's transcoders reach the transcoding module (destination 21)
// in a booted supervisor: the first conversion through it loads the module,
// as a call through its stubs would (never the demand loader's words, which
// need the call tag only a stub passes); with no module named for the
// destination it answers "not available"; a vector in place is used as is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot_gcb.h"
#include "boot_images.h"
#include "rc_common.h"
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

// Multi-byte text through the module's multi-byte converter: a character
// substituted on either side of the pivot, or between two multi-byte pages
// (the transcoder's module routine), answers the warning with the whole
// output written.
TEST(TranscodingModule, ASubstitutingMultiByteConversionWarns) {
  constexpr int32_t kShiftJis = 138, kEucKr = 140;
  const struct {
    bool pivot;  // the pivot converter itself, else the routine the transcoder was given
    int32_t from, to;
    std::string in, out;
    int32_t rc;
  } cases[] = {
      {true, kShiftJis, kEncUtf8, "A\x82\xA0", "A\xE3\x81\x82", 0},  // hiragana
      {true, kShiftJis, kEncUtf8, "A\x85" "B", "A\xEF\xBF\xBD" "B", kSubstitutedWarning},  // 0x85 begins no code
      {true, kShiftJis, kEncUcs2Be, "A\x85", std::string("\x00\x41\xFF\xFD", 4), kSubstitutedWarning},
      {true, kEncUtf8, kShiftJis, "A\xE0\xB8\x81" "B", "", kSubstitutedWarning},  // Thai has no place
      {false, kShiftJis, kEucKr, "A\xB1" "B", "", kSubstitutedWarning},             // half-width katakana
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
    if (!c.out.empty()) {
      EXPECT_EQ(c.out, out);
    } else {
      EXPECT_TRUE(out.size() >= 3 && out.front() == 'A' && out.back() == 'B') << out;
    }
    wztxtrt(t);
  }
}

}  // namespace
