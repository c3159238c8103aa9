// Data libraries (MVSDATALIB=DIRECTIFS) served by the module ZYNGRAF:
// loaded once into row 4 of the device vector and counted per assignment,
// its listing of NAME.TYPE files, members opened, written, read, renamed
// and deleted through it, and a module that cannot be found. The count and
// the row are the session's, so each test runs in a supervisor of its own.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "libio_host.h"
#include "open_member_fixture.h"
#include "rc_image.h"
#include "rc_libio.h"
#include "system_storage.h"

namespace libiotest {
namespace {

class DataLibraries : public OpenMembers {
 protected:
  std::vector<vc_libopts *> records;
  void TearDown() override {
    OpenMembers::TearDown();
    for (vc_libopts *r : records) wclpfre(r);
  }
  // An options record with MVSDATALIB=DIRECTIFS and the copy an assignment
  // takes over.
  vc_libopts *data_library_options() {
    auto *r = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    auto *copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    if (!r || !copy) return nullptr;
    r->mvsdatalib = copy->mvsdatalib = 4;
    r->copy = copy;
    records.push_back(r);
    return r;
  }
  std::vector<std::string> listing(LibraryNameEntry *e) {
    VC_DIR *d = nullptr;
    const int32_t rc = wcdopen(&d, e, nullptr);
    EXPECT_TRUE(rc == 0 || rc_same(rc, RC_LIB_RANDOM_LISTING)) << std::hex << rc;
    std::vector<std::string> names;
    if (!d) return names;
    MemberListEntry entry{};
    char type[8];
    for (int guard = 0; guard < 100 && wcdread(d, &entry, type, nullptr) == 0; ++guard)
      names.push_back(std::string(entry.name, static_cast<size_t>(entry.name_len)) + "." + std::string(type, 8));
    EXPECT_EQ(0, wcdclos(d, 0));
    std::sort(names.begin(), names.end());
    return names;
  }
  // A data library assigned as DS over `path`.
  LibraryNameEntry *data_library(const std::string &path) {
    LibraryNameEntry *e = nullptr;
    EXPECT_EQ(0, assign("DS", path, "ZYNE7   ", 0, &e, data_library_options()));
    return e;
  }
  static MemberRef member_of(const LibraryNameEntry *e, const std::string &name) {
    MemberRef m{};
    m.entry = *e;
    m.name_len = static_cast<int16_t>(name.size());
    memset(m.name, ' ', sizeof m.name);
    memcpy(m.name, name.data(), name.size());
    memcpy(m.type, "DATA    ", 8);
    return m;
  }
  // wcrenam's new name: its int16 length, then its text.
  static int32_t rename_member(const LibraryNameEntry *e, const std::string &from, const std::string &to) {
    MemberRef m = member_of(e, from);
    std::vector<char> name(sizeof(int16_t) + to.size());
    const auto length = static_cast<int16_t>(to.size());
    memcpy(name.data(), &length, sizeof length);
    memcpy(name.data() + sizeof length, to.data(), to.size());
    return wcrenam(&m, name.data(), 0);
  }
  static int32_t delete_member(const LibraryNameEntry *e, const std::string &name) {
    MemberRef m = member_of(e, name);
    return wcdel(&m, 0);
  }
  static int32_t exists(const LibraryNameEntry *e, const std::string &name) {
    MemberRef m = member_of(e, name);
    return wcexist(&m);
  }
};

TEST_F(DataLibraries, TheModuleIsLoadedOnceAndCountedForEachAssignment) {
  if (!zyntest::in_own_supervisor()) return;
  ASSERT_EQ(0, hc_host_state()->mvs_state);
  const std::string a = dir.mkdir("dsa"), b = dir.mkdir("dsb");
  for (const char *f : {"ALPHA.ZYN7BDAT", "BETA.ZYN7BDAT", "GAMMA.ZYN7BUTL", "notes"}) std::ofstream(a + "/" + f) << "x";
  LibraryNameEntry *first = nullptr, *second = nullptr;
  ASSERT_EQ(0, assign("DS1", a, "ZYNE7   ", 0, &first, data_library_options()));
  EXPECT_EQ(1, hc_host_state()->mvs_state);
  ASSERT_NE(nullptr, first->pdi);
  EXPECT_EQ(HC_DEVICE_MVS, first->pdi->device_type);
  EXPECT_EQ(&hc_vector[HC_DEVICE_MVS], first->pdi->device_vector);
  const HcDeviceRow filled = hc_vector[HC_DEVICE_MVS];
  EXPECT_NE(nullptr, filled.is_library);
  EXPECT_NE(nullptr, filled.read_library);
  EXPECT_EQ(&hc_disk_change_omode, filled.change_omode);
  EXPECT_EQ(&hc_disk_change_owner, filled.change_owner);

  ASSERT_EQ(0, assign("DS2", b, "ZYNE7   ", 0, &second, data_library_options()));
  EXPECT_EQ(2, hc_host_state()->mvs_state);
  EXPECT_EQ(0, memcmp(&filled, &hc_vector[HC_DEVICE_MVS], sizeof filled)) << "the row stays as the first load left it";

  // Member files NAME.TYPE are listed as the library layer names them.
  const std::vector<std::string> listed{"ALPHA.DATA    ", "BETA.DATA    ", "GAMMA.UTILITY "};
  EXPECT_EQ(listed, listing(first));
  EXPECT_EQ((std::vector<std::string>{}), listing(second));

  // Its delete and rename slots reach the upper-case files.
  const std::string lower = a + "/alpha.zyn7bdat", renamed = a + "/delta.zyn7bdat";
  EXPECT_EQ(0, filled.rename(lower.data(), static_cast<int32_t>(lower.size()), renamed.data(),
                             static_cast<int32_t>(renamed.size()), first->pdi));
  EXPECT_TRUE(std::ifstream(a + "/DELTA.ZYN7BDAT").good());
  EXPECT_EQ(0, filled.remove(renamed.data(), static_cast<int32_t>(renamed.size()), nullptr, first->pdi));
  EXPECT_FALSE(std::ifstream(a + "/DELTA.ZYN7BDAT").good());
  EXPECT_TRUE(rc_same(RC_LIB_DELETE_FAILED,
                      filled.remove(renamed.data(), static_cast<int32_t>(renamed.size()), nullptr, first->pdi)));

  // A plain file is no data library.
  const std::string plain = a + "/notes";
  EXPECT_TRUE(rc_same(RC_LIB_NOT_A_DIRECTORY, filled.is_library(plain.data(), static_cast<int32_t>(plain.size()))));
  const std::string missing = a + "/none";
  EXPECT_EQ(RC_LIB_LIBRARY_NOT_THERE, filled.is_library(missing.data(), static_cast<int32_t>(missing.size())));
}

TEST_F(DataLibraries, AModuleThatCannotBeFoundIsReportedAndCountsNoUse) {
  if (!zyntest::in_own_supervisor()) return;
  HcDeviceRow row{};
  EXPECT_TRUE(rc_same(RC_IMAGE_NOT_FOUND, zyn::libio::load_mvs_module(&row, "NOGRAF  ")));
  EXPECT_EQ(0, hc_host_state()->mvs_state);
  EXPECT_EQ(nullptr, row.change_omode) << "nothing is filled in for a module that is not there";
  // The real module still loads after the failure.
  EXPECT_EQ(0, hc_mvs_load_module(&row));
  EXPECT_EQ(1, hc_host_state()->mvs_state);
  EXPECT_NE(nullptr, row.open_library);
}

TEST_F(DataLibraries, AMemberWrittenThroughTheModuleIsAnUpperCaseFileReadBackRenamedAndDeleted) {
  if (!zyntest::in_own_supervisor()) return;
  const std::string path = dir.mkdir("ds");
  LibraryNameEntry *ds = data_library(path);
  ASSERT_NE(nullptr, ds);
  write_member("alpha", 3, 0, ds);
  EXPECT_EQ((std::vector<std::string>{"ALPHA.ZYN7BDAT"}), zyntest::names_in(path)) << "no lower-case or staging file is left";

  // The file as an outside reader sees it: the header, then each page's
  // bytes at its offset.
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  bool ok = false;
  EXPECT_EQ("8192 4096 ABC", python_pages(path + "/ALPHA.ZYN7BDAT", &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(kTestHeader + 3 * kTestPage, size_of(path + "/ALPHA.ZYN7BDAT"));

  // Rewritten in place through an update open: one page changed and
  // forced, then a fourth page added and cut off again.
  MemberOpen *update = opened(MEMBER_OPEN_UPDATE, "alpha", "DATA    ", ds);
  ASSERT_NE(nullptr, update->wclf);
  buffers(update, 4);
  WCBC *b = nullptr;
  ASSERT_EQ(0, wcread(update->wclf, &b, 2, 0));
  memset(b->data, 'Z', kTestPage);
  b->flags |= WCBC_DIRTY;
  EXPECT_EQ(0, wcforce(update->wclf, b));
  --b->pins;
  EXPECT_EQ("8192 4096 AZC", python_pages(path + "/ALPHA.ZYN7BDAT", &ok));
  reserve_pages(update, 1);
  EXPECT_EQ(0, wcforce(update->wclf, nullptr));
  EXPECT_EQ("8192 4096 AZCD", python_pages(path + "/ALPHA.ZYN7BDAT", &ok));
  EXPECT_EQ(0, wctrunc(update->wclf, 3));
  ASSERT_EQ(0, close(update));
  EXPECT_EQ("8192 4096 AZC", python_pages(path + "/ALPHA.ZYN7BDAT", &ok));

  // Read back through an input open.
  MemberOpen *input = opened(MEMBER_OPEN_INPUT, "alpha", "DATA    ", ds);
  ASSERT_NE(nullptr, input->wclf);
  buffers(input, 4);
  std::string read;
  for (int64_t page = 1; page <= 3; ++page) {
    char byte = 0;
    ASSERT_EQ(0, read_page(input, page, &byte)) << page;
    read += byte;
  }
  EXPECT_EQ("AZC", read);
  ASSERT_EQ(0, close(input));

  EXPECT_EQ((std::vector<std::string>{"ALPHA.DATA    "}), listing(ds));
  EXPECT_EQ(0, exists(ds, "alpha"));
  EXPECT_EQ(0, rename_member(ds, "alpha", "beta"));
  EXPECT_EQ((std::vector<std::string>{"BETA.ZYN7BDAT"}), zyntest::names_in(path));
  EXPECT_EQ(RC_LIB_NO_MEMBER, exists(ds, "alpha"));
  EXPECT_EQ(0, exists(ds, "beta"));
  EXPECT_EQ((std::vector<std::string>{"BETA.DATA    "}), listing(ds));

  // A rename onto a member that is there is refused, the files untouched.
  write_member("gamma", 1, 1, ds);
  EXPECT_EQ(RC_LIB_NEW_NAME_TAKEN, rename_member(ds, "beta", "gamma"));
  EXPECT_EQ((std::vector<std::string>{"BETA.ZYN7BDAT", "GAMMA.ZYN7BDAT"}), zyntest::names_in(path));
  EXPECT_EQ("8192 4096 H", python_pages(path + "/GAMMA.ZYN7BDAT", &ok));

  EXPECT_EQ(0, delete_member(ds, "beta"));
  EXPECT_EQ((std::vector<std::string>{"GAMMA.ZYN7BDAT"}), zyntest::names_in(path));
  EXPECT_EQ(RC_LIB_NO_MEMBER, exists(ds, "beta"));
}

// A member that is not there answers on a data library as on a disk
// library, and so does one whose file is there only in lower case: that
// file is no member, is not listed, and survives every call.
TEST_F(DataLibraries, AMissingMemberAnswersAsOnDiskAndALowerCaseFileIsNoMember) {
  if (!zyntest::in_own_supervisor()) return;
  const std::string path = dir.mkdir("ds");
  LibraryNameEntry *ds = data_library(path);
  ASSERT_NE(nullptr, ds);
  std::ofstream(path + "/gamma.zyn7bdat") << std::string(kTestHeader + kTestPage, 'g');
  std::ofstream(path + "/Delta.ZYN7BDAT") << "mixed";

  struct Call {
    const char *what;
    std::function<int32_t(const LibraryNameEntry *, const std::string &)> run;
  };
  const Call calls[] = {
      {"open for input", [this](const LibraryNameEntry *e, const std::string &name) {
         return open(request(MEMBER_OPEN_INPUT, name, "DATA    ", e));
       }},
      {"open for update", [this](const LibraryNameEntry *e, const std::string &name) {
         return open(request(MEMBER_OPEN_UPDATE, name, "DATA    ", e));
       }},
      {"wcexist", [](const LibraryNameEntry *e, const std::string &name) { return exists(e, name); }},
      {"wcdel", [](const LibraryNameEntry *e, const std::string &name) {
         return delete_member(e, name);
       }},
      {"wcrenam", [](const LibraryNameEntry *e, const std::string &name) {
         return rename_member(e, name, "other");
       }},
  };
  for (const Call &c : calls)
    for (const char *name : {"nosuch", "gamma", "delta"}) {
      const int32_t on_disk = c.run(lib, name);
      EXPECT_NE(0, on_disk) << c.what << " " << name;
      EXPECT_EQ(on_disk, c.run(ds, name)) << c.what << " " << name;
    }
  EXPECT_EQ((std::vector<std::string>{}), listing(ds));
  EXPECT_EQ((std::vector<std::string>{"Delta.ZYN7BDAT", "gamma.zyn7bdat"}), zyntest::names_in(path));
  EXPECT_EQ(kTestHeader + kTestPage, size_of(path + "/gamma.zyn7bdat"));
}

// Clearing a library is a member-management call: it makes the running
// task's library block when the task has none. On a data library it
// deletes the member files through the module.
TEST_F(DataLibraries, ClearingALibraryMakesTheTaskBlockWhenMissing) {
  if (!zyntest::in_own_supervisor()) return;
  TCB *self = wtselfo();
  ASSERT_NE(nullptr, self->service_blocks[kTaskBlockLibrary]) << "assignment made it";
  write_member("gone", 1);
  self->service_blocks[kTaskBlockLibrary] = nullptr;  // the supervisor ends with the test
  EXPECT_EQ(0, wclrset(lib, 0));
  const auto *made = static_cast<VcTaskBlock *>(self->service_blocks[kTaskBlockLibrary]);
  ASSERT_NE(nullptr, made);
  EXPECT_NE(nullptr, made->path1);
  EXPECT_EQ((std::vector<std::string>{}), zyntest::names_in(lib_dir));

  // On a data library the member files it clears are the upper-case ones.
  const std::string path = dir.mkdir("ds");
  LibraryNameEntry *ds = data_library(path);
  ASSERT_NE(nullptr, ds);
  write_member("alpha", 1, 0, ds);
  write_member("beta", 1, 0, ds);
  std::ofstream(path + "/README") << "kept";
  EXPECT_EQ(0, wclrset(ds, 0));
  EXPECT_EQ((std::vector<std::string>{"README"}), zyntest::names_in(path));

  // A lower-case file of a member file's form is no member of a data
  // library (no member name maps to it): clearing keeps it, and with it
  // the directory that clearing would otherwise remove.
  write_member("gamma", 1, 0, ds);
  std::ofstream(path + "/x.zyn7bdat") << "not a member";
  ASSERT_EQ(0, unlink((path + "/README").c_str()));
  EXPECT_EQ(0, wclrset(ds, 4));
  EXPECT_EQ((std::vector<std::string>{"x.zyn7bdat"}), zyntest::names_in(path));
  EXPECT_EQ("not a member", zyntest::read_file(path + "/x.zyn7bdat"));
  ASSERT_EQ(0, unlink((path + "/x.zyn7bdat").c_str()));
  EXPECT_EQ(0, wclrset(ds, 4));
  EXPECT_EQ(-1, access(path.c_str(), F_OK)) << "an empty data library is removed";
}

// Clearing a data library removes exactly what its listing shows as
// members. Beside them lie foreign entries of every case and form: other
// types, a lower-case or mixed-case file of a member's form, names without
// a type, another engine's extension, a live writer's staging file, folders
// and links (one to a file outside the library, which must survive
// whatever becomes of the link). Each stays, with its bytes, after a clear
// and after a clear that would also remove the directory.
TEST_F(DataLibraries, ClearingRemovesExactlyTheMembersTheListingShows) {
  if (!zyntest::in_own_supervisor()) return;
  const std::string outside = dir.write("outside.txt", "outside bytes");
  struct Foreign {
    const char *name;
    enum { kFile, kFolder, kLink } kind;
    const char *target;  // of a link: a path in the library, or "" for the file outside it
  } foreign[] = {
      {"NOTE.TXT", Foreign::kFile, nullptr},
      {"note.txt", Foreign::kFile, nullptr},
      {"Note.Txt", Foreign::kFile, nullptr},
      {"alpha.zyn7bdat", Foreign::kFile, nullptr},
      {"gamma.zyn7bdat", Foreign::kFile, nullptr},
      {"Delta.ZYN7BDAT", Foreign::kFile, nullptr},
      {"DELTA.zyn7bdat", Foreign::kFile, nullptr},
      {"README", Foreign::kFile, nullptr},
      {"TRAILING.", Foreign::kFile, nullptr},
      {".HIDDEN", Foreign::kFile, nullptr},
      {"EPSILON.ZYN7BDATX", Foreign::kFile, nullptr},
      {"ETA.ZSD01", Foreign::kFile, nullptr},
      {"ETA.ZYN7SDAT", Foreign::kFile, nullptr},
      {"A.B.ZYN7BDAT", Foreign::kFile, nullptr},
      {"THETA.ZYN7BDAT.lck", Foreign::kFile, nullptr},
      {"SUB", Foreign::kFolder, nullptr},
      {"IOTA.ZYN7BDAT", Foreign::kFolder, nullptr},
      {"OUT.ZYN7BDAT", Foreign::kLink, ""},
      {"OUTSIDE", Foreign::kLink, ""},
      {"KAPPA.ZYN7BDAT", Foreign::kLink, "ALPHA.ZYN7BDAT"},
  };
  const std::string path = dir.mkdir("ds");
  LibraryNameEntry *ds = data_library(path);
  ASSERT_NE(nullptr, ds);
  for (int flags : {0, 4}) {
    SCOPED_TRACE("clear flags " + std::to_string(flags));
    write_member("alpha", 1, 0, ds);
    write_member("beta", 2, 0, ds);
    std::ofstream(path + "/ZETA.ZYN7BCAT") << "catalog";
    std::vector<std::string> kept;
    for (const Foreign &f : foreign) {
      const std::string at = path + "/" + f.name;
      if (f.name[0] != '.') kept.push_back(f.name);  // names_in leaves out dot names
      switch (f.kind) {
        case Foreign::kFile: std::ofstream(at) << "foreign " << f.name; break;
        case Foreign::kFolder: ASSERT_EQ(0, mkdir(at.c_str(), 0755)) << f.name; break;
        case Foreign::kLink:
          ASSERT_EQ(0, symlink(*f.target ? f.target : outside.c_str(), at.c_str())) << f.name;
          break;
      }
    }
    std::vector<std::string> before = listing(ds);
    const std::vector<std::string> members{"ALPHA.DATA    ", "BETA.DATA    ", "ZETA.CATALOG "};
    for (const std::string &m : members)
      EXPECT_NE(before.end(), std::find(before.begin(), before.end(), m)) << m << " is listed";
    EXPECT_EQ(0, wclrset(ds, static_cast<uint32_t>(flags)));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, zyntest::names_in(path)) << "only the listed members went";
    for (const Foreign &f : foreign) {
      if (f.kind != Foreign::kFile) continue;
      EXPECT_EQ(std::string("foreign ") + f.name, zyntest::read_file(path + "/" + f.name)) << f.name;
    }
    EXPECT_EQ("outside bytes", zyntest::read_file(outside));
    // What the listing still shows is what clearing could not remove: no
    // member file of the listing is left.
    for (const std::string &m : listing(ds))
      EXPECT_EQ(members.end(), std::find(members.begin(), members.end(), m)) << m;
    for (const Foreign &f : foreign) {
      const std::string at = path + "/" + f.name;
      EXPECT_EQ(0, f.kind == Foreign::kFolder ? rmdir(at.c_str()) : unlink(at.c_str())) << f.name;
    }
  }
}

}  // namespace
}  // namespace libiotest
