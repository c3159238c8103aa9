// The WGDEBUG option's words: which switches each sets and clears, the NO
// prefix, the prefix match, and what an unknown word logs and answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codegen_services.h"
#include "log_capture.h"
#include "options_services.h"
#include "rc_options.h"

namespace {

class Wgdebug : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.install();
    saved_extend_ = hm_extend_memory;
  }
  void TearDown() override {
    hm_extend_memory = saved_extend_;
    log_.remove();
  }
  // Runs the option routine over exactly `text` (no terminator after it,
  // so a read past its end is a fault under the sanitizers).
  int32_t set(const std::string &text) {
    std::unique_ptr<char[]> copy(new char[text.size()]);
    if (!text.empty()) memcpy(copy.get(), text.data(), text.size());
    WYR_CALLBACK record{};
    record.value.text = text.empty() ? nullptr : copy.get();
    record.value_length = static_cast<int32_t>(text.size());
    return hgopt_wgdebug(&record);
  }
  int32_t &flags() { return log_.control.flags; }
  cgtest::LogCapture log_;
  int32_t saved_extend_ = 0;
};

struct WordCase {
  const char *text;
  int32_t before;
  int32_t after;
  bool ok;
  const char *logged;  // the rest of the text reported, or null
};

TEST_F(Wgdebug, WordsSetAndClearTheirSwitches) {
  const WordCase cases[] = {
      {"DISALL", 0, WG_DIS | WG_DISALL, true, nullptr},
      {"NODISALL", WG_DIS | WG_DISALL | WG_ICODE, WG_ICODE, true, nullptr},
      {"DIS", 0, WG_DIS, true, nullptr},
      {"dis", 0, WG_DIS, true, nullptr},
      {"disALL", 0, WG_DIS | WG_DISALL, true, nullptr},
      {"NODIS", WG_DIS | WG_DISALL, WG_DISALL, true, nullptr},
      {"NOTRACK", 0, WG_NOTRACK, true, nullptr},
      {"TRACK", WG_NOTRACK | WG_TIME, WG_TIME, true, nullptr},
      {"notrack", 0, WG_NOTRACK, true, nullptr},
      {"V SIZE", 0, WG_VERBOSE | WG_SIZE, true, nullptr},
      {"V,SIZE", 0, WG_VERBOSE | WG_SIZE, true, nullptr},
      {"ICODE PERF ICNT TIME ALL", 0, WG_ICODE | WG_PERF | WG_ICNT | WG_TIME | WG_ALL, true, nullptr},
      {"icode perf icnt time all v size", 0,
       WG_ICODE | WG_PERF | WG_ICNT | WG_TIME | WG_ALL | WG_VERBOSE | WG_SIZE, true, nullptr},
      {"NOICODE noperf", WG_ICODE | WG_PERF | WG_NATIVE, WG_NATIVE, true, nullptr},
      {"'DIS'", 0, WG_DIS, true, nullptr},
      {"''", WG_TIME, WG_TIME, true, nullptr},
      {"TIMER", 0, WG_TIME, true, nullptr},  // TIME matches, the R is the separator
      {"", WG_SIZE, WG_SIZE, true, nullptr},
      // VERBOSE matches V; the scan goes on at RBOSE.
      {"VERBOSE", 0, WG_VERBOSE, false, "RBOSE"},
      // Words before the bad one keep their effect.
      {"DIS FOO SIZE", 0, WG_DIS, false, "FOO SIZE"},
      {"NOFOO", WG_DIS, WG_DIS, false, "FOO"},
      {"Dis", 0, 0, false, "Dis"},
      {"disall", 0, WG_DIS, false, "ll"},  // "dis", then "ll"
      {"V  SIZE", 0, WG_VERBOSE, false, " SIZE"},
      {"NO", 0, 0, false, ""},
      {"N", 0, 0, false, "N"},
  };
  for (const WordCase &c : cases) {
    flags() = c.before;
    log_.lines.clear();
    const int32_t rc = set(c.text);
    EXPECT_EQ(c.after, flags()) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(0, rc) << c.text;
      EXPECT_TRUE(log_.lines.empty()) << c.text;
    } else {
      EXPECT_EQ(RC_OPTION_INVALID, rc) << c.text;
      ASSERT_EQ(1u, log_.lines.size()) << c.text;
      EXPECT_EQ(std::string("ERROR:  INVALID WGDEBUG OPTION VALUE: ") + c.logged + " %n", log_.lines[0]) << c.text;
    }
  }
}

TEST_F(Wgdebug, MmapAlsoSetsTheExportedWord) {
  hm_extend_memory = 0;
  EXPECT_EQ(0, set("MMAP"));
  EXPECT_EQ(WG_MMAP, flags());
  EXPECT_EQ(1, hm_extend_memory);
  EXPECT_EQ(0, set("NOMMAP"));
  EXPECT_EQ(0, flags());
  EXPECT_EQ(0, hm_extend_memory);
  EXPECT_EQ(0, set("mmap"));
  EXPECT_EQ(1, hm_extend_memory);
}

TEST_F(Wgdebug, NoRecordOrNoTextChangesNothing) {
  flags() = WG_TIME;
  EXPECT_EQ(0, hgopt_wgdebug(nullptr));
  WYR_CALLBACK record{};
  record.value_length = 5;  // a length without a text
  EXPECT_EQ(0, hgopt_wgdebug(&record));
  char text[] = "DIS";
  record.value.text = text;
  record.value_length = -3;
  EXPECT_EQ(0, hgopt_wgdebug(&record));
  EXPECT_EQ(WG_TIME, flags());
}

// Every prefix of a long word list ends inside the text: a cut in the
// middle of a word is reported, never read past.
TEST_F(Wgdebug, EveryCutOfALongTextStaysInsideIt) {
  const std::string all = "NODISALL,ICODE,PERF,ICNT,SIZE,TIME,V,ALL,MMAP,NOTRACK,NOMMAP,TRACK,'DIS'";
  for (size_t n = 0; n <= all.size(); ++n) {
    flags() = 0;
    log_.lines.clear();
    const int32_t rc = set(all.substr(0, n));
    EXPECT_TRUE(rc == 0 || rc == RC_OPTION_INVALID) << n;
    EXPECT_EQ(rc == 0 ? 0u : 1u, log_.lines.size()) << n;
  }
  flags() = 0;
  EXPECT_EQ(0, set(all));
  EXPECT_EQ(WG_ICODE | WG_PERF | WG_ICNT | WG_SIZE | WG_TIME | WG_VERBOSE | WG_ALL | WG_DIS, flags());
}

// Texts far longer than any word list: scanned to their end; a long
// unknown rest is reported cut to 256 bytes, so that the line fits the log
// writers' 512 bytes (they drop a line that does not fit).
TEST_F(Wgdebug, LongTextsAreScannedToTheirEnd) {
  std::string words;
  for (int k = 0; k < 40000; ++k) words += k % 2 ? "NOSIZE," : "SIZE,";
  words += "V";
  flags() = 0;
  EXPECT_EQ(0, set(words));
  EXPECT_EQ(WG_VERBOSE, flags());
  EXPECT_TRUE(log_.lines.empty());

  const std::string tail(300000, 'x');
  EXPECT_EQ(RC_OPTION_INVALID, set(words + "," + tail));
  ASSERT_EQ(1u, log_.lines.size());
  EXPECT_EQ("ERROR:  INVALID WGDEBUG OPTION VALUE: " + std::string(256, 'x') + " %n", log_.lines[0]);
  EXPECT_LT(log_.lines[0].size(), 512u);
}

}  // namespace
