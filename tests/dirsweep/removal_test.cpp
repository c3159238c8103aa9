// Removal of a dead owner's entry: everything below it goes, depth first,
// links are removed and never followed, every failure is reported with its
// path and the walk goes on; paths that would not fit are left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "sweep_harness.h"

namespace zyntest::sweep {
namespace {

// A directory outside the swept one that links inside work directories
// point at; it must come through every run untouched.
struct Outside {
  ScratchDir scratch;
  std::string dir = scratch.mkdir("target");
  Outside() {
    scratch.write("target/keep.txt", "keep");
    scratch.write("target/inner/deeper.txt", "keep");
  }
  std::vector<std::string> tree() const { return find_tree(scratch.path()); }
};

TEST(Removal, WorkDirectoryGoesWithEverythingBelowItButNotWhatLinksPointAt) {
  Outside outside;
  const std::vector<std::string> outside_before = outside.tree();
  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  const pid_t dead = dead_pid();
  const std::string work = "swept/" + work_name(7, dead, host_name());
  scratch.write(work + "/session.lck", "lock");
  scratch.write(work + "/a/b/c/member.zyn7bdat", std::string(100000, 'x'));
  scratch.write(work + "/a/empty-file", "");
  scratch.mkdir(work + "/a/b/empty-dir");
  scratch.write(work + "/unreadable", "x", 0000);
  scratch.mkdir(work + "/second-empty-dir");
  ASSERT_EQ(symlink(outside.dir.c_str(), (scratch / work + "/link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), (scratch / work + "/a/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("dangling-target", (scratch / work + "/a/b/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((scratch / work + "/fifo").c_str(), 0600), 0);
  // An entry that is itself a link to a directory elsewhere.
  const std::string planted = "swept/" + util_name(8, dead, host_name());
  ASSERT_EQ(symlink(outside.dir.c_str(), (scratch / planted).c_str()), 0);
  const std::string bystander = scratch.write("swept/not-ours/ZYN_work0001" + hex(dead, 8), "");

  ProcessResult listed = run({"-n", dir});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(sorted_lines(listed.out), sorted_lines(scratch / work + "\n" + scratch / planted + "\n"));
  EXPECT_EQ(listed.err, "");

  ProcessResult r = run({dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + dir + "/not-ours\n" + bystander + "\n"));
  EXPECT_EQ(outside.tree(), outside_before);
  EXPECT_EQ(read_file(outside.dir + "/keep.txt"), "keep");
}

// Entries are removed while their directory is being read: directories far
// larger than one read of the directory stream, at the top and inside a
// work directory, must still be emptied in one run.
TEST(Removal, LargeDirectoriesAreEmptiedInOneRun) {
  ScratchDir scratch;
  const std::string dir = scratch.mkdir("swept");
  const pid_t dead = dead_pid();
  const std::string host = host_name();
  const std::string work = dir + "/" + work_name(0, dead, host);
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  for (int i = 0; i < 3000; ++i) {
    std::string file = work + "/member-with-a-longish-name-" + std::to_string(i);
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << file;
    close(fd);
  }
  // Utility files at the top: removing directories is slow on some disks.
  for (uint32_t counter = 1; counter <= 1500; ++counter) {
    int fd = open((dir + "/" + util_name(counter, dead, host)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ProcessResult r = run({dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(find_tree(dir), std::vector<std::string>{dir});
}

// A subdirectory whose entries cannot be removed: its failure is reported,
// the rest still goes, then the work directory reports its own failure.
// Permission does not stop root, so a root test runs the sweeper as nobody.
TEST(Removal, SubdirectoryThatCannotBeRemoved) {
  const RunAs as = running_as_root() ? RunAs::kNobody : RunAs::kSelf;
  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  const std::string work = dir + "/" + work_name(1, dead_pid(), host_name());
  scratch.write("swept/" + work.substr(dir.size() + 1) + "/a-first/file", "x");
  scratch.write("swept/" + work.substr(dir.size() + 1) + "/locked/file", "x");
  scratch.write("swept/" + work.substr(dir.size() + 1) + "/z-last/sub/file", "x");
  scratch.write("swept/" + work.substr(dir.size() + 1) + "/top-file", "x");
  if (as == RunAs::kNobody) {
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    chown_tree(dir, kNobodyUid, kNobodyGid);
  }
  ASSERT_EQ(chmod((work + "/locked").c_str(), 0555), 0);

  ProcessResult r = run({dir}, as);
  chmod((work + "/locked").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // Depth first: the file, then its directory, then the work directory.
  EXPECT_EQ(r.err, "dirsweep: " + work + "/locked/file: Permission denied\n" +
                       "dirsweep: " + work + "/locked: Directory not empty\n" +
                       "dirsweep: " + work + ": Directory not empty\n");
  EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + work + "\n" + work + "/locked\n" + work + "/locked/file\n"));
}

// Builds a chain of directories below base whose path grows to exactly
// length characters; returns its path.
std::string path_of_length(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() + 1 < length) {
    size_t room = length - path.size() - 1;  // after the "/"
    path += "/" + std::string(room > 200 ? 100 : room, 'd');
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  }
  EXPECT_EQ(path.size(), length);
  return path;
}

// Inside a work directory, an entry whose path would reach 1,024 characters
// is left without a word; each directory above it then fails to go, and
// says so. Root cannot be stopped by permissions, so this is how a root run
// meets a directory it cannot remove.
TEST(Removal, EntryBeyondThePathBufferIsLeftAndItsParentsReport) {
  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  const std::string work = dir + "/" + work_name(1, dead_pid(), host_name());
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  scratch.write(work.substr(scratch.path().size() + 1) + "/sibling", "x");
  // deep has 1,000 characters; a name of 22 fits (1,023 with the "/"), one
  // of 23 does not.
  const std::string deep = path_of_length(work, 1000);
  const std::string fits = deep + "/" + std::string(22, 'f');
  const std::string too_long = deep + "/" + std::string(23, 'g');
  ASSERT_EQ(mkdir(fits.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(too_long.c_str(), 0755), 0);

  ProcessResult r = run({dir});
  EXPECT_EQ(r.exit_code, 0);
  std::string expected_err;
  for (std::string p = deep; p.size() >= work.size(); p = p.substr(0, p.rfind('/')))
    expected_err += "dirsweep: " + p + ": Directory not empty\n";
  EXPECT_EQ(r.err, expected_err);
  std::string expected_tree = dir + "\n" + too_long + "\n";
  for (std::string p = deep; p.size() >= work.size(); p = p.substr(0, p.rfind('/'))) expected_tree += p + "\n";
  EXPECT_EQ(find_tree(dir), sorted_lines(expected_tree));
}

// A swept directory whose path plus "/" plus an entry of ours reaches 1,024
// characters: that entry gets its message and is skipped, never cut; one
// character less and it is treated as usual. Names not ours get no message.
TEST(Removal, EntryNameBeyondThePathBufferIsReportedAndSkipped) {
  ScratchDir scratch;
  const std::string dir = path_of_length(scratch.path(), 990);
  const std::string D = hex(dead_pid(), 8);
  // 990 + 1 + 32 = 1,023 characters: fits. 33: does not.
  const std::string fits = "ZYN#work" + std::string(16, 'F') + D;
  const std::string too_long = "ZYN#work" + std::string(17, 'F') + D;
  const std::string not_ours = std::string(40, 'n');
  ASSERT_EQ(mkdir((dir + "/" + fits).c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/" + too_long).c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/" + not_ours).c_str(), 0755), 0);

  ProcessResult listed = run({"-n", dir});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, dir + "/" + fits + "\n");
  EXPECT_EQ(listed.err, "dirsweep: name is too long to process: " + dir + " " + too_long + "\n");

  ProcessResult r = run({dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, listed.err);
  EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + dir + "/" + too_long + "\n" + dir + "/" + not_ours + "\n"));
}

}  // namespace
}  // namespace zyntest::sweep
