// The pattern matcher: what patterns compile to, which subjects they match
// and where, what is refused, and the program blocks from the heap pool.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_regex.h"
#include "memory_booted.h"
#include "memory_gcb.h"
#include "memory_services.h"
#include "regex_steps.h"

namespace {

using zyn::boot::re_compile;
using zyn::boot::re_execute;

struct MatchCase {
  std::string pattern;
  std::string subject;
  int32_t matched;
  int64_t start, end;  // group 0 when matched
};

const MatchCase kMatches[] = {
    {"^abc", "abcx", 1, 0, 3},
    {"^abc", "xabc", 0, 0, 0},
    {"a^b", "xa^b", 1, 1, 4},
    {"x$y", "ax$y", 1, 1, 4},
    {"x$", "axbx", 1, 3, 4},
    {"x$", "xa", 0, 0, 0},
    {"ab+c", "abbc", 1, 0, 4},
    {"ab+c", "ac", 0, 0, 0},
    {"ab*c", "abbc", 1, 0, 4},
    {"ab*c", "ac", 1, 0, 2},
    {"a**", "baaa", 1, 0, 0},
    {"a+*", "baaa", 1, 1, 4},
    {"[]a]", "x]", 1, 1, 2},
    {"[]a]", "xa", 1, 1, 2},
    {"[]a]", "xb", 0, 0, 0},
    {"[-a]", "x-", 1, 1, 2},
    {"[a-]", "x-", 1, 1, 2},
    {"[a-]", "b", 0, 0, 0},
    {"[^a-c]", "d", 1, 0, 1},
    {"[^a-c]", "b", 0, 0, 0},
    {"[z-a]", "m", 0, 0, 0},
    {"[z-a]", "z", 1, 0, 1},
    {"[a-ce-g]", "dxf", 1, 2, 3},
    {"[\\]x]", "a]", 1, 1, 2},
    {"[\\\\]", "a\\b", 1, 1, 2},
    {"[a]", "\xe1", 1, 0, 1},       // a character and the code 128 above share a bit
    {"a[^b]", "a", 0, 0, 0},        // a negated class never takes the subject end
    {"\\<word\\>", "a word here", 1, 2, 6},
    {"\\<word\\>", "swordfish", 0, 0, 0},
    {"\\<a", "a", 1, 0, 1},
    {"o\\>", "foo bar", 1, 2, 3},
    {"a.c", "xabc", 1, 1, 4},
    {".", "", 0, 0, 0},
    {"a\\tb", "a\tb", 1, 0, 3},
    {"\\n\\r\\f\\b", "\n\r\f\b", 1, 0, 4},
    {"\\.", "ab.", 1, 2, 3},
    {"a*ab", "aaab", 1, 0, 4},      // the closure steps back to let the rest match
    {".*x", "abxcx", 1, 0, 5},
    {"[0-9]+", "ab123c", 1, 2, 5},
    {"ab", "aaab", 1, 2, 4},        // the leading literal is skipped to, then retried
    {"x*", "abc", 1, 0, 0},
    {"x*", "", 0, 0, 0},            // an empty subject is never searched
    {"$", "abc", 0, 0, 0},          // the position at the very end is not tried
    {"^$", "", 1, 0, 0},
    {"", "abc", 0, 0, 0},
    {"\\(ab\\)\\1", "xabab", 1, 1, 5},
    {"\\(a\\)\\(b\\)\\2\\1", "xabba", 1, 1, 5},
    {"\\(a\\)\\(b\\)\\2\\1", "abab", 0, 0, 0},
    {"\\(a*\\)b\\1", "aabaa", 1, 0, 5},
    {"\\(a*\\)b\\1$", "aaba", 1, 1, 4},
    // Starts the search passes over: what a leading class, closure or group
    // can begin with decides where a match is tried.
    {"[0-9]", "ab7", 1, 2, 3},
    {"[^a-c]x", "abcdx", 1, 3, 5},
    {"b*ab", "xxbab", 1, 2, 5},     // the closure's item or the rest may start it
    {"b*ab", "xxab", 1, 2, 4},
    {"[0-9]*[a-c]", "--9--b", 1, 5, 6},
    {"\\(x*\\)y", "aay", 1, 2, 3},
    {"\\<[a-c]", "zz b", 1, 3, 4},
    {"x*$", "abx", 1, 2, 3},        // a rest that can match empty leaves every start open
    {"a*\\(b*\\)c", "zzc", 1, 2, 3},
    {".*x", "abcd", 0, 0, 0},       // a leading .* that fails at the start fails everywhere
    {".*x", "xa", 1, 0, 1},
    {".*\\<b", "a b", 1, 0, 3},
    {"\\(.*\\)-\\1$", "ab-b", 1, 1, 4},  // a group before the .* makes each start differ
};

TEST(RegexMatch, PatternsAgainstSubjects) {
  for (const MatchCase &c : kMatches) {
    SCOPED_TRACE("pattern " + c.pattern + " subject " + c.subject);
    ReProgram p;
    ASSERT_TRUE(re_compile(&p, c.pattern.data(), static_cast<int64_t>(c.pattern.size())));
    EXPECT_EQ(c.matched, re_execute(c.subject.c_str(), &p));
    if (c.matched) {
      EXPECT_EQ(c.start, p.group_start[0]);
      EXPECT_EQ(c.end, p.group_end[0]);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.subject.c_str()), p.subject_start);
  }
}

TEST(RegexMatch, GroupsAreOffsetsOfTheSuccessfulPath) {
  ReProgram p;
  const std::string pat = "\\(a*\\)\\(b\\)c";
  ASSERT_TRUE(re_compile(&p, pat.data(), static_cast<int64_t>(pat.size())));
  ASSERT_EQ(1, re_execute("xaabaabc", &p));
  EXPECT_EQ(4, p.group_start[0]);
  EXPECT_EQ(8, p.group_end[0]);
  EXPECT_EQ(4, p.group_start[1]);
  EXPECT_EQ(6, p.group_end[1]);
  EXPECT_EQ(6, p.group_start[2]);
  EXPECT_EQ(7, p.group_end[2]);
  for (int g = 3; g < RE_GROUPS; ++g) EXPECT_EQ(-1, p.group_start[g]) << g;
  // A later failing search leaves no stale positions behind.
  ASSERT_EQ(0, re_execute("zzz", &p));
  for (int g = 0; g < RE_GROUPS; ++g) EXPECT_EQ(-1, p.group_start[g]) << g;
}

TEST(RegexCompile, CodeOfClosuresAndClasses) {
  ReProgram p;
  ASSERT_TRUE(re_compile(&p, "ab+", 3));
  const uint8_t plus[] = {RE_CHR, 'a', RE_CHR, 'b', RE_CLO, RE_CHR, 'b', RE_END, RE_END};
  EXPECT_EQ(0, std::memcmp(p.code, plus, sizeof plus));
  ASSERT_TRUE(re_compile(&p, "[]A]*", 5));
  EXPECT_EQ(RE_CLO, p.code[0]);
  EXPECT_EQ(RE_CCL, p.code[1]);
  EXPECT_EQ(1u << (']' & 7), p.code[2 + (']' >> 3)] & (1u << (']' & 7)));
  EXPECT_EQ(1u << ('A' & 7), p.code[2 + ('A' >> 3)]);
  EXPECT_EQ(RE_END, p.code[18]);
  EXPECT_EQ(RE_END, p.code[19]);
  for (uint8_t b : p.class_set) EXPECT_EQ(0, b);  // cleared for the next class
  for (int32_t s : p.group_stack) EXPECT_EQ(0, s);
}

TEST(RegexCompile, RefusedPatterns) {
  std::string ten_groups;
  for (int i = 0; i < 10; ++i) ten_groups += "\\(a\\)";
  const std::string refused[] = {
      "\\(a\\1\\)", "\\1", "\\(a\\)\\2", "\\(\\)", "\\(a\\)*", "\\(a\\)+", "*a", "+a", "^*", "\\<*", "a\\>*",
      "\\(a\\)\\1*", "\\(a", "a\\)", "\\(a\\)\\)", "[abc", "[]", "[a-", "[\\", "\\<\\>", ten_groups,
      "abc\\",  // a lone trailing backslash
  };
  for (const std::string &pat : refused) {
    SCOPED_TRACE("pattern " + pat);
    ReProgram p;
    EXPECT_FALSE(re_compile(&p, pat.data(), static_cast<int64_t>(pat.size())));
  }
  ReProgram p;
  EXPECT_FALSE(re_compile(&p, "a", -1));
  EXPECT_FALSE(re_compile(&p, nullptr, 3));
  EXPECT_TRUE(re_compile(&p, nullptr, 0));
  EXPECT_TRUE(re_compile(&p, ten_groups.data(), static_cast<int64_t>(ten_groups.size()) - 5));
  EXPECT_TRUE(re_compile(&p, "a\\\\", 3));
  EXPECT_EQ(1, re_execute("x a\\", &p));
}

TEST(RegexCompile, CodeAreaLimit) {
  struct Case {
    std::string pattern;
    bool fits;
  };
  std::string classes;
  for (int i = 0; i < 59; ++i) classes += "[ab]";
  const Case cases[] = {
      {std::string(511, 'a'), true},   // 1,022 code bytes and END
      {std::string(512, 'a'), false},
      {std::string(1023, '.'), true},  // exactly 1,024 with END
      {classes + "[ab]", true},
      {classes + "[ab]+", false},      // the copy made by + would not fit
      {classes + "[ab]*", true},
      {classes + "[ab]*a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern.size());
    ReProgram p;
    EXPECT_EQ(c.fits, re_compile(&p, c.pattern.data(), static_cast<int64_t>(c.pattern.size())));
  }
}

TEST(RegexCompile, OnlyTheFirst1024PatternCharactersCount) {
  std::string pat = "a" + std::string(1023, '*') + "\\(";  // the open group lies past the limit
  ReProgram p;
  EXPECT_TRUE(re_compile(&p, pat.data(), static_cast<int64_t>(pat.size())));
  pat = "a" + std::string(1021, '*') + "\\(";
  EXPECT_FALSE(re_compile(&p, pat.data(), static_cast<int64_t>(pat.size())));
  EXPECT_FALSE(re_compile(&p, pat.data(), INT64_MAX)) << "never reads past 1,024 bytes";
}

TEST(RegexMatch, LongSubjectsAreSearchedInTheirFirst1024Characters) {
  std::string subject(1024, 'a');
  subject += "bc";
  ReProgram p;
  ASSERT_TRUE(re_compile(&p, "b", 1));
  EXPECT_EQ(0, re_execute(subject.c_str(), &p));
  ASSERT_TRUE(re_compile(&p, "a$", 2));
  ASSERT_EQ(1, re_execute(subject.c_str(), &p));
  EXPECT_EQ(1023, p.group_start[0]);
  EXPECT_EQ(1024, p.group_end[0]);
  ASSERT_TRUE(re_compile(&p, ".*", 2));
  ASSERT_EQ(1, re_execute(subject.c_str(), &p));
  EXPECT_EQ(1024, p.group_end[0]);
}

// Patterns that make a plain backtracking search take exponential time, on
// subjects of the full 1,024 characters. Without back references failed
// positions are remembered, so the search stays within a small multiple of
// code x subject steps; with them the step budget ends the search. The
// answers are the backtracking ones.
TEST(RegexMatch, CatastrophicPatternsEndWithinBoundedWork) {
  auto repeat = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string a1023b = std::string(1023, 'a') + "b";
  struct Case {
    std::string pattern;
    std::string subject;
    int32_t matched;
    int64_t start, end;
  } cases[] = {
      {"a*a*a*a*a*a*a*a*c", std::string(30, 'a') + "b", 0, 0, 0},
      {".*.*.*.*.*.*X", std::string(100, 'a'), 0, 0, 0},
      {"a*a*a*a*a*a*a*a*c", a1023b, 0, 0, 0},
      {"a*a*a*a*a*a*a*a*b", a1023b, 1, 0, 1024},
      {".*.*.*.*.*.*X", std::string(1024, 'a'), 0, 0, 0},
      {".*.*.*.*.*.*X", std::string(1023, 'a') + "X", 1, 0, 1024},
      {"[ab]*[ab]*[ab]*[ab]*[ab]*c", repeat("ab", 512), 0, 0, 0},
      {"x*y*x*y*x*y*x*y*z", repeat("xy", 512), 0, 0, 0},
      {"\\(a*\\)a*a*a*a*a*c", a1023b, 0, 0, 0},
      {"b[^c]*[^c]*[^c]*[^c]*d", "b" + std::string(1023, 'e'), 0, 0, 0},
      {"\\<[a-z]*[a-z]*[a-z]*[a-z]*\\>!", std::string(1024, 'q'), 0, 0, 0},
      {repeat("a*", 255) + "c", a1023b, 0, 0, 0},      // the most closures the code area holds
      {repeat(".*", 340) + "X", std::string(1024, 'a'), 0, 0, 0},
      {repeat("a*", 255) + "b", a1023b, 1, 0, 1024},
      // Back references: the budget ends the search.
      {"\\(a\\)a*a*a*a*a*a*a*a*c\\1", a1023b, 0, 0, 0},
      {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)x\\4", std::string(1024, 'a'), 0, 0, 0},
      {"\\(a*\\)b\\1$", std::string(512, 'a') + "b" + std::string(511, 'a'), 1, 1, 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("pattern " + c.pattern.substr(0, 40) + " on " + std::to_string(c.subject.size()) + " characters");
    ReProgram p;
    ASSERT_TRUE(re_compile(&p, c.pattern.data(), static_cast<int64_t>(c.pattern.size())));
    zyn::boot::ReSearch work{zyn::boot::kReBackReferenceSteps, 0, false};
    EXPECT_EQ(c.matched, zyn::boot::re_execute_counted(c.subject.c_str(), &p, &work));
    if (c.matched) {
      EXPECT_EQ(c.start, p.group_start[0]);
      EXPECT_EQ(c.end, p.group_end[0]);
    }
    const uint64_t code = 2 * c.pattern.size() + 1;  // at least the code's bytes
    const bool references = c.pattern.find("\\1") != std::string::npos || c.pattern.find("\\4") != std::string::npos;
    if (references) {
      EXPECT_LE(work.steps, zyn::boot::kReBackReferenceSteps + 1024);
    } else {
      EXPECT_FALSE(work.spent);
      EXPECT_LE(work.steps, 8 * code * (c.subject.size() + 1));
    }
  }
}

// Remembering failed positions changes no answer: random patterns over a
// small alphabet (closures of literals, classes and any character, anchors,
// word boundaries and groups) searched with and without the table give the
// same result and the same group positions.
TEST(RegexMatch, RememberingFailuresChangesNoAnswer) {
  std::mt19937 rng(1127);
  const char *items[] = {"a", "b", ".", "[ab]", "[^a]", "a*", "b*", ".*", "[ab]*", "a+", "\\<", "\\>", "c"};
  int matches = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string pat = rng() % 5 == 0 ? "^" : "";
    bool open = false;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      if (!open && rng() % 6 == 0) {
        pat += "\\(";
        open = true;
      }
      pat += items[rng() % (sizeof items / sizeof items[0])];
      if (open && rng() % 3 == 0) {
        pat += "\\)";
        open = false;
      }
    }
    if (open) pat += "\\)";
    if (rng() % 5 == 0) pat += "$";
    ReProgram p;
    if (!re_compile(&p, pat.data(), static_cast<int64_t>(pat.size()))) continue;
    std::string subject;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) subject += "aabc "[rng() % 5];
    zyn::boot::ReSearch plain{uint64_t{1} << 24, 0, false, false};
    const int32_t want = zyn::boot::re_execute_counted(subject.c_str(), &p, &plain);
    ASSERT_FALSE(plain.spent) << pat;
    int64_t starts[RE_GROUPS], ends[RE_GROUPS];
    std::memcpy(starts, p.group_start, sizeof starts);
    std::memcpy(ends, p.group_end, sizeof ends);
    ASSERT_EQ(want, re_execute(subject.c_str(), &p)) << "pattern " << pat << " subject " << subject;
    matches += want;
    for (int g = 0; g < RE_GROUPS; ++g) {
      EXPECT_EQ(starts[g], p.group_start[g]) << "pattern " << pat << " subject " << subject << " group " << g;
      EXPECT_EQ(ends[g], p.group_end[g]) << "pattern " << pat << " subject " << subject << " group " << g;
    }
  }
  EXPECT_GT(matches, 500);
}

// A search with back references that spends its budget answers no match
// and leaves no group positions; with the usual budget the same search
// finds its match.
TEST(RegexMatch, ASpentBudgetAnswersNoMatch) {
  const std::string pat = "\\(.\\).*.*.*.*y\\1";
  const std::string subject = "z" + std::string(300, 'a') + "yz";
  ReProgram p;
  ASSERT_TRUE(re_compile(&p, pat.data(), static_cast<int64_t>(pat.size())));
  zyn::boot::ReSearch small{10, 0, false};
  EXPECT_EQ(0, zyn::boot::re_execute_counted(subject.c_str(), &p, &small));
  EXPECT_TRUE(small.spent);
  for (int g = 0; g < RE_GROUPS; ++g) EXPECT_EQ(-1, p.group_start[g]) << g;
  ASSERT_EQ(1, re_execute(subject.c_str(), &p));
  EXPECT_EQ(0, p.group_start[0]);
  EXPECT_EQ(static_cast<int64_t>(subject.size()), p.group_end[0]);
  EXPECT_EQ(0, p.group_start[1]);
  EXPECT_EQ(1, p.group_end[1]);
}

TEST(RegexMatch, NullArguments) {
  ReProgram p;
  ASSERT_TRUE(re_compile(&p, "a", 1));
  EXPECT_EQ(0, re_execute(nullptr, &p));
  EXPECT_EQ(0, re_execute("a", nullptr));
}

// The vtbl routines over the memory manager's heap pool.
class RegexBlocks : public zyntest::MemoryBootedTest {};

TEST_F(RegexBlocks, CompileSearchFree) {
  std::vector<ReProgram *> blocks;
  for (int i = 0; i < 300; ++i) {  // well past the pool's first puddle
    std::string pat = "x\\(" + std::to_string(i) + "\\)y";
    ReProgram *p = varecmp(pat.data(), static_cast<int64_t>(pat.size()));
    ASSERT_NE(nullptr, p) << i;
    blocks.push_back(p);
  }
  for (int i = 0; i < 300; ++i) {
    std::string subject = "--x" + std::to_string(i) + "y";
    ASSERT_EQ(1, vareexe(subject.c_str(), blocks[i])) << i;
    EXPECT_EQ(2, blocks[i]->group_start[0]);
    EXPECT_EQ(3, blocks[i]->group_start[1]);
    EXPECT_EQ(static_cast<int64_t>(subject.size()) - 1, blocks[i]->group_end[1]);
  }
  for (ReProgram *p : blocks) EXPECT_EQ(0, varefre(p));
  EXPECT_EQ(nullptr, varecmp("\\(", 2));
  EXPECT_EQ(0, varefre(nullptr));
}

TEST(RegexNoPool, NothingToCompileInto) {
  GCB *saved = v_global_gcb_anchor;
  GCB empty{};
  v_global_gcb_anchor = &empty;
  EXPECT_EQ(nullptr, varecmp("a", 1));
  v_global_gcb_anchor = saved;
}

}  // namespace
