// Logical names opened as directories, in a booted supervisor: the open
// over a concatenation (missing and misplaced paths), the names read
// across it, the flags of each read, browsing listings compared with what
// the host's own tools say, the directory's information list and the
// making of directories.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extio_members.h"
#include "extio_services.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "process.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "util_services.h"

namespace dirtest {

using xiotest::Field;

int32_t len(const std::string &s) { return static_cast<int32_t>(s.size()); }

// The messages written through slot 28 while a test runs: set, number and
// the path passed with them.
struct Message {
  int32_t set, number;
  std::string path;
  bool operator==(const Message &) const = default;
};
// The function put in the message slot is a plain one and cannot carry a test's own list, so the
// recorder and the tests share this one.
std::vector<Message> &messages() {
  static std::vector<Message> m;
  return m;
}
// Takes the variable arguments as an int length followed by the text, so it fits only messages
// passed that way. The text is copied by its length, without relying on a terminator.
void record_message(void *, int32_t set, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  const int length = va_arg(args, int);
  const char *text = va_arg(args, const char *);
  va_end(args);
  messages().push_back({set, number, std::string(text, static_cast<size_t>(length))});
}
// Hands the base class the address of the message slot and the function to put there. The list is
// cleared on construction, so each capture starts empty, and what it recorded can still be read
// after it is gone.
class MessageCapture : public zyntest::SlotLineCapture {
 public:
  MessageCapture()
      : SlotLineCapture(&v_global_gcb_anchor->message_vector->slot[kMvRebMessageLog],
                        reinterpret_cast<void *>(&record_message)) {
    messages().clear();
  }
};

// What a host tool prints, as lines.
std::vector<std::string> tool(const std::vector<std::string> &command) {
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(30);
  const auto r = zyntest::run_program(command[0], {command.begin() + 1, command.end()}, o);
  // EXPECT rather than ASSERT, because a fatal check cannot be used in a function that returns a
  // value. The output is returned even when the tool fails.
  EXPECT_EQ(0, r.exit_code) << command[0] << ": " << r.err;
  return zyntest::lines_of(r.out);
}

class Directories : public xiotest::NameTest {
 protected:
  // Every name wxdnext gives from the start, with the directory index it
  // was read from; the result that ended the listing in *end.
  std::vector<std::pair<int32_t, std::string>> read_all(DirectoryBlock *d, int32_t flags, int32_t *end) {
    std::vector<std::pair<int32_t, std::string>> out;
    // A null entry asks for the listing from its beginning, so read_all can be called again on the
    // same open directory.
    char *entry = nullptr;
    char name[256], type[8];
    int32_t n = 0;
    // The bound keeps a listing that never ends from hanging the test. In that case *end becomes
    // -1.
    for (int i = 0; i < 1000; ++i) {
      const int32_t rc = wxdnext(&entry, d, name, &n, type, flags, nullptr);
      if (rc != 0) {
        *end = rc;
        return out;
      }
      // This compares addresses, not text: after a successful read, entry points at the caller's
      // own name buffer.
      EXPECT_EQ(name, entry);
      out.emplace_back(d->path_index, std::string(name, static_cast<size_t>(n)));
    }
    *end = -1;
    return out;
  }
};

TEST_F(Directories, ConcatenationWithAMissingFirstPath) {
  const std::string a = dir.mkdir("a"), b = dir.mkdir("b"), nope = dir / "nope";
  dir.write("a/one", "1");
  dir.write("a/two", "22");
  dir.write("b/three", "333");
  dir.write("b/.hidden", "");
  ASSERT_EQ(0, assign("CAT", "('" + nope + "' '" + a + "' '" + b + "')"));
  DirectoryBlock *d = nullptr;
  {
    MessageCapture capture;
    // The lower-case name finds the entry assigned as CAT. The missing first path costs a warning,
    // not the open.
    ASSERT_EQ(0, wxdopen(&d, "cat     ", reb));
    EXPECT_EQ((std::vector<Message>{{14, 63, nope}}), messages());
  }
  int32_t end = 0;
  auto names = read_all(d, 0, &end);
  EXPECT_EQ(RC_XIO_END_OF_LIST, end);
  // Pairs sort by directory index first and then by name, which removes the host's own order. The
  // indexes count the missing path too, so a is 1 and b is 2.
  std::sort(names.begin(), names.end());
  const std::vector<std::pair<int32_t, std::string>> expected = {{1, "one"}, {1, "two"}, {2, "three"}};
  EXPECT_EQ(expected, names) << "a's names, then b's; no dot names";

  // At the end the same pointer ends again; a null one starts again.
  char name[256], type[8];
  int32_t n = 0;
  // Any successful read leaves entry equal to name, so this repeats the state a caller is in when
  // it reads on after the end.
  char *entry = name;
  EXPECT_EQ(RC_XIO_END_OF_LIST, wxdnext(&entry, d, name, &n, type, 0, nullptr));
  names = read_all(d, kDirNextDotNames, &end);
  // A set, because both directories supply their own "." and "..".
  std::set<std::string> dotted;
  for (const auto &[index, name] : names) dotted.insert(name);
  EXPECT_EQ((std::set<std::string>{".", "..", ".hidden", "one", "two", "three"}), dotted) << "flag 0x10";
  EXPECT_EQ(0, wxdclos(d));
  // The call is qualified because the local variable entry hides the fixture's method of that
  // name.
  EXPECT_EQ(0, xiotest::NameTest::entry("CAT")->open_count);
}

// The first path that exists decides the open. If it is a file, the open fails and names that
// file; if nothing exists, the whole list is named. Once a directory has been found, unusable
// later paths only produce warnings.
TEST_F(Directories, OpenErrorsAndLaterPathsThatAreNoDirectories) {
  const std::string a = dir.mkdir("a"), file = dir.write("file", "x"), nope = dir / "nope";
  struct Case {
    const char *what;
    std::string phys;
    int32_t rc;
    std::string substitution;
    std::vector<Message> warnings;
  } cases[] = {
      {"nothing exists", "('" + nope + "' '" + nope + "2')", RC_XIO_NOT_FOUND, "('" + nope + "' '" + nope + "2')", {}},
      {"the first existing path is a file", "('" + nope + "' '" + file + "' '" + a + "')", RC_XIO_NOT_DIRECTORY, file,
       {}},
      {"a file after a directory is reported", "('" + a + "' '" + file + "' '" + nope + "')", 0, "",
       {{14, 63, file}, {14, 63, nope}}},
      {"a missing last path before any directory", "('" + file + "')", RC_XIO_NOT_DIRECTORY, file, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(0, assign("TRY", c.phys));
    // Made anew in each round and after the assignment, so that only messages written from the
    // open onward are compared.
    MessageCapture capture;
    DirectoryBlock *d = nullptr;
    EXPECT_EQ(c.rc, wxdopen(&d, "TRY     ", reb)) << c.what;
    if (c.rc != 0) {
      EXPECT_EQ(c.substitution, xiotest::substitution()) << c.what;
      EXPECT_EQ(nullptr, d);
    }
    EXPECT_EQ(c.warnings, messages()) << c.what;
    if (d) {
      // Reading reaches the file after the directory: a host failure, and
      // the directory stays usable.
      int32_t end = 0;
      read_all(d, 0, &end);
      EXPECT_EQ(RC_XIO_HOST_FAILURE, end) << c.what;
      EXPECT_EQ(0, wxdclos(d));
    }
  }
  DirectoryBlock *d = nullptr;
  EXPECT_EQ(RC_XIO_NOT_ASSIGNED, wxdopen(&d, "NOSUCH  ", reb));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxdopen(nullptr, "TRY     ", reb));
  // The superuser is not held back by permission bits, so the refusal can only be seen as another
  // user. Mode 0600 leaves the directory readable but takes away the right to search it.
  if (geteuid() != 0) {
    const std::string closed = dir.mkdir("closed");
    chmod(closed.c_str(), 0600);
    ASSERT_EQ(0, assign("SHUT", closed));
    EXPECT_EQ(RC_XIO_NO_ACCESS, wxdopen(&d, "SHUT    ", reb));
    // Gives back full access, so that the directory can be entered again when the test is cleaned
    // up.
    chmod(closed.c_str(), 0700);
  }
}

TEST_F(Directories, ReadFlagsTypesAndHostFacts) {
  const std::string a = dir.mkdir("a");
  dir.write("a/report.lst", "12345");
  ASSERT_EQ(0, symlink((dir / "gone").c_str(), (a + "/dangling").c_str()));
  ASSERT_EQ(0, assign("D", a));
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, "D       ", reb));
  std::map<std::string, std::pair<int32_t, XioInfo>> seen;
  char *entry = nullptr;
  char name[256], type[8];
  int32_t n = 0, rc = 0;
  XioInfo info{};
  // A link to nothing still delivers its name, only without host facts, so that return code must
  // not end the loop.
  while ((rc = wxdnext(&entry, d, name, &n, type, kDirNextType | kDirNextInfo, &info)) == 0 ||
         rc == RC_XIO_NO_HOST_FACTS) {
    seen[std::string(name, static_cast<size_t>(n)) + "|" + std::string(type, 8)] = {rc, info};
    // Cleared after each entry, so that one without facts shows kind 0 and not the values of the
    // entry before it.
    info = XioInfo{};
  }
  EXPECT_EQ(RC_XIO_END_OF_LIST, rc);
  ASSERT_EQ(2u, seen.size());
  ASSERT_TRUE(seen.count("report|LISTING ")) << "flag 2 cuts the extension and gives the type";
  const auto &report = seen["report|LISTING "];
  EXPECT_EQ(0, report.first);
  EXPECT_EQ(5.0, report.second.size);
  EXPECT_EQ(12u, report.second.kind);
  EXPECT_EQ(0, memcmp("DISK    ", report.second.dtype, 8));
  EXPECT_EQ(16, report.second.host_code);
  const auto &dangling = seen["dangling|        "];
  EXPECT_EQ(RC_XIO_NO_HOST_FACTS, dangling.first) << "a link to nothing";
  EXPECT_EQ(0u, dangling.second.kind);

  // Flag 0x20 keeps the name whole; an extension over 8 bytes or unknown
  // to the type table is refused.
  dir.write("a/x.verylongext", "");
  // Setting entry to null starts the listing over. It now meets x.verylongext, which was created
  // after the directory was opened.
  entry = nullptr;
  std::set<std::string> whole;
  std::vector<int32_t> failures;
  for (int i = 0; i < 10; ++i) {
    rc = wxdnext(&entry, d, name, &n, type, kDirNextTypeWhole, nullptr);
    if (rc == RC_XIO_END_OF_LIST) break;
    if (rc != 0) {
      // A refused entry does not end the listing, so the loop records the code and reads on. The
      // bound of ten stops it if the same entry were refused again and again.
      failures.push_back(rc);
      continue;
    }
    whole.insert(std::string(name, static_cast<size_t>(n)));
  }
  EXPECT_EQ((std::set<std::string>{"report.lst", "dangling"}), whole);
  EXPECT_EQ((std::vector<int32_t>{RC_XIO_BAD_TYPE}), failures);
  EXPECT_EQ(0, wxdclos(d));
}

class Listings : public Directories {
 protected:
  // The listing still held is freed before the base fixture is taken down.
  void TearDown() override {
    if (first) wxdlstr(first, nullptr);
    Directories::TearDown();
  }
  dir_entry *first = nullptr;
  int32_t count = 0;
  // name -> entry of the listing of `path` (given in the buffer).
  int32_t list(std::string path, int32_t flags, std::string *shown = nullptr) {
    // The previous chain is freed on each call, so pointers obtained from by_name() are no longer
    // valid after the next list().
    if (first) wxdlstr(first, nullptr);
    first = nullptr;
    // The interface's buffer is 1,024 bytes; longer texts test the refusal.
    std::vector<char> buffer(std::max<size_t>(1025, path.size() + 1));
    // The buffer was created zeroed and is at least one byte longer than the path, so the copied
    // text ends in a NUL.
    memcpy(buffer.data(), path.data(), path.size());
    // n carries the path's length in and the length of the path actually listed out. That path is
    // written back into the same buffer and ends up in *shown.
    int32_t n = len(path);
    const int32_t rc = wxdlist(buffer.data(), &n, nullptr, flags, &first, &count);
    if (shown) *shown = std::string(buffer.data(), static_cast<size_t>(n));
    return rc;
  }
  // The map points into the chain and copies no entries. On the way it checks that each name's
  // stored length agrees with its terminator, and that the chain is as long as the count returned.
  std::map<std::string, const dir_entry *> by_name() const {
    std::map<std::string, const dir_entry *> out;
    int32_t chained = 0;
    for (const dir_entry *e = first; e; e = e->next, ++chained) {
      EXPECT_EQ(static_cast<size_t>(e->name_len), strlen(e->name));
      out[e->name] = e;
    }
    EXPECT_EQ(count, chained);
    return out;
  }
};

// Compares the bits, because == cannot identify a NaN, which is unequal even to itself.
bool is_ordinary_missing(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits == vz_missing_bits(kMissingIndexOrdinary);
}

TEST_F(Listings, AgainstTheHostTools) {
  const std::string top = dir.mkdir("top");
  dir.write("top/.profile", "p");
  dir.write("top/notes.lst", "listing");
  dir.write("top/plain", "abc");
  dir.write("top/odd.xyz", "");
  dir.write("top/table.zyn7bdat", "");
  dir.write("top/x.verylongext", "");
  dir.mkdir("top/sub.dir");
  ASSERT_EQ(0, list(top, 0));
  auto names = by_name();
  // The names `ls -A` shows, less dot names and extensions over 8 bytes.
  std::set<std::string> expected;
  for (const std::string &line : tool({"/bin/ls", "-A", top}))
    if (line[0] != '.' && line != "x.verylongext") expected.insert(line);
  std::set<std::string> listed;
  for (const auto &[name, e] : names) {
    listed.insert(name);
    // Without the size flag an entry holds -1 as its size and a missing value as its date, so
    // neither can be taken for a real one.
    EXPECT_EQ(-1.0, e->size) << "no sizes asked for";
    EXPECT_TRUE(is_ordinary_missing(e->mdate)) << name;
  }
  EXPECT_EQ(expected, listed);
  struct Kind {
    const char *name;
    uint8_t kind;
    const char *type;
  } kinds[] = {{"sub.dir", kDirEntryDirectory, "        "},
               {"plain", kDirEntryPlain, "        "},
               {"notes.lst", kDirEntryTyped, "LISTING "},
               {"odd.xyz", kDirEntryPlain, "        "},
               {"table.zyn7bdat", kDirEntryTyped, "DATA    "}};
  for (const Kind &k : kinds) {
    // Checked with ASSERT first, because names[...] on an absent key would insert a null pointer
    // that the next lines would follow.
    ASSERT_TRUE(names.count(k.name)) << k.name;
    EXPECT_EQ(k.kind, names[k.name]->kind) << k.name;
    EXPECT_EQ(std::string(k.type), std::string(names[k.name]->type, 8)) << k.name;
    // Both sides are truth values: the engine must be filled for table.zyn7bdat and blank for the
    // other names.
    EXPECT_EQ(k.name == std::string("table.zyn7bdat"), std::string(names[k.name]->engine, 8) != "        ")
        << k.name << ": only a library member has an engine";
  }

  // Sizes and dates with flag 0x1000, as stat(1) gives them.
  ASSERT_EQ(0, list(top, kDirListSizes));
  // The map has to be rebuilt here, since the list() just above freed the entries it pointed to.
  names = by_name();
  for (const std::string &line : tool({"/usr/bin/stat", "-c", "%n %s %Y", top + "/notes.lst", top + "/plain"})) {
    char path[1100];
    long long size = 0, mtime = 0;
    // The width 1099 leaves one byte of path for the terminator. %s stops at a blank, so the test
    // directory's path must not contain one.
    ASSERT_EQ(3, sscanf(line.c_str(), "%1099s %lld %lld", path, &size, &mtime)) << line;
    // Cuts off the directory and the slash after it, leaving the bare name used as the key.
    const std::string name = std::string(path).substr(top.size() + 1);
    ASSERT_TRUE(names.count(name)) << name;
    EXPECT_EQ(static_cast<double>(size), names[name]->size) << name;
    // stat gives seconds since 1970; hzut2st turns them into the date value that the listing
    // holds.
    EXPECT_EQ(hzut2st(mtime), names[name]->mdate) << name;
  }
}

TEST_F(Listings, RootParentHomeAndErrors) {
  std::string shown;
  // The root has no directory above it, which is an error of its own, while the parent of /usr is
  // reported as "/".
  EXPECT_EQ(RC_XIO_ROOT_NO_PARENT, list("/", kDirListParent));
  ASSERT_EQ(0, list("/usr", kDirListParent, &shown));
  EXPECT_EQ("/", shown);
  // The root as this process sees it (under an emulator, its prefix's).
  std::set<std::string> root;
  if (DIR *r = opendir("/")) {
    while (const dirent *e = readdir(r)) {
      const std::string n = e->d_name;
      const size_t dot = n.rfind('.');
      // Applies the listing's own rules to the host's names: no leading dot, and at most eight
      // characters after the last dot. A name without a dot passes.
      if (n[0] != '.' && (dot == std::string::npos || n.size() - dot - 1 <= 8)) root.insert(n);
    }
    closedir(r);
  }
  std::set<std::string> listed_root;
  for (const auto &[name, e] : by_name()) listed_root.insert(name);
  EXPECT_EQ(root, listed_root) << "the root is listed";
  // With the path-only flag the directory is worked out and written back, but no entries are
  // built.
  ASSERT_EQ(0, list("", kDirListRoot | kDirListPathOnly, &shown));
  EXPECT_EQ("/", shown);
  EXPECT_EQ(nullptr, first) << "path only";
  dir.mkdir("top");
  ASSERT_EQ(0, list(dir / "top", kDirListParent | kDirListPathOnly, &shown));
  EXPECT_EQ(dir.path(), shown);

  // The home directory is the password database's for this user.
  const auto passwd = tool({"/usr/bin/getent", "passwd", std::to_string(getuid())});
  ASSERT_EQ(1u, passwd.size());
  // A password line ends in home:shell. This cuts the shell off at the last colon, and the text
  // after the colon that is then last is the home directory: u:x:1:1::/home/u:/bin/sh gives
  // /home/u.
  const std::string home = passwd[0].substr(0, passwd[0].rfind(':'));
  const char *env_home = getenv("HOME");
  ASSERT_EQ(0, list("", kDirListHome | kDirListPathOnly, &shown));
  // HOME takes precedence when it is set; the database entry counts only without it.
  EXPECT_EQ(env_home ? std::string(env_home) : home.substr(home.rfind(':') + 1), shown);

  const std::string file = dir.write("file", "x");
  const std::string deep(1100, 'd');
  // The path itself is checked before its parent is taken: the file is refused with the parent
  // flag too, although the directory it lies in could be listed. The name of 1,100 letters exceeds
  // the 1,024 bytes of the interface.
  struct Case {
    std::string path;
    int32_t flags;
    int32_t rc;
  } cases[] = {{dir / "missing", 0, RC_XIO_NOT_FOUND},
               {file, 0, RC_XIO_NOT_DIRECTORY},
               {"/" + deep, 0, RC_XIO_PATH_TOO_LONG},
               {dir / "missing/x", kDirListParent, RC_XIO_NOT_FOUND},
               {file, kDirListParent, RC_XIO_NOT_DIRECTORY}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, list(c.path, c.flags)) << c.path.substr(0, 80) << " " << c.flags;
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(0, count);
  }
}

// Shortening link/.. as text would give top, with link and mine in it. The host follows the link
// first and arrives at far, with inner and marker.
TEST_F(Listings, LinksAndDotDotActAsTheHostResolvesThem) {
  // top/link points into far/inner: the host takes link/.. to be far.
  dir.mkdir("far");
  dir.mkdir("far/inner");
  dir.write("far/marker", "");
  dir.mkdir("top");
  dir.write("top/mine", "");
  ASSERT_EQ(0, symlink((dir / "far/inner").c_str(), (dir / "top/link").c_str()));
  const std::set<std::string> host_view = [&] {
    std::set<std::string> s;
    for (const std::string &line : tool({"/bin/ls", dir / "top/link/.."})) s.insert(line);
    return s;
  }();
  ASSERT_EQ(0, list(dir / "top/link/..", 0));
  std::set<std::string> listed;
  for (const auto &[name, e] : by_name()) listed.insert(name);
  EXPECT_EQ(host_view, listed);
  ASSERT_EQ(0, list(dir / "top/link", 0));
  EXPECT_EQ(0, count) << "the link's target, empty";
}

TEST_F(Directories, InformationListOfADirectory) {
  const std::string a = dir.mkdir("a"), b = dir.mkdir("b");
  const std::string phys = "('" + a + "' '" + b + "')";
  ASSERT_EQ(0, assign("INFO", phys));
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, "INFO    ", reb));
  xinfo_list *list = nullptr;
  ASSERT_EQ(0, wxdinfs(d, &list));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ("HOST DEPENDENT INFORMATION", std::string(list->title, static_cast<size_t>(list->title_len)));
  ASSERT_EQ(1, list->count);
  EXPECT_EQ("DIRECTORY", std::string(list->items[0].name, static_cast<size_t>(list->items[0].name_len)));
  // The single item holds the whole concatenation as the logical name keeps it, not just the first
  // directory.
  EXPECT_EQ(entry("INFO")->phys, std::string(list->items[0].value, static_cast<size_t>(list->items[0].value_len)));
  EXPECT_EQ(0, wxdinfr(nullptr, list));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxdinfr(nullptr, nullptr));
  EXPECT_EQ(0, wxdclos(d));
}

TEST_F(Directories, MakingDirectories) {
  const std::string file = dir.write("file", "x");
  char path[1025];
  int32_t n = 0;
  // Clears the result before each call, so a path left by an earlier one cannot satisfy a check.
  // Empty strings are passed as null pointers, which is how a missing parent or name is expressed.
  auto make = [&](const std::string &parent, const std::string &name, const char *device = nullptr) {
    n = 0;
    memset(path, 0, sizeof path);
    return wxmkdir(path, &n, parent.empty() ? nullptr : parent.data(), len(parent),
                   name.empty() ? nullptr : name.data(), len(name), device, nullptr);
  };
  ASSERT_EQ(0, make(dir.path(), "new"));
  EXPECT_EQ(dir / "new", std::string(path, static_cast<size_t>(n)));
  struct stat st;
  ASSERT_EQ(0, stat((dir / "new").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Two codes separate what is in the way: an existing directory gives RC_XIO_ALREADY_THERE, an
  // existing file RC_XIO_EXISTS.
  EXPECT_EQ(RC_XIO_ALREADY_THERE, make(dir.path(), "new"));
  EXPECT_EQ(dir / "new", xiotest::substitution());
  EXPECT_EQ(RC_XIO_EXISTS, make(dir.path(), "file"));
  ASSERT_EQ(0, make(dir / "alone", "")) << "a parent alone is the directory to make";
  EXPECT_EQ(0, stat((dir / "alone").c_str(), &st));

  const std::string deep(1100, 'd');
  struct Case {
    const char *what;
    std::string parent, name;
    const char *device;
    int32_t rc;
  } cases[] = {
      {"a missing parent", dir / "nope", "x", nullptr, RC_XIO_NOT_FOUND},
      {"a parent that is a file", file, "x", nullptr, RC_XIO_NOT_DIRECTORY},
      {"a name with a wildcard", dir.path(), "x*", nullptr, RC_XIO_NO_NAME},
      {"a parent with a wildcard", dir / "p*", "x", nullptr, RC_XIO_BAD_DIRECTORY},
      {"too long", dir.path(), deep, nullptr, RC_XIO_PATH_TOO_LONG},
      {"no intermediate directories", dir / "nope/deeper", "", nullptr, RC_XIO_NOT_FOUND},
      {"a device that is not DISK", dir.path(), "x", "pipe    ", RC_NOT_AVAILABLE},
      {"an unknown device", dir.path(), "x", "nodevice", RC_XIO_BAD_DEVICE},
  };
  for (const Case &c : cases) EXPECT_EQ(c.rc, make(c.parent, c.name, c.device)) << c.what;
  // The refused calls must not have created the missing parent on the way.
  EXPECT_NE(0, stat((dir / "nope").c_str(), &st));

  // Neither name nor parent: the current directory, already there.
  char cwd[1025];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  EXPECT_EQ(RC_XIO_ALREADY_THERE, make("", ""));
  // The path is filled in although the call returned a nonzero code.
  EXPECT_EQ(std::string(cwd), std::string(path, static_cast<size_t>(n)));
}

TEST_F(Directories, NamesLongerThanTheBufferArePassedOverAndOpensAreTraced) {
  const std::string top = dir.mkdir("top");
  dir.write("top/short", "");
  dir.write("top/a-much-longer-name", "");
  void *stream = nullptr;
  ASSERT_EQ(0, hx_disk_opendir(&stream, top.data(), len(top)));
  std::vector<std::string> names;
  // The read is told it has 5 bytes, not the 8 that are there. "short" fills them exactly, and the
  // longer name is skipped without an error.
  char name[8];
  int32_t n = 0, rc = 0;
  while ((rc = hx_disk_readdir(stream, name, 5, &n, 0)) == 0) names.emplace_back(name, static_cast<size_t>(n));
  EXPECT_EQ(kHxEndOfFile, rc);
  EXPECT_EQ(std::vector<std::string>{"short"}, names);
  EXPECT_EQ(0, hx_disk_closedir(stream));

  // With PRTOPENS on, a directory open says what it did.
  ExtioBlock *block = v_global_gcb_anchor->extio_block;
  // The flags belong to the global block, so they are saved here and put back after the traced
  // opens.
  const uint32_t saved = block->flags;
  block->flags |= kXioPrtopens;
  {
    zyntest::ConsoleLineCapture console;
    ASSERT_EQ(0, hx_disk_opendir(&stream, top.data(), len(top)));
    hx_disk_closedir(stream);
    const std::string missing = dir / "missing";
    EXPECT_EQ(ENOENT, hx_disk_opendir(&stream, missing.data(), len(missing)));
    // The good open writes one line and its close none. The failed open writes two, the second
    // with the error number: 2 is the ENOENT that the call also returned.
    EXPECT_EQ((std::vector<std::string>{"** Opened " + top, "** Failed to open " + missing,
                                        "   errno=2, File doesn't exist?"}),
              zyntest::log_lines());
  }
  block->flags = saved;
}

}  // namespace dirtest
