// The pattern matcher (compiled into a heap pool block, searched with the
// vtbl entry) beside regcomp/regexec and std::regex, both in basic syntax, on
// 1 KiB subjects: one whose match sits at its very end, one with no match.
// Patterns are those whose meaning is the same in all three (the matcher's
// own escapes such as \t, a backslash inside a class, reversed ranges and a
// bare $ are left out); + is given to the C library as \+. std::regex's
// basic grammar has no + and no word edges: those rows have no std_regex run.
//
// Every side's answer (match or not) is checked against the C library's on
// the same subject: a side that answers otherwise fails its run (and its
// label says what it answered). Names are <pair>/<who>/<subject>, the form
// tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>
#include <regex.h>

#include <cstdio>
#include <regex>
#include <string>

#include "base_gcb.h"
#include "boot_regex.h"
#include "memory_gcb.h"
#include "memory_services.h"

namespace {

struct Row {
  const char *ours;    // this matcher's syntax
  const char *theirs;  // the C library's (and std::regex's) basic syntax
  const char *tail;    // ends the near-end subject: it holds a match
  bool std_regex;      // std::regex's basic grammar can say it
};

const Row kRows[] = {
    {"^abc", "^abc", "abcx", true},
    {"x$", "x$", "axbx", true},
    {"ab+c", "ab\\+c", "abbc", false},
    {"ab*c", "ab*c", "abbc", true},
    {"[]a]", "[]a]", "x]", true},
    {"[-a]", "[-a]", "x-", true},
    {"[^a-c]", "[^a-c]", "d", true},
    {"[a-ce-g]", "[a-ce-g]", "dxf", true},
    {"a[^b]", "a[^b]", "ac", true},
    {"\\<word\\>", "\\<word\\>", "a word here", false},
    {"o\\>", "o\\>", "foo bar", false},
    {"a.c", "a.c", "xabc", true},
    {"\\.", "\\.", "ab.", true},
    {"a*ab", "a*ab", "aaab", true},
    {".*x", ".*x", "abxcx", true},
    {"[0-9]+", "[0-9]\\+", "ab123c", false},
    {"ab", "ab", "aaab", true},
    {"\\(ab\\)\\1", "\\(ab\\)\\1", "xabab", true},
    {"\\(a\\)\\(b\\)\\2\\1", "\\(a\\)\\(b\\)\\2\\1", "xabba", true},
    {"\\(a*\\)b\\1$", "\\(a*\\)b\\1$", "aaba", true},
};

// Words of letters none of the patterns look for, so only the tail matches
// (or nothing does): the search walks the whole subject.
std::string filler(size_t n) {
  static const char kText[] = "pq rs tu mn hijk lq ";
  std::string s;
  while (s.size() < n) s += kText[s.size() % (sizeof kText - 1)];
  return s;
}

constexpr size_t kSubjectBytes = 1024;

std::string subject(const Row &row, bool near_end) {
  if (!near_end) return filler(kSubjectBytes);
  std::string tail = row.tail;
  return filler(kSubjectBytes - tail.size()) + tail;
}

const char *answer(bool matched) { return matched ? "match" : "no match"; }

// regexec's answer on the row's subject: the answer every side must give.
bool expected_answer(const Row &row, bool near_end) {
  regex_t re;
  if (regcomp(&re, row.theirs, 0) != 0) return false;
  const bool matched = regexec(&re, subject(row, near_end).c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return matched;
}

// Labels the run with its answer and fails it when that is not regexec's.
void check_answer(benchmark::State &state, bool matched, const Row &row, bool near_end) {
  state.SetLabel(answer(matched));
  if (matched != expected_answer(row, near_end))
    state.SkipWithError(matched ? "found a match where regexec finds none" : "found no match where regexec finds one");
}

// The heap pool the compiler takes its blocks from, set up once.
void ensure_pool() {
  static GCB gcb{};
  static VM_GCB vm{};
  static bool ready = [] {
    gcb.vm_gcb = &vm;
    v_global_gcb_anchor = &gcb;
    return vminitbc() == 0 && vm.heap_pool != nullptr;
  }();
  if (!ready) std::fprintf(stderr, "no heap pool\n");
}

void ours(benchmark::State &state, const Row *row, bool near_end) {
  ensure_pool();
  ReProgram *p = varecmp(row->ours, static_cast<int64_t>(std::char_traits<char>::length(row->ours)));
  if (!p) {
    state.SkipWithError("pattern refused");
    return;
  }
  std::string s = subject(*row, near_end);
  int32_t r = 0;
  for (auto _ : state) {
    r = vareexe(s.c_str(), p);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  check_answer(state, r == 1, *row, near_end);
  varefre(p);
}

void c_library(benchmark::State &state, const Row *row, bool near_end) {
  regex_t re;
  if (regcomp(&re, row->theirs, 0) != 0) {
    state.SkipWithError("pattern refused");
    return;
  }
  std::string s = subject(*row, near_end);
  regmatch_t groups[RE_GROUPS];
  int r = 0;
  for (auto _ : state) {
    r = regexec(&re, s.c_str(), RE_GROUPS, groups, 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  check_answer(state, r == 0, *row, near_end);
  regfree(&re);
}

void std_library(benchmark::State &state, const Row *row, bool near_end) {
  std::regex re;
  try {
    re.assign(row->theirs, std::regex::basic);
  } catch (const std::regex_error &) {
    state.SkipWithError("pattern refused");
    return;
  }
  std::string s = subject(*row, near_end);
  std::cmatch groups;
  bool r = false;
  for (auto _ : state) {
    r = std::regex_search(s.c_str(), groups, re);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  check_answer(state, r, *row, near_end);
}

int register_all() {
  for (const Row &row : kRows) {
    for (bool near_end : {true, false}) {
      std::string pair = std::string("regex \"") + row.ours + "\"";
      std::string where = near_end ? "/match_at_end" : "/no_match";
      benchmark::RegisterBenchmark((pair + "/ours" + where).c_str(), ours, &row, near_end);
      benchmark::RegisterBenchmark((pair + "/regexec" + where).c_str(), c_library, &row, near_end);
      if (row.std_regex)
        benchmark::RegisterBenchmark((pair + "/std_regex" + where).c_str(), std_library, &row, near_end);
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace
