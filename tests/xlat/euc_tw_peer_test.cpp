// Traditional Chinese written by a peer: the C library's ISO-2022-CN and
// EUC-TW of the same lines (tests/xlat/fixtures, made by
// make_euc_tw_peer.py from CNS plane-1 characters that GB 2312 lacks, so
// the peer designates the CNS set). The module reads the peer's ISO-2022-CN
// to the peer's EUC-TW, whole and at every target size, and writes the
// EUC-TW back as ISO-2022-CN of the same text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "process.h"
#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

constexpr int32_t kTwEuc = 119, kTwIso = 172;

std::string fixture_bytes(const std::string &name) {
  std::ifstream in(zyntest::source_dir() + "/tests/xlat/fixtures/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class EucTwPeer : public xlattest::ConverterTest {
 protected:
  int32_t run(int32_t from, int32_t to, const std::string &in, int64_t capacity, std::string *out) {
    return xlattest::run_pair(vztxcvy, from, to, in, capacity, out);
  }
};

TEST_F(EucTwPeer, ReadsThePeersIso2022CnAndWritesItBack) {
  const std::string iso = fixture_bytes("euc_tw_peer.iso2022cn"), euc = fixture_bytes("euc_tw_peer.euctw");
  ASSERT_GT(iso.size(), 500u);
  ASSERT_GT(euc.size(), 500u);
  std::string out;
  ASSERT_EQ(0, run(kTwIso, kTwEuc, iso, static_cast<int64_t>(iso.size()), &out));
  EXPECT_EQ(euc, out);
  // Written back, the module designates again after every shift-in where
  // the peer does once a line: both are ISO-2022-CN of the same text.
  std::string written;
  ASSERT_EQ(0, run(kTwEuc, kTwIso, euc, static_cast<int64_t>(euc.size() * 3), &written));
  ASSERT_EQ(0, run(kTwIso, kTwEuc, written, static_cast<int64_t>(written.size()), &out));
  EXPECT_EQ(euc, out);
}

TEST_F(EucTwPeer, EveryShorterTargetGivesAPrefix) {
  const std::string iso = fixture_bytes("euc_tw_peer.iso2022cn"), euc = fixture_bytes("euc_tw_peer.euctw");
  const size_t line_end = iso.find('\n', iso.find('\n') + 1) + 1;  // the first two lines
  const std::string lines = iso.substr(0, line_end), whole = euc.substr(0, euc.find('\n', euc.find('\n') + 1) + 1);
  for (int64_t cap = 0; cap < static_cast<int64_t>(whole.size()); ++cap) {
    std::string out;
    ASSERT_EQ(WZ_TARGET_TOO_SMALL, run(kTwIso, kTwEuc, lines, cap, &out)) << cap;
    ASSERT_EQ(whole.substr(0, out.size()), out) << cap;
    ASSERT_GE(out.size() + 2, static_cast<size_t>(cap)) << "stops only where a character does not fit";
  }
}

}  // namespace
