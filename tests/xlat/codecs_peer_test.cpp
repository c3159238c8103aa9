// The Japanese and Korean pairs and UTF-8 against Python's codecs (run as
// a host program): random text of each pair's shared repertoire is written
// and read as the peer writes and reads it, whole and at every target size;
// damaged UTF-8 is refused exactly where the peer's strict decoder refuses
// it and read to the same text elsewhere.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::convert;
using xlattest::Outcome;
using xlattest::unhex;

struct PeerLine {
  std::string kind, a, b, c;
};

struct PythonPair {
  const char *codec;
  int32_t eight, iso;
  int32_t (*routine)(void *, const void *, int64_t, void *, int64_t *);
  std::string header;  // the peer's announcement before the first shift
};

const PythonPair kPythonPairs[] = {
    {"euc_jp", 134, 167, vztxcvj, ""},
    {"shift_jis", 138, 167, vztxcvj, ""},
    {"euc_kr", 140, 168, vztxcvk, "\x1B$)C"},
};

class PythonCodecs : public xlattest::ConverterTest {
 protected:
  // Runs the oracle once for the whole binary: its lines, or null with
  // the reason in *error.
  static const std::vector<PeerLine> *lines(std::string *error) {
    static bool ran = false, ok = false;
    static std::string output;
    static std::vector<PeerLine> all;
    if (!ran) {
      ran = true;
      output = zyntest::run_python_file("tests/xlat/codecs_oracle.py", {}, &ok);
      std::istringstream in(ok ? output : std::string());
      for (std::string line; std::getline(in, line);) {
        PeerLine l;
        std::istringstream(line) >> l.kind >> l.a >> l.b >> l.c;
        all.push_back(l);
      }
    }
    *error = ok ? std::string() : output;
    return ok ? &all : nullptr;
  }

  int32_t pair(const PythonPair &p, bool to_iso, const std::string &in, int64_t capacity, std::string *out) {
    return xlattest::run_pair(p.routine, to_iso ? p.eight : p.iso, to_iso ? p.iso : p.eight, in, capacity, out);
  }
};

TEST_F(PythonCodecs, JapaneseAndKoreanPairsWholeAndAtEverySize) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  std::string error;
  const std::vector<PeerLine> *all = lines(&error);
  ASSERT_NE(all, nullptr) << error;
  int checked = 0;
  for (const PythonPair &p : kPythonPairs) {
    SCOPED_TRACE(p.codec);
    int n = 0;
    for (const PeerLine &l : *all) {
      if (l.kind != "pair" || l.a != p.codec) continue;
      const std::string eight = unhex(l.b), peer_iso = unhex(l.c);
      ASSERT_EQ(p.header, peer_iso.substr(0, p.header.size()));
      const std::string spelled = peer_iso.substr(p.header.size());
      std::string iso, back, read;
      const int64_t big = static_cast<int64_t>(eight.size() * 6 + 16);
      ASSERT_EQ(0, pair(p, true, eight, big, &iso));
      ASSERT_EQ(spelled, iso) << "written as the peer writes it: " << l.b;
      ASSERT_EQ(0, pair(p, false, peer_iso, big, &read));
      ASSERT_EQ(eight, read) << "the peer's text, announcement and all, reads back: " << l.c;
      ++checked;
      if (n++ % 10) continue;
      // Every shorter target: a short answer; what was written is a prefix
      // of the whole (to the 8-bit form) or ISO-2022 text, its run closed,
      // that reads back to a prefix of the source.
      for (int64_t cap = 0; cap < static_cast<int64_t>(iso.size()); ++cap) {
        std::string out;
        ASSERT_EQ(WZ_TARGET_TOO_SMALL, pair(p, true, eight, cap, &out)) << cap;
        ASSERT_EQ(0, pair(p, false, out, big, &back)) << cap;
        ASSERT_EQ(eight.substr(0, back.size()), back) << cap;
      }
      for (int64_t cap = 0; cap < static_cast<int64_t>(eight.size()); ++cap) {
        std::string out;
        ASSERT_EQ(WZ_TARGET_TOO_SMALL, pair(p, false, spelled, cap, &out)) << cap;
        ASSERT_EQ(eight.substr(0, out.size()), out) << cap;
        ASSERT_GE(out.size() + 2, static_cast<size_t>(cap)) << "stops only where a character does not fit";
      }
    }
    EXPECT_GT(n, 100) << "the oracle printed too few texts";
  }
  EXPECT_GT(checked, 0);
}

TEST_F(PythonCodecs, Utf8WholeAtEverySizeAndOnDamagedText) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  std::string error;
  const std::vector<PeerLine> *all = lines(&error);
  ASSERT_NE(all, nullptr) << error;
  int texts = 0, damaged = 0;
  for (const PeerLine &l : *all) {
    if (l.kind == "utf8") {
      const std::string ucs2 = l.a == "-" ? "" : unhex(l.a), utf8 = l.b == "-" ? "" : unhex(l.b);
      Outcome there = convert(vztxutf, 0, ucs2, static_cast<int64_t>(utf8.size()));
      ASSERT_EQ(there.rc, 0) << l.a;
      ASSERT_EQ(there.out, utf8) << l.a;
      Outcome back = convert(vztxutf, 1, utf8, static_cast<int64_t>(ucs2.size()));
      ASSERT_EQ(back.rc, 0) << l.b;
      ASSERT_EQ(back.out, ucs2) << l.b;
      if (texts++ % 10 == 0) {
        for (int64_t cap = 0; cap < static_cast<int64_t>(utf8.size()); ++cap) {
          Outcome o = convert(vztxutf, 0, ucs2, cap);
          ASSERT_EQ(o.rc, WZ_TARGET_TOO_SMALL) << cap;
          ASSERT_EQ(o.needed, static_cast<int32_t>(utf8.size())) << cap;
        }
        for (int64_t cap = 0; cap < static_cast<int64_t>(ucs2.size()); ++cap) {
          Outcome o = convert(vztxutf, 1, utf8, cap);
          ASSERT_EQ(o.rc, WZ_TARGET_TOO_SMALL) << cap;
          ASSERT_EQ(o.needed, static_cast<int32_t>(ucs2.size())) << cap;
        }
      }
    } else if (l.kind == "utf8check") {
      const std::string utf8 = unhex(l.a);
      Outcome o = convert(vztxutf, 1, utf8, static_cast<int64_t>(utf8.size() * 2));
      if (l.b == "-") {
        EXPECT_EQ(o.rc, WZ_INVALID_CHARACTER) << "the peer refuses " << l.a;
      } else {
        EXPECT_EQ(o.rc, 0) << "the peer reads " << l.a;
        EXPECT_EQ(o.out, unhex(l.b)) << l.a;
      }
      ++damaged;
    }
  }
  EXPECT_GT(texts, 100);
  EXPECT_GT(damaged, 100);
}

}  // namespace
