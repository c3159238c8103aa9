// Library assignment in a booted supervisor: one record per directory
// however its path is spelled, the notes and codes of the assignment, the
// devices a path can be, the reuse of a library name, the walk, the
// deassignment, the engine test, the existence test and clearing.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "library_fixture.h"
#include "options_message_vector.h"
#include "rc_libio.h"
#include "scoped_env.h"

namespace {

using libiotest::identity_of;
using libiotest::Libraries;
using libiotest::stat_identity;
using libiotest::substitution;

// A record is found by the directory's identity and not by its text: a trailing slash, a ".." step
// and a symbolic link all lead to the same pdi.
TEST_F(Libraries, OneDirectoryUnderEverySpellingSharesOneRecord) {
  const std::string lib = dir.mkdir("lib");
  dir.mkdir("other");
  ASSERT_EQ(0, symlink(lib.c_str(), (dir / "link").c_str()));
  const std::string spellings[] = {lib, lib + "/", dir / "other/../lib", dir / "link"};
  LibraryNameEntry *first = nullptr;
  for (const std::string &p : spellings) {
    LibraryNameEntry *e = nullptr;
    ASSERT_EQ(0, assign("SAME", p, "ZYNE7   ", 0, &e)) << p;
    if (!first) first = e;
    EXPECT_EQ(first->pdi, e->pdi) << p;
    EXPECT_EQ(LASGN_RANDOM, e->flags & LASGN_ACCESS) << "random is the default access";
  }
  // Four spellings were assigned and each assignment counted once, although all of them use the
  // name SAME.
  EXPECT_EQ(4, first->pdi->refcount);
  EXPECT_EQ(stat_identity(lib), identity_of(first->pdi));
  // Seven bytes are compared: the six letters and the terminating null.
  EXPECT_EQ(0, memcmp("VC_PDI", first->pdi->eye_catcher, 7));
  EXPECT_EQ(HC_DEVICE_DISK, first->pdi->device_type);

  // Another engine is another library record.
  LibraryNameEntry *v6 = nullptr;
  // The directory is the same but the engine is not, so the record found above must not be shared.
  // The new one starts with a count of 1.
  ASSERT_EQ(0, assign("OLDER", lib, "ZYNEB   ", 0, &v6));
  EXPECT_NE(first->pdi, v6->pdi);
  EXPECT_EQ(1, v6->pdi->engine);
}

TEST_F(Libraries, TheStoredPathAndAccessComeBack) {
  const std::string lib = dir.mkdir("lib");
  LibraryNameEntry *e = entry("BACK");
  const std::string given = lib + "/";
  // Path, length and flags go both ways: they carry the request in and the stored values out.
  const char *p = given.c_str();
  int32_t n = static_cast<int32_t>(given.size());
  uint32_t flags = LASGN_SEQ;
  ASSERT_EQ(0, wclasgn(e, "ZYNV7SEQ", &p, &n, nullptr, &flags));
  // Compares pointers: what comes back is the record's own path and not a copy, so it is good for
  // no longer than the record.
  EXPECT_EQ(e->pdi->path, p);
  EXPECT_EQ(e->pdi->path_len, n);
  EXPECT_EQ(LASGN_SEQ, flags & LASGN_ACCESS);
  EXPECT_EQ(LASGN_SEQ, e->pdi->access);
}

TEST_F(Libraries, AMissingPathIsANoteAndInsideWorkItIsMade) {
  LibraryNameEntry *e = nullptr;
  // A note is a nonzero code that still leaves a usable entry, unlike the errors in
  // BadInputGivesThePartsCodes, where pdi stays null.
  EXPECT_EQ(RC_LIB_PATH_MISSING, assign("GONE", dir / "nothing", "ZYNE7   ", 0, &e));
  ASSERT_NE(nullptr, e->pdi) << "the note comes with a record";
  // There was no directory to take an identity from, so both halves are zero.
  EXPECT_EQ(0, e->pdi->identity[0] | e->pdi->identity[1]);

  char work[1100];
  // The return value is the length of the WORK path, and the text is used by that length below.
  const int32_t w = vcgtwrk(work, sizeof work - 1, nullptr);
  ASSERT_GT(w, 0) << "the main image assigned WORK at its start";
  // The process id keeps test runs that share a WORK directory apart.
  const std::string name = "v68sub" + std::to_string(getpid());
  LibraryNameEntry *inside = nullptr;
  // The path given is a bare name. With LASGN_IN_WORK it is placed under the WORK directory, and
  // the missing directory is made instead of noted.
  ASSERT_EQ(0, assign("INWORK", name, "ZYNE7   ", LASGN_IN_WORK, &inside));
  const std::string made = std::string(work, static_cast<size_t>(w)) + "/" + name;
  struct stat st;
  EXPECT_EQ(0, stat(made.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(made, std::string(inside->pdi->path, static_cast<size_t>(inside->pdi->path_len)));
  EXPECT_TRUE(inside->pdi->flags & PDI_WORK);
  // The record is let go before its directory is removed. The test removes the directory itself
  // because it was made under WORK and not under dir.
  wcldasn(inside);
  rmdir(made.c_str());
}

TEST_F(Libraries, BadInputGivesThePartsCodes) {
  const std::string lib = dir.mkdir("lib");
  // Both variables are set up explicitly, so the cases without a path do not depend on the
  // environment the test was started in.
  unsetenv("V68NOENV");
  setenv("V68ENV", lib.c_str(), 1);
  const std::string too_long(1100, 'a');
  const std::string never = dir / "never";
  struct Case {
    const char *name;
    const char *path;  // null: from the environment
    uint32_t flags;
    int32_t rc;
  } cases[] = {
      {"BAD-NAME", lib.c_str(), 0, RC_LIB_BAD_LIBRARY_NAME},
      {"A.B", lib.c_str(), 0, RC_LIB_BAD_LIBRARY_NAME},
      {"#TEMP", lib.c_str(), 0, 0},
      {"UNDER_1", lib.c_str(), 0, 0},
      {"V68NOENV", nullptr, 0, RC_LIB_NOT_ASSIGNED},
      {"USER", nullptr, 0, RC_LIB_NOT_ASSIGNED},
      {"V68ENV", nullptr, 0, 0},
      {"LONG", too_long.c_str(), 0, RC_LIB_PATH_TOO_LONG},
      {"ONLY", never.c_str(), LASGN_EXISTING_ONLY, RC_LIB_NOT_ASSIGNED},
      {"V68ENV", nullptr, LASGN_EXISTING_ONLY, 0},  // the environment's path passes
  };
  for (const Case &c : cases) {
    LibraryNameEntry *e = entry(c.name);
    // A null path with length 0 makes wclasgn look for an environment variable with the library's
    // name: V68ENV yields lib, while V68NOENV yields nothing.
    const char *p = c.path;
    int32_t n = p ? static_cast<int32_t>(strlen(p)) : 0;
    uint32_t flags = c.flags;
    EXPECT_EQ(c.rc, wclasgn(e, "ZYNE7   ", &p, &n, nullptr, &flags)) << c.name;
    // In this table any nonzero code means that no record was attached. The missing-path note,
    // which does attach one, is tested separately.
    EXPECT_EQ(c.rc == 0, e->pdi != nullptr) << c.name;
  }
  unsetenv("V68ENV");
}

TEST_F(Libraries, DevicesOfPaths) {
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  LibraryNameEntry *pipe = nullptr;
  // The blank engine leaves the choice open, so a pipe is accepted and gets sequential access
  // without being asked for it.
  ASSERT_EQ(0, assign("PIPED", fifo, "        ", 0, &pipe));
  EXPECT_EQ(HC_DEVICE_PIPE, pipe->pdi->device_type);
  EXPECT_EQ(LASGN_SEQ, pipe->pdi->access) << "pipes are sequential";

  // A character device stands for a tape drive: random access is refused.
  LibraryNameEntry *tape = nullptr;
  // ZYNE7 is a random engine, so it is refused here although no access flag was given. The message
  // gets the device or library name first and the refused access second.
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, assign("TAPE", "/dev/null", "ZYNE7   ", 0, &tape));
  EXPECT_EQ("TAPE    ", substitution(0));
  EXPECT_EQ("RANDOM  ", substitution(1));
  EXPECT_EQ(nullptr, tape->pdi);
  // Here the engine is blank and the access flag alone asks for random, which is refused as well.
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, assign("TAPE", "/dev/null", "        ", LASGN_RANDOM, &tape));
  ASSERT_EQ(0, assign("TAPE", "/dev/null", "        ", 0, &tape));
  EXPECT_EQ(HC_DEVICE_TAPE, tape->pdi->device_type);
  EXPECT_EQ(LASGN_SEQ, tape->pdi->access);
  // No engine was named and none could be derived, which the record shows as -1.
  EXPECT_EQ(-1, tape->pdi->engine);

  // Pipes and tapes take sequential engines only: a random engine would
  // read an empty member and fail the writer part way.
  struct EngineCase {
    const char *engine;
    int32_t rc;
  };
  const EngineCase engines[] = {
      {"ZYNE7   ", RC_LIB_NOT_A_DIRECTORY}, {"ZYNEB   ", RC_LIB_NOT_A_DIRECTORY}, {"ZYNV7SEQ", 0},
      {"ZYNV6SEQ", 0},                      {"        ", 0},
  };
  for (const std::string &path : {fifo, std::string("/dev/null")}) {
    for (const EngineCase &c : engines) {
      SCOPED_TRACE(path + " " + c.engine);
      // Starts at 0 so that the -1 of a refused call can be told from a value left untouched.
      int32_t device = 0;
      EXPECT_EQ(c.rc, hc_device(path.data(), static_cast<int32_t>(path.size()), c.engine, nullptr, 0, &device));
      // A refusal gives -1. Otherwise the type follows the path: the fifo is a pipe and /dev/null
      // is a tape.
      EXPECT_EQ(c.rc ? -1 : path == fifo ? HC_DEVICE_PIPE : HC_DEVICE_TAPE, device);
    }
  }
  LibraryNameEntry *random_pipe = nullptr;
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, assign("RANDPIPE", fifo, "ZYNE7   ", 0, &random_pipe));
  EXPECT_EQ("RANDPIPE", substitution(0));
  EXPECT_EQ("RANDOM  ", substitution(1));
  EXPECT_EQ(nullptr, random_pipe->pdi);
  // The same fifo and engine were refused in the loop above. With the WebDAV type set beforehand
  // the call succeeds and does not change it.
  int32_t device = HC_DEVICE_WEBDAV;
  EXPECT_EQ(0, hc_device(fifo.data(), static_cast<int32_t>(fifo.size()), "ZYNE7   ", nullptr, 0, &device));
  EXPECT_EQ(HC_DEVICE_WEBDAV, device) << "a WebDAV type on entry stays";
  device = 0;
  EXPECT_EQ(0, hc_device("/dev/null", 9, "ZYNV6SEQ", nullptr, 0, &device));
  EXPECT_EQ(HC_DEVICE_TAPE, device);
  EXPECT_EQ(&hc_vector[HC_DEVICE_PIPE], hc_get_vector(HC_DEVICE_PIPE));
  // The number of devices is one past the last valid index, so there is no vector for it.
  EXPECT_EQ(nullptr, hc_get_vector(kHcDevices));
}

// The main image's lookup, as a test installs it: `name` for `owner`.
struct Lookup {
  // The members are static because the message vector slot holds a plain function address, with no
  // place for an object.
  static inline char name[8];
  static inline void *owner;
  static inline VC_PDI *pdi;
  static int32_t find(void *query) {
    auto *q = static_cast<MemberRef *>(query);
    // Owner and record must both match. A return of 1 means that this owner has no name for the
    // library.
    if (q->entry.owner != owner || q->entry.pdi != pdi) return 1;
    // Library names are eight blank-padded bytes without a terminator, hence the fixed length.
    memcpy(q->entry.lib_name, name, 8);
    return 0;
  }
};

TEST_F(Libraries, ANameTheOwnerAlreadyHasIsReusedOrNoted) {
  const std::string lib = dir.mkdir("lib");
  LibraryNameEntry *first = nullptr;
  ASSERT_EQ(0, assign("FIRST", lib, "ZYNE7   ", 0, &first));
  void **slot = &v_global_gcb_anchor->message_vector->slot[kMvLibraryNameLookup];
  // The slot belongs to the global control block that the other tests use too, so the original
  // address is kept and put back below.
  void *saved = *slot;
  memcpy(Lookup::name, "FIRST   ", 8);
  Lookup::owner = wtselfo();
  // The answers are filled in before the lookup is installed, so it cannot be called with an empty
  // owner or record.
  Lookup::pdi = first->pdi;
  *slot = reinterpret_cast<void *>(&Lookup::find);

  LibraryNameEntry *again = nullptr;
  // With LASGN_FIND_OR_GENERATE the lookup is asked first, and its name FIRST replaces the empty
  // one.
  EXPECT_EQ(0, assign("", lib, "ZYNE7   ", LASGN_FIND_OR_GENERATE, &again));
  mark_reused(again);
  EXPECT_EQ(0, memcmp("FIRST   ", again->lib_name, 8));
  EXPECT_EQ(first->pdi, again->pdi);
  EXPECT_EQ(1, first->pdi->refcount) << "a reused name is not counted";

  LibraryNameEntry *second = nullptr;
  // Without that flag the requested name is kept and the existing one is reported as a note. The
  // entry still gets the record and is counted, which makes 2.
  EXPECT_EQ(RC_LIB_ALREADY_ASSIGNED, assign("SECOND", lib, "ZYNE7   ", 0, &second));
  const std::string old_name = substitution(0), new_name = substitution(1);
  // The substitution for the old name is 80 characters long, so just its first eight are compared.
  EXPECT_EQ("FIRST   ", old_name.substr(0, 8));
  EXPECT_EQ("SECOND  ", new_name.substr(0, 8));
  EXPECT_EQ(80u, old_name.size());
  EXPECT_EQ(first->pdi, second->pdi);
  EXPECT_EQ(2, first->pdi->refcount);
  *slot = saved;

  // Without a name for this owner, find-or-generate makes one.
  LibraryNameEntry *generated = nullptr;
  // The test's lookup is gone by now, so the search finds nothing and the given name is
  // overwritten by a generated one beginning with WC.
  EXPECT_EQ(0, assign("IGNORED", lib, "ZYNE7   ", LASGN_FIND_OR_GENERATE, &generated));
  EXPECT_EQ(0, memcmp("WC", generated->lib_name, 2));
  // FIRST, SECOND and the generated name are counted. The reused entry is not.
  EXPECT_EQ(3, first->pdi->refcount);
}

TEST_F(Libraries, TheWalkGoesNewestFirstAndEndsWith0x801) {
  LibraryNameEntry *older = nullptr, *newer = nullptr;
  ASSERT_EQ(0, assign("OLDER", dir.mkdir("a"), "ZYNE7   ", 0, &older));
  ASSERT_EQ(0, assign("NEWER", dir.mkdir("b"), "ZYNE7   ", 0, &newer));
  // A null cursor starts the walk at the newest record, and each call moves it on by one.
  VC_PDI *cursor = nullptr;
  ASSERT_EQ(0, wclnext(&cursor));
  EXPECT_EQ(newer->pdi, cursor);
  ASSERT_EQ(0, wclnext(&cursor));
  EXPECT_EQ(older->pdi, cursor);
  int32_t rc = 0;
  // Other libraries may follow the two made here, so the rest is skipped without counting. The
  // guard keeps a list that loops from hanging the test.
  for (int guard = 0; guard < 1000 && (rc = wclnext(&cursor)) == 0; ++guard) {
  }
  EXPECT_EQ(RC_LIB_WALK_END, rc);
  // The end resets the cursor to null, so another call would start over at the newest record.
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(RC_LIB_NULL_CURSOR, wclnext(nullptr));
}

TEST_F(Libraries, DeassignmentCountsDownAndKeepsDeleteAtEnd) {
  const std::string lib = dir.mkdir("lib");
  LibraryNameEntry *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, assign("A", lib, "ZYNE7   ", 0, &a));
  ASSERT_EQ(0, assign("B", lib, "ZYNE7   ", 0, &b));
  VC_PDI *pdi = a->pdi;
  // The count goes from 2 to 1, so the record stays in the list and even the entry given up still
  // points to it.
  EXPECT_EQ(0, wcldasn(a));
  EXPECT_EQ(pdi, a->pdi) << "other names still hold the record";
  EXPECT_EQ(1, pdi->refcount);
  // The count reaches zero: the record leaves the list and this entry's pointer is cleared.
  EXPECT_EQ(0, wcldasn(b));
  EXPECT_EQ(nullptr, b->pdi);
  // This entry still held the address of the record that has just gone, so it is cleared by hand.
  // From here on pdi serves as an address to compare with.
  a->pdi = nullptr;
  for (VC_PDI *c = nullptr; wclnext(&c) == 0;) EXPECT_NE(pdi, c) << "unlinked from the list";
  LibraryNameEntry none{};
  EXPECT_EQ(RC_LIB_DEASSIGN_NONE, wcldasn(&none));

  LibraryNameEntry *kept = nullptr;
  ASSERT_EQ(0, assign("KEPT", dir.mkdir("kept"), "ZYNE7   ", 0, &kept));
  VC_PDI *marked = kept->pdi;
  // With this mark a count of zero still detaches the name, but the record stays where the walk
  // can find it.
  marked->flags |= PDI_DELETE_AT_END;
  EXPECT_EQ(0, wcldasn(kept));
  EXPECT_EQ(nullptr, kept->pdi);
  bool listed = false;
  for (VC_PDI *c = nullptr; wclnext(&c) == 0;) listed |= c == marked;
  EXPECT_TRUE(listed) << "kept until termination";
  // The record outlives this test in the list, so the mark is taken off again.
  marked->flags &= ~PDI_DELETE_AT_END;
}

TEST_F(Libraries, TheEngineOfAPath) {
  // The engine is told from the extensions of the member files: two kinds together are an error,
  // other files such as notes.txt do not count, and an empty directory gives a blank engine.
  const std::string mixed = dir.mkdir("mixed"), v7 = dir.mkdir("v7"), empty = dir.mkdir("empty");
  dir.write("mixed/a.zyn7bdat", "");
  dir.write("mixed/b.zsd01", "");
  dir.write("v7/a.zyn7bdat", "");
  dir.write("v7/notes.txt", "");
  const std::string fifo = dir / "pipe", plain = dir.write("plain", "x");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  LibraryNameEntry *e = entry("ASK");
  struct Case {
    std::string path;
    uint32_t flags;
    int32_t rc;
    const char *engine;
  } cases[] = {
      {mixed, 0, RC_LIB_MIXED_ENGINES, nullptr},
      {v7, 0, 0, "ZYNE7   "},
      {empty, 0, 0, "        "},
      {fifo, 0, 0, "ZYNV7SEQ"},
      {dir / "missing", 0, RC_LIB_LIBRARY_NOT_THERE, nullptr},
      {plain, 0, RC_LIB_NOT_A_DIRECTORY, nullptr},
      {dir / "missing", LASGN_WORK, 0, "ZYNE7   "},
  };
  for (const Case &c : cases) {
    char engine[8];
    // Filled with a value that is no engine, so a call that reports success without writing the
    // engine is noticed.
    memcpy(engine, "????????", 8);
    EXPECT_EQ(c.rc, wclbinq(e, c.path.data(), static_cast<int32_t>(c.path.size()), engine, nullptr, c.flags))
        << c.path;
    // After an error nothing is expected of the buffer, so it is not looked at.
    if (c.engine) {
      EXPECT_EQ(std::string(c.engine), std::string(engine, 8)) << c.path;
    }
  }
}

// An option text with an option beginning "MVS", in any case, leaves the
// engine blank without looking at the path: a directory of mixed member
// files, a missing path and a pipe alike. Other options change nothing.
TEST_F(Libraries, AnMvsOptionLeavesTheEngineToTheLibrary) {
  const std::string mixed = dir.mkdir("mixed"), fifo = dir / "pipe";
  dir.write("mixed/a.zyn7bdat", "");
  dir.write("mixed/b.zsd01", "");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  LibraryNameEntry *e = entry("ASK");
  struct Case {
    std::string path;
    const char *bag;
    int32_t rc;
    const char *engine;
  } cases[] = {
      {mixed, "MVSDSN", 0, "        "},
      {mixed, "access=readonly mvs", 0, "        "},
      {dir / "missing", "MVS", 0, "        "},
      {fifo, "Mvsname=x", 0, "        "},
      {mixed, "ACCESS=READONLY", RC_LIB_MIXED_ENGINES, nullptr},
      {fifo, "XMVS", 0, "ZYNV7SEQ"},
  };
  for (const Case &c : cases) {
    char engine[8];
    memcpy(engine, "????????", 8);
    // The options are passed as modifiable text, so each case gets a copy and not the string
    // literal.
    std::string bag = c.bag;
    EXPECT_EQ(c.rc, wclbinq(e, c.path.data(), static_cast<int32_t>(c.path.size()), engine, bag.data(), 0))
        << c.path << " " << c.bag;
    if (c.engine) {
      EXPECT_EQ(std::string(c.engine), std::string(engine, 8)) << c.path << " " << c.bag;
    }
  }
}

TEST_F(Libraries, TheEngineOfTheEnvironmentsPath) {
  const std::string v7 = dir.mkdir("v7");
  dir.write("v7/a.zyn7bdat", "");
  // USER gets a valid library path on purpose: it is refused because of its name and not because
  // the variable is unset. The nullopt entry leaves V68NOENV without a value.
  zyntest::ScopedEnv env({{"V68ENV", v7},
                          {"V68LONG", std::string(1100, 'a')},
                          {"V68NOENV", std::nullopt},
                          {"USER", v7}});
  struct Case {
    const char *name;
    int32_t rc;
  } cases[] = {
      {"V68ENV", 0},
      {"V68LONG", RC_LIB_PATH_TOO_LONG},
      {"V68NOENV", RC_LIB_NOT_ASSIGNED},
      {"USER", RC_LIB_NOT_ASSIGNED},
  };
  for (const Case &c : cases) {
    char engine[8];
    memcpy(engine, "????????", 8);
    // As in wclasgn, a null path of length 0 means the environment variable with the library's
    // name.
    EXPECT_EQ(c.rc, wclbinq(entry(c.name), nullptr, 0, engine, nullptr, 0)) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ("ZYNE7   ", std::string(engine, 8));
    }
  }
}

TEST_F(Libraries, ExistenceOfALibrary) {
  const std::string lib = dir.mkdir("lib");
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  LibraryNameEntry *disk = nullptr, *pipe = nullptr;
  ASSERT_EQ(0, assign("DISK", lib, "ZYNE7   ", 0, &disk));
  ASSERT_EQ(0, assign("PIPE", fifo, "        ", 0, &pipe));
  // The test looks at the path anew on each call: the same record gives success, then "not there"
  // once the directory is removed, then a note once a file has taken its name.
  EXPECT_EQ(0, wclxstp(disk));
  ASSERT_EQ(0, rmdir(lib.c_str()));
  EXPECT_EQ(RC_LIB_LIBRARY_NOT_THERE, wclxstp(disk));
  dir.write("lib", "now a file");
  EXPECT_EQ(RC_LIB_ACCESS_NOTE, wclxstp(disk));
  EXPECT_EQ("DISK    ", substitution(0));
  EXPECT_EQ(RC_LIB_NO_EXISTENCE_TEST, wclxstp(pipe));
  LibraryNameEntry none{};
  EXPECT_EQ(RC_LIB_NOT_ASSIGNED, wclxstp(&none));
}

TEST_F(Libraries, ClearingDeletesMemberFilesOnly) {
  const std::string lib = dir.mkdir("lib");
  dir.write("lib/a.zyn7bdat", "a");
  dir.write("lib/b.zyn7bndx", "b");
  dir.write("lib/keep.txt", "k");
  LibraryNameEntry *e = nullptr;
  ASSERT_EQ(0, assign("CLEAR", lib, "ZYNE7   ", 0, &e));
  // Flag 0 removes the member files and leaves the directory and all else in it.
  EXPECT_EQ(0, wclrset(e, 0));
  EXPECT_NE(0, access((lib + "/a.zyn7bdat").c_str(), F_OK));
  EXPECT_NE(0, access((lib + "/b.zyn7bndx").c_str(), F_OK));
  EXPECT_EQ(0, access((lib + "/keep.txt").c_str(), F_OK));
  EXPECT_EQ(0, wclrset(e, 4)) << "another file stays, and so does the directory";
  EXPECT_EQ(0, access(lib.c_str(), F_OK));
  // With the last foreign file gone, the next call with flag 4 can remove the directory too.
  unlink((lib + "/keep.txt").c_str());
  EXPECT_EQ(0, wclrset(e, 4));
  EXPECT_NE(0, access(lib.c_str(), F_OK)) << "an empty directory goes with flag 4";
  EXPECT_EQ(0, wclrset(e, 4)) << "a missing directory with flag 4";
  EXPECT_EQ(0, wclrset(e, 0)) << "a missing directory is made";
  struct stat st;
  EXPECT_EQ(0, stat(lib.c_str(), &st));
  // The directory was made again just above and is empty, so rmdir succeeds and a plain file can
  // take its place.
  ASSERT_EQ(0, rmdir(lib.c_str()));
  dir.write("lib", "plain");
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, wclrset(e, 0));
  EXPECT_EQ(0, wclrset(e, 8)) << "flag 8 replaces the file by a directory";
  EXPECT_EQ(0, stat(lib.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  LibraryNameEntry none{};
  EXPECT_EQ(RC_LIB_NOT_ASSIGNED, wclrset(&none, 0));
}

// On disk a member file is known by its name's form alone; what has that
// form but is no file (a folder, a link) is left, and so is whatever a
// link points to, a staging file and any other name.
TEST_F(Libraries, ClearingADiskLibraryLeavesFoldersLinksAndTheirTargets) {
  const std::string lib = dir.mkdir("lib");
  const std::string outside = dir.write("outside.zyn7bdat", "outside");
  dir.write("lib/member.zyn7bdat", "m");
  dir.write("lib/notes", "n");
  ASSERT_EQ(0, mkdir((lib + "/folder.zyn7bdat").c_str(), 0755));
  ASSERT_EQ(0, symlink(outside.c_str(), (lib + "/out.zyn7bdat").c_str()));
  // This link loses its target when member.zyn7bdat is cleared, and it must stay all the same.
  ASSERT_EQ(0, symlink("member.zyn7bdat", (lib + "/in.zyn7bdat").c_str()));
  LibraryNameEntry *e = nullptr;
  ASSERT_EQ(0, assign("CLEAR", lib, "ZYNE7   ", 0, &e));
  dir.write("lib/other.zyn7bdat.lck", "staged");  // after the assignment, which takes one nobody holds
  // The first pass deletes the one real member file. The second finds none left, and flag 4 must
  // not remove a directory that still holds other names.
  for (uint32_t flags : {0u, 4u}) {
    EXPECT_EQ(0, wclrset(e, flags)) << flags;
    EXPECT_EQ((std::vector<std::string>{"folder.zyn7bdat", "in.zyn7bdat", "notes", "other.zyn7bdat.lck",
                                        "out.zyn7bdat"}),
              zyntest::names_in(lib))
        << flags;
    EXPECT_EQ("outside", zyntest::read_file(outside)) << flags;
    EXPECT_EQ("staged", zyntest::read_file(lib + "/other.zyn7bdat.lck")) << flags;
  }
}

TEST_F(Libraries, PhysicalNamesExpand) {
  char buffer[1025];
  int32_t n = 0;
  // A length of -1 means that the text ends at its null. The length found, 4 here, comes back in
  // n.
  ASSERT_EQ(0, wcname("/a/b", -1, buffer, &n));
  EXPECT_EQ("/a/b", std::string(buffer, static_cast<size_t>(n)));
  const std::string too_long(1100, 'x');
  EXPECT_EQ(RC_LIB_PATH_TOO_LONG, wcname(too_long.c_str(), -1, buffer, &n));
  uint64_t id[2] = {0, 0};
  // The path is passed with its exact length of 16 characters. A path that does not exist gives
  // -1.
  EXPECT_EQ(-1, hcStatPath("/nonexistent/v68", 16, id));
  EXPECT_EQ(0, hcStatPath(dir.path().data(), static_cast<int32_t>(dir.path().size()), id));
  // The two halves joined by a colon are the form in which stat_identity gives an identity.
  EXPECT_EQ(stat_identity(dir.path()), std::to_string(id[0]) + ":" + std::to_string(id[1]));
}

}  // namespace
