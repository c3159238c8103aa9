// The encoding keyword trie against its source list: every keyword finds its
// id, and nothing that is not a keyword (prefixes, overruns, other
// characters) finds anything.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "fake_kernel.h"
#include "nls.h"
#include "keyword_trie.h"
#include "scratch_dir.h"
#include "process.h"

namespace {

using zyntest::K;

int32_t look(const std::u32string &key) {
  return dalookup(key.data(), static_cast<int64_t>(key.size()), &ceikeyDA);
}

// The keyword list the trie was generated from.
const std::map<std::u32string, int32_t> &keywords() {
  static const std::map<std::u32string, int32_t> list = [] {
    std::map<std::u32string, int32_t> m;
    std::ifstream in(zyntest::source_dir() + "/nls/data/encoding_keywords.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      size_t blank = line.find(' ');
      m[K(line.substr(blank + 1))] = std::stoi(line.substr(0, blank));
    }
    return m;
  }();
  return list;
}

TEST(KeywordTrie, EveryKeywordFindsItsId) {
  ASSERT_GT(keywords().size(), 1000u) << "keyword list not read";
  for (const auto &[key, id] : keywords()) EXPECT_EQ(look(key), id) << std::string(key.begin(), key.end());
}

TEST(KeywordTrie, PrefixesAndOverrunsOfKeywordsAreAbsent) {
  const auto &all = keywords();
  for (const auto &[key, id] : all) {
    for (size_t n = 1; n < key.size(); ++n) {
      std::u32string prefix = key.substr(0, n);
      if (!all.count(prefix)) {
        EXPECT_EQ(look(prefix), 0) << std::string(prefix.begin(), prefix.end());
      }
    }
    for (char32_t extra : {U'A', U'-', U'0', U' ', char32_t(0)}) {
      std::u32string longer = key + extra;
      if (!all.count(longer)) {
        EXPECT_EQ(look(longer), 0) << std::string(key.begin(), key.end());
      }
    }
  }
}

struct Case {
  const char *key;
  int32_t id;
};

class KeywordTrieCases : public ::testing::TestWithParam<Case> {};

TEST_P(KeywordTrieCases, Lookup) { EXPECT_EQ(look(K(GetParam().key)), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(Edges, KeywordTrieCases,
                         ::testing::Values(Case{"UTF-8", 20}, Case{"UTF8", 20}, Case{"U_UTF8_CE", 20},
                                           Case{"ISO8859-1", 29}, Case{"646", 28}, Case{"ISO", 210},
                                           Case{"ISO8859", 0},       // prefix of keys, not a key
                                           Case{"UTF-16L", 0},       // ends inside a tail
                                           Case{"UTF-16LEX", 0},     // runs past a tail
                                           Case{"UTF-16LE", 25}, Case{"ISO2022", 215}, Case{"ISO2022JP", 158},
                                           Case{"WINDOWS", 214}, Case{"utf-8", 0},  // keys are upper case
                                           Case{"ANSI_X3.4-1968", 28}, Case{"THAI (OPENEDITION", 103}));

TEST(KeywordTrie, EmptyAndForeignKeysAreAbsent) {
  EXPECT_EQ(dalookup(nullptr, 0, &ceikeyDA), 0);
  EXPECT_EQ(dalookup(U"UTF-8", 0, &ceikeyDA), 0);
  EXPECT_EQ(dalookup(U"UTF-8", -1, &ceikeyDA), 0);
  // Characters far outside the key alphabet must not index past the cells.
  const char32_t far[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x10FFFF};
  for (char32_t c : far) {
    std::u32string k = U"UTF";
    k += c;
    EXPECT_EQ(look(k), 0);
    EXPECT_EQ(look(std::u32string(1, c)), 0);
  }
}

}  // namespace
