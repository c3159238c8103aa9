// Listings of a library, members tested, deleted and renamed by name, the
// header fields of an open member read and changed, member file paths
// split, and the synchronous I/O switch.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "libio_headers.h"
#include "open_member_fixture.h"
#include "other_user.h"
#include "process.h"

namespace libiotest {
namespace {

// Exercises the calls that list, find, delete, rename and describe library members, against real
// files in a scratch library directory. The fixture builds the member references and
// length-prefixed names those calls take, and outcomes are checked both by return code and by what
// is left on disk. A derived fixture holds an output open with known passwords and attributes, so
// that header requests can be read back after each change. Tests that remove or write-protect the
// library directory restore it before they end. The path-splitting and switch tests at the end use
// neither fixture.
class MemberManagement : public OpenMembers {
 protected:
  // Writes one byte, not a member header, so a test built on such files depends on their names
  // alone.
  void touch(const std::string &file) { std::ofstream(member_path(file)) << "x"; }
  bool exists(const std::string &file) const { return access(member_path(file).c_str(), F_OK) == 0; }
  // Blank-pads the name and keeps its true length in name_len. The library entry is copied, so a
  // test may change its flags without touching the shared one. Neither copy is bounded: name must
  // fit the field and type must supply eight bytes.
  MemberRef ref(const std::string &name, const char *type = "DATA    ") const {
    MemberRef m{};
    m.entry = *lib;
    m.name_len = static_cast<int16_t>(name.size());
    memset(m.name, ' ', sizeof m.name);
    memcpy(m.name, name.data(), name.size());
    memcpy(m.type, type, 8);
    return m;
  }
  // Puts a two-byte length in host order before the characters and relies on no terminator, so
  // empty names and names with an embedded null can be passed. "TO" becomes 2, 0, 'T', 'O' on a
  // little-endian host. The callers' data() pointer into the temporary lasts only until the end of
  // the calling expression.
  static std::string new_name(const std::string &name) {
    std::string s(2, '\0');
    const int16_t n = static_cast<int16_t>(name.size());
    memcpy(s.data(), &n, sizeof n);
    return s + name;
  }
  // Every entry of a listing: "NAME" or "NAME!" for the temporary-member note.
  std::vector<std::string> listing(LibraryNameEntry *entry, int32_t *open_rc) {
    VC_DIR *dir = nullptr;
    *open_rc = wcdopen(&dir, entry, nullptr);
    std::vector<std::string> out;
    // The cursor, not the return code, tells whether there is anything to read: a usable listing
    // also comes with a nonzero code, RC_LIB_RANDOM_LISTING.
    if (!dir) return out;
    MemberListEntry e{};
    char type[8];
    // The normal way out is RC_NO_SUBSTITUTION. The bound keeps a listing that never ends from
    // hanging the test; the caller's comparison then fails on the surplus names.
    for (int guard = 0; guard < 100; ++guard) {
      const int32_t rc = wcdread(dir, &e, type, nullptr);
      if (rc_same(rc, RC_NO_SUBSTITUTION)) break;
      EXPECT_TRUE(rc == 0 || rc == RC_LIB_TEMPORARY_MEMBER) << std::hex << rc;
      EXPECT_EQ(std::string("DATA    "), std::string(type, 8));
      out.push_back(std::string(e.name, static_cast<size_t>(e.name_len)) + (rc ? "!" : ""));
    }
    EXPECT_EQ(0, wcdclos(dir, 0));
    // Names arrive in no promised order. Sorting by byte value puts '#' before capitals and
    // capitals before small letters, which is why the expected list reads "#tf0001!", "B", "a".
    std::sort(out.begin(), out.end());
    return out;
  }
  // The creation time in the header of a member just written.
  double created(const std::string &name) {
    // The open has to be closed again before returning, because deletion and rename answer
    // RC_LIB_MEMBER_IN_USE while one exists.
    MemberOpen *o = opened(MEMBER_OPEN_INPUT, name);
    MemberInfoRecord r{};
    EXPECT_EQ(0, wcinfo(o->wclf, 1, &r));
    EXPECT_EQ(0, close(o));
    return r.create_time;
  }
};

TEST_F(MemberManagement, ListingTakesOnlyValidNamesOfTheEngineUnlessCaseIsKept) {
  const std::string name32(32, 'q'), name33(33, 'r');
  // Without the keep-case flag a is listed as A, while B and the temporary #tf0001 are left out.
  // With it both appear as spelt, the temporary one with its note. c.zsd01 belongs to another
  // engine and noext has no extension, so neither listing shows them.
  for (const char *f : {"a.zyn7bdat", "B.zyn7bdat", "c.zsd01", "#tf0001.zyn7bdat", "noext"}) touch(f);
  touch(name32 + ".zyn7bdat");  // 41 characters: listed
  touch(name33 + ".zyn7bdat");  // 42: never
  LibraryNameEntry keep = *lib;
  keep.flags |= LNE_KEEP_CASE;
  const struct {
    LibraryNameEntry *entry;
    std::vector<std::string> names;
  } cases[] = {
      {lib, {"A", std::string(32, 'Q')}},
      {&keep, {"#tf0001!", "B", "a", name32}},
  };
  for (const auto &c : cases) {
    int32_t rc = 0;
    EXPECT_EQ(c.names, listing(c.entry, &rc));
    EXPECT_EQ(RC_LIB_RANDOM_LISTING, rc);
  }
}

TEST_F(MemberManagement, ListingRefusals) {
  EXPECT_EQ(RC_LIB_NULL_CURSOR, wcdclos(nullptr, 0));
  LibraryNameEntry gone = *lib;
  // rmdir succeeds only on an empty directory, so this test must not write a member first.
  ASSERT_EQ(0, rmdir(lib_dir.c_str()));
  VC_DIR *dir = reinterpret_cast<VC_DIR *>(&gone);  // must be replaced by null
  EXPECT_TRUE(rc_same(RC_LIB_LIBRARY_MISSING, wcdopen(&dir, &gone, nullptr)));
  EXPECT_EQ(nullptr, dir);
  ASSERT_EQ(0, ::mkdir(lib_dir.c_str(), 0755));
}

TEST_F(MemberManagement, BreakupNameSplitsAtTheLastDotOrBlank) {
  // An engine of -1 means the extension is not recognised, and name and type are then left
  // unchecked. The comparison is case-sensitive: a.ZYN7BDAT is refused while a.zyn7bdat gives
  // engine 0.
  const struct {
    const char *file;
    int32_t engine;
    const char *name;
    const char *type;
  } cases[] = {
      {"a.zyn7bdat", 0, "a", "DATA    "},       {"x.y.zyn7bcat", 0, "x.y", "CATALOG "},
      {"c.zsd01", 1, "c", "DATA    "},          {"s.zyn7sutl", 2, "s", "UTILITY "},
      {"seq zdq01", 3, "seq", "DATA    "},      {"a.ZYN7BDAT", -1, "", ""},
      {"a.zyn7bda", -1, "", ""},                {"noext", -1, "", ""},
      {"", -1, "", ""},
  };
  for (const auto &c : cases) {
    char name[64] = {}, type[9] = {};
    int32_t n = -1;
    const int32_t e = hc_breakup_name(c.file, static_cast<int32_t>(strlen(c.file)), name, &n, type);
    EXPECT_EQ(c.engine, e) << c.file;
    if (e >= 0) {
      EXPECT_EQ(std::string(c.name), std::string(name, static_cast<size_t>(n))) << c.file;
      EXPECT_STREQ(c.type, type) << c.file;
    }
  }
}

TEST_F(MemberManagement, ExistenceOfMembers) {
  write_member("HERE", 1);
  const struct {
    const char *name;
    const char *type;
    int32_t rc;
  } cases[] = {
      {"HERE", "DATA    ", 0},
      {"here", "DATA    ", 0},  // the file name is lower case either way
      {"GONE", "DATA    ", RC_LIB_NO_MEMBER},
      {"HERE", "NOSUCH  ", RC_LIB_NAME_TOO_LONG},  // refused, the process goes on
      {"A/B", "DATA    ", RC_LIB_BAD_NAME},
  };
  for (const auto &c : cases) {
    MemberRef m = ref(c.name, c.type);
    EXPECT_EQ(c.rc, wcexist(&m)) << c.name;
  }
}

TEST_F(MemberManagement, DeletionChecksTheHeaderDateNotTheFileDate) {
  LibraryNameEntry *v6 = nullptr;
  // A second library under another engine, whose member files end in .zsd01, puts both engines
  // through the same date checks.
  ASSERT_EQ(0, assign("V6LIB", dir.mkdir("v6"), "ZYNEB   ", 0, &v6));
  const struct {
    LibraryNameEntry *entry;
    std::string file;
  } cases[] = {{lib, member_path("old.zyn7bdat")}, {v6, dir / "v6/old.zsd01"}};
  for (const auto &c : cases) {
    write_member("OLD", 2, 0, c.entry);
    MemberOpen *o = opened(MEMBER_OPEN_INPUT, "OLD", "DATA    ", c.entry);
    MemberInfoRecord r{};
    EXPECT_EQ(0, wcinfo(o->wclf, 1, &r));
    EXPECT_EQ(0, close(o));
    // The file's own date says nothing about the member's creation.
    ASSERT_EQ(0, std::system(("touch -d '1999-01-01 00:00' '" + c.file + "'").c_str()));
    MemberRef m = ref("OLD");
    // ref() fills in the default library, so the entry is replaced to reach the file of this case.
    m.entry = *c.entry;
    // The second argument is the latest creation time accepted. One below the header's time is
    // refused and one above deletes. The 1999 file date lies before both limits, so a check
    // against it would wrongly let this first call delete.
    EXPECT_EQ(RC_LIB_CREATED_LATER, wcdel(&m, r.create_time - 1)) << c.file;
    EXPECT_EQ(0, access(c.file.c_str(), F_OK)) << c.file;
    EXPECT_EQ(0, wcdel(&m, r.create_time + 1)) << c.file;
    EXPECT_NE(0, access(c.file.c_str(), F_OK)) << c.file;
    write_member("OLD", 1, 0, c.entry);
    // Zero asks for no date check, so a member written a moment ago goes at once.
    EXPECT_EQ(0, wcdel(&m, 0)) << c.file;
    EXPECT_NE(0, access(c.file.c_str(), F_OK)) << c.file;
  }
}

TEST_F(MemberManagement, DeletionRefusals) {
  write_member("BUSY", 1);
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "BUSY");
  MemberRef busy = ref("BUSY");
  EXPECT_EQ(RC_LIB_MEMBER_IN_USE, wcdel(&busy, 0));
  EXPECT_EQ(0, close(o));
  MemberRef seq = ref("BUSY");
  // Only the copy inside seq gets the flag; lib and busy keep theirs, so the later calls still
  // reach the directory.
  seq.entry.flags |= 0x10;
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, wcdel(&seq, 0));
  EXPECT_TRUE(exists("busy.zyn7bdat"));
  MemberRef missing = ref("NONE");
  EXPECT_EQ(RC_LIB_NO_MEMBER, wcdel(&missing, 0));
  // Besides showing that the closed member can now be deleted, this empties the directory, without
  // which the rmdir below would fail.
  EXPECT_EQ(0, wcdel(&busy, 0));
  // Without the library directory the directory test's failure is the answer.
  ASSERT_EQ(0, rmdir(lib_dir.c_str()));
  EXPECT_TRUE(rc_same(RC_LIB_LIBRARY_MISSING, wcdel(&missing, 0)));
  ASSERT_EQ(0, ::mkdir(lib_dir.c_str(), 0755));
}

TEST_F(MemberManagement, RenameMovesTheFileUnderTheNewLowerCaseName) {
  write_member("FROM", 2);
  write_member("TAKEN", 1);
  MemberRef m = ref("FROM");
  // m keeps naming FROM through all three rename attempts, so each refusal must leave the source
  // file where it was for the next one to work.
  EXPECT_EQ(RC_LIB_NEW_NAME_TAKEN, wcrenam(&m, new_name("TAKEN").data(), 0));
  EXPECT_TRUE(exists("from.zyn7bdat"));
  EXPECT_TRUE(exists("taken.zyn7bdat"));
  const double create = created("FROM");
  EXPECT_EQ(RC_LIB_CREATED_LATER, wcrenam(&m, new_name("TO").data(), create - 1));
  EXPECT_EQ(0, wcrenam(&m, new_name("TO").data(), create + 1));
  EXPECT_FALSE(exists("from.zyn7bdat"));
  EXPECT_TRUE(exists("to.zyn7bdat"));
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "TO");
  buffers(o, 2);
  char byte = 0;
  // Reading the second page under the new name shows that the contents moved along with the
  // directory entry.
  EXPECT_EQ(0, read_page(o, 2, &byte));
  EXPECT_EQ(page_byte(2), byte);
  EXPECT_EQ(0, close(o));
}

TEST_F(MemberManagement, RenameRefusesBadNewNamesBeforeAnyPath) {
  write_member("SRC", 1);
  MemberRef m = ref("SRC");
  // The cases are an empty name, 33 characters where 32 is the limit, a slash, an embedded null
  // and a path leading upwards. The explicit length 4 is needed, since the constructor would
  // otherwise stop at the null and pass the valid name "nu".
  const std::string cases[] = {"", std::string(33, 'n'), "up/down", std::string("nu\0l", 4), "..x/y"};
  for (const std::string &name : cases)
    EXPECT_EQ(RC_LIB_BAD_NAME, wcrenam(&m, new_name(name).data(), 0)) << name.size();
  MemberOpen *o = opened(MEMBER_OPEN_INPUT, "SRC");
  EXPECT_EQ(RC_LIB_MEMBER_IN_USE, wcrenam(&m, new_name("OTHER").data(), 0));
  EXPECT_EQ(0, close(o));
  MemberRef missing = ref("NONE");
  EXPECT_TRUE(rc_same(RC_LIB_MEMBER_MISSING, wcrenam(&missing, new_name("OTHER").data(), 0)));
  EXPECT_TRUE(exists("src.zyn7bdat"));
  // The whole directory is compared, so a stray file left by any of the refused renames would show
  // up as well.
  EXPECT_EQ(std::vector<std::string>{"src.zyn7bdat"}, zyntest::names_in(lib_dir));
}

TEST_F(MemberManagement, PageBoundsOfAnUnnamedCatalogGetATemporaryName) {
  // The empty name is an input here and an output later: wcvfout writes the generated name and its
  // length back into m.
  MemberRef m = ref("", "CATALOG ");
  MemberPageSizes b{};
  ASSERT_EQ(0, wcvfout(&m, &b));
  EXPECT_EQ(1024, b.smallest);
  EXPECT_EQ(static_cast<int32_t>(vc_gcb()->buffer_mem_limit), b.largest);
  EXPECT_EQ(4096, b.catalog);  // lowered for a catalog
  EXPECT_EQ(65536, b.preferred);
  EXPECT_EQ(8192, b.step);
  ASSERT_EQ(7, m.name_len);
  EXPECT_EQ("#TF", std::string(m.name, 3));
  MemberRef data = ref("", "DATA    ");
  ASSERT_EQ(0, wcvfout(&data, &b));
  EXPECT_EQ(8192, b.catalog);
  EXPECT_NE(std::string(m.name, 7), std::string(data.name, 7));  // a fresh name each time
}

TEST_F(MemberManagement, PageBoundsRefusals) {
  MemberPageSizes b{};
  MemberRef unknown = ref("X", "NOSUCH  ");
  EXPECT_EQ(RC_LIB_NAME_TOO_LONG, wcvfout(&unknown, &b));
  MemberRef slash = ref("A/B");
  EXPECT_EQ(RC_LIB_BAD_NAME, wcvfout(&slash, &b));
}

// Set only for the child run. Finding it while still root means the change of user did not happen,
// and stopping there keeps the test from starting itself without end.
constexpr char kAsOtherUser[] = "ZYN_LIBIO_AS_OTHER_USER";

TEST_F(MemberManagement, PageBoundsRefuseALibraryThatCannotBeWritten) {
  if (geteuid() == 0) {
    // Root writes any directory: the case runs again in this program as
    // another user, which makes its own library.
    ASSERT_EQ(nullptr, getenv(kAsOtherUser)) << "setpriv left the child root";
    std::string why;
    if (zyntest::as_other_user({}, &why).empty()) GTEST_SKIP() << why;
    zyntest::ProcessOptions run;
    run.env[kAsOtherUser] = "1";
    run.limit = std::chrono::seconds(60);
    // Must be built while run.emulate still has its initial value, so that the command includes
    // the emulator when there is one; the flag is cleared only afterwards for setpriv itself.
    const std::vector<std::string> self = zyntest::command_of(
        zyntest::self_program(), {"--gtest_filter=MemberManagement.PageBoundsRefuseALibraryThatCannotBeWritten"}, run);
    const std::string ids = std::to_string(zyntest::kOtherUser);
    // Supplementary groups are dropped too, since one inherited from root could still give access.
    std::vector<std::string> args = {"--reuid=" + ids, "--regid=" + ids, "--clear-groups"};
    args.insert(args.end(), self.begin(), self.end());
    run.emulate = false;  // the emulator is already in the command
    const zyntest::ProcessResult r = zyntest::run_program("/usr/bin/setpriv", args, run);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    // An exit code of zero is not enough: a skipped test, or a filter that matches nothing, also
    // exits with zero.
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out << r.err;
    return;
  }
  MemberPageSizes b{};
  // Takes away write permission but leaves the directory readable and searchable. The checks that
  // follow do not abort the test, so the mode is restored even when one fails.
  ASSERT_EQ(0, chmod(lib_dir.c_str(), 0555));
  MemberRef m = ref("NEW");
  EXPECT_EQ(RC_LIB_NOT_ACCESSIBLE, wcvfout(&m, &b));
  EXPECT_EQ("MYLIB.NEW.DATA", member_text_of(substitution(0)));
  ASSERT_EQ(0, chmod(lib_dir.c_str(), 0755));
}

TEST_F(MemberManagement, LibraryPathIntoABufferOrItsNeededLength) {
  const int32_t full = static_cast<int32_t>(lib_dir.size());
  // The length argument carries the buffer's capacity in and the path's full length out, on
  // success and refusal alike. A capacity of exactly the path length is enough because no
  // terminator is written.
  const struct {
    int32_t capacity;
    int32_t rc;
  } cases[] = {{full + 5, 0}, {full, 0}, {full - 1, RC_LIB_PATH_BUFFER_SHORT}, {10, RC_LIB_PATH_BUFFER_SHORT}, {0, RC_LIB_PATH_BUFFER_SHORT}};
  for (const auto &c : cases) {
    // The '#' filling exposes stray writes: past the path on success, anywhere at all on refusal.
    std::string buffer(static_cast<size_t>(full + 5), '#');
    int32_t length = c.capacity;
    EXPECT_EQ(c.rc, wclinfo(lib, buffer.data(), &length)) << c.capacity;
    EXPECT_EQ(full, length) << c.capacity;
    if (c.rc == 0) EXPECT_EQ(lib_dir + std::string(5, '#'), buffer);  // not terminated
    else EXPECT_EQ(std::string(static_cast<size_t>(full + 5), '#'), buffer);
  }
  LibraryNameEntry none{};
  int32_t length = 100;
  EXPECT_EQ(RC_LIB_NOT_ASSIGNED, wclinfo(&none, nullptr, &length));
}

// An output open with the three password words 0x11223344, none, 0xCAFEF00D.
class MemberInfo : public MemberManagement {
 protected:
  MemberOpen *out = nullptr;
  void SetUp() override {
    MemberManagement::SetUp();
    // request() only prepares the open, leaving room to set passwords and attributes before open()
    // takes them.
    out = request(MEMBER_OPEN_OUTPUT, "INFO");
    out->passwords[0] = {2, 0x11223344u, 0};
    out->passwords[2] = {2, 0xCAFEF00Du, 0};
    out->request.attr_word1 = 7;
    out->request.attr_word3 = 0x80000001u;  // not a return code
    ASSERT_EQ(0, open(out));
  }
  std::vector<uint32_t> codes() {
    // Prefilled with values no slot should return, so that an entry left unwritten is not mistaken
    // for an empty password. A slot holding a code must come back as kind 2, one without as kind
    // 0.
    PasswordEntry p[3] = {{9, 9, 0x5555}, {9, 9, 0x5555}, {9, 9, 0x5555}};
    EXPECT_EQ(0, wcinfo(out->wclf, 2, p));
    std::vector<uint32_t> c;
    for (const PasswordEntry &e : p) {
      EXPECT_EQ(e.code ? 2 : 0, e.kind);
      EXPECT_EQ(0x5555u, e.spare);  // never written
      c.push_back(e.code);
    }
    return c;
  }
};

TEST_F(MemberInfo, RecordOneReadFieldByFieldByPython) {
  WCPF *f = out->wclf->wcpf;
  MemberInfoRecord r{};
  ASSERT_EQ(0, wcinfo(out->wclf, 1, &r));
  const std::string dump = dir / "record.bin";
  {
    // The inner block closes the stream, so the bytes are on disk before Python opens the file.
    std::ofstream d(dump, std::ios::binary);
    d.write(reinterpret_cast<const char *>(&r), sizeof r);
  }
  // Reads the record at fixed byte offsets, so a shifted field is caught even if the C++ code
  // agrees with itself. Password entries are 12 bytes apart, at 232, 244 and 256; the last four
  // bytes of each are skipped.
  static const char *kScript =
      "import struct, sys\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "o = '>' if sys.argv[2] == 'big' else '<'\n"
      "assert len(d) == 304, len(d)\n"
      "name_len, = struct.unpack(o + 'h', d[32:34])\n"
      "ps, = struct.unpack(o + 'i', d[168:172])\n"
      "plen, = struct.unpack(o + 'i', d[184:188])\n"
      "pc, a1, a2 = struct.unpack(o + 'qii', d[192:208])\n"
      "a3, = struct.unpack(o + 'I', d[216:220])\n"
      "a4, = struct.unpack(o + 'q', d[224:232])\n"
      "pw = [struct.unpack(o + 'iI', d[232 + 12 * i:240 + 12 * i]) for i in range(3)]\n"
      "one, = struct.unpack(o + 'q', d[272:280])\n"
      "print(d[34:34 + name_len].decode(), d[66:74].decode(), ps, plen, pc, a1, a2, d[208:216].decode(), a3, a4,\n"
      "      ' '.join('%d:%08x' % p for p in pw), one)\n";
  bool ok = false;
  std::string line = zyntest::run_python(kScript, {dump, std::endian::native == std::endian::big ? "big" : "little"}, &ok);
  ASSERT_TRUE(ok) << line;
  EXPECT_EQ("INFO DATA     4096 " + std::to_string(f->temp_len) + " 0 7 0          2147483649 0 2:11223344 0:00000000 "
            "2:cafef00d 1\n",
            line);
  // While the output is written the record names the file it goes to.
  EXPECT_EQ(std::string(f->temp_path, static_cast<size_t>(f->temp_len)),
            std::string(r.path, static_cast<size_t>(r.path_len)));
  EXPECT_EQ(f->header->create_time, r.create_time);
}

TEST_F(MemberInfo, NewCreationTimeKeepsThePasswordCodes) {
  const std::vector<uint32_t> before = codes();
  const double times[2] = {1.5e9, 1.6e9};
  // Negative requests set and positive ones read. This one takes two doubles, creation time first
  // and modification time second.
  EXPECT_EQ(0, wcinfo(out->wclf, -9, const_cast<double *>(times)));
  EXPECT_EQ(1.5e9, out->wclf->wcpf->header->create_time);
  EXPECT_EQ(1.6e9, out->wclf->wcpf->header->modify_time);
  EXPECT_EQ(before, codes());
  EXPECT_TRUE(out->wclf->wcpf->flags & WCPF_HEADER_DIRTY);
}

TEST_F(MemberInfo, SetRequestsChangeTheHeaderAndMarkItDirty) {
  wcuhb *h = out->wclf->wcpf->header;
  WCPF *f = out->wclf->wcpf;
  // Only the low 32 bits of each word are kept: 0x1234567800000009 is stored as 9.
  const int64_t pair[2] = {0x1234567800000009LL, -1};
  const int32_t words[2] = {21, 22};
  const uint16_t rep = 0xABCD;
  const struct {
    int32_t request;
    const void *data;
  } sets[] = {{-3, pair}, {-6, words}, {-10, &rep}, {-99, nullptr}};
  for (const auto &s : sets) {
    // Cleared before every request, so that each has to set the mark itself. Even the unknown
    // request -99 with null data does.
    f->flags &= ~WCPF_HEADER_DIRTY;
    EXPECT_EQ(0, wcinfo(out->wclf, s.request, const_cast<void *>(s.data))) << s.request;
    EXPECT_TRUE(f->flags & WCPF_HEADER_DIRTY) << s.request;
  }
  EXPECT_EQ(9, h->attr_word3);
  EXPECT_EQ(-1, h->attr_word4);
  EXPECT_EQ(21, h->attr_word1);
  EXPECT_EQ(22, h->attr_word2);
  // The high byte goes first whatever the host's byte order; a plain memory copy on a
  // little-endian host would store 0xCD here.
  EXPECT_EQ(0xAB, h->data_rep[17]);
  EXPECT_EQ(0xCD, h->data_rep[18]);
  uint64_t read[2] = {};
  EXPECT_EQ(0, wcinfo(out->wclf, 3, read));
  EXPECT_EQ(9u, read[0]);
  EXPECT_EQ(0xFFFFFFFFu, read[1]);  // zero-extended
  int32_t one = 0;
  EXPECT_EQ(0, wcinfo(out->wclf, 6, &one));
  EXPECT_EQ(1, one);
  // An unknown read request also returns 0 but, unlike an unknown set request, must leave the
  // header unmarked.
  f->flags &= ~WCPF_HEADER_DIRTY;
  EXPECT_EQ(0, wcinfo(out->wclf, 99, nullptr));
  EXPECT_FALSE(f->flags & WCPF_HEADER_DIRTY);
}

TEST_F(MemberInfo, PasswordChangeAndResets) {
  // Kind 254 puts back the slot's default, 0 leaves the slot alone even though a code is given,
  // and 1 stores the code. The second slot therefore stays empty.
  PasswordEntry change[3] = {{254, 0, 0}, {0, 0x99999999u, 0}, {1, 0x0BADBEEFu, 0}};
  EXPECT_EQ(0, wcpwmod(out->wclf, change));
  EXPECT_EQ((std::vector<uint32_t>{kHeaderPasswordDefaults[0], 0, 0x0BADBEEFu}), codes());
  // The same slots through request -2, with other kinds: 2 stores the code, 3 restores the default
  // and 7 changes nothing, so the third slot keeps 0x0BADBEEF.
  PasswordEntry states[3] = {{2, 0x01020304u, 0}, {3, 0, 0}, {7, 0x77777777u, 0}};
  EXPECT_EQ(0, wcinfo(out->wclf, -2, states));
  EXPECT_EQ((std::vector<uint32_t>{0x01020304u, kHeaderPasswordDefaults[1], 0x0BADBEEFu}), codes());
}

TEST_F(MemberInfo, Refusals) {
  MemberInfoRecord r{};
  EXPECT_EQ(RC_LIB_NULL_CURSOR, wcinfo(nullptr, 1, &r));
  WCPF *f = out->wclf->wcpf;
  f->status |= WCPF_STATUS_FAILED;
  EXPECT_EQ(RC_LIB_FILE_FAILED, wcinfo(out->wclf, 1, &r));
  EXPECT_EQ("MYLIB.INFO.DATA", member_text_of(substitution(0)));
  // The failure was set by hand, so it is taken off again before the block is used further.
  f->status &= ~WCPF_STATUS_FAILED;
}

TEST(MemberPaths, SplitIntoDirectoryNameAndEngine) {
  const struct {
    const char *path;
    int32_t capacity;
    int32_t rc;
    const char *directory, *name, *engine;
  } cases[] = {
      {"/a/b/x.zyn7bdat", 64, 0, "/a/b", "x", "ZYNE7   "},
      {"/a/v.zsd01", 64, 0, "/a", "v", "ZYNEB   "},
      {"/a/plain", 64, 0, "/a", "plain", "        "},
      {"/a/s.zyn7sdat", 64, RC_LIB_NAME_TOO_LONG, "", "", ""},  // a sequential engine
      {"/a/u.unknown", 64, RC_LIB_NAME_TOO_LONG, "", "", ""},
      {"/longer/than/capacity/x.zyn7bdat", 4, RC_LIB_HOST_FAILURE, "", "", ""},
  };
  for (const auto &c : cases) {
    // The name comes back as a two-byte length followed by up to 32 characters, hence the 2 + 32.
    char directory[64] = {}, name[2 + 32] = {}, engine[9] = {};
    // Capacity in, length of the directory out. With 4 the long path is refused instead of being
    // cut.
    int32_t dlen = c.capacity;
    const int32_t rc = wcpath(c.path, static_cast<int32_t>(strlen(c.path)), directory, &dlen, name, engine);
    EXPECT_EQ(c.rc, rc) << c.path;
    if (rc) continue;
    int16_t n = 0;
    memcpy(&n, name, sizeof n);
    EXPECT_EQ(std::string(c.directory), std::string(directory, static_cast<size_t>(dlen))) << c.path;
    EXPECT_EQ(std::string(c.name), std::string(name + 2, static_cast<size_t>(n))) << c.path;
    EXPECT_STREQ(c.engine, engine) << c.path;
  }
}

TEST(MemberPaths, SynchronousSwitchIsTheSixthWord) {
  ASSERT_TRUE(zyntest::in_supervisor());
  VC_GCB *g = vc_gcb();
  // The switch sits in a block shared with other tests, so its value is put back at the end.
  const int32_t saved = g->sync_io;
  const int64_t on[6] = {0, 0, 0, 0, 0, 0x100000001LL};
  EXPECT_EQ(0, wcsynch(on));
  EXPECT_EQ(1, g->sync_io);  // the low half
  // The reverse of the first call: five words set and the sixth zero must turn the switch off,
  // which shows that the others do not count.
  const int64_t off[6] = {1, 1, 1, 1, 1, 0};
  EXPECT_EQ(0, wcsynch(off));
  EXPECT_EQ(0, g->sync_io);
  g->sync_io = saved;
}

}  // namespace
}  // namespace libiotest
