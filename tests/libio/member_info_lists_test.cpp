// Information lists of open members and of libraries, item by item against
// stat(1); their blocks counted in a pool of the test's own, through every
// storage failure; and the size and date columns of a member listing under
// set time zones.
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base_gcb.h"
#include "base_pool_calls.h"
#include "extio_members.h"
#include "info_list_blocks.h"
#include "libio_host.h"
#include "memory_gcb.h"
#include "open_member_fixture.h"
#include "scoped_env.h"
#include "util_services.h"

namespace libiotest {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// A null pointer or a length of zero or less becomes an empty string, so an item without a value
// compares equal to "". Otherwise the stated length is taken as it is, with no search for a NUL,
// so a wrong item length shows up as a mismatch.
std::string text(const char *p, int64_t n) { return p && n > 0 ? std::string(p, static_cast<size_t>(n)) : ""; }

// Keeps the list's order, so comparing the result with an expected Items checks the sequence and
// number of items as well as their texts. The list must not be null.
Items items_of(const xinfo_list *list) {
  Items out;
  for (int64_t k = 0; k < list->count; ++k)
    out.emplace_back(text(list->items[k].name, list->items[k].name_len),
                     text(list->items[k].value, list->items[k].value_len));
  return out;
}

// Fields of `path` as stat(1) prints them for `format`, blank separated.
std::vector<std::string> stat_fields(const std::string &path, const std::string &format) {
  // With -L a symbolic link is followed, so the fields are those of its target. Format and path
  // each stand between single quotes in the shell command and must not contain one themselves.
  const std::string command = "stat -L -c '" + format + "' '" + path + "'";
  // pclose is the deleter, so the early return below closes the pipe too; a null result of popen
  // is left alone by unique_ptr.
  std::unique_ptr<FILE, int (*)(FILE *)> p(popen(command.c_str(), "r"), pclose);
  char line[512] = {};
  std::vector<std::string> out;
  // One line of output is enough for one path. A failed stat prints nothing on standard output,
  // which gives an empty vector, so callers check the number of fields before they index it.
  if (!p || !fgets(line, sizeof line, p.get())) return out;
  std::string word;
  // Splits at blanks and at the newline; runs of separators add no empty words. A line "77
  // -rw-r--r-- root 512" becomes four words.
  for (const char *c = line; *c; ++c) {
    if (*c == ' ' || *c == '\n') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += *c;
    }
  }
  // Keeps the last word when the line did not end in a newline, for instance because the buffer
  // was full.
  if (!word.empty()) out.push_back(word);
  return out;
}

// The host items stat(1) expects for `path`: inode, permissions (without
// the file type letter), owner and, when asked, size.
Items host_items(const std::string &path, bool with_size) {
  const std::vector<std::string> f = stat_fields(path, "%i %A %U %s");
  // A pair that no real list contains, so the caller's comparison fails and prints the path
  // concerned instead of indexing missing fields.
  if (f.size() != 4) return {{"stat(1) failed on", path}};
  // %A starts with the file type letter: "-rw-r-----" has ten characters and substr(1) leaves the
  // nine of "rw-r-----".
  Items out = {{"INODE NUMBER", f[0]}, {"ACCESS PERMISSION", f[1].substr(1)}, {"OWNER NAME", f[2]}};
  if (with_size) out.emplace_back("FILE SIZE", f[3]);
  return out;
}

// The first list is taken by value, so appending to it leaves the caller's own list as it was.
Items joined(Items a, const Items &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A pool of the test's own: counts what is allocated and freed, checks that
// each block goes back with the length it was taken with, and fails the
// allocation numbered `fail_at` (from 1) and every one after it.
struct CountingPool {
  // pool() passes this object off as a MemoryPool, so these two function pointers have to stay at
  // the start, where callers of a MemoryPool look for them. The bookkeeping members may only
  // follow them.
  vm_allocate_fn allocate = &CountingPool::take;
  vm_free_fn free = &CountingPool::give;
  int64_t fail_at = 0;  // 0: never
  int64_t calls = 0;
  // Blocks handed out and not yet returned, with the length each was requested with. Empty means
  // that everything taken has come back.
  std::map<void *, uint64_t> live;
  int64_t wrong_frees = 0;

  MemoryPool *pool() { return reinterpret_cast<MemoryPool *>(this); }
  static void *take(MemoryPool *p, uint64_t length, int32_t flags) {
    auto *self = reinterpret_cast<CountingPool *>(p);
    // Counted before the failure test, so numbering starts at 1 and refused requests count too.
    // With fail_at = 3 the first two calls succeed, and the third and later ones return null
    // without entering `live`.
    ++self->calls;
    if (self->fail_at > 0 && self->calls >= self->fail_at) return nullptr;
    void *block = (flags & WM_ZERO) ? calloc(1, length) : malloc(length);
    self->live[block] = length;
    return block;
  }
  static void give(MemoryPool *p, void *block, uint64_t length, int32_t) {
    auto *self = reinterpret_cast<CountingPool *>(p);
    auto it = self->live.find(block);
    // An unknown block or a wrong length is counted but not freed. A block returned with the wrong
    // length therefore also stays in `live`, and the tests see the mistake in both places.
    if (it == self->live.end() || it->second != length) {
      ++self->wrong_frees;
      return;
    }
    // The block is released next through ::free; the qualification is needed because plain `free`
    // inside this struct names the function pointer member.
    self->live.erase(it);
    ::free(block);
  }
};

// Makes `pool` the current pool (directly, or as the running task's pool
// behind the pseudo-pool) while it lives.
class PoolInUse {
 public:
  // Both pointers are saved whichever mode is chosen, so the destructor can restore them without
  // knowing the mode. The CountingPool has to outlive this object, since the control block points
  // at it meanwhile.
  PoolInUse(CountingPool *pool, bool behind_pseudo) : g_(v_global_gcb_anchor) {
    saved_current_ = g_->current_pool;
    saved_running_ = g_->running_pool;
    if (behind_pseudo) {
      // Here the test's pool is reachable through running_pool alone. A block shows up in its
      // counts only if the code under test resolves current_pool to the running task's pool.
      g_->current_pool = g_->vm_gcb->current_pool;
      g_->running_pool = pool->pool();
    } else {
      g_->current_pool = pool->pool();
    }
  }
  ~PoolInUse() {
    g_->current_pool = saved_current_;
    g_->running_pool = saved_running_;
  }
  // A copy would restore the saved pointers a second time, at the end of its own lifetime, so
  // copying is ruled out.
  PoolInUse(const PoolInUse &) = delete;
  PoolInUse &operator=(const PoolInUse &) = delete;

 private:
  GCB *g_;
  void *saved_current_, *saved_running_;
};

// TZ set and the utility block's offset taken from it while it lives.
class ZoneInUse {
 public:
  // The old offset is read in the initializer list, before the body has hztz overwrite it.
  explicit ZoneInUse(const char *tz) : vz_(v_global_gcb_anchor->vz_gcb), saved_(vz_->tz_offset) {
    env_.set("TZ", std::string(tz));
    // The C library has to take up the new TZ value before hztz works out the offset from it.
    tzset();
    hztz(&vz_->tz_offset);
  }
  ~ZoneInUse() {
    // TZ goes back first and tzset follows, or the C library would go on using the test's zone.
    // The offset is put back from the saved value rather than computed again.
    env_.restore();
    tzset();
    vz_->tz_offset = saved_;
  }
  ZoneInUse(const ZoneInUse &) = delete;
  ZoneInUse &operator=(const ZoneInUse &) = delete;
  // Seconds west of UTC: 18000 for "XST+5", negative for zones to the east.
  int64_t offset() const { return vz_->tz_offset; }

 private:
  // Members are initialized in the order of declaration, and saved_ is read through vz_, so vz_
  // has to stay ahead of it.
  zyntest::ScopedEnv env_;
  VZ_GCB *vz_;
  int64_t saved_;
};

class InfoLists : public OpenMembers {
 protected:
  // The member list stat(1) expects for an open member of MYLIB.
  Items member_expected(const std::string &file, const std::string &release, const std::string &host,
                        bool with_size = true) {
    // `file` is the file's name with its extension, such as "listed.zyn7bdat", not the member
    // name. The three items from the open member come first and the host items after them, the
    // order the tests index by.
    const std::string path = member_path(file);
    return joined({{"FILENAME", path}, {"RELEASE CREATED", release}, {"HOST CREATED", host}},
                  host_items(path, with_size));
  }
  // Cuts at the first NUL or at `room`, then drops trailing blanks; leading and inner blanks stay.
  // For "in side", two blanks, a NUL and more text, the first loop stops at 9 and the second goes
  // back to 7, giving "in side".
  static std::string trimmed(const char *p, size_t room) {
    size_t n = 0;
    while (n < room && p[n] != '\0') ++n;
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
  }
  // A user id the user database does not know, or -1.
  static int64_t unused_uid() {
    // Tries the hundred ids from 54321 to 54420. Callers skip their test on -1.
    for (uid_t uid = 54321; uid < 54421; ++uid)
      if (!getpwuid(uid)) return uid;
    return -1;
  }
};

TEST_F(InfoLists, MemberListHoldsPathHeaderTextsAndHostFacts) {
  write_member("LISTED", 2);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "LISTED");
  // The expected texts are read straight from the open member's header, so they do not pass
  // through the list code being tested.
  const wcuhb *h = o->wclf->wcpf->header;
  xinfo_list *list = reinterpret_cast<xinfo_list *>(&o);  // must be replaced
  ASSERT_EQ(0, wcinfsy(o->wclf, &list));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ("HOST DEPENDENT INFORMATION", text(list->title, list->title_len));
  EXPECT_EQ(member_expected("listed.zyn7bdat", trimmed(h->release, 8), trimmed(h->host_text, 16)), items_of(list));
  // Guards the comparison above: with a blank host text, an empty item would match an empty
  // expectation and prove little.
  EXPECT_FALSE(trimmed(h->host_text, 16).empty());
  EXPECT_EQ(0, wcinfsr(nullptr, list));
  EXPECT_EQ(0, close(o));
}

TEST_F(InfoLists, LibraryListsOfADiskAndOfAPipeLibrary) {
  const std::string fifo = dir / "pipe";
  // The process umask may reduce this mode without harm, because the expected permissions are read
  // back through stat.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0640));
  LibraryNameEntry *pipe = nullptr;
  ASSERT_EQ(0, assign("PIPED", fifo, "        ", 0, &pipe));
  // The disk library has five items: the path, three host facts and the size. The pipe has no size
  // item and so has four.
  const struct {
    LibraryNameEntry *entry;
    std::string path;
    bool with_size;
  } cases[] = {{lib, lib_dir, true}, {pipe, fifo, false}};
  for (const auto &c : cases) {
    xinfo_list *list = nullptr;
    ASSERT_EQ(0, wclinfs(c.entry, &list)) << c.path;
    EXPECT_EQ("HOST DEPENDENT INFORMATION", text(list->title, list->title_len));
    EXPECT_EQ(joined({{"FILENAME", c.path}}, host_items(c.path, c.with_size)), items_of(list)) << c.path;
    EXPECT_EQ(0, wclinfr(list));
  }
}

TEST_F(InfoLists, Refusals) {
  write_member("BAD", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "BAD");
  // The entry and the WCLF are altered as copies, so the fixture's library and the open member
  // stay usable for the remaining cases and the close.
  LibraryNameEntry unassigned = *lib;
  unassigned.pdi = nullptr;
  WCLF no_file = *o->wclf;
  no_file.wcpf = nullptr;
  const struct {
    const char *what;
    std::function<int32_t(xinfo_list **)> call;
    int32_t rc;
    const char *value;  // the first substitution value, as "LIB.name.TYPE"
  } cases[] = {
      {"null WCLF", [](xinfo_list **l) { return wcinfsy(nullptr, l); }, RC_LIB_NULL_CURSOR, nullptr},
      {"WCLF of no file", [&](xinfo_list **l) { return wcinfsy(&no_file, l); }, RC_LIB_NULL_CURSOR, nullptr},
      {"failed member",
       [&](xinfo_list **l) {
         // The failed bit is set for this one call and cleared before returning, so later cases
         // and the final close see the file in its normal state.
         WCPF *f = o->wclf->wcpf;
         f->status |= WCPF_STATUS_FAILED;
         const int32_t rc = wcinfsy(o->wclf, l);
         f->status &= ~WCPF_STATUS_FAILED;
         return rc;
       },
       RC_LIB_FILE_FAILED, "MYLIB.BAD.DATA"},
      {"no library", [&](xinfo_list **l) { return wclinfs(&unassigned, l); }, RC_LIB_NOT_ASSIGNED, nullptr},
      {"null entry", [](xinfo_list **l) { return wclinfs(nullptr, l); }, RC_LIB_NOT_ASSIGNED, nullptr},
  };
  for (const auto &c : cases) {
    xinfo_list *list = reinterpret_cast<xinfo_list *>(&unassigned);  // must be cleared
    EXPECT_EQ(c.rc, c.call(&list)) << c.what;
    EXPECT_EQ(nullptr, list) << c.what;
    // Cases without an expected value are not checked here, as the substitution could still hold
    // whatever an earlier call left.
    if (c.value) {
      EXPECT_EQ(c.value, member_text_of(substitution(0))) << c.what;
    }
  }
  // Releasing a null list is not an error for either kind.
  EXPECT_EQ(0, wcinfsr(nullptr, nullptr));
  EXPECT_EQ(0, wclinfr(nullptr));
  EXPECT_EQ(0, close(o));
}

TEST_F(InfoLists, DiskLibraryPathThatIsNoLongerADirectory) {
  LibraryNameEntry *flat = nullptr;
  const std::string path = dir.mkdir("flat");
  ASSERT_EQ(0, assign("FLAT", path, "ZYNE7   ", 0, &flat));
  // The library is assigned while the path is a directory, and only then does a plain file take
  // its place. The path still exists, so what is tested is its type and not its absence.
  ASSERT_EQ(0, rmdir(path.c_str()));
  std::ofstream(path) << "not a directory";
  const struct {
    uint32_t flags;
    const char *access;
  } cases[] = {{0, "RANDOM  "}, {0x10, "SEQ     "}};
  for (const auto &c : cases) {
    // Flags are changed in a copy, so each case starts from the flags the assignment gave. Bit
    // 0x10 is what turns the second substitution value from "RANDOM" to "SEQ".
    LibraryNameEntry e = *flat;
    e.flags |= c.flags;
    xinfo_list *list = nullptr;
    EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, wclinfs(&e, &list)) << c.access;
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ("FLAT    ", substitution(0));
    EXPECT_EQ(c.access, substitution(1));
  }
  // FLAT is still assigned at this point, so its path is made a directory again before the test
  // ends.
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
}

TEST_F(InfoLists, MemberFileRemovedAfterTheOpenGetsEmptyHostValues) {
  write_member("GONE", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "GONE");
  // The member stays open while its name disappears: the path and header texts are still
  // available, but a lookup of the file by path now fails.
  ASSERT_EQ(0, unlink(member_path("gone.zyn7bdat").c_str()));
  xinfo_list *list = nullptr;
  ASSERT_EQ(0, wcinfsy(o->wclf, &list));
  const Items got = items_of(list);
  // Three items from the open member and four host items. The host items keep their names and
  // places even though their values are missing.
  ASSERT_EQ(7u, got.size());
  EXPECT_EQ(member_path("gone.zyn7bdat"), got[0].second);
  const Items empty = {{"INODE NUMBER", ""}, {"ACCESS PERMISSION", ""}, {"OWNER NAME", ""}, {"FILE SIZE", ""}};
  EXPECT_EQ(empty, Items(got.begin() + 3, got.end()));
  // Checks for null pointers directly, because text() turns both a null and a zero-length value
  // into "" and the comparison above cannot tell them apart.
  for (int64_t k = 3; k < list->count; ++k) EXPECT_EQ(nullptr, list->items[k].value);
  EXPECT_EQ(0, wcinfsr(nullptr, list));
  EXPECT_EQ(0, close(o, MEMBER_CLOSE_DISCARD));
}

TEST_F(InfoLists, HeaderTextsStopAtTheirFirstNulAndLoseTrailingBlanks) {
  write_member("TEXTS", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "TEXTS");
  wcuhb *h = o->wclf->wcpf->header;
  // Rows with a NUL inside give an explicit length. A std::string built from the literal alone
  // would stop at the NUL and hold fewer than the 8 or 16 bytes that memcpy takes from it below.
  const struct {
    std::string release;  // 8 bytes
    std::string host;     // 16 bytes, then the rest of the 64 is 'z'
    const char *release_item;
    const char *host_item;
  } cases[] = {
      {"abc     ", std::string("hostX\0yyyyyyyyyy", 16), "abc", "hostX"},
      {"12345678", "ABCDEFGHIJKLMNOP", "12345678", "ABCDEFGHIJKLMNOP"},  // no NUL: the whole field, not beyond
      {std::string("\0bcdefgh", 8), std::string(16, ' '), "", ""},
      {"a b     ", std::string("in side  \0 after", 16), "a b", "in side"},
  };
  for (const auto &c : cases) {
    memcpy(h->release, c.release.data(), 8);
    // The filler makes reading past the 16 bytes visible: a host text without a NUL would then end
    // in 'z' characters.
    memset(h->host_text, 'z', sizeof h->host_text);
    memcpy(h->host_text, c.host.data(), 16);
    xinfo_list *list = nullptr;
    ASSERT_EQ(0, wcinfsy(o->wclf, &list));
    const Items got = items_of(list);
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ(std::make_pair(std::string("RELEASE CREATED"), std::string(c.release_item)), got[1]) << c.release_item;
    EXPECT_EQ(std::make_pair(std::string("HOST CREATED"), std::string(c.host_item)), got[2]) << c.host_item;
    EXPECT_EQ(0, wcinfsr(nullptr, list));
  }
  EXPECT_EQ(0, close(o));
}

TEST_F(InfoLists, MemberOfALibraryThatIsNoDiskHasNoSizeItem) {
  write_member("SIZELESS", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "SIZELESS");
  const wcuhb *h = o->wclf->wcpf->header;
  const int32_t device = lib->pdi->device_type;
  lib->pdi->device_type = HC_DEVICE_WEBDAV;
  xinfo_list *list = nullptr;
  const int32_t rc = wcinfsy(o->wclf, &list);
  // The device type is put back before the first assertion, since a failing ASSERT leaves the test
  // at once and would leave the shared library changed.
  lib->pdi->device_type = device;
  ASSERT_EQ(0, rc);
  EXPECT_EQ(member_expected("sizeless.zyn7bdat", trimmed(h->release, 8), trimmed(h->host_text, 16), false),
            items_of(list));
  EXPECT_EQ(0, wcinfsr(nullptr, list));
  EXPECT_EQ(0, close(o));
}

TEST_F(InfoLists, OwnerUnknownToTheUserDatabase) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const int64_t uid = unused_uid();
  if (uid < 0) GTEST_SKIP() << "no unused user id found";
  write_member("ORPHAN", 1);
  const std::string file = member_path("orphan.zyn7bdat");
  // A group id of -1 leaves the group as it is; only the owner changes. The file and the library
  // directory are both given away because each has a list of its own to check.
  ASSERT_EQ(0, chown(file.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)));
  ASSERT_EQ(0, chown(lib_dir.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)));
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "ORPHAN");
  xinfo_list *member = nullptr, *library = nullptr;
  ASSERT_EQ(0, wcinfsy(o->wclf, &member));
  ASSERT_EQ(0, wclinfs(lib, &library));
  // The owner is at index 5 in a member's list, after three header items, inode and permissions,
  // and at index 3 in a library's list, where the path alone precedes the host items.
  EXPECT_EQ(std::make_pair(std::string("OWNER NAME"), std::string("UNKNOWN")), items_of(member)[5]);
  EXPECT_EQ(std::make_pair(std::string("OWNER NAME"), std::string("UNKNOWN")), items_of(library)[3]);
  EXPECT_EQ(0, wcinfsr(nullptr, member));
  EXPECT_EQ(0, wclinfr(library));
  EXPECT_EQ(0, close(o));
}

// The WORK library's name answers the session's expanded WORK path, into a
// buffer that holds it or, with 0x80003842, as the length it needs.
TEST_F(InfoLists, WorkLibraryPathOrTheLengthItNeeds) {
  const VC_GCB *g = vc_gcb();
  ASSERT_NE(nullptr, g->work_path);
  // The path is taken by its stored length, not up to a NUL.
  const std::string work(g->work_path, static_cast<size_t>(g->work_path_len));
  const int32_t full = g->work_path_len;
  LibraryNameEntry entry{};
  memcpy(entry.lib_name, "WORK    ", 8);
  entry.flags = 0x800;
  // A capacity equal to the path's length is enough, so no room for a terminating NUL is asked
  // for; one byte less is refused.
  const struct {
    int32_t capacity;
    int32_t rc;
  } cases[] = {{full, 0}, {full - 1, RC_LIB_PATH_BUFFER_SHORT}, {1, RC_LIB_PATH_BUFFER_SHORT}};
  for (const auto &c : cases) {
    // The buffer has the full size whatever capacity is stated, so a write beyond the stated
    // capacity changes the '#' filling and is noticed without leaving the buffer.
    std::string buffer(static_cast<size_t>(full), '#');
    int32_t length = c.capacity;
    EXPECT_EQ(c.rc, wclinfo(&entry, buffer.data(), &length)) << c.capacity;
    // The length argument goes in as the capacity and comes back as the path's full length, on
    // success and on refusal alike.
    EXPECT_EQ(full, length) << c.capacity;
    EXPECT_EQ(c.rc == 0 ? work : std::string(static_cast<size_t>(full), '#'), buffer) << c.capacity;
  }
}

TEST_F(InfoLists, NumbersAreExactDecimalDigits) {
  const struct {
    uint64_t value;
    const char *digits;
  } cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "10"},
      {(uint64_t{1} << 53) + 1, "9007199254740993"},  // a double would give ...992
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto &c : cases) {
    // Twenty characters are exactly the digits of the largest 64-bit value. There is no room for a
    // NUL then, so the returned count marks the end of the text.
    char out[20];
    const int32_t n = zyn::libio::exact_decimal(c.value, out);
    EXPECT_EQ(c.digits, std::string(out, static_cast<size_t>(n)));
  }
}

// Every storage failure along the build leaves nothing behind and hands
// out no list; a built list goes back whole to the pool it came from even
// when the current pool is another one by then.
TEST_F(InfoLists, ListsGoBackToTheirPoolThroughEveryStorageFailure) {
  write_member("POOLED", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "POOLED");
  const struct {
    const char *what;
    std::function<int32_t(xinfo_list **)> build;
    std::function<int32_t(xinfo_list *)> release;
  } lists[] = {
      {"member", [&](xinfo_list **l) { return wcinfsy(o->wclf, l); },
       [](xinfo_list *l) { return wcinfsr(nullptr, l); }},
      {"library", [&](xinfo_list **l) { return wclinfs(lib, l); }, [](xinfo_list *l) { return wclinfr(l); }},
  };
  for (const auto &c : lists) {
    for (bool behind_pseudo : {false, true}) {
      int64_t needed = 0;
      // Moves the first failing allocation one step later until the build succeeds. A member list
      // takes 16 blocks, so attempts 1 to 16 fail and attempt 17 sets `needed` to 16; a library
      // list takes 12. If no attempt succeeded, `needed` would stay 0 and the count check after
      // the loop would fail.
      for (int64_t fail_at = 1; fail_at < 40; ++fail_at) {
        // A fresh pool for each attempt, so its call numbers start at 1 and leftovers of one
        // attempt cannot hide in another.
        CountingPool pool;
        pool.fail_at = fail_at;
        xinfo_list *list = nullptr;
        int32_t rc;
        {
          // Ends with the enclosing block, before the release below. By then the former pool is
          // current again, so the list itself has to lead back to the pool it was taken from.
          PoolInUse in_use(&pool, behind_pseudo);
          rc = c.build(&list);
        }
        if (rc == 0) {
          needed = fail_at - 1;
          // Confirms that the list really came from the test's pool; otherwise the emptiness check
          // after the release would pass without meaning anything.
          EXPECT_FALSE(pool.live.empty());
          EXPECT_EQ(0, c.release(list));
          EXPECT_TRUE(pool.live.empty()) << c.what;
          EXPECT_EQ(0, pool.wrong_frees) << c.what;
          break;
        }
        EXPECT_EQ(RC_NOMEM, rc) << c.what << " failing at " << fail_at;
        EXPECT_EQ(nullptr, list);
        EXPECT_TRUE(pool.live.empty()) << c.what << " failing at " << fail_at;
        EXPECT_EQ(0, pool.wrong_frees) << c.what << " failing at " << fail_at;
      }
      // The list block, the title, and a name and a value per item.
      EXPECT_EQ(c.what == std::string("member") ? 2 + 2 * 7 : 2 + 2 * 5, needed) << c.what;
    }
  }
  EXPECT_EQ(0, close(o));
}

class ListingColumns : public InfoLists {
 protected:
  struct Row {
    std::string name;
    double size = -1, modified = -1;
  };
  // The listing of MYLIB with its columns: the two title columns and a row
  // per member.
  std::vector<Row> listing(MemberListColumn **titles) {
    VC_DIR *d = nullptr;
    void *columns = nullptr;
    // Success is RC_LIB_RANDOM_LISTING here and not 0.
    EXPECT_EQ(RC_LIB_RANDOM_LISTING, wcdopen(&d, lib, &columns));
    *titles = static_cast<MemberListColumn *>(columns);
    std::vector<Row> rows;
    if (!d) return rows;
    // The listing stays open after the return, because the titles handed to the caller go back to
    // the pool when it is closed. TearDown closes it, unless the test does so itself and clears
    // dir_.
    dir_ = d;
    // Bounds the loop in case the code that marks the end of the listing does not come; the tests
    // list at most two members.
    for (int guard = 0; guard < 50; ++guard) {
      MemberListEntry e{};
      char type[8];
      void *data = nullptr;
      const int32_t rc = wcdread(d, &e, type, &data);
      if (rc_same(rc, RC_NO_SUBSTITUTION)) break;
      EXPECT_EQ(0, rc);
      auto *size = static_cast<MemberListColumn *>(data);
      // Each member has a chain of two columns, size and then modification date, and the checks
      // below follow the link. A broken chain is reported and the entry skipped, so nothing is
      // read through a null pointer.
      if (!size || !size->next) {
        ADD_FAILURE() << "no columns for " << std::string(e.name, static_cast<size_t>(e.name_len));
        continue;
      }
      EXPECT_EQ(MEMBER_COLUMN_SIZE, size->kind);
      EXPECT_EQ(MEMBER_COLUMN_MODIFIED, size->next->kind);
      EXPECT_EQ(nullptr, size->next->next);
      rows.push_back({std::string(e.name, static_cast<size_t>(e.name_len)), size->value.number,
                      size->next->value.number});
    }
    return rows;
  }
  // The listing was opened on the fixture's library, so it is closed before the base class takes
  // its own things down.
  void TearDown() override {
    if (dir_) {
      EXPECT_EQ(0, wcdclos(dir_, 0));
    }
    InfoLists::TearDown();
  }
  VC_DIR *dir_ = nullptr;
};

TEST_F(ListingColumns, TitlesFromTheMessagesWithTheirSecondTitles) {
  MemberListColumn *titles = nullptr;
  // Called for the titles alone; no member is written and the rows are ignored.
  listing(&titles);
  ASSERT_NE(nullptr, titles);
  ASSERT_NE(nullptr, titles->next);
  const struct {
    const MemberListColumn *column;
    const char *title;
    const char *title2;
  } cases[] = {{titles, "File size", "FileSize"}, {titles->next, "Last modified", "LastModified"}};
  for (const auto &c : cases) {
    // In a title column `kind` carries the length of the title, 9 for "File size", whereas in a
    // member's column it tells size from date. The second title has a length field of its own.
    EXPECT_EQ(c.title, text(c.column->value.title, c.column->kind));
    EXPECT_EQ(c.title2, text(c.column->title2, c.column->title2_len));
  }
  EXPECT_EQ(nullptr, titles->next->next);
}

TEST_F(ListingColumns, SizeAndLocalModificationTimeAgainstStat) {
  write_member("SMALL", 1);
  write_member("LARGER", 3);
  // Gives one member a fixed date in February 2001, while LARGER keeps the time it was written, so
  // the two rows have clearly different dates.
  ASSERT_EQ(0, std::system(("touch -d '2001-02-03 04:05:06 UTC' '" + member_path("small.zyn7bdat") + "'").c_str()));
  const struct {
    const char *tz;
    // A POSIX TZ value counts hours west as positive: "XST+5" is 5 * 3600 = 18000, and "YST-3:30"
    // lies east, so -(3.5 * 3600) = -12600.
    int64_t west;
  } zones[] = {{"XST+5", 18000}, {"YST-3:30", -12600}, {"UTC0", 0}};
  for (const auto &z : zones) {
    ZoneInUse zone(z.tz);
    ASSERT_EQ(z.west, zone.offset()) << z.tz;
    MemberListColumn *titles = nullptr;
    const std::vector<Row> rows = listing(&titles);
    ASSERT_EQ(2u, rows.size()) << z.tz;
    for (const Row &r : rows) {
      std::string file = r.name;
      // The files on disk have lower-case names, so the listed name is lowered before stat is
      // asked about it.
      for (char &ch : file) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      const std::vector<std::string> f = stat_fields(member_path(file + ".zyn7bdat"), "%s %Y");
      ASSERT_EQ(2u, f.size());
      EXPECT_EQ(std::stod(f[0]), r.size) << r.name;
      // stat gives seconds since the Unix epoch in UTC; the constant moves them to the column's
      // epoch and subtracting the offset makes them local. Under "XST+5", 04:05:06 UTC becomes
      // 23:05:06 of the day before. These are whole seconds, so comparing the doubles for equality
      // is exact.
      EXPECT_EQ(std::stod(f[1]) + kUnixEpochDateTime - static_cast<double>(z.west), r.modified) << r.name << " " << z.tz;
    }
    // Each zone opens a listing of its own, and listing() overwrites dir_, so this one has to be
    // closed within the pass. Clearing dir_ keeps TearDown from closing it again.
    EXPECT_EQ(0, wcdclos(dir_, 0));
    dir_ = nullptr;
  }
}

TEST_F(ListingColumns, AFileGoneSinceItWasListedShowsNeitherSizeNorDate) {
  write_member("HERE", 1);
  MemberListColumn *titles = nullptr;
  listing(&titles);
  ASSERT_NE(nullptr, dir_);
  const struct {
    const char *file;
    bool known;
  } cases[] = {{"here.zyn7bdat", true}, {"gone.zyn7bdat", false}, {"HERE.zyn7bdat", false}};
  for (const auto &c : cases) {
    void *columns = nullptr;
    // Asks for the columns of a file name directly, which lets a name without a file stand for one
    // deleted after the listing was read. The call still answers 0 and makes both columns, with
    // zeros in them. The upper-case name shows that the case is not adjusted.
    ASSERT_EQ(0, hc_member_data(dir_, c.file, static_cast<int32_t>(strlen(c.file)), &columns)) << c.file;
    auto *size = static_cast<MemberListColumn *>(columns);
    ASSERT_NE(nullptr, size);
    EXPECT_EQ(c.known, size->value.number > 0) << c.file;
    if (!c.known) {
      EXPECT_EQ(0.0, size->next->value.number) << c.file;
    }
    EXPECT_EQ(size, dir_->columns) << "the newest columns head the chain";
  }
}

// A member file whose name holds a backslash (a keep-case name) shows its
// own size, never that of the file named without the backslash.
TEST_F(ListingColumns, ANameWithABackslashShowsItsOwnFacts) {
  write_member("HERE", 1);
  MemberListColumn *titles = nullptr;
  listing(&titles);
  ASSERT_NE(nullptr, dir_);
  // In these literals "\\" is one backslash in the file name. The four sizes differ, so picking
  // the wrong file shows in the number: reading "\\" as an escape in the name with two backslashes
  // would find the file of 9 bytes instead of the one of 30.
  dir.write("lib/back\\slash.zyn7bdat", std::string(100, 'b'));
  dir.write("lib/backslash.zyn7bdat", std::string(7, 'x'));
  dir.write("lib/two\\\\slash.zyn7bdat", std::string(30, 't'));
  dir.write("lib/two\\slash.zyn7bdat", std::string(9, 'o'));
  const struct {
    const char *file;
    double size;
  } cases[] = {{"back\\slash.zyn7bdat", 100}, {"two\\\\slash.zyn7bdat", 30}, {"backslash.zyn7bdat", 7}};
  for (const auto &c : cases) {
    void *columns = nullptr;
    ASSERT_EQ(0, hc_member_data(dir_, c.file, static_cast<int32_t>(strlen(c.file)), &columns)) << c.file;
    auto *size = static_cast<MemberListColumn *>(columns);
    ASSERT_NE(nullptr, size);
    EXPECT_EQ(c.size, size->value.number) << c.file;
  }
}

// The listing and its columns come from the pool current at wcdopen and go
// back to it at wcdclos, through every storage failure of the titles.
TEST_F(ListingColumns, ColumnsGoBackToTheListingsPool) {
  write_member("ONE", 1);
  write_member("TWO", 1);
  for (bool behind_pseudo : {false, true}) {
    bool listed = false;
    // As with the lists, the first failing allocation moves on until wcdopen succeeds, which ends
    // the loop through `listed`.
    for (int64_t fail_at = 1; fail_at < 20 && !listed; ++fail_at) {
      CountingPool pool;
      pool.fail_at = fail_at;
      VC_DIR *d = nullptr;
      void *columns = nullptr;
      int32_t rc;
      {
        PoolInUse in_use(&pool, behind_pseudo);
        rc = wcdopen(&d, lib, &columns);
        if (rc == RC_LIB_RANDOM_LISTING) {
          // Failures are switched off once the listing is open, so that reading the two members
          // can take further blocks for their columns.
          pool.fail_at = 0;
          MemberListEntry e{};
          char type[8];
          for (int k = 0; k < 2; ++k) EXPECT_EQ(0, wcdread(d, &e, type, &columns));
          listed = true;
        }
      }
      if (!listed) {
        EXPECT_EQ(RC_NOMEM, rc) << fail_at;
        // When the very first allocation fails there is no listing at all. From the second on,
        // RC_NOMEM comes with a listing that the caller still has to close.
        if (fail_at == 1) {
          EXPECT_EQ(nullptr, d);
        }
        if (fail_at > 1) {
          ASSERT_NE(nullptr, d) << "the listing stays made when its titles fail";
        }
      }
      // Runs after PoolInUse has ended, so the blocks must find their way to the pool remembered
      // from the open and not to the one that is current now.
      if (d) {
        EXPECT_EQ(0, wcdclos(d, 0));
      }
      EXPECT_TRUE(pool.live.empty()) << fail_at;
      EXPECT_EQ(0, pool.wrong_frees) << fail_at;
    }
    // Makes sure an attempt succeeded within the loop's limit; otherwise the test would have
    // covered failures alone.
    EXPECT_TRUE(listed);
  }
}

}  // namespace
}  // namespace libiotest
