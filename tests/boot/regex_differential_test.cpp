// The pattern matcher beside the C library's regcomp/regexec (basic syntax)
// on generated patterns and subjects over a four-letter alphabet. The
// generator keeps every closure unambiguous (the next consuming item can
// never take a character the closures before it take), so a leftmost
// backtracking search and a leftmost-longest one must agree on group 0.
#include <gtest/gtest.h>
#include <regex.h>

#include <random>
#include <string>

#include "boot_regex.h"

namespace {

constexpr char kAlphabet[] = "abcd";

struct Generated {
  std::string ours;    // this matcher's syntax
  std::string theirs;  // the C library's: + written \+
  bool consuming;      // holds an item outside closures: no empty match
};

std::string class_text(unsigned set, bool negated, std::mt19937 &rng) {
  std::string t = negated ? "[^" : "[";
  if (set == 0xF && rng() % 2) return t + "a-d]";
  for (int i = 0; i < 4; ++i)
    if (set & (1u << i)) t += kAlphabet[i];
  return t + "]";
}

Generated generate(std::mt19937 &rng) {
  Generated g;
  auto add = [&g](const std::string &ours, const std::string &theirs) {
    g.ours += ours;
    g.theirs += theirs;
  };
  if (rng() % 4 == 0) add("^", "^");
  unsigned taken = 0;   // characters the closures since the last plain item take
  bool consuming = false;
  bool group_open = false;
  int groups = 0;
  int items = 1 + static_cast<int>(rng() % 6);
  for (int n = 0; n < items && taken != 0xF; ++n) {
    if (!group_open && groups < 9 && rng() % 6 == 0) {
      add("\\(", "\\(");
      group_open = true;
      ++groups;
    }
    bool last = n == items - 1;
    unsigned kind = rng() % 3;  // literal, any, class
    unsigned set;
    std::string text;
    if (kind == 1 && taken == 0) {
      set = 0xF;
      text = ".";
    } else if (kind == 2) {
      set = 1 + rng() % 15;
      bool negated = set != 0xF && rng() % 3 == 0;
      text = class_text(negated ? (~set & 0xF) : set, negated, rng);
    } else {
      int c = static_cast<int>(rng() % 4);
      set = 1u << c;
      text = std::string(1, kAlphabet[c]);
    }
    if (set & taken) {  // would make the closure before it ambiguous
      --n;
      continue;
    }
    unsigned closure = rng() % 4;  // 0 star, 1 plus, else none
    if (text == "." && !last) closure = 2;  // .* only at the end
    if (closure == 0) {
      add(text + "*", text + "*");
      taken |= set;
    } else if (closure == 1) {
      add(text + "+", text + "\\+");
      consuming = true;
      taken = set;
    } else {
      add(text, text);
      consuming = true;
      taken = 0;
    }
    if (group_open && (last || rng() % 2)) {
      add("\\)", "\\)");
      group_open = false;
    }
  }
  if (group_open) add("\\)", "\\)");
  g.consuming = consuming;
  if (rng() % 4 == 0) add("$", "$");
  return g;
}

TEST(RegexDifferential, AgreesWithTheCLibrary) {
  std::mt19937 rng(20261215);
  int matches = 0;
  for (int round = 0; round < 1500; ++round) {
    Generated pat;
    do pat = generate(rng);
    while (!pat.consuming);
    regex_t theirs;
    ASSERT_EQ(0, regcomp(&theirs, pat.theirs.c_str(), 0)) << pat.theirs;
    ReProgram ours;
    ASSERT_TRUE(zyn::boot::re_compile(&ours, pat.ours.data(), static_cast<int64_t>(pat.ours.size())))
        << pat.ours;
    for (int s = 0; s < 8; ++s) {
      std::string subject;
      int len = 1 + static_cast<int>(rng() % 16);
      for (int i = 0; i < len; ++i) subject += kAlphabet[rng() % (s < 4 ? 2 : 4)];
      regmatch_t m[1];
      bool theirs_matched = regexec(&theirs, subject.c_str(), 1, m, 0) == 0;
      int32_t ours_matched = zyn::boot::re_execute(subject.c_str(), &ours);
      ASSERT_EQ(theirs_matched ? 1 : 0, ours_matched) << "pattern " << pat.ours << " subject " << subject;
      if (theirs_matched) {
        ++matches;
        EXPECT_EQ(m[0].rm_so, ours.group_start[0]) << "pattern " << pat.ours << " subject " << subject;
        EXPECT_EQ(m[0].rm_eo, ours.group_end[0]) << "pattern " << pat.ours << " subject " << subject;
      }
    }
    regfree(&theirs);
  }
  EXPECT_GT(matches, 1000) << "the generator should give matches often";
}

}  // namespace
