// The steps of a child's start that need no child: the split-mode argument
// vector, the program search along PATH and the environment merge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "children_internal.h"
#include "rc_util.h"
#include "scratch_dir.h"

namespace {

using zyn::children::find_program;
using zyn::children::kPathBuffer;

// Sizes the vector with split_vector_entries, lets split_words fill it and copies the words out
// before both buffers go away.
std::vector<std::string> split(const std::string &text, int32_t iconic = 0) {
  const int32_t n = static_cast<int32_t>(text.size());
  std::vector<char *> argv(static_cast<size_t>(zyn::children::split_vector_entries(text.data(), n)), nullptr);
  // The filler is not NUL, so a word left without its terminator runs on into it and fails the
  // comparison.
  std::vector<char> words(2 * text.size() + 2, '\x7f');
  const int32_t argc = zyn::children::split_words(text.data(), n, iconic, words.data(), argv.data());
  std::vector<std::string> out;
  for (int32_t i = 0; i < argc; ++i) out.emplace_back(argv[static_cast<size_t>(i)]);
  // exec needs a null pointer after the last word, so the entry count must leave room for it.
  EXPECT_EQ(nullptr, argv[static_cast<size_t>(argc)]);
  return out;
}

using Words = std::vector<std::string>;

// A quote that opens the first word is an ordinary character: "my stays as it is, and the quote
// after prog then opens a quoted part that runs to the end of the text, giving prog x. Tabs do not
// separate words, an unclosed quote ends with the text, and blank text still yields one empty
// word.
TEST(SplitMode, WordsQuotesAndEscapes) {
  const struct {
    const char *text;
    Words words;
  } cases[] = {
      {"ls  -l   /tmp ", {"ls", "-l", "/tmp"}},
      {"echo \"a b\" 'c d' e\\ f", {"echo", "a b", "c d", "e f"}},
      {"echo '\"' \"'\" \\' '\\x'", {"echo", "\"", "'", "'", "x"}},
      {"echo \"\" x", {"echo", "", "x"}},
      {"echo a\"b c\"d", {"echo", "ab cd"}},
      {"echo 'open", {"echo", "open"}},
      {"echo end\\", {"echo", "end"}},
      {"\"my prog\" x", {"\"my", "prog x"}},
      {"a\tb c", {"a\tb", "c"}},
      {"   cmd", {"cmd"}},
      {"", {""}},
      {"    ", {""}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.words, split(c.text)) << c.text;
}

// The ampersand must be a whole word by itself, with no quote or backslash, and is dropped in the
// middle of the text as well as at its end.
TEST(SplitMode, OnlyABareAmpersandIsDropped) {
  const struct {
    const char *text;
    Words words;
  } cases[] = {
      {"sleep 5 &", {"sleep", "5"}},
      {"a & b", {"a", "b"}},
      {"a && b", {"a", "&&", "b"}},
      {"echo \"&\"", {"echo", "&"}},
      {"echo '&' x", {"echo", "&", "x"}},
      {"echo \\&", {"echo", "&"}},
      {"echo a&", {"echo", "a&"}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.words, split(c.text)) << c.text;
}

// split_vector_entries is not told about iconic, so its count must always cover the extra word:
// "prog" needs three entries here, for prog, -iconic and the null.
TEST(SplitMode, IconicComesLast) {
  EXPECT_EQ((Words{"prog", "a", "-iconic"}), split("prog a &", 1));
  EXPECT_EQ((Words{"prog", "-iconic"}), split("prog", 1));
}

// One-letter words with single blanks are the densest text: 1001 characters give 1 + 500 = 501
// words, and the vector needs at least 502 entries with the null.
TEST(SplitMode, ManyBlanksFitTheVector) {
  std::string text = "p";
  for (int i = 0; i < 500; ++i) text += " x";
  EXPECT_EQ(501u, split(text).size());
}

class ProgramSearch : public ::testing::Test {
 protected:
  zyntest::ScratchDir dir;
  char found[kPathBuffer];
};

TEST_F(ProgramSearch, FirstExistingCandidateDecides) {
  dir.write("a/tool", "#!/bin/sh\n", 0755);
  dir.write("b/tool", "#!/bin/sh\n", 0755);
  dir.write("plain/tool", "data\n", 0644);
  dir.mkdir("dirs/tool");
  const std::string a = dir / "a", b = dir / "b", plain = dir / "plain", dirs = dir / "dirs";
  const struct {
    std::string path;
    int32_t rc;
    std::string found;
  } cases[] = {
      {dir / "none" + ":" + b + ":" + a, 0, b + "/tool"},
      {a + ":" + b, 0, a + "/tool"},
      // A file without an execute bit or a directory early in PATH ends the search.
      {plain + ":" + a, WZ_PROGRAM_NOT_FOUND, ""},
      {dirs + ":" + a, WZ_PROGRAM_NOT_FOUND, ""},
      {dir / "none", WZ_PROGRAM_NOT_FOUND, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.rc, find_program("tool", c.path.c_str(), found)) << c.path;
    // found is compared only after success; the test expects nothing of its contents after a
    // refusal.
    if (c.rc == 0) {
      EXPECT_EQ(c.found, found) << c.path;
    }
  }
}

TEST_F(ProgramSearch, AbsolutePathsEmptyElementsAndUnsetPath) {
  const std::string tool = dir.write("tool", "#!/bin/sh\n", 0700);
  EXPECT_EQ(0, find_program(tool.c_str(), "/nowhere", found));
  EXPECT_EQ(tool, found);
  // An absolute name is judged without PATH, but by the same rule: a directory is refused although
  // it exists.
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program(dir.path().c_str(), nullptr, found));
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program((dir / "missing").c_str(), nullptr, found));
  // An empty element and an unset PATH both look at "/" and the name: "/bin"
  // is a directory, which ends the search before the executable file.
  dir.write("bin", "#!/bin/sh\n", 0755);
  // The order of the elements decides: with the empty one first, "/bin" is met before the scratch
  // file, while in the next case the scratch folder comes first and its bin is found.
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program("bin", (":" + dir.path()).c_str(), found));
  EXPECT_EQ(0, find_program("bin", (dir.path() + ":").c_str(), found));
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program("bin", nullptr, found));
  // Here the empty element leads to "/tool", which the host is expected not to have, so the search
  // goes on to the scratch folder.
  EXPECT_EQ(0, find_program("tool", (":" + dir.path()).c_str(), found));
  EXPECT_EQ(tool, found);
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program("", "/bin:/usr/bin", found));
}

TEST_F(ProgramSearch, NamesBeyondTheBufferAreRefusedNotCut) {
  const std::string tool = dir.write("t", "#!/bin/sh\n", 0755);
  // A candidate whose cut form would name an existing program.
  std::string path = dir.path() + "/" + std::string(static_cast<size_t>(kPathBuffer), 'x');
  // The long element alone exceeds kPathBuffer, so no candidate built from it fits, and /nowhere
  // offers no other.
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program("t", (path + ":/nowhere").c_str(), found));
  const std::string long_name(static_cast<size_t>(kPathBuffer), 'y');
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program(long_name.c_str(), dir.path().c_str(), found));
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, find_program(("/" + long_name).c_str(), nullptr, found));
  // A candidate that is too long is passed over and does not end the search, unlike a directory or
  // a file without an execute bit: the next element still finds t.
  EXPECT_EQ(0, find_program("t", (path + ":" + dir.path()).c_str(), found));
}

// Both lists arrive by value, so the null terminators are added to local copies.
std::vector<std::string> merged(std::vector<const char *> current, std::vector<const char *> extra) {
  current.push_back(nullptr);
  extra.push_back(nullptr);
  auto **c = const_cast<char **>(current.data());
  auto **e = const_cast<char **>(extra.data());
  // The slots start as a non-null pointer so that the loop below stops only at a null that
  // merge_environment wrote itself; null filler would hide a missing terminator.
  std::vector<char *> out(static_cast<size_t>(zyn::children::merged_entries(c, e)), reinterpret_cast<char *>(1));
  zyn::children::merge_environment(c, e, out.data());
  std::vector<std::string> result;
  for (char **p = out.data(); *p; ++p) result.emplace_back(*p);
  return result;
}

// Current entries that are not replaced keep their order and the extra ones follow in theirs, so a
// replaced HOME moves behind PATH.
TEST(EnvironmentMerge, ExtraEntriesReplaceByWholeName) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"PATH=/bin", "HOME=/new"}), merged({"HOME=/old", "PATH=/bin"}, {"HOME=/new"}));
  // Same length, another name: HOME stays.
  EXPECT_EQ((V{"HOME=/old", "HOMY=/x"}), merged({"HOME=/old"}, {"HOMY=/x"}));
  // Names that merely begin alike, longer or shorter, do not replace HOME.
  EXPECT_EQ((V{"HOME=/old", "HOMER=1", "HOM=2"}), merged({"HOME=/old"}, {"HOMER=1", "HOM=2"}));
  // Entries without "=" and empty entries are kept; extra ones replace nothing.
  EXPECT_EQ((V{"ODD", "", "A=1", "A", ""}), merged({"ODD", "", "A=1"}, {"A", ""}));
  // An empty value still replaces: "A=" removes "A=1" and stays in the result as an empty
  // variable.
  EXPECT_EQ((V{"A=", "B=2"}), merged({"A=1", "B=1"}, {"A=", "B=2"}));
}

}  // namespace
