// The host layer's path routines against the host's own tools: expansion
// against `realpath -m`, the password database (`getent passwd`) and the
// shell's variable expansion; splitting against Python's os.path; wildcard
// expansion against Python's sorted glob. Where the routines differ from a
// peer on purpose, the case says why and what holds instead.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "extio_host.h"
#include "path_test_support.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace zyntest {
namespace {

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string> &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// How an expansion relates to `realpath -m`.
enum class Peer {
  kSame,         // the same text as `realpath -m -s` (no link resolved)
  kLinksKept,    // a link is not resolved: the same text as `realpath -m -s`, not as `realpath -m`
  kHostResolves  // ".", ".." past the first leading "../" and doubled slashes stay for the host:
                 // `realpath -m` of the result names what `realpath -m` of the input names
};

TEST(PathPeers, ExpansionAgainstRealpath) {
  ScratchDir dir;
  dir.mkdir("a/b/c");
  ASSERT_EQ(0, symlink("a/b", (dir / "l").c_str()));
  const std::string top = dir.path();
  InDirectory in(dir / "a/b");
  ScopedEnv env({{"HOME", top}});
  struct Case {
    std::string text;
    Peer peer;
  } cases[] = {
      {"x", Peer::kSame},
      {"./x", Peer::kSame},
      {".", Peer::kSame},
      {"..", Peer::kSame},
      {"../x", Peer::kSame},
      {"c/../x", Peer::kHostResolves},
      {"../../x", Peer::kHostResolves},
      {top + "/l/c", Peer::kLinksKept},
      {top + "/l/../x", Peer::kHostResolves},
      {"~/l/c", Peer::kLinksKept},
      {top + "//a///b/", Peer::kHostResolves},
  };
  std::vector<std::string> inputs, ours;
  for (const Case &c : cases) {
    // The shell's "~" is not realpath's: give it the home folder itself.
    inputs.push_back(c.text[0] == '~' ? top + c.text.substr(1) : c.text);
    Expanded e = expand(c.text);
    ASSERT_EQ(e.rc, 0) << c.text;
    ASSERT_EQ(e.path[0], '/') << c.text;
    ours.push_back(e.path);
  }
  const auto resolved = host_tool("realpath", with({"-m", "--"}, inputs));
  const auto literal = host_tool("realpath", with({"-m", "-s", "--"}, inputs));
  const auto ours_resolved = host_tool("realpath", with({"-m", "--"}, ours));
  ASSERT_EQ(resolved.size(), std::size(cases));
  ASSERT_EQ(literal.size(), std::size(cases));
  ASSERT_EQ(ours_resolved.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    EXPECT_EQ(ours_resolved[i], resolved[i]) << c.text << " names another file: " << ours[i];
    switch (c.peer) {
      case Peer::kSame:
        EXPECT_EQ(ours[i], literal[i]) << c.text;
        break;
      case Peer::kLinksKept:
        EXPECT_EQ(ours[i], literal[i]) << c.text;
        EXPECT_NE(ours[i], resolved[i]) << c.text << ": the link is kept";
        break;
      case Peer::kHostResolves:
        EXPECT_NE(ours[i], literal[i]) << c.text << ": only one leading ../ is resolved";
        break;
    }
  }
}

// The home folder of a user from `getent passwd`, or "" when there is none.
std::string getent_home(const std::string &user) {
  ProcessOptions o;
  o.emulate = false;
  ProcessResult r = run_program("getent", {"passwd", user}, o);
  if (r.exit_code != 0) return "";
  std::string line = lines_of(r.out).at(0);
  for (int field = 0; field < 5; ++field) line = line.substr(line.find(':') + 1);
  std::string home = line.substr(0, line.find(':'));
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

TEST(PathPeers, HomeFoldersAgainstThePasswordDatabase) {
  const std::string root = getent_home("root");
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(expand("~root").path, root);
  EXPECT_EQ(expand("~root/x/y").path, root + "/x/y");
  EXPECT_EQ(expand("~root/").path, root) << "the trailing slash goes";
  const std::string nobody = getent_home("nobody");
  if (!nobody.empty()) { EXPECT_EQ(expand("~nobody/z").path, nobody + "/z"); }
  const std::string mine = getent_home(std::to_string(getuid()));
  ScopedEnv env({{"HOME", std::nullopt}});
  if (!mine.empty()) { EXPECT_EQ(expand("~/q").path, mine + "/q") << "without HOME, the real user's entry"; }
  EXPECT_TRUE(getent_home("nosuchuser_zyn_peer").empty());
  EXPECT_EQ(expand("~nosuchuser_zyn_peer/x").rc, -1);
  EXPECT_EQ(expand("~nosuchuser_zyn_peer").rc, -1);
}

TEST(PathPeers, VariablesAgainstTheShell) {
  ScratchDir dir;
  InDirectory in(dir.path());
  ScopedEnv env({{"V", "/v//"}, {"REL", "rel/part"}, {"ZYNROOT", "/root/of/zyn"}, {"ZynRoot", std::nullopt},
                 {"NOSUCHVAR", std::nullopt}, {"EMPTY", ""}});
  struct Case {
    const char *ours;   // our reference form
    const char *shell;  // the shell's, for the same variable
    bool same;          // false: the difference the note names
    const char *note;
  } cases[] = {
      {"$V/x", "$V/x", true, nullptr},
      {"!V/x", "$V/x", true, nullptr},
      {"$REL/x", "$REL/x", true, nullptr},
      {"a$V", "a$V", true, nullptr},
      {"!ZYNROOT/misc", "$ZYNROOT/misc", true, nullptr},
      {"$ZynRoot/misc", "$ZYNROOT/misc", true, "ZYNROOT is looked up whatever its case"},
      {"$NOSUCHVAR/x", "$NOSUCHVAR/x", false, "an unset variable stays as text"},
      {"$EMPTY/x", "$EMPTY/x", true, nullptr},
  };
  std::string script = "printf '%s\\n'";
  for (const Case &c : cases) script += std::string(" \"") + c.shell + "\"";
  const auto shell = host_tool("sh", {"-c", script});
  ASSERT_EQ(shell.size(), std::size(cases));
  // The shell's texts made absolute and free of doubled slashes, as the
  // expansion gives them.
  std::vector<std::string> shell_paths;
  for (const std::string &s : shell) shell_paths.push_back(s);
  const auto literal = host_tool("realpath", with({"-m", "-s", "--"}, shell_paths));
  ASSERT_EQ(literal.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    Expanded e = expand(c.ours);
    ASSERT_EQ(e.rc, 0) << c.ours;
    if (c.same)
      EXPECT_EQ(e.path, literal[i]) << c.ours << (c.note ? std::string(": ") + c.note : "");
    else
      EXPECT_NE(e.path, literal[i]) << c.ours << ": " << c.note;
  }
  EXPECT_EQ(expand("$NOSUCHVAR/x").path, dir.path() + "/$NOSUCHVAR/x");
}

TEST(PathPeers, SplitAgainstPythonOsPath) {
  const std::vector<std::string> paths = {
      "a//b.c", "x", "/a/b/", "/x.y", "//x", ".profile", "abc.", "/d/a.b.c", "/", "dir/.hidden.txt",
      "..x", "~", "~u", "~u/f.e", "a b/c d.e f", "/a/b/.", "name.", "trail.txt/"};
  static const char kScript[] =
      "import os.path, sys\n"
      "for p in sys.argv[1:]:\n"
      "    b = os.path.basename(p)\n"
      "    n, e = os.path.splitext(b)\n"
      "    print('\\t'.join([os.path.dirname(p), b, n, e]))\n";
  const auto python = host_tool("python3", with({"-c", kScript}, paths));
  ASSERT_EQ(python.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string &p = paths[i];
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      size_t tab = python[i].find('\t', at);
      f.push_back(python[i].substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(f.size(), 4u) << p;
    // Python's answer in the host layer's terms: no folder is ".", a folder
    // of slashes alone is "/", an empty name is ".", the extension comes
    // without its dot and a dot at the end makes none.
    std::string dir = f[0].empty() ? "." : f[0];
    if (dir.find_first_not_of('/') == std::string::npos) dir = "/";
    std::string name = f[1].empty() ? "." : f[2], ext = f[3].empty() ? "" : f[3].substr(1);
    if (f[3] == ".") name = f[1], ext = "";
    // The host layer's own rules, where Python differs on purpose.
    if (p[0] == '~' && p.find('/') == std::string::npos) dir = p, name = ".", ext = "";  // "~user" is a folder
    if (p == "..x") name = ".", ext = "x";  // only a first dot starts no extension
    char d[1024], n[1024], e[1024];
    int32_t dl = sizeof d, nl = sizeof n, el = sizeof e;
    ASSERT_EQ(0, hx_split_path(p.data(), static_cast<int32_t>(p.size()), d, &dl, n, &nl, e, &el)) << p;
    EXPECT_EQ(std::string(d, static_cast<size_t>(dl)), dir) << p;
    EXPECT_EQ(std::string(n, static_cast<size_t>(nl)), name) << p;
    EXPECT_EQ(std::string(e, static_cast<size_t>(el)), ext) << p;
  }
}

struct Matches {
  int32_t rc;
  std::vector<std::string> paths;
};
Matches match(const std::string &pattern) {
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  int32_t count = 0;
  void *record = nullptr;
  Matches m{hx_match_wildpath(pattern.c_str(), static_cast<int32_t>(pattern.size()), &paths, &lengths, &count, &record),
            {}};
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(lengths[i], static_cast<int32_t>(strlen(paths[i])));
    m.paths.emplace_back(paths[i], static_cast<size_t>(lengths[i]));
  }
  if (m.rc == 0) hx_match_wildpath_free(paths, lengths, count, record);
  return m;
}

// Python's sorted glob of each pattern, one line of "|"-joined paths each.
std::vector<std::string> python_glob(const std::vector<std::string> &patterns, const std::string &as = "") {
  static const char kScript[] =
      "import glob, sys\n"
      "for p in sys.argv[1:]:\n"
      "    print('|'.join(sorted(glob.glob(p))))\n";
  std::vector<std::string> args = with({"-c", kScript}, patterns);
  if (as.empty()) return host_tool("python3", args);
  return host_tool("setpriv", with({"--reuid=" + as, "--regid=" + as, "--clear-groups", "/usr/bin/python3"}, args));
}

std::string joined(const std::vector<std::string> &paths) {
  std::string s;
  for (const std::string &p : paths) s += (s.empty() ? "" : "|") + p;
  return s;
}

TEST(PathPeers, WildcardsAgainstPythonGlob) {
  ScratchDir dir;
  for (const char *f : {"d/a.txt", "d/b.txt", "d/c.dat", "d/ab.txt", "d/.hidden", "d/sub/x.txt", "d/sub2/x.txt",
                        "e/one"})
    dir.write(f, "x");
  const std::string d = dir / "d";
  const std::vector<std::string> patterns = {d + "/*",         d + "/*.txt",   d + "/?.txt",      d + "/[ab].txt",
                                             d + "/*/x.txt",   d + "/[!a]*",   dir.path() + "/*", d + "/sub*"};
  const auto python = python_glob(patterns);
  ASSERT_EQ(python.size(), patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    Matches m = match(patterns[i]);
    EXPECT_EQ(m.rc, 0) << patterns[i];
    EXPECT_EQ(joined(m.paths), python[i]) << patterns[i];
  }
  // No match: 2, where Python gives an empty list.
  EXPECT_EQ(python_glob({d + "/nothing*"}).at(0), "");
  EXPECT_EQ(match(d + "/nothing*").rc, 2);
  EXPECT_EQ(match(dir / "nofolder/*").rc, 2);
}

// The host layer's answer for a pattern, from a child process that runs as
// the user nobody when this one is root (root reads every folder).
int32_t match_as_nobody(const std::string &pattern) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0))
      _exit(200);
    _exit(static_cast<uint8_t>(match(pattern).rc));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : 300;
}

TEST(PathPeers, AnUnreadableFolderStopsTheExpansion) {
  ScratchDir dir;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  dir.write("open/f", "x");
  dir.write("shut/f", "x");
  ASSERT_EQ(0, chmod((dir / "shut").c_str(), 0));
  const bool root = geteuid() == 0;
  // Python skips what it cannot read; the host layer stops at the first
  // folder it must read and cannot, and answers the error (EACCES). A name
  // without wildcards is only looked at, so "*/f" finds the readable one.
  const std::vector<std::string> patterns = {dir / "shut/*", dir / "*/*", dir / "*/f"};
  const auto python = python_glob(patterns, root ? "65534" : "");
  ASSERT_EQ(python.size(), 3u);
  EXPECT_EQ(python[0], "");
  EXPECT_EQ(python[1], dir / "open/f");
  EXPECT_EQ(python[2], dir / "open/f");
  EXPECT_EQ(match_as_nobody(patterns[0]), EACCES);
  EXPECT_EQ(match_as_nobody(patterns[1]), EACCES);
  EXPECT_EQ(match_as_nobody(patterns[2]), 0);
  ASSERT_EQ(0, chmod((dir / "shut").c_str(), 0755));
}

}  // namespace
}  // namespace zyntest
