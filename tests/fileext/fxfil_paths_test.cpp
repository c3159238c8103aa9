// Path expansion, building and splitting: the rules as tables against a
// current directory the test chooses, the home forms against the shell and
// the password database, ".." against realpath, splits against Python's
// os.path, and the limits and refusals.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>

#include "fxfil_fixture.h"
#include "process.h"
#include "scoped_env.h"

namespace fxfiltest {
namespace {

constexpr TKStatus OK = TK_OK;

std::string shell(const std::string &command) {
  zyntest::ProcessOptions native;
  native.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program("/bin/sh", {"-c", command}, native);
  EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

TEST_F(FxfilTest, ExpansionRules) {
  zyntest::ScopedEnv env({{"ZYNT_VAR", "val"},
                          {"ZYNT_EMPTY", ""},
                          {"ZYNT_NEST", "n/$ZYNT_VAR"},
                          {"ZYNT_UNSET", std::nullopt},
                          {"ZYNT_SELF", "$ZYNT_SELF/a"},
                          {"ZYNT_A", "$ZYNT_B"},
                          {"ZYNT_B", "x$ZYNT_A"},
                          {"ZYNT_ABS", "/abs/"}});
  struct Case {
    const char *cwd, *path;
    TKStatus status;
    const char *expanded;
  } cases[] = {
      {"/a/b", "../x", OK, "/a/x"},
      {"/a", "../../x", FXFIL_E_FAILED, ""},
      {"/", "..", FXFIL_E_FAILED, ""},
      {"/a", "..", OK, "/"},
      {"/a/b/", "..//x/", OK, "/a/x"},
      {"/a/b", "./../.././x", OK, "/x"},
      {"/a/b", ".", OK, "/a/b"},
      {"/a/b", ".profile", OK, "/a/b/.profile"},
      {"/a/b", "./.profile/../y", OK, "/a/b/.profile/../y"},
      {"/a/b", "x", OK, "/a/b/x"},
      {"/a/b", "", OK, "/a/b"},
      {"/", "x", OK, "/x"},
      {"/a/b", "/abs//", OK, "/abs"},
      {"/a/b", "/", OK, "/"},
      {"/a/b", "$ZYNT_UNSET/x", OK, "/a/b/$ZYNT_UNSET/x"},
      {"/a/b", "/p/$ZYNT_VAR/q", OK, "/p/val/q"},
      {"/a/b", "/p/$ZYNT_VAR.txt", OK, "/p/val.txt"},
      {"/a/b", "/p/$ZYNT_VAR$ZYNT_VAR", OK, "/p/valval"},
      {"/a/b", "/p/$ZYNT_EMPTY/q", OK, "/p//q"},
      {"/a/b", "/p/$ZYNT_NEST", OK, "/p/n/val"},
      {"/a/b", "$ZYNT_ABS", OK, "/abs"},
      {"/a/b", "/p/$", OK, "/p/$"},
      // A variable naming itself, and two naming each other, stop at the cycle.
      {"/a/b", "/$ZYNT_SELF", OK, "/$ZYNT_SELF/a"},
      {"/a/b", "/$ZYNT_A", OK, "/x$ZYNT_A"},
      {"/a/b", "~zyn_no_such_user_x/y", OK, "~zyn_no_such_user_x/y"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + " " + c.path);
    fake_cwd(c.cwd);
    TKStatus st = -1;
    EXPECT_EQ(expand(c.path, &st), c.expanded);
    EXPECT_EQ(st, c.status);
  }
}

// A chain of variables deeper than the bound is left unexpanded where it
// stops; values that double at every level stop at the buffer's end and
// are refused, not cut.
TEST_F(FxfilTest, ExpansionBounds) {
  zyntest::ScopedEnv env;
  for (int i = 0; i < 40; ++i) env.set("ZYNT_C" + std::to_string(i), "$ZYNT_C" + std::to_string(i + 1));
  env.set("ZYNT_C40", "end");
  fake_cwd("/w");
  TKStatus st = -1;
  EXPECT_EQ(expand("/$ZYNT_C0", &st), "/$ZYNT_C" + std::to_string(FXFIL_EXPAND_DEPTH));
  EXPECT_EQ(st, OK);
  for (int i = 0; i < 30; ++i) env.set("ZYNT_D" + std::to_string(i), "$ZYNT_D" + std::to_string(i + 1) + "$ZYNT_D" + std::to_string(i + 1));
  env.set("ZYNT_D30", "d");
  EXPECT_EQ(expand("/$ZYNT_D0", &st), "");
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  env.set("ZYNT_BIG", std::string(1100, 'b'));
  EXPECT_EQ(expand("/$ZYNT_BIG", &st), "");
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);

  // Variables that each name the next a hundred times, ending in an empty
  // one, write nothing however far they are followed: the bytes examined
  // are bounded instead, and the path is refused as too long. A moderate
  // fan still expands.
  for (int i = 0; i < 4; ++i) {
    std::string fan;
    for (int k = 0; k < 100; ++k) fan += "$ZYNT_F" + std::to_string(i + 1);
    env.set("ZYNT_F" + std::to_string(i), fan);
  }
  env.set("ZYNT_F4", "");
  EXPECT_EQ(expand("/$ZYNT_F0", &st), "");
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  env.set("ZYNT_G0", "$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1$ZYNT_G1");
  env.set("ZYNT_G1", "$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2$ZYNT_G2");
  env.set("ZYNT_G2", "ab");
  std::string hundred_ab;
  for (int i = 0; i < 100; ++i) hundred_ab += "ab";
  EXPECT_EQ(expand("/$ZYNT_G0", &st), "/" + hundred_ab);
  EXPECT_EQ(st, OK);
  char big[64];
  EXPECT_EQ(expand_env("$ZYNT_F0", big, big + sizeof big), 0u) << "nothing is written, and the walk ends";

  // expand_env itself stops at the end it is given and ends the text.
  char out[8];
  env.set("ZYNT_VAR", "value");
  EXPECT_EQ(expand_env("a$ZYNT_VAR/b", out, out + sizeof out), 7u);
  EXPECT_STREQ(out, "avalue/");
  EXPECT_EQ(expand_env("x", out, out), 0u);
}

// The limits: 1,023 characters and the terminator fit, 1,024 do not; input
// over 1,024 characters and characters Latin-1 lacks are refused.
TEST_F(FxfilTest, ExpansionLimitsAndRefusals) {
  fake_cwd("/a/b");
  TKStatus st = -1;
  std::string longest = "/" + std::string(1022, 'p');
  EXPECT_EQ(expand(longest, &st), longest);
  EXPECT_EQ(st, OK);
  expand(longest + "q", &st);
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  expand(std::string(1025, '/'), &st);
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  expand(std::string(1024, '/'), &st);
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  EXPECT_EQ(expand(std::string(1023, '/'), &st), "/");
  expand(std::string(1019, 'r'), &st);  // "/a/b/" + 1019 is 1,024 characters
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);
  EXPECT_EQ(expand(std::string(1018, 'r'), &st), "/a/b/" + std::string(1018, 'r'));
  EXPECT_EQ(st, OK);
  fake_cwd("/" + std::string(1100, 'c'));
  expand("x", &st);
  EXPECT_EQ(st, FXFIL_E_PATH_LONG);

  EXPECT_EQ(expand(std::u32string(U"/caf\u00E9"), &st), "/caf\xE9");
  EXPECT_EQ(st, OK);
  expand(std::u32string(U"/\u4E00"), &st);
  EXPECT_EQ(st, FXFIL_E_FAILED);

  char32_t *out = reinterpret_cast<char32_t *>(1);
  int64_t length = 7;
  EXPECT_EQ(FXFIL_E_NO_PATH, bkfxfexpand_path(fx, nullptr, 3, &out, &length));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(FXFIL_E_NO_PATH, bkfxfexpand_path(fx, U"/x", -1, &out, &length));
  EXPECT_EQ(FXFIL_E_NO_PATH, bkfxfexpand_path(fx, U"/x", INT64_MIN, &out, &length));
  EXPECT_EQ(FXFIL_E_PATH_LONG, bkfxfexpand_path(fx, U"/x", INT64_MAX, &out, &length));
  EXPECT_EQ(FXFIL_E_NO_OBJECT, bkfxfexpand_path(nullptr, U"/x", 2, &out, &length));
}

// "~" and "~user" against the shell, HOME unset against the password
// database, ".." against realpath in the real current directory.
TEST_F(FxfilTest, HomeFormsAndRealDirectories) {
  TKStatus st = -1;
  std::string homes = shell("echo ~ ~root");
  std::string home = homes.substr(0, homes.find(' '));
  std::string root_home = homes.substr(homes.find(' ') + 1);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  EXPECT_EQ(expand("~", &st), home);
  EXPECT_EQ(expand("~/", &st), home);
  EXPECT_EQ(expand("~/x/y", &st), (home == "/" ? "" : home) + "/x/y");
  EXPECT_EQ(expand("~root", &st), root_home);
  EXPECT_EQ(expand("~root/z", &st), (root_home == "/" ? "" : root_home) + "/z");
  EXPECT_EQ(st, OK);

  std::string entry = shell("getent passwd $(id -u)");
  std::string field = entry;
  for (int i = 0; i < 5; ++i) field = field.substr(field.find(':') + 1);
  std::string db_home = field.substr(0, field.find(':'));
  {
    zyntest::ScopedEnv env({{"HOME", std::nullopt}});
    EXPECT_EQ(expand("~", &st), db_home);
  }
  char buffer[FXFIL_PATH_MAX];
  ASSERT_EQ(0, vvzgthmu(getuid(), buffer));
  EXPECT_EQ(std::string(buffer), db_home);
  EXPECT_EQ(1, vvzgthm("zyn_no_such_user_x", buffer));
  EXPECT_EQ(0, vvzgthm("root", buffer));
  EXPECT_EQ(std::string(buffer), root_home);

  char resolved[PATH_MAX];
  ASSERT_NE(realpath("..", resolved), nullptr);
  EXPECT_EQ(expand("..", &st), resolved);
  ASSERT_NE(realpath(".", resolved), nullptr);
  EXPECT_EQ(expand("", &st), resolved);
}

TEST_F(FxfilTest, BuildPath) {
  fake_cwd("/w/d");
  struct Case {
    const char32_t *dir;
    int64_t dl;
    const char32_t *member;
    int64_t ml;
    const char32_t *ext;
    int64_t el;
    TKStatus status;
    const char *path;
  } cases[] = {
      {U"/tmp", 4, U"data  ", 6, U"txt", 3, OK, "/tmp/data.txt"},
      {U"/tmp/  ", 7, U"m", 1, nullptr, 0, OK, "/tmp/m"},
      {U"/tmp", 4, U"m", 1, U"", 0, OK, "/tmp/m"},
      {U"/tmp", 4, U"", 0, U"txt  ", 5, OK, "/tmp/.txt"},
      {nullptr, 0, U"m", 1, U"e", 1, OK, "/w/d/m.e"},
      {U"rel", 3, U"m", 1, nullptr, 0, OK, "/w/d/rel/m"},
      {U"/tmp", 4, nullptr, 0, nullptr, 0, OK, "/tmp"},
      {U"/", 1, U"m", 1, nullptr, 0, OK, "/m"},
      {U"/tmp", 4, nullptr, 5, nullptr, 0, FXFIL_E_NO_PATH, ""},
      {U"/tmp", -1, U"m", 1, nullptr, 0, FXFIL_E_NO_PATH, ""},
      {U"/tmp", 4, U"m", -1, nullptr, 0, FXFIL_E_NO_PATH, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    char32_t *path = reinterpret_cast<char32_t *>(1);
    int64_t length = -1;
    EXPECT_EQ(c.status, bkfxfbuildpath(fx, c.dir, c.dl, c.member, c.ml, c.ext, c.el, &path, &length));
    EXPECT_EQ(path ? N(path, length) : "", c.path);
    EXPECT_EQ(TK_OK, fx->bkfxfbuildpathdestroy(fx, path));
  }
  // A directory over 1,024 characters, and pieces that together exceed it.
  std::u32string big(1025, U'd'), fill(1020, U'f');
  char32_t *path = nullptr;
  int64_t length = 0;
  EXPECT_EQ(FXFIL_E_PATH_LONG, bkfxfbuildpath(fx, big.data(), 1025, U"m", 1, nullptr, 0, &path, &length));
  EXPECT_EQ(FXFIL_E_PATH_LONG, bkfxfbuildpath(fx, fill.data(), 1020, U"1234", 4, nullptr, 0, &path, &length));
  EXPECT_EQ(FXFIL_E_PATH_LONG, bkfxfbuildpath(fx, fill.data(), 1020, U"12", 2, U"e", 1, &path, &length));
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(TK_OK, bkfxfbuildpathdestroy(fx, nullptr));
}

// Splits against Python's os.path.split and splitext. Python and this split
// differ where the rules differ, and those rows say so: a trailing "." is
// no extension here, leading dots before another dot are not skipped, and
// runs of "/" before the name stay in the directory.
TEST_F(FxfilTest, SplitPath) {
  struct Case {
    const char *path, *dir, *name, *stem, *ext;
    bool python_agrees;
  } cases[] = {
      {"/a/b.c", "/a", "b.c", "b", "c", true},
      {".profile", "", ".profile", ".profile", "", true},
      {"/x", "/", "x", "x", "", true},
      {"a", "", "a", "a", "", true},
      {"a/", "a", "", "", "", true},
      {"/", "/", "", "", "", true},
      {"d/a.b.c", "d", "a.b.c", "a.b", "c", true},
      {"d/.hidden.gz", "d", ".hidden.gz", ".hidden", "gz", true},
      {"/a/b/c.tar.gz", "/a/b", "c.tar.gz", "c.tar", "gz", true},
      {"x.", "", "x.", "x.", "", false},
      {"..a", "", "..a", ".", "a", false},
      {"/a//b", "/a/", "b", "b", "", false},
  };
  std::string program = "import os, sys\nfor p in sys.argv[1:]:\n"
                        "  h, t = os.path.split(p); s, e = os.path.splitext(t)\n"
                        "  print('|'.join([h, t, s, e[1:]]))\n";
  std::vector<std::string> args = {"-c", program};
  for (const Case &c : cases) args.push_back(c.path);
  zyntest::ProcessOptions native;
  native.emulate = false;
  zyntest::ProcessResult py = zyntest::run_program("python3", args, native);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream lines(py.out);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string line;
    std::getline(lines, line);
    const std::u32string text = K(c.path);
    char32_t *d = nullptr, *n = nullptr, *s = nullptr, *e = nullptr;
    int64_t dl = -1, nl = -1, sl = -1, el = -1;
    ASSERT_EQ(OK, bkfxfsplitpath(fx, text.data(), static_cast<int64_t>(text.size()), &d, &dl, &n, &nl, &s, &sl, &e, &el));
    std::string got = N(d, dl) + "|" + N(n, nl) + "|" + N(s, sl) + "|" + N(e, el);
    EXPECT_EQ(got, std::string(c.dir) + "|" + c.name + "|" + c.stem + "|" + c.ext);
    EXPECT_EQ(got == line, c.python_agrees) << "python: " << line;
    for (auto [p, l] : {std::pair{d, dl}, {n, nl}, {s, sl}, {e, el}}) EXPECT_EQ(p == nullptr, l == 0);
    EXPECT_EQ(OK, fx->bkfxfsplitpathdestroy(fx, d, n, s, e));
  }
  char32_t *d, *n, *s, *e;
  int64_t dl, nl, sl, el;
  EXPECT_EQ(FXFIL_E_NO_PATH, bkfxfsplitpath(fx, U"x", 0, &d, &dl, &n, &nl, &s, &sl, &e, &el));
  EXPECT_EQ(FXFIL_E_NO_PATH, bkfxfsplitpath(fx, nullptr, 3, &d, &dl, &n, &nl, &s, &sl, &e, &el));
  EXPECT_EQ(FXFIL_E_NO_PATH, bkfxfsplitpath(fx, U"x", -4, &d, &dl, &n, &nl, &s, &sl, &e, &el));
  EXPECT_EQ(d, nullptr);
}

}  // namespace
}  // namespace fxfiltest
