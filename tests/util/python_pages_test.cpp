// The supervisor's Unicode pages against what Python's codecs decode each
// byte to (expectations generated once and committed, so the comparison runs
// on both targets). Where the library the page was taken from and Python
// read a published page differently, the bytes are listed with the reason.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "util_transcoding.h"

namespace {

struct Expected {
  int id;
  const char *codec;
  uint16_t cps[256];
};

const Expected kExpected[] = {
#include "generated/python_pages.inc"
};

struct Difference {
  int id;
  std::set<int> bytes;
  const char *why;
};

const Difference kDifferences[] = {
    {55, {0x1A, 0x1C, 0x7F, 0x80, 0x81, 0x84, 0x86, 0x8D, 0x8E, 0x8F, 0x90},
     "ICU's ibm-720 rotates 1A/1C/7F as the IBM PC pages do and leaves 80-90 unassigned"},
    {69, {0xC6, 0xDB, 0xF0},
     "glibc reads C6 as U+0394 and F0 as a private-use Apple logo; DB is U+00A4, the page before the euro"},
    {79, {0xBC}, "glibc reads BC as the macron U+00AF, Python as the overline U+203E"},
    {91, {0x6A, 0x74, 0xDC, 0xDD, 0xE1, 0xEC, 0xED, 0xFC, 0xFD}, "glibc and Python follow two revisions of IBM 875"},
    {96, {0x9D, 0xBC}, "glibc and Python follow two revisions of IBM 1026"},
    {163, {0xA0, 0xC6, 0xD0, 0xD1, 0xD7, 0xDB, 0xDC, 0xDD, 0xE0, 0xF0, 0xF6, 0xF7},
     "glibc's MAC-IS is Apple's older Icelandic table"},
};

TEST(PythonCodecs, EveryByteOfEveryPage) {
  for (const Expected &e : kExpected) {
    const std::set<int> *skip = nullptr;
    for (const Difference &d : kDifferences)
      if (d.id == e.id) skip = &d.bytes;
    const uint8_t *to = kUnicodePages[e.id].to;
    ASSERT_NE(to, nullptr) << e.id;
    for (int b = 0; b < 256; ++b) {
      const int cp = to[2 * b] << 8 | to[2 * b + 1];
      if (skip && skip->count(b)) {
        EXPECT_NE(cp, e.cps[b]) << "encoding " << e.id << " byte " << b << " now agrees with " << e.codec;
        continue;
      }
      EXPECT_EQ(cp, e.cps[b]) << "encoding " << e.id << " (" << e.codec << ") byte " << b;
    }
  }
}

// The open-system variants are their base pages with 0x15 and 0x25
// exchanged (and 870's 0x58): checked here on both targets.
TEST(PythonCodecs, OpenSystemVariants) {
  const int pairs[][2] = {{78, 173}, {79, 174}, {88, 182}, {91, 105}, {96, 109}, {97, 110}, {183, 192},
                          {90, 104}, {95, 108}, {164, 175}, {191, 200}};
  for (const auto &p : pairs) {
    const uint8_t *base = kUnicodePages[p[0]].to, *open = kUnicodePages[p[1]].to;
    ASSERT_TRUE(base && open) << p[0];
    for (int b = 0; b < 256; ++b) {
      const int from = b == 0x15 ? 0x25 : b == 0x25 ? 0x15 : b;
      if (p[1] == 104 && b == 0x58) {
        EXPECT_EQ(open[2 * b] << 8 | open[2 * b + 1], 0x00EC);
        continue;
      }
      EXPECT_EQ(open[2 * b] << 8 | open[2 * b + 1], base[2 * from] << 8 | base[2 * from + 1]) << p[1] << " " << b;
    }
    EXPECT_EQ(open[2 * 0x15] << 8 | open[2 * 0x15 + 1], 0x000A) << p[1];
    EXPECT_EQ(open[2 * 0x25] << 8 | open[2 * 0x25 + 1], 0x0085) << p[1];
  }
}

}  // namespace
