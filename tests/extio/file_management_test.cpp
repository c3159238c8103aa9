// File management services in a booted supervisor: deleting the file of a
// logical name, removing, renaming and copying host files, on a scratch
// tree with links; the host's mv and cp run without a shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "extio_host.h"
#include "extio_services.h"
#include "name_fixture.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "trace_recorder.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

// Uses lstat, so a symbolic link counts as itself, even when its target is gone. With stat, a
// check on a link would answer for the target instead.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The helpers turn strings into the pointer and length pairs the services take, and hand back the
// service's code unchanged for the test to compare.
class FileManagement : public NameTest {
 protected:
  Field name{"DOOMED"};
  int32_t remove(const std::string &p) { return wxremov(p.data(), static_cast<int32_t>(p.size()), reb); }
  int32_t rename_to(const std::string &a, const std::string &b) {
    return wxrenam(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), reb);
  }
  int32_t copy_to(const std::string &a, const std::string &b) {
    return wxcopy(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), reb);
  }
  // Assigns the name, deletes its file and releases the name again, also when the deletion failed,
  // so that each call starts with the name free. The checks are EXPECT because an ASSERT cannot be
  // used in a function that returns a value. Device names are padded with blanks to eight
  // characters.
  int32_t delete_name(const std::string &phys, const char *device = "DISK    ") {
    EXPECT_EQ(0, wxasgn(name.bytes, reb, device, phys.data(), static_cast<int32_t>(phys.size()), nullptr));
    const int32_t rc = wxdelet(name.bytes, reb);
    EXPECT_EQ(0, wxdasgn(name.bytes, reb));
    return rc;
  }
};

TEST_F(FileManagement, DeletingTheFileOfALogicalName) {
  const std::string star = dir.write("a*b", "x"), target = dir.write("target", "kept");
  ASSERT_EQ(0, symlink(target.c_str(), (dir / "link").c_str()));
  dir.mkdir("full");
  dir.write("full/inside", "x");
  // The cases run in order on one tree. The quoted name with its escaped star reaches the real
  // file a*b, while the same name with a bare star is a pattern and is refused with
  // RC_XIO_PATH_TOO_LONG.
  struct Case {
    const char *what;
    std::string phys;
    int32_t rc;
    std::string gone;  // the path that no longer exists afterwards
  } cases[] = {
      {"an escaped star names the file a*b", "'" + dir / "a\\*b" + "'", 0, star},
      {"the link goes, never its target", dir / "link", 0, dir / "link"},
      {"a missing file is a note", dir / "missing", RC_XIO_FILE_MISSING, ""},
      {"a directory with files", dir / "full", RC_XIO_NOT_EMPTY, ""},
      {"a wildcard", dir / "a*b", RC_XIO_PATH_TOO_LONG, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, delete_name(c.phys)) << c.what;
    if (!c.gone.empty()) { EXPECT_FALSE(exists(c.gone)) << c.what; }
  }
  EXPECT_EQ("kept", zyntest::read_file(target)) << "the link's target is untouched";
  // Repeated after the loop because later cases failed with other codes: the substitution read
  // next must belong to this failure.
  EXPECT_EQ(RC_XIO_FILE_MISSING, delete_name(dir / "missing"));
  EXPECT_EQ(dir / "missing", xiotest::substitution_at(1)) << "the physical name after its length";
  // The assignment itself succeeds for this device; it is the deletion that refuses it.
  EXPECT_EQ(RC_XIO_BAD_DEVICE, delete_name("", "DUMMY   "));
  Field nobody("NOBODY");
  EXPECT_EQ(RC_XIO_NOT_ASSIGNED, wxdelet(nobody.bytes, reb));
}

TEST_F(FileManagement, RemovingAndRenaming) {
  dir.mkdir("empty");
  dir.mkdir("full");
  dir.write("full/inside", "x");
  dir.write("old", "old data");
  dir.write("other", "other data");
  dir.mkdir("tree");
  dir.mkdir("tree/sub");
  dir.write("tree/file", "in the tree");
  EXPECT_EQ(RC_XIO_NOT_EMPTY, remove(dir / "full"));
  EXPECT_TRUE(exists(dir / "full/inside"));
  EXPECT_EQ(0, remove(dir / "empty"));
  EXPECT_FALSE(exists(dir / "empty"));
  EXPECT_EQ(RC_XIO_FILE_MISSING, remove(dir / "empty"));
  // The pattern would match the folder full, but it is refused rather than expanded.
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, remove(dir / "f*"));
  // A path through ".." acts on the file the host resolves.
  EXPECT_EQ(0, remove(dir / "tree/sub/../file"));
  EXPECT_FALSE(exists(dir / "tree/file"));
  EXPECT_TRUE(exists(dir / "tree/sub"));

  // The refusal must leave old in place, as the next rename moves that same file.
  EXPECT_EQ(RC_XIO_BAD_TYPE, rename_to(dir / "old", dir / "full")) << "a file onto a directory";
  EXPECT_EQ(0, rename_to(dir / "old", dir / "other")) << "onto a file: replaced";
  EXPECT_EQ("old data", zyntest::read_file(dir / "other"));
  EXPECT_FALSE(exists(dir / "old"));
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, rename_to(dir / "old", dir / "new")) << "the old name is missing";
  // The pattern would match other, which is still there and is renamed under its plain name next.
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, rename_to(dir / "o*", dir / "new"));
  EXPECT_EQ(0, rename_to(dir / "other", dir / "new"));
  EXPECT_EQ("old data", zyntest::read_file(dir / "new"));
}

// Sets XCMD, through the system's own set when a plain set is refused.
int32_t set_host_commands(double value) {
  int32_t rc = wyrnset("XCMD", 4, 0, 0, 0, value, nullptr);
  if (rc != 0) rc = wyrnset("XCMD", 4, 0, 0, WYR_SYSTEM_SET, value, nullptr);
  return rc;
}

// Across file systems the host's mv moves the file, when host commands are
// allowed; otherwise nothing moves. Either way the source was referenced.
TEST_F(FileManagement, RenameAcrossFileSystems) {
  struct stat shm, scratch;
  // Both stat calls must succeed before the device numbers are compared, or the comparison would
  // read unset fields. Equal numbers mean one file system, where a plain rename would do and mv
  // would not be needed.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &scratch) != 0 || shm.st_dev == scratch.st_dev)
    GTEST_SKIP() << "/dev/shm and the scratch folder are one file system";
  // A writable array, because mkdtemp replaces the six X characters in place with the name it
  // made.
  char shm_dir[] = "/dev/shm/zynmoveXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(shm_dir));
  const std::string from = std::string(shm_dir) + "/-moved", to = dir / "-arrived";
  int fd = open(from.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "data", 4));
  close(fd);
  double start_xcmd = 0;
  // Remembers the setting the test found, to be put back at the end for the tests that follow.
  wyrnget("XCMD", 4, 0, 0, 0, &start_xcmd, nullptr);
  zyntest::TraceRecorder trace;

  ASSERT_EQ(0, set_host_commands(0));
  EXPECT_FALSE(vx_host_commands_allowed());
  EXPECT_EQ(RC_XIO_HOST_FAILURE, rename_to(from, to));
  EXPECT_TRUE(exists(from)) << "nothing moved";
  // Kind 5 is a reference to the source. There is no kind 3, because the rename did not take
  // place.
  const std::vector<zyntest::TraceEvent> referenced = {{5, from, ""}};
  EXPECT_EQ(referenced, trace.take());

  ASSERT_EQ(0, set_host_commands(1));
  EXPECT_TRUE(vx_host_commands_allowed());
  dir.mkdir("-arrived");  // an empty directory of the new name goes first
  EXPECT_EQ(RC_XIO_BAD_TYPE, rename_to(from, to)) << "a file onto a directory";
  // Success here shows that the refused rename left the empty directory standing; with it gone,
  // the new name is free for the move.
  ASSERT_EQ(0, rmdir(to.c_str()));
  EXPECT_EQ(0, rename_to(from, to));
  EXPECT_EQ("data", zyntest::read_file(to));
  EXPECT_FALSE(exists(from));
  // Two renames ran since the last take, yet there is one reference and one rename: the call
  // refused for its type adds no event.
  const std::vector<zyntest::TraceEvent> moved = {{5, from, ""}, {3, from, to}};
  EXPECT_EQ(moved, trace.take());

  set_host_commands(start_xcmd);
  // Finds nothing after a successful move. It clears the file when a check above failed, since
  // rmdir removes only an empty directory.
  unlink(from.c_str());
  rmdir(shm_dir);
}

TEST_F(FileManagement, Copying) {
  dir.write("source", "copied bytes");
  dir.mkdir("folder");
  EXPECT_EQ(0, copy_to(dir / "source", dir / "copy"));
  EXPECT_EQ("copied bytes", zyntest::read_file(dir / "copy"));
  EXPECT_EQ(RC_XIO_HOST_FAILURE, copy_to(dir / "source", dir / "folder")) << "onto a directory";
  EXPECT_EQ(RC_XIO_HOST_FAILURE, copy_to(dir / "folder", dir / "other")) << "from a directory";
  EXPECT_EQ(RC_XIO_HOST_FAILURE, copy_to(dir / "missing", dir / "other"));
  // The pattern would match source, but a copy does not expand it.
  EXPECT_EQ(RC_XIO_HOST_FAILURE, copy_to(dir / "sour*", dir / "other"));
  // Names that begin with "-" are names, not options of cp.
  dir.write("-x", "dash");
  // A full path starts with a slash, so the bare name -x can be given only from inside the folder.
  // The working directory belongs to the whole process: it is restored before the result is
  // checked, so that later tests do not start in the scratch folder.
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  const int32_t rc = hx_disk_copy("-x", 2, "-y", 2);
  ASSERT_EQ(0, chdir(here));
  EXPECT_EQ(0, rc);
  EXPECT_EQ("dash", zyntest::read_file(dir / "-y"));
}

TEST_F(FileManagement, HostPrimitivesOnLinks) {
  dir.mkdir("d");
  ASSERT_EQ(0, symlink((dir / "d").c_str(), (dir / "to_d").c_str()));
  const std::string link = dir / "to_d";
  const int32_t n = static_cast<int32_t>(link.size());
  // The two checks differ on a link to a directory: this one follows the link and finds the
  // directory, the next looks at the link itself and answers ENOTDIR.
  EXPECT_EQ(0, hx_disk_is_dir(link.data(), n));
  EXPECT_EQ(ENOTDIR, hx_disk_path_isdir(link.data(), n));
  EXPECT_EQ(0, hx_disk_delfile(link.data(), n)) << "the link is a file";
  EXPECT_TRUE(exists(dir / "d"));
  const std::string d = dir / "d";
  // The same call that removed the link refuses the directory it pointed to, so the link's removal
  // did not come from following it.
  EXPECT_EQ(EISDIR, hx_disk_delfile(d.data(), static_cast<int32_t>(d.size())));
  const std::string big(1500, 'x');
  EXPECT_EQ(-1, hx_disk_delete(big.data(), static_cast<int32_t>(big.size()))) << "refused, not cut";
}

}  // namespace
