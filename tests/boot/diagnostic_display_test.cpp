// The diagnostic display's dispatch: which table a CDE request shows,
// which release hook runs first for a "P" request and with what kind, and
// the answers of the statement and the option. The tables and the hooks
// are wrapped at link time and only record that they were called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_supervisor.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_host.h"

namespace {

// Shared by the wrappers, which append in call order, so a release hook that ran after its table
// would show up as a different string.
std::vector<std::string> calls;
// Answered by the three table wrappers; the release hooks answer 0 whatever this holds.
int32_t report_answer = 0;

}  // namespace

extern "C" {
// The linker's wrap option sends calls of virthf here. C linkage keeps the names unmangled, as
// that matching needs.
int32_t __wrap_virthf(int32_t kinds) { calls.push_back("release I " + std::to_string(kinds)); return 0; }
int32_t __wrap_vmrthf(int32_t kinds) { calls.push_back("release M " + std::to_string(kinds)); return 0; }
int32_t __wrap_vtrthf(int32_t kinds) { calls.push_back("release S " + std::to_string(kinds)); return 0; }
int32_t __wrap_vicde(void) { calls.push_back("table I"); return report_answer; }
int32_t __wrap_vmcde(int32_t, char **, char *, int32_t) { calls.push_back("table M"); return report_answer; }
int32_t __wrap_vtcde(void) { calls.push_back("table S"); return report_answer; }
}

namespace {

class DiagnosticDisplay : public ::testing::Test {
 protected:
  // Each test gets a zeroed control block of its own behind the global anchor, with no option flag
  // set.
  void SetUp() override {
    calls.clear();
    report_answer = 0;
    saved_ = v_global_gcb_anchor;
    gcb_.option_block = &options_;
    v_global_gcb_anchor = &gcb_;
  }
  // The block is a member of the fixture and ends with it, so the anchor must not keep pointing
  // there.
  void TearDown() override { v_global_gcb_anchor = saved_; }
  int32_t statement(const char *request) {
    char cde[] = "CDE";
    std::string copy = request;
    char *words[] = {cde, copy.data()};
    return vacde(2, words, nullptr, 0);
  }
  // The value travels as pointer and length in a callback record, the way the option's handler
  // receives it. The copy outlives the call.
  int32_t option(const char *value) {
    std::string copy = value;
    WYR_CALLBACK record{};
    record.value.text = copy.data();
    record.value_length = static_cast<int32_t>(copy.size());
    return vacdeo(&record);
  }
  GCB *saved_ = nullptr;
  GCB gcb_{};
  OptionBlock options_{};
};

// For "IP" this gives "release I 1, table I"; with no calls it gives the empty string that the
// refused requests expect.
std::string joined() {
  std::string all;
  for (const std::string &c : calls) all += (all.empty() ? "" : ", ") + c;
  return all;
}

// The first letter picks the table and an optional P runs that table's release hook first. Case
// matters, P alone names no table, and a refused request must call neither hook nor table: "MPP"
// leaves no "release M 2" behind.
TEST_F(DiagnosticDisplay, StatementRequestsShowTheirTable) {
  struct Case {
    const char *request;
    int32_t answer;
    const char *calls;
  } cases[] = {
      {"I", 0, "table I"},
      {"M", 0, "table M"},
      {"S", 0, "table S"},
      {"IP", 0, "release I 1, table I"},
      {"MP", 0, "release M 2, table M"},
      {"SP", 0, "release S 8, table S"},
      {"MX", RC_CDE_INVALID, ""},
      {"MPP", RC_CDE_INVALID, ""},
      {"i", RC_CDE_INVALID, ""},
      {"m", RC_CDE_INVALID, ""},
      {"H", RC_CDE_INVALID, ""},
      {"P", RC_CDE_INVALID, ""},
      {"", RC_CDE_INVALID, ""},
  };
  for (const Case &c : cases) {
    calls.clear();
    EXPECT_EQ(c.answer, statement(c.request)) << c.request;
    EXPECT_EQ(c.calls, joined()) << c.request;
  }
}

// A wrong word count or a null word list is refused before any table is reached.
TEST_F(DiagnosticDisplay, StatementNeedsExactlyTwoWordsAndPassesTheTablesAnswerBack) {
  char cde[] = "CDE", m[] = "M", extra[] = "X";
  char *words[] = {cde, m, extra};
  EXPECT_EQ(RC_CDE_INVALID, vacde(1, words, nullptr, 0));
  EXPECT_EQ(RC_CDE_INVALID, vacde(3, words, nullptr, 0));
  EXPECT_EQ(RC_CDE_INVALID, vacde(2, nullptr, nullptr, 0));
  EXPECT_TRUE(calls.empty());
  report_answer = RC_NOMEM;
  EXPECT_EQ(RC_NOMEM, statement("M"));
}

// While the flag is clear, or there is no option block at all, the value isn't even judged:
// "nonsense" answers 0 just as "I" does.
TEST_F(DiagnosticDisplay, OptionShowsNothingBeforeTheMainImagesVector) {
  EXPECT_EQ(0, option("I"));
  EXPECT_EQ(0, option("nonsense"));
  EXPECT_TRUE(calls.empty());
  gcb_.option_block = nullptr;
  EXPECT_EQ(0, option("I"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(DiagnosticDisplay, OptionAnswersCarryTheOptionBit) {
  options_.flags |= OPT_MAIN_VECTOR;
  // Added to nonzero answers only: a table that answers RC_NOMEM gives RC_NOMEM + 0x10000000,
  // while 0 stays 0.
  constexpr int32_t kBit = 0x10000000;
  struct Case {
    const char *value;
    int32_t table_answer;
    int32_t answer;
    const char *calls;
  } cases[] = {
      {"I", 0, 0, "table I"},
      {"MP", 0, 0, "release M 2, table M"},
      {"H", 0, RC_CDE_INVALID + kBit, ""},  // the default value has no table
      {"MPXYZ", 0, RC_CDE_INVALID + kBit, ""},  // cut to four characters, still too long
      {"S", RC_NOMEM, RC_NOMEM + kBit, "table S"},
      {"", 0, RC_CDE_INVALID + kBit, ""},
  };
  for (const Case &c : cases) {
    calls.clear();
    // Must be set before the call, since the table wrapper reads it when the option reaches it.
    report_answer = c.table_answer;
    EXPECT_EQ(c.answer, option(c.value)) << c.value;
    EXPECT_EQ(c.calls, joined()) << c.value;
  }
}

}  // namespace
