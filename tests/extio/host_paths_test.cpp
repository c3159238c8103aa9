// Path names of the host layer: one name expanded into an absolute path,
// joined from a directory, name and extension, and split back.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "extio_host.h"
#include "path_test_support.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace zyntest {
namespace {

// The home directory from the password database, found by the real user id, so HOME has no say in
// it. No entry, or one without a directory, gives "".
std::string real_home() {
  struct passwd *pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(ExpandPath, FormsOfANameTable) {
  ScratchDir dir;
  std::string a = dir.mkdir("a");
  std::string ab = dir.mkdir("a/b");
  // home and HOME hold different values, so $home/x shows that the exact spelling wins. zynroot
  // and ZynRoot are not set in those spellings and get ZYNROOT's value. The closing slash of "/r/"
  // must not be doubled in /r/misc.
  ScopedEnv env({{"ZYNROOT", "/r/"}, {"B", "/v"}, {"home", "/lower"}, {"HOME", "/home/u/"}, {"NOSUCHVAR", std::nullopt}});
  InDirectory in(ab);
  struct Case {
    const char *text;
    std::string expected;
  } cases[] = {
      {"/a/b/", "/a/b"},
      {"/", "/"},
      {"//", "/"},
      {"", ab},
      {"   ", ab},
      {".", ab},
      {"./x", ab + "/x"},
      {"x y", ab + "/x y"},
      {"!NOSUCHVAR/x", ab + "/!NOSUCHVAR/x"},
      {"!zynroot/misc", "/r/misc"},
      {"$ZynRoot/misc", "/r/misc"},
      {"$home/x", "/lower/x"},
      {"a$B/c", ab + "/a/v/c"},
      {"..", a},
      {"../x", a + "/x"},
      {"~", "/home/u"},
      {"~/x", "/home/u/x"},
      {"!HOME/x", "/home/u/x"},
      {"@host:x", "@host:x"},
      {"  /lead  ", "/lead"},
  };
  for (const Case &c : cases) {
    Expanded e = expand(c.text);
    EXPECT_EQ(e.rc, 0) << c.text;
    EXPECT_EQ(e.path, c.expected) << c.text;
  }
}

TEST(ExpandPath, ParentOfATopFolderIsTheRoot) {
  InDirectory in("/tmp");
  EXPECT_EQ(expand("..").path, "/");
  EXPECT_EQ(expand("../x").path, "//x") << "the parent and the rest are joined as they stand";
}

TEST(ExpandPath, HomeWithoutHomeVariableIsThePasswordEntry) {
  ScopedEnv env({{"HOME", std::nullopt}});
  // Without an entry the expected path would shrink to "/x" and the comparison would mean nothing.
  if (real_home().empty()) GTEST_SKIP() << "no password entry";
  EXPECT_EQ(expand("~/x").path, real_home() + "/x");
}

TEST(ExpandPath, UnknownUserAndOverlongResultsFail) {
  EXPECT_EQ(expand("~nosuchuser_zyn_test/x").rc, -1);
  // A value that makes the result longer than the work area is refused,
  // never written past it.
  std::string big(1000, 'v');
  ScopedEnv env({{"BIG", big}});
  std::string text;
  // The text has only 50 characters; with its ten values in place it would have 10 * 1,001 =
  // 10,010.
  for (int k = 0; k < 10; ++k) text += "/!BIG";
  EXPECT_EQ(expand(text).rc, -1);
  EXPECT_EQ(expand(std::string(9000, 'x')).rc, -1);
  // A value that does not fit the value area stays a reference.
  ScopedEnv huge({{"HUGE", std::string(2000, 'h')}});
  EXPECT_EQ(expand("/!HUGE").path, "/!HUGE");
}

TEST(ExpandPath, NulTerminatedLengthAndNullOutputs) {
  const char *text = "/x/y/";
  char *out = nullptr;
  int32_t n = 0;
  ASSERT_EQ(hx_expand_path(text, -1, &out, &n, nullptr), 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "/x/y");
  hx_expand_path_free(out, n, nullptr);
  EXPECT_NE(hx_expand_path(text, -5, &out, &n, nullptr), 0);
  // out still held the block freed above. The failed call has to clear it, or a caller could free
  // that block twice.
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(hx_expand_path(text, 3, nullptr, &n, nullptr), 0);
}

TEST(ExpandPath, IntoACallersFullPathBuffer) {
  char buffer[kHxPathMax + 1];
  // With this fill the comparison below can match only if hxfpath wrote the closing NUL itself.
  memset(buffer, 'z', sizeof buffer);
  ASSERT_EQ(0, hxfpath("/x/y/", buffer));
  EXPECT_STREQ("/x/y", buffer);
  const std::string deep = "/" + std::string(1100, 'd');
  memset(buffer, 'z', sizeof buffer);
  EXPECT_NE(0, hxfpath(deep.c_str(), buffer)) << "longer than the buffer";
  EXPECT_EQ('z', buffer[0]) << "nothing written";
  EXPECT_EQ(-1, hxfpath("/x", nullptr));
}

// Measures the parts, a null one going in with length 0, and copies the result before releasing
// it, so that callers have nothing to free. out starts null, which leaves the block to the call.
std::pair<int32_t, std::string> build(const char *d, const char *n, const char *e) {
  char *out = nullptr;
  int32_t length = 0;
  int32_t rc = hx_build_path(d, d ? static_cast<int32_t>(strlen(d)) : 0, n, n ? static_cast<int32_t>(strlen(n)) : 0,
                             e, e ? static_cast<int32_t>(strlen(e)) : 0, &out, &length, nullptr);
  std::string s = out ? std::string(out, static_cast<size_t>(length)) : "";
  hx_expand_path_free(out, length, nullptr);
  return {rc, s};
}

TEST(BuildPath, JoinsTable) {
  // Slashes and blanks at a part's end are cut: "/a//", "b" and "txt/ " make /a/b.txt. A directory
  // or extension that is empty after that brings no separator, but a missing name still leaves
  // /a/.log.
  struct Case {
    const char *d, *n, *e;
    std::string expected;
  } cases[] = {
      {"/", "x", nullptr, "/x"},        {"/a//", "b", "txt/ ", "/a/b.txt"}, {"/a", "b", "", "/a/b"},
      {"  ", "b", "c", "b.c"},          {nullptr, "b", "/", "b"},           {"dir ", "n  ", "e", "dir/n.e"},
      {"/a", nullptr, "log", "/a/.log"}, {nullptr, nullptr, nullptr, ""},
  };
  for (const Case &c : cases) {
    auto [rc, s] = build(c.d, c.n, c.e);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(s, c.expected) << (c.d ? c.d : "-") << " " << (c.n ? c.n : "-");
  }
}

TEST(BuildPath, ResultsAtTheLimitAndIntoACallersBuffer) {
  // The directory has 1,021 characters. A slash and "xy" make it 1,024, one too many once the NUL
  // is added; with "x" it is 1,023 and just fits.
  std::string d = "/" + std::string(1020, 'd');
  EXPECT_EQ(build(d.c_str(), "xy", nullptr).first, kHxNameTooLong) << "1,024 characters do not fit with the NUL";
  auto fits = build(d.c_str(), "x", nullptr);
  EXPECT_EQ(fits.first, 0);
  EXPECT_EQ(fits.second.size(), 1023u);
  EXPECT_EQ(build(("/" + std::string(1100, 'd')).c_str(), "x", nullptr).first, kHxNameTooLong);
  EXPECT_EQ(build("/d", std::string(1100, 'n').c_str(), nullptr).first, kHxNameTooLong);

  char buffer[1024];
  // A non-null out is what hands over the buffer. length starts at 0, so the call is not told the
  // room, and the buffer must hold the longest result.
  char *out = buffer;
  int32_t length = 0;
  ASSERT_EQ(hx_build_path("/a", 2, "b", 1, "c", 1, &out, &length, nullptr), 0);
  EXPECT_EQ(out, buffer) << "a caller's buffer is written, not replaced";
  EXPECT_STREQ(buffer, "/a/b.c");
}

struct Split {
  int32_t rc;
  std::string d, n, e;
};
// Each length goes in as the buffer's room and comes back as the part's length, by which the
// strings are cut. After a failure the arrays may be unset and are not read. room must not exceed
// their 2,048 bytes.
Split split(const std::string &p, int32_t room = 1024) {
  char d[2048], n[2048], e[2048];
  int32_t dl = room, nl = room, el = room;
  int32_t rc = hx_split_path(p.data(), static_cast<int32_t>(p.size()), d, &dl, n, &nl, e, &el);
  if (rc != 0) return {rc, "", "", ""};
  return {rc, std::string(d, static_cast<size_t>(dl)), std::string(n, static_cast<size_t>(nl)),
          std::string(e, static_cast<size_t>(el))};
}

TEST(SplitPath, PartsTable) {
  // The extension follows the last dot, so a.b.c gives a.b and c; a dot that begins or ends the
  // name starts none. A path ending in a slash, or a lone ~ or ~u, is all directory, with "." as
  // its name.
  struct Case {
    const char *path, *d, *n, *e;
  } cases[] = {
      {"a//b.c", "a", "b", "c"},     {"x", ".", "x", ""},          {"~u", "~u", ".", ""},
      {"/a/b/", "/a/b", ".", ""},    {"/x.y", "/", "x", "y"},      {"//x", "/", "x", ""},
      {".profile", ".", ".profile", ""}, {"abc.", ".", "abc.", ""}, {"/d/a.b.c", "/d", "a.b", "c"},
      {"~", "~", ".", ""},           {"", ".", ".", ""},
  };
  for (const Case &c : cases) {
    Split s = split(c.path);
    EXPECT_EQ(s.rc, 0) << c.path;
    EXPECT_EQ(s.d, c.d) << c.path;
    EXPECT_EQ(s.n, c.n) << c.path;
    EXPECT_EQ(s.e, c.e) << c.path;
  }
}

TEST(SplitPath, SmallBuffersAndSkippedParts) {
  // "/dir" has four characters for a room of 3, and "/d" below has two for a room of 1. One part
  // that does not fit fails the whole call.
  EXPECT_EQ(split("/dir/name.ext", 3).rc, 22);
  EXPECT_EQ(split("/d/n.e", 1).rc, 22);
  char n[8];
  int32_t nl = sizeof n;
  ASSERT_EQ(hx_split_path("/dir/name.ext", 13, nullptr, nullptr, n, &nl, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(n, static_cast<size_t>(nl)), "name");
  // Unlike in hx_expand_path, -1 does not ask for the length up to the NUL here.
  EXPECT_NE(hx_split_path("/x", -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zyntest
