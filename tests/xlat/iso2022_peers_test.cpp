// The ISO-2022 converters against the C library's iconv and ICU, on random
// text of each pair's shared repertoire (the double-byte characters both
// peers convert, and ASCII without the two letters Shift_JIS gives other
// meanings): the module's output is the peer's byte for byte where the form
// has one spelling, reads back through the peer to the original otherwise,
// and the module reads the peer's output back to the original. Every
// capacity from 0 to the whole length gives a short answer and a readable
// prefix, never a byte past the room.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

constexpr int32_t kEucTw = 119, kEucCn = 125, kEucJp = 134, kSjis = 138, kEucKr = 140;
constexpr int32_t kJis = 167, kIsoKr = 168, kCnGb = 169, kCnCns = 172;
const std::string kKoreanHeader = "\x1B$)C";

using Convert = int32_t (*)(void *, const void *, int64_t, void *, int64_t *);

// One conversion descriptor per pair of names for the whole run, reset to
// its initial state before each use.
iconv_t descriptor(const char *from, const char *to) {
  // Closed at the program's end: a descriptor holds the converter's state.
  static struct Descriptors : std::map<std::pair<std::string, std::string>, iconv_t> {
    ~Descriptors() {
      for (const auto &entry : *this)
        if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
    }
  } open;
  auto [it, fresh] = open.try_emplace({from, to}, reinterpret_cast<iconv_t>(-1));
  if (fresh) it->second = iconv_open(to, from);
  return it->second;
}

std::optional<std::string> by_iconv(const char *from, const char *to, const std::string &in) {
  iconv_t cd = descriptor(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t left = in.size();
  char *dst = out.data();
  size_t room = out.size();
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1))
    return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

std::u16string by_icu(const char *from, const std::string &in) {
  UErrorCode e = U_ZERO_ERROR;
  UConverter *c = ucnv_open(from, &e);
  EXPECT_TRUE(U_SUCCESS(e)) << from << ": " << u_errorName(e);
  if (!U_SUCCESS(e)) return u"<no converter>";
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  std::u16string out(in.size() * 2 + 16, u'\0');
  const int32_t n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), in.data(),
                                  static_cast<int32_t>(in.size()), &e);
  ucnv_close(c);
  if (!U_SUCCESS(e)) return u"<" + std::u16string(u"error") + u">";
  out.resize(static_cast<size_t>(n));
  return out;
}

struct Pair {
  const char *what;
  Convert routine;
  int32_t eight, iso;                // the 8-bit form and the ISO-2022 form
  const char *iconv_eight, *iconv_iso;
  const char *icu_eight, *icu_iso;  // ICU names
  bool same_spelling;                // the peer's encoder spells the ISO-2022 form as this module does
  bool peer_reads_back;              // the peer's ISO-2022 output reads back here (same designations)
  bool icu_agrees;                   // ICU's 8-bit and ISO-2022 tables give one character the same code
};

const Pair kPairs[] = {
    {"EUC-JP", vztxcvj, kEucJp, kJis, "EUC-JP", "ISO-2022-JP", "EUC-JP", "ISO-2022-JP", true, true, true},
    {"Shift_JIS", vztxcvj, kSjis, kJis, "SHIFT_JIS", "ISO-2022-JP", "Shift_JIS", "ISO-2022-JP", true, true, true},
    {"EUC-KR", vztxcvk, kEucKr, kIsoKr, "EUC-KR", "ISO-2022-KR", "EUC-KR", "ISO-2022-KR", true, true, true},
    {"EUC-CN", vztxcvz, kEucCn, kCnGb, "EUC-CN", "ISO-2022-CN", "GB2312", "ISO-2022-CN", false, true, true},
    // The C library's ISO-2022-CN encoder prefers GB 2312 where a character
    // has both, which the CNS converter substitutes; ICU's EUC-TW and its
    // ISO-2022-CN plane 1 give some characters different codes.
    {"EUC-TW", vztxcvy, kEucTw, kCnCns, "EUC-TW", "ISO-2022-CN", "EUC-TW", "ISO-2022-CN", false, false, false},
};

// The double-byte characters of the 8-bit form that the C library converts
// both to Unicode and to the ISO-2022 form, as 8-bit pairs.
std::vector<std::string> repertoire(const Pair &p) {
  std::vector<std::string> chars;
  for (int a = 0xA1; a <= 0xFE; ++a) {
    for (int b = 0xA1; b <= 0xFE; ++b) {
      std::string euc{static_cast<char>(a), static_cast<char>(b)};
      // Shift_JIS characters are taken from the EUC-JP square.
      const char *square = p.eight == kSjis ? "EUC-JP" : p.iconv_eight;
      auto text = p.eight == kSjis ? by_iconv(square, "SHIFT_JIS", euc) : std::optional<std::string>(euc);
      if (!text || !by_iconv(p.iconv_eight, "UTF-8", *text) || !by_iconv(p.iconv_eight, p.iconv_iso, *text)) continue;
      chars.push_back(*text);
    }
  }
  return chars;
}

const std::vector<std::string> &texts(const Pair &p) {
  static std::map<const Pair *, std::vector<std::string>> made;
  auto [it, fresh] = made.try_emplace(&p);
  std::vector<std::string> &all = it->second;
  if (!fresh) return all;
  const std::vector<std::string> wide = repertoire(p);
  EXPECT_GT(wide.size(), 3000u) << p.what;
  std::string narrow = "ABCXYZabcxyz0189 .,;:!?()-+=*/#\n";
  std::mt19937 random(82);
  std::uniform_int_distribution<size_t> pick_wide(0, wide.size() - 1), pick_narrow(0, narrow.size() - 1);
  for (int t = 0; t < 120; ++t) {
    std::string s;
    const int runs = 1 + t % 9;
    for (int r = 0; r < runs; ++r) {
      const bool is_wide = (r + t) % 2 == 0;
      const int length = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < length; ++i) s += is_wide ? wide[pick_wide(random)] : std::string(1, narrow[pick_narrow(random)]);
    }
    all.push_back(s);
  }
  return all;
}

class Iso2022Peers : public xlattest::ConverterTest {
 protected:
  int32_t ours(const Pair &p, bool to_iso, const std::string &in, int64_t capacity, std::string *out) {
    return xlattest::run_pair(p.routine, to_iso ? p.eight : p.iso, to_iso ? p.iso : p.eight, in, capacity, out);
  }
  std::string whole(const Pair &p, bool to_iso, const std::string &in) {
    std::string out;
    EXPECT_EQ(0, ours(p, to_iso, in, static_cast<int64_t>(in.size() * 6 + 16), &out));
    return out;
  }
};

TEST_F(Iso2022Peers, AgainstIconvAndIcu) {
  for (const Pair &p : kPairs) {
    SCOPED_TRACE(p.what);
    for (const std::string &text : texts(p)) {
      const std::string iso = whole(p, true, text);
      // Read back by the C library, and by ICU to the same Unicode text.
      ASSERT_EQ(std::optional<std::string>(text), by_iconv(p.iconv_iso, p.iconv_eight, iso))
          << testing::PrintToString(iso);
      if (p.icu_agrees) {
        ASSERT_EQ(by_icu(p.icu_eight, text), by_icu(p.icu_iso, p.iso == kIsoKr ? kKoreanHeader + iso : iso));
      }
      // The module reads its own output back.
      ASSERT_EQ(text, whole(p, false, iso));

      const std::optional<std::string> peer = by_iconv(p.iconv_eight, p.iconv_iso, text);
      ASSERT_TRUE(peer.has_value());
      std::string spelled = *peer;
      if (p.iso == kIsoKr) {
        // The peer announces the Korean set once at the start; this module
        // writes no announcement and reads one.
        ASSERT_EQ(kKoreanHeader, spelled.substr(0, 4));
        ASSERT_EQ(text, whole(p, false, spelled));
        spelled.erase(0, 4);
      }
      if (p.same_spelling) {
        ASSERT_EQ(spelled, iso) << testing::PrintToString(text);
      }
      if (p.peer_reads_back) {
        ASSERT_EQ(text, whole(p, false, spelled)) << testing::PrintToString(spelled);
      }
    }
  }
}

// Every capacity short of the whole output answers 0x80002011; what was
// written is a prefix of the whole (decoding) or, its open run closed,
// ISO-2022 text the peer reads to a prefix of the source (encoding).
TEST_F(Iso2022Peers, EveryCapacity) {
  for (const Pair &p : kPairs) {
    SCOPED_TRACE(p.what);
    const std::vector<std::string> &all = texts(p);
    for (size_t k = 0; k < all.size(); k += 10) {
      const std::string &text = all[k];
      const std::string iso = whole(p, true, text);
      for (int64_t cap = 0; cap < static_cast<int64_t>(iso.size()); ++cap) {
        std::string out;
        ASSERT_EQ(WZ_TARGET_TOO_SMALL, ours(p, true, text, cap, &out)) << cap;
        const std::optional<std::string> back = by_iconv(p.iconv_iso, p.iconv_eight, out);
        ASSERT_TRUE(back.has_value()) << cap << " " << testing::PrintToString(out);
        ASSERT_EQ(text.substr(0, back->size()), *back) << cap;
      }
      const std::string eight = whole(p, false, iso);
      for (int64_t cap = 0; cap < static_cast<int64_t>(eight.size()); ++cap) {
        std::string out;
        ASSERT_EQ(WZ_TARGET_TOO_SMALL, ours(p, false, iso, cap, &out)) << cap;
        ASSERT_EQ(eight.substr(0, out.size()), out) << cap;
        ASSERT_GE(out.size() + 2, static_cast<size_t>(cap)) << "stops only where a character does not fit";
      }
    }
  }
}

}  // namespace
