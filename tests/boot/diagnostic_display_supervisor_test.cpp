// The diagnostic display in a booted supervisor: the statement and the
// option CDE reach the real tables through the real option engine.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_host.h"
#include "supervisor_harness.h"
#include "log_lines.h"

namespace {

// The log lines a call writes.
template <typename Call>
std::vector<std::string> lines_logged_by(Call &&call, int32_t *rc) {
  // The list is shared with the recorder, so it is emptied before each call, and the return hands
  // out a copy that the next call's clearing can't touch.
  std::vector<std::string> &lines = zyntest::log_lines();
  // While the call runs, the log slot of the live message vector points at the recorder. The old
  // entry goes back afterwards, so later output takes its usual way.
  void **slot = &v_global_gcb_anchor->message_vector->slot[kMvRebLog];
  void *saved = *slot;
  lines.clear();
  *slot = reinterpret_cast<void *>(&zyntest::record_log_line);
  *rc = call();
  *slot = saved;
  return lines;
}

// The words go in as writable char arrays, hence the copy of the literal.
int32_t statement(const char *request) {
  char cde[] = "CDE";
  std::string copy = request;
  char *words[] = {cde, copy.data()};
  return vacde(2, words, nullptr, 0);
}

TEST(DiagnosticDisplayInSupervisor, EachRequestWritesItsTable) {
  ASSERT_TRUE(zyntest::in_supervisor());
  struct Case {
    const char *request;
    const char *summary;  // how the table's last line begins
  } cases[] = {{"I", "Images = "}, {"MP", "Pools = "}, {"S", "Stacks = "}, {"SP", "Stacks = "}};
  // Starting rc at -1 means that a 0 can only come from the call itself.
  for (const Case &c : cases) {
    int32_t rc = -1;
    std::vector<std::string> out = lines_logged_by([&] { return statement(c.request); }, &rc);
    EXPECT_EQ(0, rc) << c.request;
    ASSERT_FALSE(out.empty()) << c.request;
    // Searching backwards from position 0 can match only at 0, so this is a prefix test that
    // leaves the counts after it open.
    EXPECT_EQ(0u, out.back().rfind(c.summary, 0)) << c.request << ": " << out.back();
  }
  int32_t rc = 0;
  EXPECT_TRUE(lines_logged_by([] { return statement("MX"); }, &rc).empty());
  EXPECT_EQ(RC_CDE_INVALID, rc);
}

TEST(DiagnosticDisplayInSupervisor, TheOptionShowsATableOnceTheMainImageRuns) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // Without this flag the option answers 0 and shows nothing, so the checks below would fail for
  // another reason.
  ASSERT_TRUE(v_global_gcb_anchor->option_block->flags & OPT_MAIN_VECTOR) << "the main image's vector is in place";
  int32_t rc = -1;
  std::vector<std::string> out = lines_logged_by([] { return wyrcset("CDE", 3, 0, 0, 0, "M", 1, nullptr); }, &rc);
  EXPECT_EQ(0, rc);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(0u, out.back().rfind("Pools = ", 0)) << out.back();
}

}  // namespace
