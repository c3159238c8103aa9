// Double-byte sessions through the string-services stand-ins (ZYNPIRU for
// UTF-8, ZYNPIRD for Shift_JIS and EUC-JP) and ZYNKOB's installation: each
// module is opened by hand, attached to a test GCB and entered through its
// component descriptor, whose entry installs its vector through the
// supervisor's export routine, as the image manager would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "boot_images.h"
#include "process.h"
#include "util_strings.h"
#include "utility_fixture.h"

namespace {

using utiltest::UtilityGcb;

constexpr int kWtblSlotHiexprt = 71;

struct Exported {
  int64_t destination = -1;
  void **vector = nullptr;
};
Exported g_exported;
void **g_destinations;

int32_t fake_hiexprt(int64_t destination, void **vector, PIDB *) {
  g_exported = {destination, vector};
  g_destinations[destination] = vector + 3;
  return 0;
}

class StringServices : public testing::Test {
 protected:
  UtilityGcb g;
  void *wtbl[100] = {};
  void *destinations[8] = {};
  uint8_t uses[522] = {};
  DoubleByteSession session{1, kEncodingUtf8, 1, 0};
  char names[8][8] = {{}, {}, {}, {}, {'Z', 'Y', 'N', 'P', 'I', 'R', 'S', ' '}};  // destination 4 is named
  void *handle = nullptr;

  void SetUp() override {
    g.fill_default_tables();
    wtbl[kWtblSlotHiexprt] = reinterpret_cast<void *>(&fake_hiexprt);
    destinations[0] = wtbl;
    g.gcb.dest_table = destinations;
    g.gcb.dest_names = names;
    g.gcb.use_array = uses;
    g.extensions.word[kExtensionWordDoubleByte] = &session;
    g_destinations = destinations;
    g_exported = {};
  }
  void TearDown() override {
    if (handle) dlclose(handle);
  }

  // Opens the module, gives it this GCB and calls its entry.
  void enter(const char *file, const char *descriptor) {
    handle = dlopen((zyntest::root_dir() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto main_entry = reinterpret_cast<void *(*)(GCB *, PIDB *)>(dlsym(handle, "mcn_main"));
    ASSERT_NE(main_entry, nullptr);
    ASSERT_NE(main_entry(&g.gcb, nullptr), nullptr);
    auto *pcn = static_cast<const ComponentDescriptor *>(dlsym(handle, descriptor));
    ASSERT_NE(pcn, nullptr);
    ASSERT_EQ(pcn->entry(nullptr, nullptr), 0);
  }

  std::string up(std::string s) {
    wzstrup(s.data(), static_cast<int64_t>(s.size()));
    return s;
  }
  std::string low(std::string s) {
    wzstrlo(s.data(), static_cast<int64_t>(s.size()));
    return s;
  }
  std::string xlt(uint32_t table, std::string s) {
    EXPECT_EQ(wztxxlt(table, s.data(), s.data(), static_cast<int64_t>(s.size())), 0);
    return s;
  }
};

TEST_F(StringServices, Utf8SessionChangesCaseByCharacter) {
  enter("zynpiru", "pcn_ZYNPIRU");
  EXPECT_EQ(g_exported.destination, 4);
  // ASCII prefix by the table, then sharp s (kept), e acute, ij, l with middle dot.
  EXPECT_EQ(up("stra\xc3\x9f" "e \xc3\xa9" "a \xc4\xb3 \xc5\x80"), "STRA\xc3\x9f" "E \xc3\x89" "A \xc4\xb2 \xc4\xbf");
  EXPECT_EQ(low("STRA\xc3\x9f" "E \xc3\x89" "A \xc4\xb2 \xc4\xbf"), "stra\xc3\x9f" "e \xc3\xa9" "a \xc4\xb3 \xc5\x80");
  // A three-byte character whose bytes look like Latin-1 letters stays whole.
  EXPECT_EQ(up("\xe2\x82\xac" "x"), "\xe2\x82\xac" "X");
  // Translation touches single-byte characters only.
  EXPECT_EQ(xlt(kTableUpper, "a\xc3\xa9z"), "A\xc3\xa9Z");
  // A text cut inside a character: the stray lead byte is passed over.
  EXPECT_EQ(up("ab\xc3"), "AB\xc3");
}

TEST_F(StringServices, Utf8SessionRebuildsTheCaseAndClassTables) {
  enter("zynpiru", "pcn_ZYNPIRU");
  uint8_t replaced[256] = {};
  ASSERT_EQ(wztxreg(kTableUpper, replaced), 0);
  ASSERT_EQ(wztxreg(kTableUpper, nullptr), 0);
  EXPECT_EQ(g.tables[kTableUpper][int{'a'}], 'A');
  EXPECT_EQ(g.tables[kTableUpper][0xE9], 0xE9) << "bytes above 0x7F are no letters of a UTF-8 session";
  ASSERT_EQ(wztxreg(kTableClass, nullptr), 0);
  EXPECT_EQ(g.tables[kTableClass][int{'7'}], kClassDigit | kClassHex);
  EXPECT_EQ(g.tables[kTableClass][0xC9], 0);
  ASSERT_EQ(wztxreg(kTableToTransport, nullptr), 0);
  EXPECT_EQ(g.tables[kTableToTransport][0xE9], 0xE9);
}

TEST_F(StringServices, ShiftJisTrailBytesAreNotLetters) {
  session = {1, kEncodingShiftJis, 0, 0};
  enter("zynpird", "pcn_ZYNPIRD");
  // 0x83 0x41 is one character whose second byte is the code of 'A'; 0x82
  // 0x60 and 0x82 0x81 are the full-width capital and small A.
  EXPECT_EQ(low("AB\x82\x60\x83\x41" "C"), "ab\x82\x81\x83\x41" "c");
  EXPECT_EQ(up("ab\x82\x81\x83\x61" "c"), "AB\x82\x60\x83\x61" "C");
  EXPECT_EQ(xlt(kTableLower, "A\x83\x41" "B"), "a\x83\x41" "b");
  // Half-width katakana are single bytes.
  EXPECT_EQ(xlt(kTableUpper, "\xb1" "a"), "\xb1" "A");
}

TEST_F(StringServices, EucSessionFollowsTheSessionEncoding) {
  session = {1, kEncodingEucJp, 0, 0};
  enter("zynpird", "pcn_ZYNPIRD");
  EXPECT_EQ(low("A\xa3\xc1\x8f\xa1\x41" "B"), "a\xa3\xe1\x8f\xa1\x41" "b");
  EXPECT_EQ(up("a\xa3\xe1"), "A\xa3\xc1");
}

// Caseless comparison and equality in a double-byte session go to the
// module's own routines, which fold whole characters: a trail byte that
// looks like a letter is no letter, a full-width or Latin letter is one.
TEST_F(StringServices, CaselessComparisonFoldsWholeCharacters) {
  struct Case {
    const char *what;
    int32_t encoding;
    std::string a, b;
    int32_t compare;  // wzstcmn
  } cases[] = {
      {"full-width a and A", kEncodingShiftJis, "x\x82\x81", "X\x82\x60", 0},
      {"trail bytes 'A' and 'a' differ", kEncodingShiftJis, "\x83\x41", "\x83\x61", -2},
      {"difference in a second byte", kEncodingShiftJis, "a\x82\x60", "A\x82\x61", -3},
      {"blank extension", kEncodingShiftJis, "ab", "AB  ", 0},
      {"longer text greater than blanks", kEncodingShiftJis, "abc", "AB", 3},
      {"character against blank", kEncodingShiftJis, "a", "A\x82\x60", -2},
      {"half-width katakana is one byte", kEncodingShiftJis, "\xb1" "a", "\xb1" "A", 0},
      {"euc full-width", kEncodingEucJp, "\xa3\xe1\xa3\xe2", "\xa3\xc1\xa3\xc2", 0},
      {"euc three-byte character", kEncodingEucJp, "\x8f\xa1\x61", "\x8f\xa1\x41", 3},
      {"utf-8 e acute", kEncodingUtf8, "caf\xc3\xa9", "CAF\xc3\x89", 0},
      {"utf-8 sharp s has no capital", kEncodingUtf8, "\xc3\x9f", "SS", 1},
      {"utf-8 cut character", kEncodingUtf8, "a\xc3", "A\xc3\xa9", -3},
      {"both empty", kEncodingShiftJis, "", "", 0},
  };
  for (int32_t encoding : {kEncodingShiftJis, kEncodingEucJp, kEncodingUtf8}) {
    if (handle) dlclose(handle);
    handle = nullptr;
    session = {1, encoding, encoding == kEncodingUtf8 ? 1 : 0, 0};
    if (encoding == kEncodingUtf8) enter("zynpiru", "pcn_ZYNPIRU");
    else enter("zynpird", "pcn_ZYNPIRD");
    for (const Case &c : cases) {
      if (c.encoding != encoding) continue;
      const auto alen = static_cast<int32_t>(c.a.size()), blen = static_cast<int32_t>(c.b.size());
      EXPECT_EQ(wzstcmn(c.a.data(), alen, c.b.data(), blen), c.compare) << c.what;
      EXPECT_EQ(wzstcmn(c.b.data(), blen, c.a.data(), alen), -c.compare) << c.what << " (turned round)";
      if (alen == blen) {
        EXPECT_EQ(wzsteqn(c.a.data(), alen, c.b.data(), blen), c.compare == 0 ? 1 : 0) << c.what;
      }
    }
  }
  // Null texts and negative lengths read nothing.
  EXPECT_EQ(wzstcmn(nullptr, 0, "  ", 2), 0);
  EXPECT_EQ(wzstcmn("ab", -5, "", 0), 0);
  EXPECT_EQ(wzsteqn("ab", 2, "ab ", 3), 0) << "lengths differ";
}

// The encoding codes (slot 80), the equivalence test (77) and the
// converter's refusals (14); the conversions themselves need the national-
// language extension and are tested in a booted supervisor.
TEST_F(StringServices, EncodingCodesEquivalenceAndRefusals) {
  for (const char *variant : {"zynpiru", "zynpird"}) {
    if (handle) dlclose(handle);
    handle = nullptr;
    enter(variant, std::string(variant) == "zynpiru" ? "pcn_ZYNPIRU" : "pcn_ZYNPIRD");
    auto **v = static_cast<void **>(destinations[4]);
    auto codes = reinterpret_cast<int32_t (*)(int32_t, int32_t *, int32_t *)>(v[80]);
    auto same = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(v[77]);
    auto convert = reinterpret_cast<int64_t (*)(const void *, int64_t, void *, int64_t, int32_t, int32_t, int64_t)>(v[14]);
    ASSERT_TRUE(codes && same && convert) << variant;

    struct Code {
      int32_t encoding, second;  // second 0: unknown
    } known[] = {{138, 138}, {134, 134}, {20, 20}, {19, 19}, {24, 19}, {25, 25}, {29, 0}, {136, 0}, {-1, 0}, {9999, 0}};
    for (const Code &c : known) {
      int32_t first = -7, second = -7;
      const int32_t rc = codes(c.encoding, &first, &second);
      if (c.second == 0) {
        EXPECT_NE(0, rc) << variant << " " << c.encoding;
        EXPECT_EQ(-7, second) << "nothing stored for an unknown encoding";
      } else {
        EXPECT_EQ(0, rc) << variant << " " << c.encoding;
        EXPECT_EQ(1, first) << "one family: the supervisor always passes the codes";
        EXPECT_EQ(c.second, second) << variant << " " << c.encoding;
      }
    }
    EXPECT_EQ(1, same(19, 24));
    EXPECT_EQ(1, same(138, 138));
    EXPECT_EQ(0, same(138, 134));
    EXPECT_EQ(0, same(24, 25));
    EXPECT_EQ(0, same(29, 29)) << "an encoding the services do not know";

    char out[8] = {};
    EXPECT_EQ(0, convert("", 0, out, 8, 138, 20, 0)) << "nothing to convert";
    EXPECT_EQ(-1, convert("ab", -1, out, 8, 138, 20, 0));
    EXPECT_EQ(-1, convert("ab", 2, out, -1, 138, 20, 0));
    EXPECT_EQ(-1, convert(nullptr, 2, out, 8, 138, 20, 0));
    EXPECT_EQ(-1, convert("ab", 2, nullptr, 8, 138, 20, 0));
    EXPECT_EQ(-1, convert("ab", 2, out, 8, 138, 208, 0)) << "no such encoding";
    EXPECT_EQ(-1, convert("ab", 2, out, 8, INT32_MIN, 20, 0));
    EXPECT_EQ(-1, convert("ab", 2, out, 8, 138, 20, 0)) << "no national-language extension in this process";
  }
}

TEST_F(StringServices, ZynkobInstallsDestinationTwo) {
  enter("zynkob", "pcn_ZYNKOB");
  EXPECT_EQ(g_exported.destination, 2);
  ASSERT_NE(destinations[2], nullptr);
  auto routine = reinterpret_cast<int32_t (*)(void)>(static_cast<void **>(destinations[2])[3]);
  EXPECT_NE(routine(), 0) << "nothing is served through it";
}

}  // namespace
