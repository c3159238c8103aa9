// Physical names parsed into path lists (hx_parse_path), one file of a
// fixed directory (hx_physname_parse), and the host-name test (hxfvalid).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extio_host.h"
#include "path_test_support.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace zyntest {
namespace {

// The tables run texts through parse, which calls hx_parse_path, or hx_physname_parse when a
// directory is given, and copies the results into a Parsed before freeing the parser's lists. A
// case then compares the return code, the paths and the name rebuilt from them. Relative names,
// "~" and variables depend on the process, so tests that use them first enter a scratch folder and
// set the environment.
struct Parsed {
  int32_t rc;
  std::vector<std::string> paths;
  std::string rebuilt;
};

// -2: the text's own length. With a directory, hx_physname_parse.
Parsed parse(const std::string &text, const char *directory = nullptr, int32_t length = -2) {
  // The outputs start with values no parse should leave, -7 and the address 1, so an untouched
  // output can be told from one that was cleared.
  int32_t count = -7;
  char **paths = reinterpret_cast<char **>(1);
  int32_t *lengths = reinterpret_cast<int32_t *>(1);
  char *rebuilt = reinterpret_cast<char *>(1);
  int32_t rebuilt_length = -7;
  // The text's own size counts embedded NULs, which a measured length would stop at. A length of
  // -1 is passed on unchanged and leaves the measuring to the parser.
  const int32_t n = length == -2 ? static_cast<int32_t>(text.size()) : length;
  int32_t rc = directory ? hx_physname_parse(text.data(), n, &count, &paths, &lengths, &rebuilt, &rebuilt_length,
                                             directory, static_cast<int32_t>(strlen(directory)), nullptr)
                         : hx_parse_path(text.data(), n, &count, &paths, &lengths, &rebuilt, &rebuilt_length, nullptr);
  Parsed p{rc, {}, {}};
  if (rc != 0) {
    // A blank text touches no output; any other failure leaves them empty.
    if (count != -7) {
      EXPECT_EQ(count, 0) << text;
      EXPECT_EQ(paths, nullptr) << text;
      EXPECT_EQ(rebuilt, nullptr) << text;
    }
    // A failure hands out no lists, so nothing is read or freed.
    return p;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Equality with strlen shows that each path ends in a NUL and has none inside.
    EXPECT_EQ(lengths[i], static_cast<int32_t>(strlen(paths[i]))) << text;
    p.paths.emplace_back(paths[i], static_cast<size_t>(lengths[i]));
  }
  p.rebuilt.assign(rebuilt, static_cast<size_t>(rebuilt_length));
  EXPECT_EQ(rebuilt[rebuilt_length], '\0');
  // The paths and the rebuilt name were copied above, since they are gone after this call.
  hx_free_path_list(count, paths, lengths, rebuilt, rebuilt_length, nullptr);
  return p;
}

TEST(ParsePath, SyntaxTable) {
  ScratchDir dir;
  // Relative texts resolve against this folder, so "my file.txt" gives here + "/my file.txt" and
  // an empty quoted name gives here itself.
  InDirectory in(dir.path());
  const std::string here = dir.path();
  ScopedEnv env({{"HOME", "/home/u"}, {"PARSEVAR", "/v"}});
  // One byte over the limit of 1,024. In the table, a slash plus big.substr(2) is 1 + 1,023 =
  // 1,024 bytes and passes, while a slash plus all of big is 1,026 and fails.
  const std::string big(1025, 'x');
  struct Case {
    std::string text;
    int32_t rc;
    std::vector<std::string> paths;
    std::string rebuilt;  // empty: the one path
  } cases[] = {
      {"/a/b", 0, {"/a/b"}, ""},
      {"'/a/b/'", 0, {"/a/b"}, ""},
      {"\"/with blank/x\"", 0, {"/with blank/x"}, ""},
      {"('/a' '/b')", 0, {"/a", "/b"}, "('/a' '/b')"},
      {"(\"/a\", \"/b\" '/c')", 0, {"/a", "/b", "/c"}, "('/a' '/b' '/c')"},
      {"(/a , /b)", 0, {"/a", "/b"}, "('/a' '/b')"},
      {"(/a,/b)\n", 0, {"/a", "/b"}, "('/a' '/b')"},
      {"~/x", 0, {"/home/u/x"}, ""},
      {"my file.txt", 0, {here + "/my file.txt"}, ""},
      {"'/a' /b", 0, {"/a", "/b"}, "('/a' '/b')"},
      {"''", 0, {here}, ""},
      {"  /lead", 0, {"/lead"}, ""},
      {"!PARSEVAR/x", 0, {"/v/x"}, ""},
      {"('/un closed", 0, {"/un closed"}, ""},
      {"(/a /b", 0, {"/a", "/b"}, "('/a' '/b')"},
      {"'/(in quotes, too)'", 0, {"/(in quotes, too)"}, ""},
      {"", -1, {}, ""},
      {"    ", -1, {}, ""},
      {"()", 2, {}, ""},
      {"( , )", 2, {}, ""},
      {big, 2, {}, ""},
      {"(/a " + big + ")", 2, {}, ""},
      // Quoted, a path is not cut at 1,024 bytes, but none longer is handed out.
      {"\"/" + big + "\"", 2, {}, ""},
      {"\"/" + big.substr(2) + "\"", 0, {"/" + big.substr(2)}, ""},
      {"~nosuchuser_zyn_parse/x", -1, {}, ""},
      // A NUL ends the name, as it would end the path in every host call.
      {std::string("/a\0/b", 5), 0, {"/a"}, ""},
      {std::string("('/x' '/y\0z')", 13), 0, {"/x", "/y"}, "('/x' '/y')"},
      {std::string("\0/a", 3), -1, {}, ""},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.rc, c.rc) << c.text;
    // Failing cases list no paths, so the comparison below could not take paths[0] from them.
    if (c.rc != 0) continue;
    EXPECT_EQ(p.paths, c.paths) << c.text;
    EXPECT_EQ(p.rebuilt, c.rebuilt.empty() ? c.paths[0] : c.rebuilt) << c.text;
  }
  // The rebuilt name of n paths is as long as they are, plus 3n + 1.
  Parsed two = parse("(/a, /b)");
  // The two paths have 4 bytes together and the punctuation adds 3 * 2 + 1 = 7, which makes 11.
  EXPECT_EQ(two.rebuilt.size(), 11u);
  EXPECT_EQ(parse("/x/y/", nullptr, -1).rc, 0) << "a length of -1 measures the text";
}

TEST(ParsePath, APathLongerThanTheLimitOnceExpandedIsRefused) {
  // Short tokens that grow past 1,024 bytes when joined to the working
  // folder or expanded; exactly 1,024 bytes are handed out.
  ScratchDir dir;
  InDirectory in(dir.path());
  const std::string here = dir.path();
  ScopedEnv env({{"PARSELONG", "/" + std::string(300, 'd')}});
  const std::string three = "$PARSELONG/$PARSELONG/$PARSELONG";
  const Parsed expanded = parse(three);
  ASSERT_EQ(0, expanded.rc);
  // The expanded length is measured, not assumed, because the joining slashes could be handled in
  // more than one way. The bounds below keep it short enough for the padded cases and long enough
  // that a fourth variable of 301 bytes passes 1,024.
  const size_t grown = expanded.paths.at(0).size();
  ASSERT_GT(grown, 900u);
  ASSERT_LT(grown, 1000u);
  // Leaves room for the folder and one slash: with a folder of 20 bytes, fits is 1,003, and 20 + 1
  // + 1,003 = 1,024. One more byte must be refused.
  const size_t fits = 1024 - here.size() - 1;
  const struct {
    std::string text;
    int32_t rc;
  } cases[] = {
      {std::string(fits, 'r'), 0},
      {std::string(fits + 1, 'r'), 2},
      {"(/a " + std::string(fits + 1, 'r') + ")", 2},
      {three + "/$PARSELONG", 2},
      {"'" + three + "/" + std::string(1024 - grown - 1, 'x') + "'", 0},
      {"'" + three + "/" + std::string(1024 - grown, 'x') + "'", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const Parsed p = parse(c.text);
    EXPECT_EQ(c.rc, p.rc);
    if (p.rc != 0) continue;
    ASSERT_EQ(1u, p.paths.size());
    // The texts that succeed are all built to expand to exactly the limit, so one size serves for
    // each.
    EXPECT_EQ(1024u, p.paths[0].size());
  }
}

TEST(ParsePath, ManyPathsGrowTheArrays) {
  std::string text = "(";
  std::vector<std::string> expected;
  // The paths are numbered, so a path lost or moved while the arrays grow shows up in the
  // comparison.
  for (int i = 0; i < 300; ++i) {
    expected.push_back("/p" + std::to_string(i));
    text += "'" + expected.back() + "' ";
  }
  text += ")";
  Parsed p = parse(text);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.paths, expected);
}

// These texts name one file inside the directory. Double quotes are removed but single quotes stay
// part of the name, and a slash is accepted only within parentheses. "~x" is an ordinary name
// here, while "~/x" fails like other bare names with a slash.
TEST(ParsePath, OneFileOfADirectory) {
  struct Case {
    std::string text;
    int32_t rc;
    std::string path;
  } cases[] = {
      {"name", 0, "/work/name"},
      {"\"with blank\"", 0, "/work/with blank"},
      {"'single'", 0, "/work/'single'"},
      {"(inside/slash)", 0, "/work/inside/slash"},
      {"a/b", -1, ""},
      {"\"a/b\"", -1, ""},
      {"(a b)", 2, ""},
      {"()", 2, ""},
      {std::string(1025, 'n'), 2, ""},
      {"  ", -1, ""},
      {"~/x", -1, ""},
      {"~x", 0, "/work/~x"},
  };
  for (const Case &c : cases) {
    // The directory is given with a slash and a blank at its end; the expected "/work/name" shows
    // that both are dropped before the name is joined on.
    Parsed p = parse(c.text, "/work/ ");
    EXPECT_EQ(p.rc, c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(p.paths, std::vector<std::string>{c.path}) << c.text;
      EXPECT_EQ(p.rebuilt, c.path) << c.text;
    }
  }
  // An empty directory is still not null, so parse calls hx_physname_parse and not hx_parse_path.
  EXPECT_EQ(parse("x", "").rc, -1) << "no directory";
  // A directory of 1,101 bytes has a return code of its own, unlike a name of 1,025 bytes, which
  // gives 2.
  EXPECT_EQ(parse("x", ("/" + std::string(1100, 'd')).c_str()).rc, kHxNameTooLong);
}

// The length decides how much is examined: "a*b" with length 1 is only "a" and passes, and lengths
// of 0 or less pass without a look at the text. A NUL ends the name early, so the star after it is
// not seen. Wildcards "*", "?" and "[" are refused along with the control characters tab and 0x7f,
// but a lone "]" and bytes such as 0xe9 are accepted.
TEST(HostNames, ValidTable) {
  struct Case {
    std::string name;
    int32_t length;
    int32_t rc;
  } cases[] = {
      {"a*b", 3, -1},   {std::string("a\0*", 3), 3, 0}, {"abc", 0, 0},  {"abc", -5, 0},
      {"a?", 2, -1},    {"a[1]", 4, -1},                {"a]", 2, 0},   {"tab\there", 8, -1},
      {"del\x7f", 4, -1}, {"/ok/path name.txt", 17, 0},   {"a*b", 1, 0},  {"\xe9t\xe9", 3, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(hxfvalid(c.name.data(), c.length), c.rc) << c.name;
}

}  // namespace
}  // namespace zyntest
