// Transcoders: creation, the calling protocol of the copy, table and pivot
// routines, the single-byte table cache, the encoding relation, the size
// estimate, the one-shot conversion and the session-table translators.
#include <gtest/gtest.h>

#include <numeric>

#include "transcoding_fixture.h"
#include "rc_common.h"
#include "rc_util.h"
#include "unnamed_codes.h"

using namespace txtest;

namespace {

constexpr int32_t kTooSmall = WZ_TARGET_TOO_SMALL;
constexpr int32_t kNoTables = WZ_NO_TABLES;
constexpr int32_t kNoMemory = RC_NOMEM;
constexpr int32_t kSubstituted = 0x2025;

std::string run(Transcoder *t, const std::string &in, int64_t room, int32_t *rc) {
  std::string out(static_cast<size_t>(room < 0 ? 0 : room) + 16, '\xEE');
  int64_t r = room;
  *rc = t->routine(t, in.data(), static_cast<int64_t>(in.size()), out.data(), &r);
  return out.substr(0, static_cast<size_t>(r));
}

struct PivotCase {
  int from, to;
  std::string in;
  int64_t room;
  int32_t rc;
  std::string out;
  int32_t needed;  // the transcoder's length after a short target
};

TEST_F(TranscodingTest, PivotConverter) {
  const PivotCase cases[] = {
      {29, 28, "\xE9", 8, 0, "\xE9", 0},
      {24, 28, std::string("\x20\xAC", 2), 8, kSubstituted, "\x1A", 0},
      {62, 29, "\x80", 8, kSubstituted, "\x1A", 0},
      {62, 24, "\x80\x81", 8, 0, std::string("\x20\xAC\x00\x81", 4), 0},
      {24, 62, std::string("\x20\xAC\x00\x81\x00\x80\x01\x52", 8), 8, kSubstituted, "\x80\x81\x1A\x8C", 0},
      {24, 26, std::string("\x00\x41\x00\x42", 4), 4, kTooSmall, std::string("\x00\x00\x00\x41", 4), 8},
      {24, 27, std::string("\x00\x41", 2), 8, 0, std::string("\x41\x00\x00\x00", 4), 0},
      {25, 24, std::string("\x41\x00\xAC\x20", 4), 8, 0, std::string("\x00\x41\x20\xAC", 4), 0},
      {24, 25, std::string("\x00\x41\x20\xAC", 4), 3, kTooSmall, std::string("\x41\x00\xAC", 3), 4},
      {26, 29, std::string("\x00\x00\x00\xE9", 4), 8, 0, "\xE9", 0},
      {26, 29, std::string("\x00\x01\x00\x00", 4), 8, kNoTables, "", 0},
      {27, 29, std::string("\xE9\x00\x01\x00", 4), 8, kNoTables, "", 0},
      {29, 74, "A", 8, kNoTables, "", 0},   // Macintosh Central European has no from-Unicode table
      {74, 29, "A", 8, 0, "A", 0},
      {71, 29, "A\x80", 8, 0, "A\xC4", 0},  // Macintosh Hebrew, from OpenJDK's table
      {73, 29, "\x80", 8, 0, "\xAB", 0},    // Macintosh Thai
      {29, 97, "AZ\n", 8, 0, "\xC1\xE9\x25", 0},
      {29, 110, "AZ\n", 8, 0, "\xC1\xE9\x15", 0},
      {29, 97, "ABCD", 2, kTooSmall, "\xC1\xC2", 4},
      {29, 88, std::string("\x00\xFF", 2), 8, 0, std::string("\x00\xDF", 2), 0},
      {33, 97, "\xB0", 8, kSubstituted, "\x3F", 0},  // Cyrillic A has no place in EBCDIC 1047
      // EBCDIC 924: 1047's layout with ISO 8859-15's characters.
      {62, 93, "\x80\x8A\x9C", 8, 0, "\x9F\x6A\xB8", 0},
      {93, 24, "\x9F\xC1", 8, 0, std::string("\x20\xAC\x00\x41", 4), 0},
      {29, 93, "\xA4\x0A", 8, kSubstituted, "\x3F\x25", 0},  // the currency sign gave way to the euro
      {29, 106, "A\x0A", 8, 0, "\xC1\x15", 0},
      {201, 29, "A", 8, kNoTables, "", 0},  // EBCDIC 425: no tables
      {29, 29, "abcdef", 4, kTooSmall, "abcd", 6},
      {20, 29, "A", 8, RC_NOT_AVAILABLE, "", 0},  // no transcoding module
  };
  for (const PivotCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Transcoder t{};
    t.from = c.from;
    t.to = c.to;
    t.substitution = wztx_einfo[c.to].substitution;
    std::string out(static_cast<size_t>(c.room) + 8, '\xEE');
    int64_t room = c.room;
    EXPECT_EQ(vztxtr(&t, c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), &room), c.rc);
    EXPECT_EQ(out.substr(0, static_cast<size_t>(room)), c.out);
    EXPECT_EQ(out[static_cast<size_t>(c.room)], '\xEE') << "wrote past the room";
    if (c.rc == kTooSmall) {
      EXPECT_EQ(t.length, c.needed);
    }
  }
}

// Through the transcoding module: a short target reports the length the
// module says it needs (a 32-bit length, whatever the byte order).
TEST_F(TranscodingTest, PivotThroughTheModuleReportsItsNeededLength) {
  s.module_loaded = true;
  const PivotCase cases[] = {
      {29, 20, "\xE9\xE9", 3, kTooSmall, "\xC3\xA9", 4},
      {29, 20, "A\xE9", 8, 0, "A\xC3\xA9", 0},
      {20, 29, "\xC3\xA9Z", 8, 0, "\xE9Z", 0},
      // The first stage's answer stays the result when the second has none.
      {20, 29, "A\xFFZ", 8, WZ_INVALID_CHARACTER, "A", 0},
      {134, 20, "A\x85", 8, kSubstituted, "A\xEF\xBF\xBD", 0},
      {134, 29, "A\x85", 8, kSubstituted, "A\x1A", 0},
      {24, 134, std::string("\x00\x41\x4E\x9C", 4), 8, kSubstituted, "A?", 0},
      {134, 24, "AB", 8, 0, std::string("\x00\x41\x00\x42", 4), 0},
  };
  for (const PivotCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Transcoder t{};
    t.from = c.from;
    t.to = c.to;
    t.substitution = wztx_einfo[c.to].substitution;
    std::string out(static_cast<size_t>(c.room) + 8, '\xEE');
    int64_t room = c.room;
    EXPECT_EQ(vztxtr(&t, c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), &room), c.rc);
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(out[static_cast<size_t>(c.room)], '\xEE') << "wrote past the room";
    if (c.rc == kTooSmall)
      EXPECT_EQ(t.length, c.needed);
    else
      EXPECT_EQ(room, static_cast<int64_t>(c.out.size()));
  }
}

TEST_F(TranscodingTest, PivotBadArguments) {
  Transcoder t{};
  t.from = 29;
  t.to = 97;
  char out[8];
  int64_t room = 8;
  EXPECT_EQ(vztxtr(&t, "A", -1, out, &room), WZ_INVALID_WIDTH);
  EXPECT_EQ(vztxtr(nullptr, "A", 1, out, &room), WZ_INVALID_WIDTH);
  EXPECT_EQ(vztxtr(&t, "A", 1, out, nullptr), WZ_INVALID_WIDTH);
  room = -5;
  EXPECT_EQ(vztxtr(&t, "A", 1, out, &room), kTooSmall);
  EXPECT_EQ(room, 0);
  t.to = 300;
  room = 8;
  EXPECT_EQ(vztxtr(&t, "A", 1, out, &room), kNoTables);
  EXPECT_EQ(room, 0);
}

TEST_F(TranscodingTest, PivotOverlapAndLargeInputs) {
  // 600 bytes need a pooled work area; the pool may refuse it.
  for (int n : {100, 600}) {
    std::string buffer(static_cast<size_t>(2 * n), 'a');
    Transcoder t{};
    t.from = 29;
    t.to = 24;
    int64_t room = 2 * n;
    EXPECT_EQ(vztxtr(&t, buffer.data(), n, buffer.data(), &room), 0);
    EXPECT_EQ(room, 2 * n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(buffer.substr(static_cast<size_t>(2 * i), 2), std::string("\0a", 2)) << i;
    // The same encoding, overlapping by one byte.
    t.to = 29;
    room = n;
    EXPECT_EQ(vztxtr(&t, buffer.data() + 1, n, buffer.data(), &room), 0);
    EXPECT_EQ(buffer.substr(0, 2), std::string("a\0", 2));
  }
  s.fail_from = s.allocations + 1;
  Transcoder t{};
  t.from = 29;
  t.to = 24;
  std::string in(600, 'x'), out(1200, 0);
  int64_t room = 1200;
  EXPECT_EQ(vztxtr(&t, in.data(), 600, out.data(), &room), kNoMemory);
  room = 8;
  EXPECT_EQ(vztxtr(&t, in.data(), INT64_MAX, out.data(), &room), kNoMemory);
}

// A character the target lacks, by the transcoder's substitution mode: the
// target's substitution character, its blank, or the caller's character;
// the conversion completes with 0x2025.
TEST_F(TranscodingTest, EachSubstitutionModeOfAnUnmappedCharacter) {
  const struct {
    int from, to, options, substitution;
    std::string in, out;
  } cases[] = {
      {33, 97, 0, 0x5C, "A\xB0", "\xC1\x3F"},  // EBCDIC: substitution 0x3F, blank 0x40
      {33, 97, 1, 0x5C, "A\xB0", "\xC1\x40"},
      {33, 97, 2, 0x5C, "A\xB0", "\xC1\x5C"},
      {24, 29, 0, 0x2A, std::string("\x20\xAC", 2), "\x1A"},
      {24, 29, 1, 0x2A, std::string("\x20\xAC", 2), " "},
      {24, 29, 3, 0x2A, std::string("\x20\xAC", 2), "*"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " mode " + std::to_string(c.options));
    Transcoder *t = nullptr;
    const TranscoderOptions o = {c.options, c.substitution, 0};
    ASSERT_EQ(wztxtri(nullptr, &t, c.from, c.to, &o), 0);
    int32_t rc = 0;
    EXPECT_EQ(run(t, c.in, 8, &rc), c.out);
    EXPECT_EQ(rc, kSubstituted);
    EXPECT_EQ(wztxtrt(t), 0);
  }
}

TEST_F(TranscodingTest, CreationAndLengthScaling) {
  struct Case {
    int from, to, options, substitution, length;
    int want_substitution, want_length;
    bool copy;
  } cases[] = {
      {29, 24, 0, 7, 10, 65533, 20, false},
      {29, 26, 1, 7, 10, 32, 40, false},
      {29, 97, 2, 7, 10, 7, 10, false},
      {24, 29, 0, 0, 10, 26, 5, false},
      {26, 24, 0, 0, 10, 65533, 5, false},
      {29, 117, 0, 0, 5, 63, 13, false},   // shift(5): ceil(5 * (2 + 2 + 1) / 2)
      {24, 117, 0, 0, 10, 63, 13, false},  // shift(5)
      {29, 134, 0, 0, 3, 26, 12, false},
      {134, 26, 0, 0, 3, 65533, 12, false},
      {117, 24, 0, 0, 10, 65533, 5, false},
      {134, 117, 0, 0, 10, 63, 12, false},  // L + 2s
      {28, 29, 0, 0, 10, 26, 10, true},     // ASCII is a subset of Latin-1: a copy, no scaling
      {204, 97, 0, 0, 10, 63, 10, true},
      {29, 24, 0, 0, 0, 65533, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Transcoder *t = nullptr;
    const TranscoderOptions o = {c.options, c.substitution, c.length};
    ASSERT_EQ(wztxtri(nullptr, &t, c.from, c.to, &o), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->substitution, c.want_substitution);
    EXPECT_EQ(t->length, c.want_length);
    EXPECT_EQ(t->from, c.from);
    int32_t rc = 0;
    if (c.copy) {
      EXPECT_EQ(run(t, "xyz", 8, &rc), "xyz");
    }
    EXPECT_EQ(wztxtrt(t), 0);
  }
  EXPECT_EQ(wztxtrt(nullptr), 0);
}

TEST_F(TranscodingTest, CreationFailures) {
  Transcoder *t = reinterpret_cast<Transcoder *>(1);
  EXPECT_EQ(wztxtri(nullptr, &t, 29, 500, nullptr), kNoTables);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(wztxtri(nullptr, &t, -3, 29, nullptr), kNoTables);
  // The first transcoder also makes the table cache: either refusal fails.
  for (int refused = 1; refused <= 3; ++refused) {
    s.fail_from = s.allocations + refused;
    EXPECT_EQ(wztxtri(nullptr, &t, 29, 24, nullptr), kNoMemory) << refused;
    EXPECT_EQ(t, nullptr);
  }
  s.fail_from = 0;
  ASSERT_EQ(wztxtri(nullptr, &t, 29, 24, nullptr), 0);
  wztxtrt(t);
}

TEST_F(TranscodingTest, SameEncodingCopyIntoASmallerRoom) {
  Transcoder *t = nullptr;
  const TranscoderOptions o = {0, 0, 6};
  ASSERT_EQ(wztxtri(nullptr, &t, 97, 97, &o), 0);
  int32_t rc = 0;
  EXPECT_EQ(run(t, "abcdef", 4, &rc), "abcd");
  EXPECT_EQ(rc, kTooSmall);
  EXPECT_EQ(t->length, 6);
  // In place: nothing moves, the length comes back at once.
  char text[] = "abcdef";
  int64_t room = 6;
  EXPECT_EQ(t->routine(t, text, 6, text, &room), 0);
  EXPECT_EQ(room, 6);
  // Overlapping beyond the stack area goes through the pool.
  std::string big(1200, 0);
  std::iota(big.begin(), big.end(), 0);
  const std::string want = big.substr(0, 1000);
  room = 1000;
  EXPECT_EQ(t->routine(t, big.data(), 1000, big.data() + 100, &room), 0);
  EXPECT_EQ(big.substr(100, 1000), want);
  wztxtrt(t);
}

TEST_F(TranscodingTest, WithoutCatalogSingleBytePairsUseThePivot) {
  s.catalog_vector[11] = nullptr;
  Transcoder *t = nullptr;
  ASSERT_EQ(wztxtri(nullptr, &t, 29, 97, nullptr), 0);
  EXPECT_EQ(t->routine, reinterpret_cast<TranscoderRoutine>(vztxtr));
  int32_t rc = 0;
  EXPECT_EQ(run(t, "A", 8, &rc), "\xC1");
  wztxtrt(t);
  EXPECT_EQ(block->table_lookups, 1);
  EXPECT_EQ(block->catalog_loads, 0);
}

// Table route (built by __maketran from the "UNIC" entries) against the
// pivot route, on every byte.
TEST_F(TranscodingTest, TableRouteAgreesWithPivotRoute) {
  add_unicode_entries(s);
  const int pairs[][2] = {{29, 97}, {97, 29}, {62, 60}, {30, 60}, {97, 110}, {40, 185}, {41, 42}, {88, 37}, {33, 95}};
  std::string all(256, 0);
  std::iota(all.begin(), all.end(), 0);
  for (const auto &p : pairs) {
    SCOPED_TRACE(std::to_string(p[0]) + " -> " + std::to_string(p[1]));
    Transcoder *t = nullptr;
    ASSERT_EQ(wztxtri(nullptr, &t, p[0], p[1], nullptr), 0);
    ASSERT_NE(t->routine, reinterpret_cast<TranscoderRoutine>(vztxtr));
    int32_t rc = 0;
    const std::string by_table = run(t, all, 256, &rc);
    EXPECT_EQ(rc, 0);
    Transcoder pivot = *t;
    pivot.routine = vztxtr;
    const std::string by_pivot = run(&pivot, all, 256, &rc);
    // Bytes the pivot substitutes go wherever the table's filling pass puts
    // them; every byte both routes can represent must agree.
    for (int b = 0; b < 256; ++b) {
      if (static_cast<uint8_t>(by_pivot[static_cast<size_t>(b)]) == static_cast<uint8_t>(pivot.substitution)) continue;
      EXPECT_EQ(static_cast<uint8_t>(by_table[static_cast<size_t>(b)]), static_cast<uint8_t>(by_pivot[static_cast<size_t>(b)]))
          << "byte " << b;
    }
    wztxtrt(t);
  }
  EXPECT_EQ(block->table_loaded, 1);
  EXPECT_EQ(block->catalog_loads, 0);
  EXPECT_EQ(s.semaphore_gets, s.semaphore_frees);
}

TEST_F(TranscodingTest, MaketranMatchingAndFillingPasses) {
  // a: bytes 0 and 1 share a code point; b has it at 5 only.
  std::array<std::array<uint8_t, 256>, 2> a{}, b{};
  for (int i = 0; i < 256; ++i) a[1][i] = static_cast<uint8_t>(i), b[1][i] = static_cast<uint8_t>(i), a[0][i] = 1, b[0][i] = 2;
  a[0][0] = a[0][1] = 0, a[1][0] = a[1][1] = 0x41;
  b[0][5] = 0, b[1][5] = 0x41;
  s.catalog["lat1UNIC"] = a;
  s.catalog["elatUNIC"] = b;
  uint8_t table[256];
  ASSERT_EQ(__maketran(s.catalog_vector, table, 29, 97), 0);
  EXPECT_EQ(table[0], 5);
  EXPECT_EQ(table[1], 5);
  // Unmatched bytes take the free bytes of b in order, skipping 5.
  EXPECT_EQ(table[2], 0);
  EXPECT_EQ(table[3], 1);
  EXPECT_EQ(table[6], 4);
  EXPECT_EQ(table[7], 6);
  EXPECT_EQ(__maketran(s.catalog_vector, table, 29, 30), 1);  // no lat2UNIC
  s.fail_reads.insert("elatUNIC");
  EXPECT_EQ(__maketran(s.catalog_vector, table, 29, 97), 1);
  EXPECT_EQ(__maketran(nullptr, table, 29, 97), 1);
}

TEST_F(TranscodingTest, CatalogPairEntriesAndFailedReads) {
  std::array<std::array<uint8_t, 256>, 2> pair{};
  for (int i = 0; i < 256; ++i) pair[0][i] = static_cast<uint8_t>(255 - i), pair[1][i] = static_cast<uint8_t>(i);
  s.catalog["lat1elat"] = pair;
  Transcoder *t = nullptr;
  ASSERT_EQ(wztxtri(nullptr, &t, 29, 97, nullptr), 0);
  int32_t rc = 0;
  EXPECT_EQ(run(t, std::string("\x00\x01", 2), 8, &rc), "\xFF\xFE");
  EXPECT_EQ(block->catalog_loads, 1);
  EXPECT_EQ(bytes(block->pair_name, 8), "lat1elat");
  EXPECT_EQ(bytes(block->reverse_pair_name, 8), "elatlat1");
  wztxtrt(t);
  // From the cache the second time.
  ASSERT_EQ(wztxtri(nullptr, &t, 29, 97, nullptr), 0);
  EXPECT_EQ(block->catalog_loads, 1);
  EXPECT_EQ(block->table_lookups, 2);
  wztxtrt(t);
  s.catalog["lat1lat2"] = pair;
  s.fail_reads.insert("lat1lat2");
  t = reinterpret_cast<Transcoder *>(1);
  EXPECT_EQ(wztxtri(nullptr, &t, 29, 30, nullptr), zyntest::unnamed_error(0x1234));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(s.semaphore_gets, s.semaphore_frees);
}

TEST_F(TranscodingTest, SixteenthPairEvictsTheLeastRecentlyUsed) {
  add_unicode_entries(s);
  const int targets[] = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
  std::vector<std::string> pairs;
  for (int to : targets) {
    Transcoder *t = nullptr;
    ASSERT_EQ(wztxtri(nullptr, &t, 29, to, nullptr), 0);
    wztxtrt(t);
    if (pairs.size() == 1) {
      // Use the first pair again: the second becomes the oldest.
      ASSERT_EQ(wztxtri(nullptr, &t, 29, 30, nullptr), 0);
      wztxtrt(t);
    }
    pairs.push_back(std::string("lat1") + std::string(wztx_einfo[to].short_name, 4));
  }
  std::set<std::string> cached;
  for (int i = 0; i < kTableCacheEntries; ++i) cached.insert(bytes(block->cache_index[i].pair, 8));
  EXPECT_EQ(cached.size(), 15u);
  EXPECT_TRUE(cached.count(pairs[0]));
  EXPECT_FALSE(cached.count(pairs[1]));
  EXPECT_TRUE(cached.count(pairs[15]));
}

TEST_F(TranscodingTest, UseCounterRestartsAndClearsStamps) {
  add_unicode_entries(s);
  Transcoder *t = nullptr;
  ASSERT_EQ(wztxtri(nullptr, &t, 29, 30, nullptr), 0);
  wztxtrt(t);
  block->use_counter = (int64_t{1} << 31) - 1;
  ASSERT_EQ(wztxtri(nullptr, &t, 29, 31, nullptr), 0);
  wztxtrt(t);
  EXPECT_EQ(block->use_counter, 1);
  int stamped = 0;
  for (int i = 0; i < kTableCacheEntries; ++i) stamped += block->cache_index[i].stamp != 0;
  EXPECT_EQ(stamped, 1);
}

TEST(EncodingRelation, Cases) {
  struct Case {
    int a, b, want;
  } cases[] = {
      {28, 29, -1}, {29, 28, -1}, {62, 29, -1}, {29, 62, -1}, {78, 173, -2}, {97, 110, -2},
      {204, 5, 1},  {5, 204, 1},  {203, 97, -1}, {97, 203, -1}, {29, 29, 1}, {29, 30, 0},
      {29, 97, 0},  {-1, 29, 0},  {29, 900, 0},  {0, 28, 1},    {28, 0, 1},   {0, 97, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(wztxsam(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(WorstCaseSize, Cases) {
  EXPECT_EQ(wztxc2b(5, 117), 14);
  EXPECT_EQ(wztxc2b(4, 131), 10);
  EXPECT_EQ(wztxc2b(5, 20), 20);
  EXPECT_EQ(wztxc2b(5, 29), 5);
  EXPECT_EQ(wztxc2b(-5, 29), 0);
}

TEST_F(TranscodingTest, OneShotConversion) {
  char out[16] = {};
  int32_t room = 16, needed = -1;
  EXPECT_EQ(wztxcod("Az", 2, 29, out, &room, 24, &needed), 0);
  EXPECT_EQ(bytes(out, static_cast<size_t>(room)), std::string("\0A\0z", 4));
  EXPECT_EQ(needed, -1);
  room = 3;
  EXPECT_EQ(wztxcod("Az", 2, 29, out, &room, 24, &needed), kTooSmall);
  EXPECT_EQ(room, 3);
  EXPECT_EQ(needed, 4);
  room = 16;
  EXPECT_EQ(wztxcod("A", -1, 29, out, &room, 24, &needed), WZ_INVALID_WIDTH);
  // Creation refused: a subset pair is still copied, another pair goes
  // through a temporary transcoder, and without any storage nothing is done.
  s.fail_from = s.allocations + 1;
  room = 16;
  EXPECT_EQ(wztxcod("abc", 3, 28, out, &room, 29, &needed), 0);
  EXPECT_EQ(bytes(out, 3), "abc");
  EXPECT_EQ(wztxcod("abc", 3, 29, out, &room, 97, &needed), kNoMemory);
}

TEST_F(TranscodingTest, SessionTableTranslators) {
  wztxsss(nullptr, 62);
  char out[8] = {};
  int64_t room = 8;
  EXPECT_EQ(wztxcm2s("\x80\x81", 2, out, &room), 0);
  EXPECT_EQ(room, 2);
  EXPECT_EQ(bytes(out, 2), "\x1A\x81");
  room = 1;
  EXPECT_EQ(wztxcp2s("\x80\x81", 2, out, &room), kTooSmall);
  EXPECT_EQ(room, 1);
  std::string big(700, '\x80');
  room = 700;
  EXPECT_EQ(wztxcm2s(big.data(), 700, big.data() + 1, &room), 0);
  EXPECT_EQ(big[1], '\x1A');
  EXPECT_EQ(big[699], '\x1A');
  EXPECT_EQ(wztxcm2s("a", -1, out, &room), WZ_INVALID_WIDTH);
}

TEST_F(TranscodingTest, CopyIntoTheSessionCodePage) {
  char out[8] = {};
  int32_t room = 8;
  EXPECT_EQ(wztxm2cp(29, "abc", 3, out, &room), 0);
  EXPECT_EQ(room, 3);
  room = 2;
  EXPECT_EQ(wztxm2cp(29, "abc", 3, out, &room), kTooSmall);
  EXPECT_EQ(room, 2);
  wztxsss(nullptr, 97);
  room = 8;
  EXPECT_EQ(wztxm2cp(24, std::string("\0A\x20\xAC", 4).data(), 4, out, &room), kSubstituted);
  EXPECT_EQ(bytes(out, static_cast<size_t>(room)), "\xC1\x1A");
}

// The relation of two encodings by the kind of session: single-byte rules
// with DBCS off or a UTF-8 double-byte state; the double-byte rules with
// the session encoding for 0 otherwise.
TEST_F(TranscodingTest, EncodingRelationInADoubleByteSession) {
  wztxsss(nullptr, 138);  // Shift_JIS
  DoubleByteSession session{1, 138, 0, 0};
  struct Case {
    int a, b, single, dbcs;
  } cases[] = {
      {29, 30, 0, -1},    // 29 not the session encoding, both ASCII-based
      {30, 29, 0, 0},
      {78, 173, -2, -1},  // both EBCDIC blanks, a is 78 (single-byte: the same CCSID)
      {173, 78, -2, 0},
      {0, 138, 1, 1},     // 0 is the session
      {24, 138, 0, 0},    // UCS-2 against a multi-byte target
      {138, 134, 0, 0},
      {138, 24, 0, 0},
      {28, 29, -1, -1},
      {204, 138, 1, 1},
  };
  for (const Case &c : cases) {
    s.dbcs_option = 0;
    g.extensions.word[kExtensionWordDoubleByte] = &session;
    EXPECT_EQ(wztxsam(c.a, c.b), c.single) << "DBCS off: " << c.a << " " << c.b;
    s.dbcs_option = 1;
    EXPECT_EQ(wztxsam(c.a, c.b), c.dbcs) << "DBCS on: " << c.a << " " << c.b;
    session.encoding = kEncUtf8;
    EXPECT_EQ(wztxsam(c.a, c.b), c.single) << "a UTF-8 state: " << c.a << " " << c.b;
    session.encoding = 138;
  }
}

TEST_F(TranscodingTest, TheStringServicesEquivalenceIsAskedOnlyWithAnActiveState) {
  wztxsss(nullptr, 138);
  DoubleByteSession session{1, 138, 0, 0};
  s.dbcs_option = 1;
  s.equivalent = 1;
  EXPECT_EQ(wztxsam(138, 134), 0) << "no double-byte state: not asked";
  EXPECT_TRUE(s.equivalence_asked.empty());
  g.extensions.word[kExtensionWordDoubleByte] = &session;
  EXPECT_EQ(wztxsam(0, 134), 1);
  ASSERT_EQ(s.equivalence_asked.size(), 1u);
  EXPECT_EQ(s.equivalence_asked[0], std::make_pair(138, 134)) << "0 stands for the session encoding";
  s.equivalent = 0;
  EXPECT_EQ(wztxsam(138, 134), 0);
  s.equivalent = -1;  // the services cannot tell: the class rules decide
  EXPECT_EQ(wztxsam(78, 97), -1);
  session.active = 0;
  s.equivalence_asked.clear();
  EXPECT_EQ(wztxsam(138, 134), 0);
  EXPECT_TRUE(s.equivalence_asked.empty()) << "an inactive state is no double-byte session";
  s.dbcs_option = 0;
  session.active = 1;
  EXPECT_EQ(wztxsam(138, 134), 0);
  EXPECT_TRUE(s.equivalence_asked.empty()) << "DBCS off keeps the single-byte rules";
  // An equivalent pair is copied by a transcoder made for it.
  s.dbcs_option = 1;
  s.equivalent = 1;
  Transcoder *t = nullptr;
  ASSERT_EQ(wztxtri(nullptr, &t, 138, 134, nullptr), 0);
  int32_t rc = 0;
  EXPECT_EQ(run(t, "\x82\xA0", 8, &rc), "\x82\xA0");
  EXPECT_EQ(rc, 0);
  wztxtrt(t);
}

// UCS-2 text goes to ASCII in a double-byte session, to the session
// encoding otherwise; other text is copied in both.
TEST_F(TranscodingTest, CopyIntoTheSessionCodePageOfADoubleByteSession) {
  DoubleByteSession session{1, 138, 0, 0};
  const std::string ucs2("\0A\x30\x42\0\xE9", 6);
  struct Case {
    int32_t encoding;
    bool state;
    int32_t rc;
    std::string out;
  } cases[] = {
      {138, true, kSubstituted, "A\x1A\xE9"},
      {97, true, kSubstituted, "A\x1A\xE9"},       // ASCII even when the session encoding is EBCDIC
      {97, false, kSubstituted, "\xC1\x1A\x51"},  // the session encoding otherwise
      {29, false, 0x2025, "A\x1A\xE9"},
  };
  for (const Case &c : cases) {
    wztxsss(nullptr, c.encoding);
    g.extensions.word[kExtensionWordDoubleByte] = c.state ? &session : nullptr;
    char out[8] = {};
    int32_t room = sizeof out;
    EXPECT_EQ(wztxm2cp(24, ucs2.data(), 6, out, &room), c.rc) << c.encoding << " " << c.state;
    EXPECT_EQ(bytes(out, static_cast<size_t>(room)), c.out) << c.encoding << " " << c.state;
  }
  // A session without the module's converter cannot write UCS-2 text into
  // a Shift_JIS page: only the double-byte state sends it to ASCII.
  wztxsss(nullptr, 138);
  g.extensions.word[kExtensionWordDoubleByte] = nullptr;
  char out[8] = {};
  int32_t room = sizeof out;
  EXPECT_NE(wztxm2cp(24, ucs2.data(), 6, out, &room), 0);
  session.active = 0;
  g.extensions.word[kExtensionWordDoubleByte] = &session;
  room = sizeof out;
  EXPECT_NE(wztxm2cp(24, ucs2.data(), 6, out, &room), 0) << "an inactive state is a single-byte session";
  // Text other than UCS-2 is copied whatever the session.
  session.active = 1;
  room = sizeof out;
  EXPECT_EQ(wztxm2cp(138, "\x82\xA0", 2, out, &room), 0);
  EXPECT_EQ(bytes(out, static_cast<size_t>(room)), "\x82\xA0");
}

TEST(LiteralTranslator, ReturnsTheLiteral) {
  const char *text = "literal";
  EXPECT_EQ(wztxlit(text, 0), text);
  EXPECT_EQ(wztxlit(text, 1), text);
  EXPECT_EQ(wztxdotr(), 0);
  EXPECT_EQ(wztxdods(), 0);
}

}  // namespace
