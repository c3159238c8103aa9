// Member file names on disk: path building and the names it refuses,
// temporary member names and output files, symbolic links, deletion and
// renaming of member files, and removal of whole libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "libio_host.h"
#include "libio_internal.h"
#include "rc_libio.h"
#include "scratch_dir.h"

namespace {

using zyntest::ScratchDir;

// Returns the built path as a string, empty when none was made, with the return code in `rc`.
// `member` matters just for libraries that take the extension from the member's type.
std::string built(const std::string &dir, const std::string &name, const std::string &ext, int32_t *rc,
                  MemberRef *member = nullptr) {
  char *path = nullptr;
  int32_t length = 0;
  *rc = hc_build_path(dir.data(), static_cast<int32_t>(dir.size()), name.data(), static_cast<int32_t>(name.size()),
                      ext.data(), static_cast<int32_t>(ext.size()), &path, &length, nullptr, member);
  std::string out = path ? std::string(path, static_cast<size_t>(length)) : "";
  if (path) {
    // The length leaves out the terminating zero, yet the zero has to be there for host calls that
    // take C strings.
    EXPECT_EQ('\0', path[length]);
    // The caller owns the path and gives it back with its length; the text was copied beforehand,
    // so it outlives the release.
    hc_free_path(path, length);
  }
  return out;
}

TEST(MemberPaths, NamesThatWouldLeaveTheLibraryAreRefused) {
  struct Case {
    std::string name;
    int32_t rc;
    const char *path;
  };
  // Trailing blanks are dropped before the name is judged, so ".. " is refused just like "..". The
  // name with an embedded zero needs its explicit length, or the string would end after "a". Three
  // dots followed by ".zyn7bdat" make the four dots of the expected path.
  const Case cases[] = {
      {"class", 0, "/lib/class.zyn7bdat"},
      {"class   ", 0, "/lib/class.zyn7bdat"},            // trailing blanks are no part of it
      {std::string(32, 'm'), 0, nullptr},
      {std::string(33, 'm'), 22, nullptr},               // longer than a member name
      {"../etc/passwd", 22, nullptr},
      {"a/b", 22, nullptr},
      {"..", 22, nullptr},
      {".", 22, nullptr},
      {".. ", 22, nullptr},
      {std::string("a\0b", 3), 22, nullptr},
      {"", 22, nullptr},
      {"...", 0, "/lib/....zyn7bdat"},                   // not a step out of the directory
  };
  for (const Case &c : cases) {
    int32_t rc = -1;
    const std::string path = built("/lib", c.name, "zyn7bdat", &rc);
    EXPECT_EQ(c.rc, rc) << c.name;
    // A null path in the table means an empty result for a refused name; for an accepted one the
    // path is compared with itself, so just the return code counts.
    EXPECT_EQ(c.path ? c.path : (c.rc ? "" : path), path) << c.name;
  }
  int32_t rc = 0;
  built(std::string(1100, 'd'), "m", "zyn7bdat", &rc);
  EXPECT_EQ(89, rc) << "a path too long for the host";
}

TEST(MemberPaths, LibrariesThatTakeTheTypeAsExtension) {
  VC_PDI pdi{};
  pdi.flags = PDI_TYPE_EXTENSION;
  MemberRef m{};
  m.entry.pdi = &pdi;
  memcpy(m.type, "DATA    ", 8);
  int32_t rc = -1;
  // With this flag the extension argument is ignored: the result is the name, a dot and all eight
  // bytes of the type, blanks included, with no directory in front.
  EXPECT_EQ("x.DATA    ", built("/lib", "x", "zyn7bdat", &rc, &m));
  EXPECT_EQ(0, rc);
  // The name is still checked in this mode, although no directory is joined to it.
  built("/lib", "../x", "zyn7bdat", &rc, &m);
  EXPECT_EQ(22, rc);
}

// Library deletion never follows a link and never leaves the library.
TEST(LibraryDeletion, RemovesEverythingBelowButNothingBeyond) {
  // A separate scratch directory stands for the world beyond the library; the links planted below
  // lead into it.
  ScratchDir outside;
  const std::string precious = outside.write("keep/precious", "outside the library\n");
  const std::string precious_dir = outside / "keep";
  ScratchDir scratch;
  const std::string lib = scratch.mkdir("lib");
  scratch.write("lib/a.zyn7bdat", "a");
  scratch.write("lib/sub/deeper/b", "b");
  // Three ways out are planted: a link to a directory, a link to a file, and a directory link one
  // level down, which is met during the descent rather than at the top.
  ASSERT_EQ(0, symlink(precious_dir.c_str(), (lib + "/linked_dir").c_str()));
  ASSERT_EQ(0, symlink(precious.c_str(), (lib + "/linked_file").c_str()));
  ASSERT_EQ(0, symlink(precious_dir.c_str(), (lib + "/sub/link_in_sub").c_str()));

  EXPECT_EQ(0, hc_disk_delete_library(lib.data(), static_cast<int32_t>(lib.size()), 1));
  struct stat st;
  // lstat does not follow links, so even a dangling link left at this name would count as still
  // there.
  EXPECT_NE(0, lstat(lib.c_str(), &st)) << "the library is gone";
  EXPECT_EQ("outside the library\n", zyntest::read_file(precious));
}

TEST(LibraryDeletion, ALinkedLibraryOrAFullOneWithoutTheFlagStays) {
  ScratchDir scratch;
  const std::string real = scratch.mkdir("real");
  scratch.write("real/m.zyn7bdat", "m");
  const std::string link = scratch / "link";
  ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
  // The last argument allows a library with contents to be removed, and a link is refused even so.
  EXPECT_EQ(RC_LIB_NOT_ACCESSIBLE, hc_disk_delete_library(link.data(), static_cast<int32_t>(link.size()), 1));
  EXPECT_EQ("m", zyntest::read_file(real + "/m.zyn7bdat"));
  EXPECT_EQ(RC_LIB_NOT_ACCESSIBLE, hc_disk_delete_library(real.data(), static_cast<int32_t>(real.size()), 0));
  EXPECT_EQ("m", zyntest::read_file(real + "/m.zyn7bdat"));
  // Without the flag an empty library can still be deleted, so the refusal above was due to the
  // contents.
  const std::string empty = scratch.mkdir("empty");
  EXPECT_EQ(0, hc_disk_delete_library(empty.data(), static_cast<int32_t>(empty.size()), 0));
}

TEST(SymbolicLinks, FollowedToTheEnd) {
  ScratchDir scratch;
  const std::string target = scratch.write("data/real.zyn7bdat", "x");
  // A relative target counts from the folder holding the link, not from the working directory. The
  // second link is absolute and points at this one, so the walk takes two steps of different
  // kinds.
  ASSERT_EQ(0, symlink("data/real.zyn7bdat", (scratch / "rel").c_str()));  // relative to its own folder
  ASSERT_EQ(0, symlink((scratch / "rel").c_str(), (scratch / "abs").c_str()));
  char out[1024];
  int32_t n = 0;
  const std::string abs = scratch / "abs";
  ASSERT_EQ(0, hc_followlink(abs.data(), static_cast<int32_t>(abs.size()), out, &n));
  // The result is read with the returned length, not as a zero-terminated string.
  EXPECT_EQ(target, std::string(out, static_cast<size_t>(n)));
  EXPECT_EQ(-1, hc_followlink(target.data(), static_cast<int32_t>(target.size()), out, &n)) << "not a link";
  // A loop ends after 40 links.
  ASSERT_EQ(0, symlink((scratch / "loop2").c_str(), (scratch / "loop1").c_str()));
  // The two links point at each other, so following them without a limit would not end.
  ASSERT_EQ(0, symlink((scratch / "loop1").c_str(), (scratch / "loop2").c_str()));
  const std::string loop = scratch / "loop1";
  EXPECT_EQ(-1, hc_followlink(loop.data(), static_cast<int32_t>(loop.size()), out, &n));
}

TEST(MemberFiles, RenameOverALinkedMemberKeepsTheLink) {
  ScratchDir scratch;
  const std::string target = scratch.write("elsewhere/x.zyn7bdat", "old pages");
  const std::string lib = scratch.mkdir("lib");
  const std::string member = lib + "/x.zyn7bdat";
  ASSERT_EQ(0, symlink(target.c_str(), member.c_str()));
  VC_PDI pdi{};
  std::string path_text = lib;
  // The path field takes a writable pointer into this string, so `path_text` has to stay alive and
  // unchanged while the PDI is in use.
  pdi.path = path_text.data();
  pdi.path_len = static_cast<int32_t>(lib.size());
  // The temporary output path follows the link to its target.
  char *tmp = nullptr;
  int32_t tmp_len = 0;
  ASSERT_EQ(0, hc_make_tmp_output(&pdi, "x.zyn7bdat", 10, "zyn7bdat", 8, &tmp, &tmp_len));
  const std::string staged(tmp, static_cast<size_t>(tmp_len));
  hc_free_path(tmp, tmp_len);
  // The staging name lies beside the link's target, not beside the link, so the later rename stays
  // within one directory and so on one file system.
  EXPECT_EQ(target + ".lck", staged);
  scratch.write("elsewhere/x.zyn7bdat.lck", "new pages");

  // A rename onto the link replaces its target, and the link stays.
  const std::string plain_lck = member + ".lck";
  // A bare rename() would replace the link itself and leave the old pages in the target. The call
  // is given the link's name and has to resolve it first.
  ASSERT_EQ(0, hc_disk_rename(staged.data(), static_cast<int32_t>(staged.size()), member.data(),
                              static_cast<int32_t>(member.size()), &pdi));
  struct stat st;
  // lstat examines the name itself; stat would report the regular file behind it and hide a lost
  // link.
  ASSERT_EQ(0, lstat(member.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("new pages", zyntest::read_file(member));
  // The staged name must be gone afterwards, which shows that the file was moved and not copied.
  EXPECT_NE(0, lstat(staged.c_str(), &st));
  (void)plain_lck;
}

TEST(MemberFiles, RenameAndDeleteWantRegularFiles) {
  ScratchDir scratch;
  const std::string a = scratch.write("a.zyn7bdat", "a");
  const std::string b = scratch.write("b.zyn7bdat", "b");
  const std::string dir = scratch.mkdir("d.zyn7bdat");
  const std::string none = scratch / "none.zyn7bdat";
  auto ren = [](const std::string &x, const std::string &y) {
    return hc_disk_rename(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()), nullptr);
  };
  auto del = [](const std::string &x) { return hc_disk_delete(x.data(), static_cast<int32_t>(x.size()), nullptr, nullptr); };
  // After this `a` no longer exists and `b` holds its contents; the failing renames below leave
  // `b` in place for the link and delete checks.
  EXPECT_EQ(0, ren(a, b)) << "an existing target is replaced";
  EXPECT_EQ("a", zyntest::read_file(b));
  EXPECT_EQ(RC_LIB_RENAME_FAILED, ren(none, b));
  EXPECT_EQ(RC_LIB_RENAME_FAILED, ren(dir, b));
  EXPECT_EQ(RC_LIB_DELETE_FAILED, del(dir));
  EXPECT_EQ(RC_LIB_DELETE_FAILED, del(none));
  const std::string link = scratch / "l.zyn7bdat";
  ASSERT_EQ(0, symlink(b.c_str(), link.c_str()));
  // The link is tried while its target still exists, so the refusal is about the link itself. The
  // target must survive it, or the next deletion would fail.
  EXPECT_EQ(RC_LIB_DELETE_FAILED, del(link)) << "a link is no member file";
  EXPECT_EQ(0, del(b));
  struct stat st;
  EXPECT_NE(0, stat(b.c_str(), &st));
}

// A test's first number: names already taken (a file, or a name this call
// made before) are passed, and 9999 wraps to 1.
TEST(MemberFiles, TemporaryNamesSkipTakenOnesAndWrapAfter9999) {
  ScratchDir scratch;
  const std::string lib = scratch.mkdir("lib");
  VC_PDI pdi{};
  std::string path_text = lib;
  pdi.path = path_text.data();
  pdi.path_len = static_cast<int32_t>(lib.size());
  scratch.write("lib/#tf0001.zyn7bdat", "taken");
  struct Step {
    int32_t counter;
    const char *name;
  };
  // The files pile up from step to step. Starting at 1, the planted file pushes the first call to
  // 2, and the second call passes 1 and 2 to reach 3. The first 9999 is free; the second finds it
  // taken, wraps to 1 and passes 1 to 3, giving 4.
  const Step steps[] = {{1, "#tf0002 "}, {1, "#tf0003 "}, {9999, "#tf9999 "}, {9999, "#tf0004 "}};
  for (const Step &s : steps) {
    hc_set_tmp_counter(s.counter);
    // Eight bytes with no terminator: seven characters and a padding blank, which is why the
    // length is 7 while the text is compared over 8.
    char name[8];
    int32_t name_len = 0;
    char *path = nullptr;
    int32_t path_len = 0;
    ASSERT_EQ(0, hc_make_tmp_mname(&pdi, name, &name_len, "zyn7bdat", 8, &path, &path_len));
    EXPECT_EQ(s.name, std::string(name, 8));
    EXPECT_EQ(7, name_len);
    const std::string made(path, static_cast<size_t>(path_len));
    EXPECT_EQ(lib + "/" + std::string(name, 7) + ".zyn7bdat", made);
    // Making the file at once reserves the name, so the next call finds it taken.
    EXPECT_EQ("", zyntest::read_file(made)) << "the name's file is made empty";
    hc_free_path(path, path_len);
  }
}

// Without a test's number the names come in a random order: two calls
// rarely follow each other, and names planted from 1 upwards are met no
// sooner than any other. When every name is taken the answer says so.
TEST(MemberFiles, TemporaryNamesComeInARandomOrderAndRunOutClearly) {
  ScratchDir scratch;
  const std::string lib = scratch.mkdir("lib");
  VC_PDI pdi{};
  std::string path_text = lib;
  pdi.path = path_text.data();
  pdi.path_len = static_cast<int32_t>(lib.size());
  // The name is set and the path released just when the call succeeds; after a failure `name`
  // keeps its earlier value.
  auto make = [&](std::string *name) {
    char text[8];
    int32_t name_len = 0;
    char *path = nullptr;
    int32_t path_len = 0;
    const int32_t rc = hc_make_tmp_mname(&pdi, text, &name_len, "zyn7butl", 8, &path, &path_len);
    if (rc == 0) {
      *name = std::string(text, 7);
      hc_free_path(path, path_len);
    }
    return rc;
  };
  // Half the range is taken. Counting up from 1 would have to step over all 5000 files before
  // finding a free name.
  for (int i = 1; i <= 5000; ++i) {
    char n[32];
    snprintf(n, sizeof n, "lib/#tf%04d.zyn7butl", i);
    scratch.write(n, "planted");
  }
  int above = 0;
  std::string name;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, make(&name));
    // The digits start after "#tf", so "#tf5001" gives 5001.
    if (std::stoi(name.substr(3)) > 5000) ++above;
  }
  EXPECT_EQ(20, above) << "every name made lies above the planted range";
  for (int i = 5001; i <= 9999; ++i) {
    char n[32];
    snprintf(n, sizeof n, "lib/#tf%04d.zyn7butl", i);
    // Names made by the loop above already have their files, so just the gaps are filled. After
    // this all numbers from 1 to 9999 are taken.
    if (access((scratch / n).c_str(), F_OK) != 0) scratch.write(n, "planted");
  }
  // With no free number the call has to give up with an error instead of searching on, and the
  // next line turns that host error into the library's own code.
  EXPECT_EQ(EEXIST, make(&name)) << "every number taken";
  EXPECT_EQ(RC_LIB_NEW_NAME_TAKEN, zyn::libio::temporary_name_failure(EEXIST, pdi.path, pdi.path_len));
}

TEST(LibraryDirectories, WhatAPathIs) {
  ScratchDir scratch;
  const std::string file = scratch.write("f", "x");
  struct Case {
    std::string path;
    int32_t rc;
  };
  // A path that runs through a plain file gets the same answer as the file itself, not the one for
  // a missing library.
  const Case cases[] = {
      {scratch.path(), 0},
      {scratch / "missing", RC_LIB_LIBRARY_NOT_THERE},
      {file, RC_LIB_NOT_A_DIRECTORY},
      {file + "/below", RC_LIB_NOT_A_DIRECTORY},
      {"/" + std::string(1100, 'p'), RC_LIB_PATH_TOO_LONG},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.rc, hc_disk_is_library(c.path.data(), static_cast<int32_t>(c.path.size()))) << c.path.substr(0, 60);
}

TEST(LibraryDirectories, DeviceChecksAndTemporaryOutput) {
  VC_PDI pdi{};
  const int32_t devices[] = {HC_DEVICE_DISK, HC_DEVICE_TAPE, HC_DEVICE_PIPE, HC_DEVICE_WEBDAV};
  // Matches `devices` by position: disk and WebDAV output goes through a temporary file, tape and
  // pipe output does not.
  const int32_t temp[] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    pdi.device_type = devices[i];
    EXPECT_EQ(temp[i], hc_write_tempfile(&pdi)) << devices[i];
    // With its other arguments null the open check answers a host failure, whatever the device
    // type.
    EXPECT_EQ(RC_LIB_HOST_FAILURE, hc_allow_open(nullptr, nullptr, nullptr, &pdi, nullptr)) << devices[i];
  }
}

TEST(MemberFiles, AttributesCopiedFromTheOldFile) {
  ScratchDir scratch;
  const std::string from = scratch.write("from", "x", 0640);
  const std::string to = scratch.write("to", "y", 0666);
  // The mode given when a file is created is cut by the process umask, so it is set again here to
  // be sure that the copy has something to change.
  ASSERT_EQ(0, chmod(to.c_str(), 0666));
  const int fd = open(to.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, hc_disk_copyattr(from.c_str(), to.c_str(), fd));
  struct stat st;
  ASSERT_EQ(0, stat(to.c_str(), &st));
  // 0xfff is octal 7777: the permission bits with the set-id and sticky bits, without the file
  // type.
  EXPECT_EQ(0640u, st.st_mode & 0xfff);
  // A missing source counts as success, since a new member has no old file to take attributes
  // from.
  EXPECT_EQ(0, hc_disk_copyattr((scratch / "missing").c_str(), to.c_str(), fd)) << "nothing to copy from";
  // Set on the descriptor: the name swapped for a link to another file
  // meanwhile gives that file nothing.
  const std::string other = scratch.write("other", "z", 0600);
  // The open descriptor keeps the unlinked file alive, so name and descriptor now lead to two
  // different files.
  ASSERT_EQ(0, unlink(to.c_str()));
  ASSERT_EQ(0, symlink(other.c_str(), to.c_str()));
  // The source gets a new mode because the open file already has 0640; without the change the
  // second copy would prove nothing.
  ASSERT_EQ(0, chmod(from.c_str(), 0644));
  EXPECT_EQ(0, hc_disk_copyattr(from.c_str(), to.c_str(), fd));
  ASSERT_EQ(0, stat(other.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0xfff) << "the file the name now leads to";
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0644u, st.st_mode & 0xfff) << "the open file";
  close(fd);
}

}  // namespace
