// File operations, information, unique names, directory handles and
// directory lists on real directories in a scratch folder, checked against
// stat, statvfs, df, cp -r and diff -r.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "fxfil_fixture.h"
#include "fileext_kernel_format.h"
#include "other_user.h"
#include "process.h"
#include "scoped_env.h"
#include "shared_folder.h"

namespace fxfiltest {
namespace {

// Builds small trees in a scratch folder, runs the extension's file calls on them, and then looks
// at the disk again by separate means. Calls go through the function pointers in fx or straight to
// the functions of the same names, with paths as UTF-32 text and an explicit character count.
// Lists that come back own their items, so a test reads the items first and releases the list
// last. The later tests run the calls on kernel threads, make chosen allocations and lists fail,
// and work in folders where another user has planted links.
constexpr TKStatus kTkOk = TK_OK;

// Returns what the command printed. Without exit_code, a non-zero exit fails the running test.
// With exit_code the caller judges the result, which diff needs because it exits with 1 when it
// finds differences.
std::string sh(const std::string &command, int *exit_code = nullptr) {
  zyntest::ProcessOptions native;
  native.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program("/bin/sh", {"-c", command}, native);
  if (exit_code) *exit_code = r.exit_code;
  else EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err << r.out;
  return r.out;
}

// lstat looks at the name itself, so a dangling link counts as present. Any lstat error reads as
// absent.
bool exists(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Keeps the permission bits and the setuid, setgid and sticky bits. A name that can't be read
// gives 0, which matches none of the modes expected here.
mode_t mode_of(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// umask can only be read by setting it, so a placeholder goes in and the real value straight back.
// The mask belongs to the whole process: a file made by another thread between the two calls would
// get 022.
mode_t current_umask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

class FxfilFilesTest : public FxfilTest {
 protected:
  // Makes the full path of a name in the scratch folder. The callers keep the result in a local
  // variable so that data() stays valid for the whole call.
  std::u32string k(const std::string &name) { return K(dir / name); }
  TKStatus exist(const std::string &n) { auto p = k(n); return fx->bkfxfexist(fx, p.data(), (int64_t)p.size()); }
  TKStatus isdir(const std::string &n) { auto p = k(n); return bkfxfisdir(fx, p.data(), (int64_t)p.size()); }
  TKStatus mkdir_(const std::string &n) { auto p = k(n); return fx->bkfxfmakedirectory(fx, p.data(), (int64_t)p.size()); }
  TKStatus remove(const std::string &n, uint32_t flags) {
    auto p = k(n);
    return fx->bkfxfremove(fx, p.data(), (int64_t)p.size(), flags);
  }
  TKStatus copy(const std::string &from, const std::string &to) {
    auto a = k(from), b = k(to);
    return fx->bkfxfcopy(fx, a.data(), (int64_t)a.size(), b.data(), (int64_t)b.size());
  }
  // Names and values of an information list, in order.
  static std::vector<std::pair<std::string, const FxfilInfoItem *>> items(TKList *list) {
    // The names are copied, but the item pointers still belong to the list, so the result must not
    // be used after the list is released.
    std::vector<std::pair<std::string, const FxfilInfoItem *>> out;
    for (TKListEntry *e = list->first(list); e; e = list->next(list, e)) {
      auto *item = static_cast<const FxfilInfoItem *>(e->object);
      out.emplace_back(N(item->name, item->name_length), item);
    }
    return out;
  }
};

TEST_F(FxfilFilesTest, ExistIsDirAndMakeDirectory) {
  dir.write("file", "x");
  dir.mkdir("sub");
  struct Case {
    const char *name;
    // Expected results of the three calls in the order the loop makes them. isdir has two good
    // answers, 0 for a folder and 1 for something else, and an error code when the path can't be
    // looked up.
    TKStatus exist, isdir, make;
  } cases[] = {
      {"file", kTkOk, 1, FXFIL_E_EXISTS},
      {"sub", kTkOk, 0, kTkOk},
      {"missing", FXFIL_E_NOTFOUND, FXFIL_E_NOTDIR, kTkOk},
      {"file/x", FXFIL_E_OS, FXFIL_E_OS, FXFIL_E_NOTDIR},
      {"nothere/x", FXFIL_E_NOTFOUND, FXFIL_E_NOTDIR, FXFIL_E_NOTDIR},
  };
  // The order inside the loop matters: mkdir_ comes last because it creates "missing", which the
  // first two calls must still find absent. Making "sub" again succeeds, while a plain file of
  // that name gives FXFIL_E_EXISTS.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exist(c.name), c.exist);
    EXPECT_EQ(isdir(c.name), c.isdir);
    EXPECT_EQ(mkdir_(c.name), c.make);
  }
  // A new directory has 0777 under the umask.
  EXPECT_EQ(mode_of(dir / "missing"), 0777 & ~current_umask());
  EXPECT_EQ(FXFIL_E_NO_PATH, fx->bkfxfmakedirectory(fx, nullptr, 0));
  // With no extension object the call is refused for that reason, although the path is well
  // formed.
  EXPECT_EQ(FXFIL_E_NO_OBJECT, bkfxfmakedirectory(nullptr, U"/x", 2));
  EXPECT_EQ(FXFIL_E_NO_OBJECT, bkfxfexist(nullptr, U"/x", 2));
}

TEST_F(FxfilFilesTest, RemoveAndRename) {
  dir.write("tree/a/b/c", "1");
  dir.write("tree/d", "2");
  dir.write("outside/keep", "3");
  // The link sits inside the tree and points to a folder beside it. A removal that followed it
  // would delete outside/keep.
  ASSERT_EQ(0, symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()));
  dir.write("file", "x");
  // Without the tree flag a folder with contents is refused as a whole, so the file deep inside
  // must still be there.
  EXPECT_EQ(FXFIL_E_NOTEMPTY, remove("tree", 0));
  EXPECT_TRUE(exists(dir / "tree/a/b/c"));
  EXPECT_EQ(kTkOk, remove("file", 0));
  EXPECT_FALSE(exists(dir / "file"));
  EXPECT_EQ(FXFIL_E_NOTFOUND, remove("file", 0));
  // The whole tree goes; the link goes as a link, and what it points to stays.
  EXPECT_EQ(kTkOk, remove("tree", FXFIL_REMOVE_TREE));
  EXPECT_FALSE(exists(dir / "tree"));
  EXPECT_TRUE(exists(dir / "outside/keep"));
  EXPECT_EQ(FXFIL_E_NO_PATH, fx->bkfxfremove(fx, U"", 0, 0));

  dir.write("old", "content");
  // "nothing" is never created; it serves as the missing source below.
  auto a = k("old"), b = k("new"), c = k("nothing");
  EXPECT_EQ(kTkOk, fx->bkfxfrename(fx, a.data(), (int64_t)a.size(), b.data(), (int64_t)b.size()));
  EXPECT_EQ(zyntest::read_file(dir / "new"), "content");
  EXPECT_FALSE(exists(dir / "old"));
  // Rename reports a missing source with the general FXFIL_E_OS, where remove gives
  // FXFIL_E_NOTFOUND.
  EXPECT_EQ(FXFIL_E_OS, fx->bkfxfrename(fx, c.data(), (int64_t)c.size(), b.data(), (int64_t)b.size()));
  EXPECT_EQ(FXFIL_E_NO_PATH, fx->bkfxfrename(fx, a.data(), 0, b.data(), (int64_t)b.size()));
  // A null pointer counts as no path even with a length of 3, just as a length of 0 does with a
  // good pointer.
  EXPECT_EQ(FXFIL_E_NO_PATH, fx->bkfxfrename(fx, a.data(), (int64_t)a.size(), nullptr, 3));
  EXPECT_EQ(FXFIL_E_NO_OBJECT, bkfxfrename(nullptr, a.data(), 1, b.data(), 1));
}

TEST_F(FxfilFilesTest, CopyFileKeepsModeUnderUmaskAndRefusesExistingTargets) {
  std::string big(300000, 'q');
  // Every seventh byte takes the low eight bits of its position, so the pattern repeats after 7 *
  // 256 = 1792 bytes and includes zero bytes. No power of two is a multiple of 1792, so a block of
  // such a size that was lost or written twice would shift the pattern and show in the comparison.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  dir.write("src", big, 0640);
  dir.write("exec", "#!/bin/sh\n", 0755);
  EXPECT_EQ(kTkOk, copy("src", "dst"));
  EXPECT_EQ(zyntest::read_file(dir / "dst"), big);
  // The copy gets the source's mode less the umask: with a umask of 027, 0640 stays 0640 and the
  // 0755 of the next file becomes 0750.
  EXPECT_EQ(mode_of(dir / "dst"), 0640 & ~current_umask());
  EXPECT_EQ(kTkOk, copy("exec", "exec2"));
  EXPECT_EQ(mode_of(dir / "exec2"), 0755 & ~current_umask());

  dir.write("existing", "old");
  // An existing target is refused, and its old contents must survive, so it may not be truncated
  // before the refusal.
  EXPECT_EQ(FXFIL_E_EXISTS, copy("src", "existing"));
  EXPECT_EQ(zyntest::read_file(dir / "existing"), "old");
  // A link planted at the target name is not followed.
  ASSERT_EQ(0, symlink((dir / "victim").c_str(), (dir / "planted").c_str()));
  EXPECT_EQ(FXFIL_E_EXISTS, copy("src", "planted"));
  EXPECT_FALSE(exists(dir / "victim"));

  // Three failures with three codes: the source is missing, the target's parent is a plain file,
  // and the target's parent does not exist.
  EXPECT_EQ(FXFIL_E_NOTFOUND, copy("missing", "x"));
  EXPECT_EQ(FXFIL_E_NOTDIR, copy("exec", "src/x"));
  EXPECT_EQ(FXFIL_E_FAILED, copy("src", "nodir/x"));
  EXPECT_EQ(FXFIL_E_NO_PATH, fx->bkfxfcopy(fx, U"", 0, U"/x", 2));
}

TEST_F(FxfilFilesTest, CopyTreeMatchesCpAndStopsAtLinksAndItself) {
  dir.write("src/a.txt", "alpha");
  dir.write("src/sub/b.bin", std::string(5000, '\x01'));
  // An empty file, a dot name and an empty folder are the entries a tree walk most easily drops;
  // diff -r reports each one that is missing on either side.
  dir.write("src/sub/deeper/c", "");
  dir.write("src/.hidden", "h");
  dir.mkdir("src/empty");
  EXPECT_EQ(kTkOk, copy("src", "ours"));
  sh("cp -r '" + (dir / "src") + "' '" + (dir / "theirs") + "'");
  // Passing rc keeps sh from failing the test itself, so the differences found by diff end up in
  // the message below.
  int rc = -1;
  std::string diff = sh("diff -r '" + (dir / "ours") + "' '" + (dir / "theirs") + "'", &rc);
  EXPECT_EQ(rc, 0) << diff;
  // Folders in the copy get 0777 less the umask, as a newly made folder does.
  EXPECT_EQ(mode_of(dir / "ours/sub"), 0777 & ~current_umask());

  // A link to an ancestor is copied as a link; the copy ends.
  ASSERT_EQ(0, symlink("..", (dir / "src/sub/up").c_str()));
  EXPECT_EQ(kTkOk, copy("src", "looped"));
  // readlink writes no terminator. The zeroed array and the one byte held back keep target a
  // proper string.
  char target[64] = {0};
  ASSERT_GT(readlink((dir / "looped/sub/up").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "..");

  // A target inside the source is refused before anything is made.
  EXPECT_EQ(FXFIL_E_FAILED, copy("src", "src/sub/inner"));
  EXPECT_FALSE(exists(dir / "src/sub/inner"));
  EXPECT_EQ(FXFIL_E_FAILED, copy("src/sub", "src/sub/x"));
  // src2 lies outside src/sub, so the same source is accepted here, with the link "up" among its
  // entries.
  EXPECT_EQ(kTkOk, copy("src/sub", "src2"));
}

// Carries the work to the kernel thread and the results back. The statuses start at -1, so a step
// that did not run can't pass for a success.
struct TreeWork {
  FxfilExtension *fx;
  std::u32string source, target;
  TKStatus copied = -1, removed = -1, removed_source = -1;
};

// Thread entry. It makes no test assertions and only stores the statuses, which the test reads
// after its wait. The removals run even if the copy failed, so each status tells of its own call.
void copy_and_remove(void *argument) {
  auto *w = static_cast<TreeWork *>(argument);
  w->copied = w->fx->bkfxfcopy(w->fx, w->source.data(), (int64_t)w->source.size(), w->target.data(),
                               (int64_t)w->target.size());
  w->removed = w->fx->bkfxfremove(w->fx, w->target.data(), (int64_t)w->target.size(), FXFIL_REMOVE_TREE);
  w->removed_source =
      w->fx->bkfxfremove(w->fx, w->source.data(), (int64_t)w->source.size(), FXFIL_REMOVE_TREE);
}

// A tree as deep as the path limit allows is copied and removed on a
// kernel thread with a small stack: the walk keeps no path buffer per level.
TEST_F(FxfilFilesTest, DeepTreesOnASmallStack) {
  // Each round adds one level, two characters long. With a scratch path of 20 characters the loop
  // stops once deep has at least FXFIL_PATH_MAX - 32 characters. The room held back covers "/deep"
  // and "/f". "copy" is as long as "deep", so the paths of the copy fit as well.
  std::string deep;
  while (dir.path().size() + 8 + deep.size() + 2 < FXFIL_PATH_MAX - 2) deep += "/a";
  dir.write("deep" + deep + "/f", "leaf");
  TreeWork work{fx, k("deep"), k("copy")};
  // The second member is what the entry receives as its argument. pair and work live on this
  // test's stack, so the thread has to finish before the test returns.
  TKStartPair pair = {nullptr, &work};
  TKThreadRequest req{};
  req.entry = copy_and_remove;
  req.start = &pair;
  // 192 KiB in all. Recursion with a path buffer in each frame would use this up long before the
  // bottom of the tree.
  req.stack_size = 192 << 10;
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer pads every frame and runs its own allocator on the
  // same stack: the walk's depth is what is under test, not its frame size.
  req.stack_size *= 4;
#endif
  TKThread *t = h->create_thread(h, &req, nullptr, "fxfil deep tree");
  ASSERT_NE(t, nullptr);
  void *objs[] = {t};
  // The results in work may be read only after this wait has succeeded, since the thread writes
  // them without a lock.
  ASSERT_EQ(kTkOk, t->wait(t, 1, objs, nullptr, 0, 120000));
  t->release(t);
  EXPECT_EQ(work.copied, kTkOk);
  EXPECT_EQ(work.removed, kTkOk);
  EXPECT_EQ(work.removed_source, kTkOk);
  EXPECT_FALSE(exists(dir / "copy"));
  EXPECT_FALSE(exists(dir / "deep"));
}

TEST_F(FxfilFilesTest, FileInformationAgainstStat) {
  dir.write("f", std::string(1234, 'z'));
  dir.mkdir("d");
  // MODTIME is expected as the Unix time of the file, plus FXFIL_EPOCH_1960, plus this offset. A
  // file changed at Unix time 1000 must therefore show 1000 + FXFIL_EPOCH_1960 + offset.
  double offset = 0;
  tkzdtgmt(&offset);
  for (const char *name : {"f", "d"}) {
    SCOPED_TRACE(name);
    // Prints the size and the modification time in whole seconds, for example "1234 1700000000".
    // For the folder, too, FILESIZE must equal the size stat gives.
    std::string expected = sh("stat -c '%s %Y' '" + (dir / name) + "'");
    long long size = 0, mtime = 0;
    ASSERT_EQ(2, sscanf(expected.c_str(), "%lld %lld", &size, &mtime));
    auto p = k(name);
    TKStatus st = -1;
    TKList *list = fx->fxfilinfo(fx, fx->pool, p.data(), (int64_t)p.size(), &st);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(st, kTkOk);
    EXPECT_STREQ(list->name, "FXFIL Info");
    auto got = items(list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, "FILESIZE");
    EXPECT_EQ(got[0].second->type, FXFIL_ITEM_INTEGER);
    EXPECT_EQ(got[0].second->index, 1u);
    EXPECT_EQ(got[0].second->value.integer, size);
    EXPECT_EQ(got[1].first, "MODTIME");
    // Compared exactly, so a fraction of a second in the reported time would fail here.
    EXPECT_EQ(got[1].second->value.real, static_cast<double>(mtime) + FXFIL_EPOCH_1960 + offset);
    EXPECT_EQ(got[2].first, "ISDIR");
    EXPECT_EQ(got[2].second->value.flags, std::string(name) == "d" ? 1u : 0u);
    // Keyed by name.
    TKListEntry *found = list->find(list, 0, 0, U"MODTIME", 7 * 4);
    ASSERT_NE(found, nullptr);
    // The lookup must return the very item the walk returned, not another with the same contents.
    EXPECT_EQ(found->object, got[1].second);
    EXPECT_EQ(kTkOk, list->release(list));
  }
  TKStatus st = -1;
  auto missing = k("missing");
  EXPECT_EQ(fx->fxfilinfo(fx, fx->pool, missing.data(), (int64_t)missing.size(), &st), nullptr);
  EXPECT_EQ(st, FXFIL_E_NOTFOUND);
  // The path is still the missing one, yet the code changes to FXFIL_E_FAILED: a null pool is
  // noticed before the path is looked up.
  EXPECT_EQ(fx->fxfilinfo(fx, nullptr, missing.data(), (int64_t)missing.size(), &st), nullptr);
  EXPECT_EQ(st, FXFIL_E_FAILED);
}

TEST_F(FxfilFilesTest, FileSystemInformationAgainstStatvfsAndDf) {
  auto p = K(dir.path());
  TKStatus st = -1;
  TKList *list = fx->fxfilfsinfo(fx, p.data(), (int64_t)p.size(), &st);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(st, kTkOk);
  auto got = items(list);
  ASSERT_EQ(got.size(), 2u);
  struct statvfs vfs;
  ASSERT_EQ(0, statvfs(dir.path().c_str(), &vfs));
  EXPECT_EQ(got[0].first, "FREESPACE");
  EXPECT_EQ(got[1].first, "FILESYSID");
  // The item holds a signed integer, so both sides are made unsigned before they are compared.
  EXPECT_EQ(static_cast<uint64_t>(got[1].second->value.integer), static_cast<uint64_t>(vfs.f_fsid));
  // f_bavail counts blocks of f_frsize bytes; f_bsize stands in where a file system reports
  // f_frsize as 0.
  const double unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  const double mine = static_cast<double>(got[0].second->value.integer);
  // Other programs write to the same file system meanwhile.
  const double tolerance = 256.0 * 1024 * 1024;
  EXPECT_NEAR(mine, unit * static_cast<double>(vfs.f_bavail), tolerance);
  // -B1 makes df print bytes, and tail drops the heading line.
  std::string df = sh("df -B1 --output=avail '" + dir.path() + "' | tail -1");
  EXPECT_NEAR(mine, std::stod(df), tolerance);
  EXPECT_EQ(kTkOk, list->release(list));

  auto missing = k("missing");
  EXPECT_EQ(fx->fxfilfsinfo(fx, missing.data(), (int64_t)missing.size(), &st), nullptr);
  EXPECT_EQ(st, FXFIL_E_NOTFOUND);
  EXPECT_EQ(fxfilfsinfo(nullptr, missing.data(), 1, &st), nullptr);
  EXPECT_EQ(st, FXFIL_E_NO_OBJECT);
}

// Makes one name and returns it as a plain string, with the call's status in *st. A refused
// request leaves path null and gives an empty string. The text is copied out before the
// extension's buffer is given back, and the destroy call is made for a null path too.
std::string created(FxfilExtension *fx, const std::string &dir, const FxfilNameRequest &r, TKStatus *st) {
  std::u32string d = K(dir);
  char32_t *path = nullptr;
  int64_t length = 0;
  *st = fx->fxfilcreatename(fx, d.data(), (int64_t)d.size(), &r, &path, &length);
  std::string out = path ? N(path, length) : "";
  fx->bkfxfbuildpathdestroy(fx, path);
  return out;
}

TEST_F(FxfilFilesTest, UniqueNames) {
  char expect[512];
  const unsigned pid = static_cast<unsigned>(getpid());
  TKStatus st = -1;
  FxfilNameRequest r{};
  r.prefix = U"pfx";
  r.prefix_length = 3;
  r.extension = U"tmp";
  r.extension_length = 3;
  r.flags = 0;
  EXPECT_EQ(created(fx, "/d", r, &st), "");
  EXPECT_EQ(st, FXFIL_E_OPTIONS);
  // The names expected below start at number 1, which holds only if the refusal above left the
  // counter alone.
  EXPECT_EQ(fx->name_counter, 0u) << "a refused request takes no number";

  r.flags = FXFIL_NAME_UTILITY_FORM;
  // The utility form puts the counter first, in four hex digits, then the whole process id in
  // eight, then the host name. Process 4660 (0x1234) with counter 1 gives "ZYN_util000100001234_"
  // and the host.
  snprintf(expect, sizeof expect, "/d/ZYN_util%04X%08X_%s", 1u, pid, N(fx->host_name, fx->host_name_length).c_str());
  EXPECT_EQ(created(fx, "/d", r, &st), expect);
  r.flags = FXFIL_NAME_PREFIX_FORM | FXFIL_NAME_EXTENSION;
  // The prefix form turns the order round: the low 16 bits of the process id, then the counter in
  // six digits. Process 0x1234 with counter 2 gives "pfx1234000002.tmp".
  snprintf(expect, sizeof expect, "/d/pfx%04X%06X.tmp", pid & 0xFFFF, 2u);
  EXPECT_EQ(created(fx, "/d", r, &st), expect);
  r.flags = FXFIL_NAME_EXTENSION;
  // A prefix length of 0 drops the prefix even though the pointer is still set.
  r.prefix_length = 0;
  snprintf(expect, sizeof expect, "/d/%04X%06X.tmp", pid & 0xFFFF, 3u);
  EXPECT_EQ(created(fx, "/d", r, &st), expect);

  // The counter wraps at 0xFFFF: the 65,535th number after a reset is 0.
  fx->name_counter = 0xFFFD;
  r.flags = FXFIL_NAME_PREFIX_FORM;
  r.prefix_length = 3;
  // From 0xFFFD the next number is 0xFFFE. The one after would be 0xFFFF, and the call gives 0 in
  // its place, so 0xFFFF does not appear in a name.
  snprintf(expect, sizeof expect, "/d/pfx%04X%06X", pid & 0xFFFF, 0xFFFEu);
  EXPECT_EQ(created(fx, "/d", r, &st), expect);
  snprintf(expect, sizeof expect, "/d/pfx%04X%06X", pid & 0xFFFF, 0u);
  EXPECT_EQ(created(fx, "/d", r, &st), expect);
  EXPECT_EQ(st, kTkOk);
  EXPECT_EQ(fxfilcreatename(fx, nullptr, 0, nullptr, nullptr, nullptr), FXFIL_E_FAILED);
  EXPECT_EQ(fxfilcreatename(nullptr, nullptr, 0, &r, nullptr, nullptr), FXFIL_E_NO_OBJECT);
}

// Each thread fills a vector of its own, so fx is the one thing the workers share.
struct NameWorker {
  FxfilExtension *fx;
  std::vector<std::string> names;
};

// Thread entry. A failed call is stored as "failed" instead of being skipped, so each worker ends
// with 400 entries and the test can report the failure.
void make_names(void *argument) {
  auto *w = static_cast<NameWorker *>(argument);
  FxfilNameRequest r{};
  r.flags = FXFIL_NAME_UTILITY_FORM;
  for (int i = 0; i < 400; ++i) {
    TKStatus st = -1;
    w->names.push_back(created(w->fx, "/d", r, &st));
    if (st != kTkOk) w->names.back() = "failed";
  }
}

// All the names share one process id and host, so only the counter keeps them apart. 8 * 400 =
// 3200 numbers stay far below the wrap, and a repeat can only come from two threads getting the
// same number.
TEST_F(FxfilFilesTest, UniqueNamesFromEightKernelThreadsAreDistinct) {
  constexpr int kThreads = 8;
  NameWorker workers[kThreads];
  TKStartPair pairs[kThreads];
  TKThread *threads[kThreads];
  // All threads are started before the first wait, so that they run side by side. Each keeps
  // pointers into workers and pairs, which stay in place until the waits below are done.
  for (int i = 0; i < kThreads; ++i) {
    workers[i].fx = fx;
    pairs[i] = {nullptr, &workers[i]};
    TKThreadRequest req{};
    req.entry = make_names;
    req.start = &pairs[i];
    req.stack_size = 1 << 20;
    threads[i] = h->create_thread(h, &req, nullptr, "fxfil names");
    ASSERT_NE(threads[i], nullptr);
  }
  std::set<std::string> all;
  for (int i = 0; i < kThreads; ++i) {
    void *objs[] = {threads[i]};
    ASSERT_EQ(kTkOk, threads[i]->wait(threads[i], 1, objs, nullptr, 0, 120000));
    threads[i]->release(threads[i]);
    for (const std::string &n : workers[i].names) {
      EXPECT_NE(n, "failed");
      all.insert(n);
    }
  }
  // The set drops repeats, so one name given out twice makes it smaller than 3200.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * 400));
}

TEST_F(FxfilFilesTest, DirectoryHandle) {
  dir.write("d/alpha", "1");
  dir.write("d/beta", "22");
  dir.write("d/.dot", "3");
  dir.mkdir("d/gamma");
  dir.mkdir("empty");
  for (uint32_t flags : {0u, FXFIL_DIR_DOT_NAMES}) {
    SCOPED_TRACE(flags);
    auto p = k("d");
    TKStatus st = -1;
    FxfilDirectory *d = fx->fxfildirectoryopen(fx, p.data(), (int64_t)p.size(), flags, nullptr, nullptr, U"TAG", &st);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(st, kTkOk);
    EXPECT_EQ(std::u32string(d->tag_text), U"TAG");
    std::set<std::string> names;
    char32_t buffer[16];
    for (;;) {
      // length goes in as the room in the buffer and comes back as the length of the name, so it
      // has to be set again before each read.
      int64_t length = 16;
      st = d->readdir(d, buffer, &length);
      if (st != kTkOk) break;
      names.insert(N(buffer, length));
    }
    EXPECT_EQ(st, FXFIL_E_END);
    std::set<std::string> expected = {"alpha", "beta", "gamma"};
    // The flag brings in the two entries for the folder and its parent as well as the hidden file.
    if (flags) expected.insert({".", "..", ".dot"});
    EXPECT_EQ(names, expected);
    // Asked after the reads have reached the end: finding a member does not depend on how far the
    // handle has been read.
    EXPECT_EQ(kTkOk, d->memberexist(d, U"beta", 4));
    EXPECT_EQ(FXFIL_E_NOTFOUND, d->memberexist(d, U"zeta", 4));
    EXPECT_EQ(FXFIL_E_NO_MEMBER, d->memberexist(d, U"", 0));
    EXPECT_EQ(kTkOk, d->close(d));
  }
  // A buffer one character short of the name; the entry stays for a
  // second read with room for it.
  dir.write("one/abcde", "");
  auto p = k("one");
  TKStatus st = -1;
  FxfilDirectory *d = fxfildirectoryopen(fx, p.data(), (int64_t)p.size(), 0, nullptr, nullptr, nullptr, &st);
  ASSERT_NE(d, nullptr);
  char32_t buffer[8];
  int64_t length = 4;
  EXPECT_EQ(FXFIL_E_BUFFER_SHORT, bkfxfreaddir(d, buffer, &length));
  // Five characters of room are enough for "abcde"; the name needs no space for a terminator.
  length = 5;
  EXPECT_EQ(kTkOk, bkfxfreaddir(d, buffer, &length));
  EXPECT_EQ(N(buffer, length), "abcde");
  // The short read and its repeat together used up one entry: "abcde" was neither lost nor
  // returned twice.
  EXPECT_EQ(FXFIL_E_END, bkfxfreaddir(d, buffer, &length));
  EXPECT_EQ(kTkOk, fxfildirectoryclose(d));

  struct Refusal {
    std::string name;
    // -2 stands for the real length of the path; other values are passed as they are, so the last
    // case has a good pointer and a length of 0.
    int64_t length;
    TKStatus status;
  } refusals[] = {
      {"missing", -2, FXFIL_E_NOTFOUND}, {"d/alpha", -2, FXFIL_E_NOTFOUND}, {"d", 0, FXFIL_E_NO_PATH}};
  for (const Refusal &r : refusals) {
    auto text = k(r.name);
    EXPECT_EQ(fxfildirectoryopen(fx, text.data(), r.length == -2 ? (int64_t)text.size() : r.length, 0, nullptr,
                                 nullptr, nullptr, &st),
              nullptr);
    EXPECT_EQ(st, r.status) << r.name;
  }
  // The folder exists and was opened above; the missing status pointer alone makes the call
  // refuse.
  EXPECT_EQ(fxfildirectoryopen(fx, p.data(), (int64_t)p.size(), 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(FXFIL_E_NO_OBJECT, fxfildirectoryclose(nullptr));
}

TEST_F(FxfilFilesTest, MemberLists) {
  dir.write("d/alpha", "1");
  dir.write("d/beta", "22");
  dir.mkdir("empty");
  auto e = k("empty");
  TKStatus st = -1;
  int64_t count = -1;
  FxfilDirectory *d = fxfildirectoryopen(fx, e.data(), (int64_t)e.size(), 0, nullptr, nullptr, nullptr, &st);
  ASSERT_NE(d, nullptr);
  // An empty folder gives no list, yet the status is good and the count is 0. A caller has to read
  // the status to tell this from a failure.
  EXPECT_EQ(d->memberlist(d, fx->pool, 0, &count, &st), nullptr);
  EXPECT_EQ(st, kTkOk);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(d->memberlist(d, nullptr, 0, &count, &st), nullptr);
  EXPECT_EQ(st, FXFIL_E_FAILED);
  d->close(d);

  for (uint32_t flags : {0u, FXFIL_LIST_FULL_PATH, FXFIL_LIST_INFO}) {
    SCOPED_TRACE(flags);
    auto p = k("d");
    d = fxfildirectoryopen(fx, p.data(), (int64_t)p.size(), 0, nullptr, nullptr, nullptr, &st);
    ASSERT_NE(d, nullptr);
    // An entry read before the list does not go missing from it.
    char32_t name[16];
    int64_t name_length = 16;
    ASSERT_EQ(kTkOk, d->readdir(d, name, &name_length));
    TKList *list = d->memberlist(d, fx->pool, flags, &count, &st);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(list->name, "FXFIL MemberList");
    // Keyed by name because a directory returns its entries in no fixed order.
    std::map<std::string, const FxfilMember *> members;
    for (TKListEntry *en = list->first(list); en; en = list->next(list, en)) {
      auto *m = static_cast<const FxfilMember *>(en->object);
      members[N(m->name, m->name_length)] = m;
    }
    // Both non-zero flags are expected to put the folder in front of the name; with no flags the
    // bare name comes back.
    const std::string base = flags ? dir / "d/" : "";
    ASSERT_EQ(members.size(), 2u);
    ASSERT_TRUE(members.count(base + "beta"));
    const FxfilMember *beta = members[base + "beta"];
    EXPECT_EQ(beta->info != nullptr, flags == FXFIL_LIST_INFO);
    if (beta->info) {
      auto info = items(beta->info);
      ASSERT_EQ(info.size(), 3u);
      // The first item of the nested list is the file size, and beta holds the two bytes "22".
      EXPECT_EQ(info[0].second->value.integer, 2);
    }
    EXPECT_EQ(kTkOk, list->release(list));
    d->close(d);
  }
}

TEST_F(FxfilFilesTest, DirectoryLists) {
  dir.write("d/alpha", "1");
  dir.write("d/.dot", "3");
  dir.mkdir("d/gamma");
  struct Case {
    std::string path;
    int32_t type;
    uint32_t flags;
    TKStatus status;
    // The expected name of the first entry, which is the listed folder itself. For type 1 that is
    // the parent of the given file, for type 2 the root, and for type 3 the home folder.
    std::string first;
  } cases[] = {
      {dir / "d", 0, 0, kTkOk, dir / "d"},
      {dir / "d", 0, FXFIL_LIST_FULL_PATH, kTkOk, dir / "d"},
      {dir / "d", 0, FXFIL_LIST_INFO, kTkOk, dir / "d"},
      {dir / "d/alpha", 1, 0, kTkOk, dir / "d"},
      {"", 2, 0, kTkOk, "/"},
      {"", 3, 0, kTkOk, dir / "d"},
      {"/", 1, 0, FXFIL_E_NO_FILE_NAME, ""},
      {dir / "missing", 0, 0, FXFIL_E_NOTFOUND, ""},
      {dir / "d", 7, 0, TK_E_INVALID, ""},
      {"", 0, 0, FXFIL_E_NO_PATH, ""},
  };
  // Points HOME at the scratch folder so that type 3 lists a known place.
  zyntest::ScopedEnv home({{"HOME", dir / "d"}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " type " + std::to_string(c.type));
    auto p = K(c.path);
    TKStatus st = -1;
    int64_t count = -1;
    TKList *list = fx->fxfildirectorylist(fx, p.data(), (int64_t)p.size(), c.type, c.flags, &count, &st);
    EXPECT_EQ(st, c.status);
    // No list is allowed only where the case expects an error, and then there is nothing to
    // release.
    if (!list) {
      EXPECT_NE(c.status, kTkOk);
      continue;
    }
    EXPECT_STREQ(list->name, "FXFIL DirectoryList");
    std::vector<const FxfilDirEntry *> nodes;
    for (TKListEntry *en = list->first(list); en; en = list->next(list, en))
      nodes.push_back(static_cast<const FxfilDirEntry *>(en->object));
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(count, static_cast<int64_t>(nodes.size()));
    EXPECT_EQ(N(nodes[0]->name, nodes[0]->name_length), c.first);
    EXPECT_EQ(nodes[0]->is_directory, 1u);
    EXPECT_EQ(nodes[0]->size, -1);
    // Starts at 1 because entry 0 is the folder itself, checked above.
    for (size_t i = 1; i < nodes.size(); ++i) {
      std::string name = N(nodes[i]->name, nodes[i]->name_length);
      // In a bare name rfind finds no slash and returns npos; adding 1 wraps to 0, so the whole
      // name is the leaf.
      std::string leaf = name.substr(name.rfind('/') + 1);
      EXPECT_NE(leaf[0], '.') << name;
      EXPECT_EQ(nodes[i]->second_time, -1.0);
      // The contents of the real root differ from machine to machine, so only the general checks
      // above apply to them.
      if (c.type == 2) continue;
      EXPECT_EQ(name, (c.flags & FXFIL_LIST_FULL_PATH ? dir / "d/" : "") + leaf);
      if (c.flags & FXFIL_LIST_INFO) {
        EXPECT_EQ(nodes[i]->is_directory, leaf == "gamma" ? 1u : 0u);
        if (leaf == "alpha") {
          EXPECT_EQ(nodes[i]->size, 1);
        }
        EXPECT_GT(nodes[i]->modified, 0.0);
      } else {
        // Without the information flag, -1 marks the size and the time as not looked up.
        EXPECT_EQ(nodes[i]->size, -1);
        EXPECT_EQ(nodes[i]->modified, -1.0);
      }
    }
    if (c.type == 0) {
      // The folder itself, alpha and gamma; the hidden file is left out.
      EXPECT_EQ(nodes.size(), 3u);
    }
    EXPECT_EQ(kTkOk, list->release(list));
  }
}

}  // namespace
}  // namespace fxfiltest

namespace fxfiltest {
namespace {

// A storage failure at any step of a listing, or a list the kernel cannot
// make, gives the failure's code and leaves the pool as it was.
TEST_F(FxfilFilesTest, FailuresInTheMiddleOfAListingFreeWhatWasMade) {
  for (const char *name : {"a1", "b22", "c333", "d4444", "e55555"}) dir.write(std::string("d/") + name, name);
  auto p = k("d");
  const uint64_t baseline = fx->pool->blocks_in_use;
  bool succeeded = false;
  // Makes allocation n of the pool fail, for n = 1, 2, 3 and so on, until n lies beyond the last
  // allocation of a listing and the call succeeds. Each round thus stops the listing one step
  // later, with more already made that has to be freed.
  for (int n = 1; n < 60 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(kTkOk, zyntest::kernel_set_fail(("alloc:fxfil pool@" + std::to_string(n)).c_str()));
    TKStatus st = -1;
    TKList *list = fx->fxfildirectorylist(fx, p.data(), (int64_t)p.size(), 0, FXFIL_LIST_INFO, nullptr, &st);
    // Lifted at once, so that the rule can't strike the release or the next round.
    zyntest::kernel_set_fail("");
    if (list) {
      succeeded = true;
      EXPECT_EQ(st, kTkOk);
      EXPECT_EQ(kTkOk, list->release(list));
    } else {
      EXPECT_TRUE(st == TK_E_NOMEM) << std::hex << st;
    }
    EXPECT_EQ(fx->pool->blocks_in_use, baseline);
  }
  // Without a success the loop would have ended at its limit of 59, with later steps possibly
  // untried.
  EXPECT_TRUE(succeeded);
  TKStatus st = -1;
  // Opened after baseline was taken and kept open through the loop below, so the block count there
  // must match with the handle still in use.
  FxfilDirectory *d = fxfildirectoryopen(fx, p.data(), (int64_t)p.size(), 0, nullptr, nullptr, nullptr, &st);
  ASSERT_NE(d, nullptr);
  for (const char *rule :
       {"list:FXFIL DirectoryList", "list:FXFIL Info", "list:FXFIL MemberList", "list:FXFIL FSInfo"}) {
    SCOPED_TRACE(rule);
    ASSERT_EQ(kTkOk, zyntest::kernel_set_fail(rule));
    const std::string r = rule;
    // Picks the call that builds the list named in the rule; the last branch serves the directory
    // list.
    TKList *list = r == "list:FXFIL Info"         ? fx->fxfilinfo(fx, fx->pool, p.data(), (int64_t)p.size(), &st)
                   : r == "list:FXFIL MemberList" ? d->memberlist(d, fx->pool, 0, nullptr, &st)
                   : r == "list:FXFIL FSInfo"     ? fx->fxfilfsinfo(fx, p.data(), (int64_t)p.size(), &st)
                       : fx->fxfildirectorylist(fx, p.data(), (int64_t)p.size(), 0, 0, nullptr, &st);
    zyntest::kernel_set_fail("");
    EXPECT_EQ(list, nullptr);
    // A list that can't be made has a code of its own, different from the TK_E_NOMEM of a failed
    // allocation.
    EXPECT_EQ(st, FXFIL_E_NO_OBJECT);
    EXPECT_EQ(fx->pool->blocks_in_use, baseline);
  }
  EXPECT_EQ(kTkOk, d->close(d));
}

// Folders made, files copied, names removed and renamed in a folder another
// user may write, among what that user planted: "already there" only for a
// folder of root's own; nothing made, written, removed or renamed through
// their link or below their folder; root's files as they were.
TEST_F(FxfilFilesTest, PlantedNamesLeadNothingOfRootsAnywhere) {
  for (zyntest::FolderKind kind : zyntest::kEveryFolderKind) {
    SCOPED_TRACE(zyntest::kind_name(kind));
    zyntest::SharedFolder shared(kind);
    // A kind of folder that can't be set up here skips the rest of the test, including the kinds
    // still to come.
    if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
    const std::string secret = shared.mine("secret");
    ASSERT_TRUE(zyntest::write_file(secret, "root's secret", 0600));
    // What the other user has planted: an open folder, a link to root's private folder, and a link
    // straight to the secret file.
    ASSERT_TRUE(shared.folder("theirs", 0777));
    ASSERT_TRUE(shared.link("linked", shared.private_folder()));
    ASSERT_TRUE(shared.link("file", secret));
    auto make = [&](const std::string &path) {
      auto p = K(path);
      return fx->bkfxfmakedirectory(fx, p.data(), (int64_t)p.size());
    };
    EXPECT_EQ(FXFIL_E_EXISTS, make(shared / "theirs")) << "another user's folder";
    EXPECT_EQ(FXFIL_E_EXISTS, make(shared / "linked")) << "a link to root's folder";
    EXPECT_EQ(FXFIL_E_ACCESS, make(shared / "linked/new")) << "through their link";
    EXPECT_EQ(TK_OK, make(shared / "mine"));
    // The same call gave FXFIL_E_EXISTS for their folder above; who owns the folder makes the
    // difference.
    EXPECT_EQ(TK_OK, make(shared / "mine")) << "root's own folder is there";
    EXPECT_FALSE(exists(shared.mine("new")));
    // Through the link, gone names the real secret file and to names a new file beside it, so
    // following the link would change root's folder in each of the three calls below.
    auto from = K(secret), to = K(shared / "linked/copied"), gone = K(shared / "linked/secret");
    EXPECT_EQ(FXFIL_E_ACCESS, fx->bkfxfcopy(fx, from.data(), (int64_t)from.size(), to.data(), (int64_t)to.size()));
    EXPECT_EQ(FXFIL_E_ACCESS, fx->bkfxfremove(fx, gone.data(), (int64_t)gone.size(), 0));
    EXPECT_EQ(FXFIL_E_ACCESS, fx->bkfxfrename(fx, gone.data(), (int64_t)gone.size(), to.data(), (int64_t)to.size()));
    // Here the link is the last part of the path, not a step on the way, so removing it touches
    // only the shared folder.
    auto link = K(shared / "file");
    EXPECT_EQ(TK_OK, fx->bkfxfremove(fx, link.data(), (int64_t)link.size(), 0)) << "their link goes itself";
    EXPECT_EQ("root's secret", zyntest::read_file(secret));
    // The exact list shows both that the secret is still there and that neither "new" nor "copied"
    // was added beside it.
    EXPECT_EQ(std::vector<std::string>{"secret"}, zyntest::names_in(shared.private_folder()));
  }
}

}  // namespace
}  // namespace fxfiltest
