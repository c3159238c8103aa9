// zyn as a process with STIMER and FULLSTIMER: the main image's start and
// end bring the two process notes, with the texts of the message library,
// in the time format STIMEFMT chooses; with NOSTIMER (STIMER is on by
// default) nothing is noted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "text_pattern.h"

namespace {

zyntest::ProcessResult run_zyn(const std::vector<std::string> &args) {
  zyntest::ProcessOptions o;
  for (const char *name : {"QKRN", "TKPATH", "WHICHTK", "QKRN_FAIL", "QKRN_FAIL_BOOT", "QKRN_REGISTRY",
                           "ZYN_MEMORY_INITIAL", "ZYN_MEMORY_DEBUG"})
    o.env[name] = std::nullopt;
  return zyntest::run_program(zyntest::root_dir() + "/zyn", args, o);
}

// The non-empty lines of the log, trailing blanks and tabs cut.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// Each line of `log` that matches one of `patterns`, in order, checked
// against the patterns one by one.
void expect_in_order(const std::vector<std::string> &log, const std::vector<std::string> &patterns) {
  size_t p = 0;
  for (const std::string &line : log)
    if (p < patterns.size() && zyntest::pattern_match(line, patterns[p])) ++p;
  EXPECT_EQ(patterns.size(), p) << "first pattern not found: " << (p < patterns.size() ? patterns[p] : "");
}

const std::string kSeconds = " +[0-9]+\\.[0-9][0-9] seconds";

TEST(UsageProcess, FullstimerNotesTheProcessAtTheMainImagesStartAndEnd) {
  zyntest::ProcessResult r = run_zyn({"-FULLSTIMER"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  const auto log = lines_of(r.err);
  std::vector<std::string> note_lines = {
      " +elapsed time" + kSeconds, " +user CPU time" + kSeconds, " +system CPU time" + kSeconds,
      " +memory high-water mark +[0-9]+K", " +major page faults +[0-9]+", " +minor page faults +[0-9]+",
      " +swaps +0", " +voluntary switches +[0-9]+", " +involuntary switches +[0-9]+", " +blocks read +[0-9]+",
      " +blocks written +[0-9]+"};
  std::vector<std::string> expected = {"NOTE: Usage figures of the process to the main image's start:"};
  expected.insert(expected.end(), note_lines.begin(), note_lines.end());
  expected.push_back("NOTE: ZYNCORVA ran as the kernel task.");
  expected.push_back("NOTE: Usage figures of the whole process:");
  expected.insert(expected.end(), note_lines.begin(), note_lines.end());
  expect_in_order(log, expected);
  EXPECT_EQ(std::string::npos, r.err.find("MSGERROR")) << r.err;
}

// STIMEFMT E turns the kernel's counting on: the five counter lines follow
// the process counts.
TEST(UsageProcess, KernelCountersAreNotedOnceCountingIsOn) {
  zyntest::ProcessResult r = run_zyn({"-FULLSTIMER", "-STIMEFMT", "E"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  expect_in_order(lines_of(r.err),
                  {"NOTE: Usage figures of the process to the main image's start:", " +blocks written +[0-9]+",
                   " +kernel threads created +[0-9]+", " +kernel waits completed +[0-9]+",
                   " +kernel blocking locks +[0-9]+", " +kernel pool allocations +[0-9]+",
                   " +kernel pool frees +[0-9]+", "NOTE: Usage figures of the whole process:",
                   " +kernel pool frees +[0-9]+"});
}

TEST(UsageProcess, StimerNoteFollowsTheTimeFormat) {
  struct Case {
    std::vector<std::string> args;
    std::string time;  // pattern of a time
  } cases[] = {
      {{"-STIMER"}, "[0-9]+\\.[0-9][0-9] seconds"},
      {{"-STIMER", "-STIMEFMT", "H"}, "[0-9]+:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9]"},
      {{"-STIMER", "-STIMEFMT", "M"}, "[0-9]+:[0-9][0-9]\\.[0-9][0-9]"},
  };
  for (const Case &c : cases) {
    zyntest::ProcessResult r = run_zyn(c.args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    expect_in_order(lines_of(r.err), {"NOTE: Usage figures of the process to the main image's start:",
                                      " +elapsed time +" + c.time, " +CPU time +" + c.time,
                                      "NOTE: Usage figures of the whole process:", " +elapsed time +" + c.time,
                                      " +CPU time +" + c.time});
    EXPECT_EQ(std::string::npos, r.err.find("user CPU time")) << c.args.back();
  }
}

TEST(UsageProcess, NoNoteWithNostimer) {
  zyntest::ProcessResult r = run_zyn({"-NOSTIMER"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("Usage figures")) << r.err;
}

}  // namespace
