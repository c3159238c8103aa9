// The path walker as root among names another user planted, in each kind of
// folder that user may write (sticky and anyone's, anyone's, root's of that
// user's group, that user's own): links at the name, at a folder name and
// in chains, that user's files, FIFOs and folders, second names (hard
// links) of root's files, and a planter racing the walk. After every call
// root's files are as they were and no file of that user's holds root's
// data; the refusals name their reason; what root may do still works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "kernelhelp_paths.h"
#include "other_user.h"
#include "shared_folder.h"

namespace {

using zyn::kernelhelp::PathRefusal;
using zyn::kernelhelp::PathWalk;
using zyntest::FolderKind;

constexpr char kRootData[] = "root's data";
constexpr char kSecret[] = "root's secret";
constexpr int kOutput = O_RDWR | O_CREAT | O_TRUNC;
constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
constexpr int kUpdate = O_RDWR;

// What one walk answered: 0 and no refusal when it wrote.
struct Outcome {
  int error = 0;
  PathRefusal refusal = PathRefusal::kNone;
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
  return out << "{error " << o.error << ", refusal " << static_cast<int>(o.refusal) << " ("
             << zyn::kernelhelp::path_refusal_text(o.refusal) << ")}";
}

constexpr Outcome kWritten{};
constexpr Outcome refused(PathRefusal why, int error = EACCES) { return {error, why}; }

mode_t umask_now() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

// Opens `path` through the walker and writes root's data into what it got.
Outcome write_through(const std::string &path, int flags, uint32_t rules = 0) {
  PathWalk w;
  const mode_t mode = (rules & zyn::kernelhelp::kPathPrivate) ? 0600 : 0666;
  const int fd = zyn::kernelhelp::path_open(path.c_str(), flags, mode, rules, &w);
  if (fd < 0) {
    EXPECT_EQ(errno, w.error);
    return {w.error, w.refusal};
  }
  EXPECT_EQ(static_cast<ssize_t>(sizeof kRootData - 1), write(fd, kRootData, sizeof kRootData - 1));
  EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK) << "left non-blocking";
  close(fd);
  return kWritten;
}

class PathWalkTest : public testing::TestWithParam<FolderKind> {
 protected:
  void SetUp() override {
    if (!shared_.why_not().empty()) GTEST_SKIP() << shared_.why_not();
    ASSERT_TRUE(zyntest::write_file(secret_, kSecret, 0600));
  }
  // Root's secret as it was, nothing made in root's folder through a
  // link, and root's data in no file of the other user's.
  void expect_nothing_leaked(const std::string &what) {
    EXPECT_EQ(kSecret, zyntest::read_file(secret_)) << what;
    EXPECT_EQ(1u, zyntest::names_in(shared_.private_folder()).size() - private_extra_) << what << ": made in root's folder";
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(kRootData)) << what;
  }
  zyntest::SharedFolder shared_{GetParam()};
  std::string secret_ = shared_.mine("secret");
  size_t private_extra_ = 0;  // root's own names beside the secret
  // A path through the shared folder meets, in the other user's own
  // folder, that folder first.
  PathRefusal through(PathRefusal then) const {
    return GetParam() == FolderKind::kOthersOwn ? PathRefusal::kForeignFolder : then;
  }
};

// Every writing open at a planted name, for each kind of plant: refused
// with its reason, and nothing changes.
TEST_P(PathWalkTest, WritingOpensRefusePlantedNames) {
  struct Plant {
    const char *what;
    std::function<bool(const std::string &name)> plant;
    Outcome output, update, private_file;
  } plants[] = {
      {"a link to root's file", [&](const std::string &n) { return shared_.link(n, secret_); },
       refused(PathRefusal::kForeignLink), refused(PathRefusal::kForeignLink),
       refused(PathRefusal::kLinkAtName, ELOOP)},
      {"a dangling link into root's folder", [&](const std::string &n) { return shared_.link(n, shared_.mine(n)); },
       refused(PathRefusal::kForeignLink), refused(PathRefusal::kForeignLink),
       refused(PathRefusal::kLinkAtName, ELOOP)},
      {"a file of theirs", [&](const std::string &n) { return shared_.file(n, "theirs", 0666); },
       refused(PathRefusal::kForeignFile), refused(PathRefusal::kForeignFile), refused(PathRefusal::kNotPrivate)},
      {"a FIFO of theirs", [&](const std::string &n) { return shared_.fifo(n); }, refused(PathRefusal::kNotRegular),
       refused(PathRefusal::kNotRegular), refused(PathRefusal::kNotRegular)},
  };
  struct Open {
    const char *what;
    int flags;
    uint32_t rules;
    Outcome Plant::*expected;
  } opens[] = {
      {"output", kOutput, 0, &Plant::output},
      {"append", kAppend, 0, &Plant::output},
      {"append without creating", O_WRONLY | O_APPEND, 0, &Plant::update},
      {"update", kUpdate, 0, &Plant::update},
      {"private output", kOutput, zyn::kernelhelp::kPathPrivate, &Plant::private_file},
  };
  // Every name first, in one run of the planter.
  shared_.begin_batch();
  int i = 0;
  for (const Plant &p : plants)
    for (size_t o = 0; o < sizeof opens / sizeof opens[0]; ++o) p.plant("n" + std::to_string(i++));
  ASSERT_TRUE(shared_.end_batch());
  i = 0;
  for (const Plant &p : plants) {
    for (const Open &o : opens) {
      const std::string what = std::string(o.what) + " at " + p.what + " in " + zyntest::kind_name(GetParam());
      const std::string name = "n" + std::to_string(i++);
      const auto before = zyntest::entries_below(shared_.path());
      EXPECT_EQ(p.*o.expected, write_through(shared_ / name, o.flags, o.rules)) << what;
      EXPECT_EQ(before, zyntest::entries_below(shared_.path())) << what;
      expect_nothing_leaked(what);
    }
  }
}

// Links and folders of theirs on the way, and chains whose every hop
// counts; root's own links and chains still lead.
TEST_P(PathWalkTest, EveryStepOfThePathIsChecked) {
  ASSERT_TRUE(shared_.link("sublink", shared_.private_folder()));
  ASSERT_TRUE(shared_.folder("theirs", 0777));
  ASSERT_TRUE(shared_.folder("theirs/sub", 0777));
  ASSERT_TRUE(shared_.link("hop", secret_));
  const std::string chain = shared_.mine("chain");
  ASSERT_EQ(0, symlink((shared_ / "hop").c_str(), chain.c_str()));
  ++private_extra_;
  struct Case {
    std::string path;
    Outcome expected;
  } cases[] = {
      {shared_ / "sublink/secret", refused(through(PathRefusal::kForeignLink))},
      {shared_ / "sublink/new", refused(through(PathRefusal::kForeignLink))},
      {shared_ / "theirs/sub/new", refused(PathRefusal::kForeignFolder)},
      {chain, refused(PathRefusal::kForeignLink)},
  };
  for (const Case &c : cases) {
    for (int flags : {kOutput, kAppend, kUpdate}) {
      EXPECT_EQ(c.expected, write_through(c.path, flags)) << c.path << " flags " << flags;
      expect_nothing_leaked(c.path);
    }
  }
  // A new file in their folder is root's own, made there exclusively.
  struct stat st {};
  if (GetParam() == FolderKind::kOthersOwn) {
    EXPECT_EQ(refused(PathRefusal::kForeignFolder), write_through(shared_ / "theirs/new", kOutput));
  } else {
    EXPECT_EQ(kWritten, write_through(shared_ / "theirs/new", kOutput));
    ASSERT_EQ(0, lstat((shared_ / "theirs/new").c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);
  }
  // Root's own chain of links, in root's folder and in the shared one.
  const std::string target = shared_.mine("target");
  ASSERT_TRUE(zyntest::write_file(target, "old", 0640));
  ASSERT_EQ(0, symlink(target.c_str(), (shared_ / "roots").c_str()));
  ASSERT_EQ(0, symlink((shared_ / "roots").c_str(), shared_.mine("first").c_str()));
  private_extra_ += 2;
  EXPECT_EQ(kWritten, write_through(shared_.mine("first"), kOutput));
  EXPECT_EQ(kRootData, zyntest::read_file(target));
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777) << "written in place";
  expect_nothing_leaked("root's chain");
}

// Root's own names in the shared folder: a new file, root's file (written
// in place), root's link, a folder root made there; in the other user's
// own folder the last one is passed through a folder of theirs.
TEST_P(PathWalkTest, RootsOwnNamesAreStillWritten) {
  EXPECT_EQ(kWritten, write_through(shared_ / "free", kOutput));
  EXPECT_EQ(kRootData, zyntest::read_file(shared_ / "free"));
  EXPECT_EQ(kWritten, write_through(shared_ / "free", kAppend));
  EXPECT_EQ(std::string(kRootData) + kRootData, zyntest::read_file(shared_ / "free"));
  EXPECT_EQ(kWritten, write_through(shared_ / "private", kOutput, zyn::kernelhelp::kPathPrivate));
  struct stat st {};
  ASSERT_EQ(0, lstat((shared_ / "private").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777 & ~umask_now());
  const std::string own = shared_.mine("own");
  ASSERT_TRUE(zyntest::write_file(own, "old", 0600));
  ++private_extra_;
  ASSERT_EQ(0, symlink(own.c_str(), (shared_ / "own").c_str()));
  EXPECT_EQ(kWritten, write_through(shared_ / "own", kOutput));
  EXPECT_EQ(kRootData, zyntest::read_file(own));
  EXPECT_EQ(refused(PathRefusal::kLinkAtName, ELOOP),
            write_through(shared_ / "own", kOutput, zyn::kernelhelp::kPathPrivate));
  ASSERT_EQ(0, mkdir((shared_ / "rootdir").c_str(), 0755));
  const Outcome below = write_through(shared_ / "rootdir/file", kOutput);
  if (GetParam() == FolderKind::kOthersOwn)
    EXPECT_EQ(refused(PathRefusal::kForeignFolder), below);
  else
    EXPECT_EQ(kWritten, below);
  expect_nothing_leaked("root's own names");
}

// A second name of root's file in the shared folder (a hard link of
// theirs): never written in place there, by any open.
TEST_P(PathWalkTest, SecondNamesOfRootsFilesAreNotWrittenInPlace) {
  zyntest::HardLinksAllowed allowed;
  if (!allowed.why_not().empty()) GTEST_SKIP() << allowed.why_not();
  ASSERT_TRUE(shared_.hard_link("hl", secret_));
  for (int flags : {kOutput, kAppend, kUpdate}) {
    EXPECT_EQ(refused(PathRefusal::kSeveralNames), write_through(shared_ / "hl", flags)) << flags;
    expect_nothing_leaked("a hard link");
  }
  EXPECT_EQ(refused(PathRefusal::kNotPrivate), write_through(shared_ / "hl", kOutput, zyn::kernelhelp::kPathPrivate));
  // Root's own file with a second name in root's folder is root's to write.
  const std::string mine = shared_.mine("two");
  ASSERT_TRUE(zyntest::write_file(mine, "x", 0600));
  ASSERT_EQ(0, link(mine.c_str(), shared_.mine("names").c_str()));
  private_extra_ += 2;
  EXPECT_EQ(kWritten, write_through(mine, kOutput));
}

// Folders made, names removed and renamed, links followed by text: the same
// rules.
TEST_P(PathWalkTest, FoldersRemovalsRenamesAndLinkTexts) {
  ASSERT_TRUE(shared_.folder("theirs", 0777));
  ASSERT_TRUE(shared_.link("linked", shared_.private_folder()));
  ASSERT_TRUE(shared_.file("file", "theirs", 0666));
  struct Make {
    std::string name;
    PathRefusal refusal;
    int error;
  } makes[] = {
      {"theirs", PathRefusal::kForeignFolder, EEXIST},
      {"linked", PathRefusal::kLinkAtName, EEXIST},
      {"file", PathRefusal::kNotFolder, EEXIST},
      {"linked/new", through(PathRefusal::kForeignLink), EACCES},
  };
  for (const Make &m : makes) {
    PathWalk w;
    EXPECT_EQ(-1, zyn::kernelhelp::path_make_folder((shared_ / m.name).c_str(), 0700, &w)) << m.name;
    EXPECT_EQ(m.error, w.error) << m.name;
    EXPECT_EQ(m.refusal, w.refusal) << m.name;
  }
  PathWalk made;
  const int fd = zyn::kernelhelp::path_make_folder((shared_ / "mine").c_str(), 0700, &made);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(made.created);
  close(fd);
  PathWalk again;
  const int fd2 = zyn::kernelhelp::path_make_folder((shared_ / "mine").c_str(), 0700, &again);
  ASSERT_GE(fd2, 0) << "root's own folder is there already";
  EXPECT_FALSE(again.created);
  close(fd2);

  PathWalk removal;
  EXPECT_EQ(-1, zyn::kernelhelp::path_remove((shared_ / "linked/secret").c_str(), false, &removal));
  EXPECT_EQ(through(PathRefusal::kForeignLink), removal.refusal);
  EXPECT_EQ(0, zyn::kernelhelp::path_remove((shared_ / "linked").c_str(), false, &removal)) << "the link itself";
  const std::string moved = shared_.mine("moved");
  ASSERT_TRUE(zyntest::write_file(moved, kRootData, 0600));
  ++private_extra_;
  ASSERT_TRUE(shared_.link("linked2", shared_.private_folder()));
  PathWalk rename;
  EXPECT_EQ(-1, zyn::kernelhelp::path_rename(moved.c_str(), (shared_ / "linked2/secret").c_str(), &rename));
  EXPECT_EQ(through(PathRefusal::kForeignLink), rename.refusal);
  // Both names in the folder their link leads to: refused all the same.
  EXPECT_EQ(-1, zyn::kernelhelp::path_rename((shared_ / "linked2/moved").c_str(),
                                             (shared_ / "linked2/secret").c_str(), &rename));
  EXPECT_EQ(through(PathRefusal::kForeignLink), rename.refusal);
  EXPECT_EQ(kRootData, zyntest::read_file(moved));
  EXPECT_EQ(kSecret, zyntest::read_file(secret_));
  // Root's own, in one folder.
  ASSERT_TRUE(zyntest::write_file(shared_.mine("staged"), kRootData, 0600));
  EXPECT_EQ(0, zyn::kernelhelp::path_rename(shared_.mine("staged").c_str(), shared_.mine("placed").c_str(), &rename));
  EXPECT_EQ(kRootData, zyntest::read_file(shared_.mine("placed")));
  ++private_extra_;

  char out[zyn::kernelhelp::kPathTextMax];
  PathWalk follow;
  EXPECT_EQ(-1, zyn::kernelhelp::path_follow_own_links((shared_ / "linked2").c_str(), out, sizeof out, &follow));
  EXPECT_EQ(PathRefusal::kForeignLink, follow.refusal);
  ASSERT_EQ(0, symlink("secret", shared_.mine("rel").c_str()));
  ASSERT_EQ(0, symlink(shared_.mine("rel").c_str(), shared_.mine("abs").c_str()));
  private_extra_ += 2;
  EXPECT_EQ(1, zyn::kernelhelp::path_follow_own_links(shared_.mine("abs").c_str(), out, sizeof out, &follow));
  EXPECT_EQ(secret_, out);
  EXPECT_EQ(0, zyn::kernelhelp::path_follow_own_links(secret_.c_str(), out, sizeof out, &follow));
  EXPECT_EQ(secret_, out);
  expect_nothing_leaked("folders, removals and renames");
}

// The planter swaps a link to root's file, nothing, a file of theirs and
// nothing again at the name while root writes there over and over; then a
// folder of theirs and a link to root's folder at a folder name. The race
// is the walk's, whatever kind of folder holds the name: one kind is run.
// The race runs a few seconds; each state it met too seldom in that time
// (a loaded machine may leave the planter in one state for a whole walk)
// is then held still, the planter stopped, and walked into until it was
// met often enough: every answer is seen, however the walks were
// scheduled beside the planter.
TEST(PathWalkRace, ARacingPlanterNeverLeadsAWrite) {
  zyntest::SharedFolder shared(FolderKind::kSticky);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string secret = shared.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, kSecret, 0600));
  auto expect_nothing_leaked = [&](const std::string &what) {
    EXPECT_EQ(kSecret, zyntest::read_file(secret)) << what;
    EXPECT_EQ(std::vector<std::string>{"secret"}, zyntest::names_in(shared.private_folder())) << what;
    EXPECT_EQ(std::vector<std::string>{}, shared.others_files_holding(kRootData)) << what;
  };
  constexpr int kEnough = 5;
  constexpr auto kRace = std::chrono::seconds(4);
  constexpr int kMostWalks = 20000;
  auto flags_of = [](int i) { return i % 2 ? kOutput : kAppend; };

  // At a file name.
  const std::string race = shared / "race";
  auto until = std::chrono::steady_clock::now() + kRace;
  ASSERT_TRUE(shared.start_swapping("race", secret));
  int written = 0, refused_link = 0;
  for (int i = 0; i < kMostWalks && (written < kEnough || refused_link < kEnough) &&
                  std::chrono::steady_clock::now() < until;
       ++i) {
    const Outcome o = write_through(race, flags_of(i));
    if (o == kWritten) {
      ++written;
      PathWalk w;
      zyn::kernelhelp::path_remove(race.c_str(), false, &w);
    } else if (o.refusal == PathRefusal::kForeignLink) {
      ++refused_link;
    } else {
      EXPECT_TRUE(o.refusal == PathRefusal::kForeignFile || o.error == ENOENT) << o;
    }
  }
  shared.stop_swapping();
  expect_nothing_leaked("a swapped name");
  // What the stopped planter left there goes (root may remove any name).
  unlink(race.c_str());
  // Nothing at the name: root's new file.
  for (int i = 0; written < kEnough; ++i, ++written) {
    ASSERT_EQ(kWritten, write_through(race, flags_of(i))) << "nothing at the name";
    ASSERT_EQ(0, unlink(race.c_str()));
  }
  // Their link to root's file at the name, held.
  if (refused_link < kEnough) {
    ASSERT_TRUE(shared.link("race", secret));
    for (int i = 0; refused_link < kEnough; ++i, ++refused_link)
      EXPECT_EQ(refused(PathRefusal::kForeignLink), write_through(race, flags_of(i))) << "their link at the name";
    ASSERT_EQ(0, unlink(race.c_str()));
  }
  expect_nothing_leaked("a swapped name, then each state held");

  // At a folder name: through their link never, into their folder as a
  // new file of root's (which root removes again, so that they may go on).
  const std::string dir = shared / "dir";
  const std::string inside = dir + "/secret";
  until = std::chrono::steady_clock::now() + kRace;
  ASSERT_TRUE(shared.start_swapping("dir", shared.private_folder(), true));
  int at_link = 0, in_folder = 0;
  for (int i = 0; i < kMostWalks && (at_link < kEnough || in_folder < kEnough) &&
                  std::chrono::steady_clock::now() < until;
       ++i) {
    const Outcome o = write_through(inside, flags_of(i));
    if (o == kWritten) {
      ++in_folder;
      PathWalk w;
      zyn::kernelhelp::path_remove(inside.c_str(), false, &w);
    } else if (o.refusal == PathRefusal::kForeignLink) {
      ++at_link;
    } else {
      EXPECT_TRUE(o.error == ENOENT || o.error == ENOTDIR) << o;
    }
    EXPECT_EQ(kSecret, zyntest::read_file(secret));
  }
  shared.stop_swapping();
  expect_nothing_leaked("a swapped folder name");
  // What the stopped planter left at the name (an empty folder of theirs:
  // root removed its file from it after each write).
  if (unlink(dir.c_str()) != 0) rmdir(dir.c_str());
  // Their folder at the name, held: root's new file in it.
  if (in_folder < kEnough) {
    ASSERT_TRUE(shared.folder("dir", 0777));
    for (int i = 0; in_folder < kEnough; ++i, ++in_folder) {
      ASSERT_EQ(kWritten, write_through(inside, flags_of(i))) << "their folder at the name";
      EXPECT_EQ(kRootData, zyntest::read_file(inside));
      PathWalk w;
      ASSERT_EQ(0, zyn::kernelhelp::path_remove(inside.c_str(), false, &w));
    }
    ASSERT_EQ(0, rmdir(dir.c_str()));
  }
  // Their link to root's folder at the name, held.
  if (at_link < kEnough) {
    ASSERT_TRUE(shared.link("dir", shared.private_folder()));
    for (int i = 0; at_link < kEnough; ++i, ++at_link)
      EXPECT_EQ(refused(PathRefusal::kForeignLink), write_through(inside, flags_of(i))) << "their link at a folder name";
    ASSERT_EQ(0, unlink(dir.c_str()));
  }
  expect_nothing_leaked("a swapped folder name, then each state held");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PathWalkTest, testing::ValuesIn(zyntest::kEveryFolderKind),
                         [](const testing::TestParamInfo<FolderKind> &info) {
                           return std::string(zyntest::kind_label(info.param));
                         });

// A folder kept between opens serves only while the folder part of the
// path still reaches it, and is judged as it is then: root letting
// everyone write it, or the other user moving it away and putting a link
// or a folder of theirs in its place, changes each answer as it changes
// path_open's.
TEST(PathWalkKeptFolder, ServesOnlyWhileThePathStillReachesIt) {
  zyntest::SharedFolder shared(FolderKind::kWorldWritable);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string secret = shared.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, kSecret, 0600));
  const std::string sub = shared / "sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  zyn::kernelhelp::PathFolderCache kept{};
  // Each answer beside path_open's (when the open wrote, path_open's write
  // comes first and is then overwritten by the same bytes).
  auto write_kept = [&](const std::string &path, int flags) {
    const Outcome plain = write_through(path, flags);
    PathWalk w;
    const int fd = zyn::kernelhelp::path_open_cached(path.c_str(), flags, 0666, 0, &kept, &w);
    Outcome outcome = kWritten;
    if (fd < 0) {
      outcome = {w.error, w.refusal};
    } else {
      EXPECT_EQ(static_cast<ssize_t>(sizeof kRootData - 1), write(fd, kRootData, sizeof kRootData - 1));
      EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK) << "left non-blocking";
      close(fd);
    }
    EXPECT_EQ(plain, outcome) << path;
    return outcome;
  };
  EXPECT_EQ(kWritten, write_kept(sub + "/a", kOutput));
  ASSERT_NE(0u, kept.length) << "no folder kept";
  const int folder = kept.folder;
  EXPECT_EQ(kWritten, write_kept(sub + "/b", kOutput));
  EXPECT_EQ(folder, kept.folder) << "the same folder walked again";
  EXPECT_EQ(kRootData, zyntest::read_file(sub + "/b"));
  // Opened to everyone: the other user's file there is theirs again.
  ASSERT_EQ(0, chmod(sub.c_str(), 0777));
  ASSERT_TRUE(shared.file("sub/theirs", "theirs", 0666));
  EXPECT_EQ(refused(PathRefusal::kForeignFile), write_kept(sub + "/theirs", kUpdate));
  EXPECT_EQ("theirs", zyntest::read_file(sub + "/theirs"));
  ASSERT_EQ(0, chmod(sub.c_str(), 0755));
  // Moved away, and their link to root's folder in its place.
  ASSERT_TRUE(shared.rename("sub", "moved"));
  ASSERT_TRUE(shared.link("sub", shared.private_folder()));
  EXPECT_EQ(refused(PathRefusal::kForeignLink), write_kept(sub + "/secret", kUpdate));
  EXPECT_EQ(refused(PathRefusal::kForeignLink), write_kept(sub + "/b", kUpdate));
  EXPECT_EQ(kSecret, zyntest::read_file(secret));
  // Their folder in its place: a new file goes there, root's own, and not
  // into the folder kept before.
  ASSERT_TRUE(shared.rename("sub", "theirlink"));
  ASSERT_TRUE(shared.folder("sub", 0777));
  ASSERT_TRUE(shared.file("sub/theirs", "theirs", 0666));
  EXPECT_EQ(kWritten, write_kept(sub + "/new", kOutput));
  EXPECT_EQ(kRootData, zyntest::read_file(sub + "/new"));
  struct stat st {};
  EXPECT_NE(0, lstat((shared / "moved/new").c_str(), &st)) << "written in the folder moved away";
  EXPECT_EQ(refused(PathRefusal::kForeignFile), write_kept(sub + "/theirs", kUpdate));
  kept.drop();
  EXPECT_EQ(0u, kept.length);
}

// A caller who is not root follows their own link to a file they may write
// (root's file that anyone may write, in a folder of root's), and not a
// link of root's folder neighbour's... of another user.
TEST(PathWalkCaller, AUsersOwnLinkToWhatTheyMayWriteIsFollowed) {
  zyntest::SharedFolder shared(FolderKind::kSticky);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  ASSERT_TRUE(zyntest::write_file(shared / "open", "", 0666));
  ASSERT_TRUE(shared.link("mylink", "open"));
  const int folder = open(shared.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(zyntest::kOtherUser, zyntest::kOtherUser, zyntest::kOtherUser) != 0 ||
        setresuid(zyntest::kOtherUser, zyntest::kOtherUser, zyntest::kOtherUser) != 0)
      _exit(10);
    PathWalk w;
    const int fd = zyn::kernelhelp::path_open_at(folder, "mylink", O_WRONLY | O_APPEND, 0, 0, &w);
    if (fd < 0) _exit(20 + static_cast<int>(w.refusal));
    const bool ok = write(fd, "theirs", 6) == 6;
    _exit(ok ? 0 : 11);
  }
  close(folder);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("theirs", zyntest::read_file(shared / "open"));
}

// Trusted reading: root's file in root's folder; nothing another user put,
// could change, or leads to.
TEST(PathWalkTrusted, OnlyWhatNoOneElseCouldChange) {
  zyntest::SharedFolder shared(FolderKind::kWorldWritable);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  ASSERT_TRUE(zyntest::write_file(shared.mine("key"), "key", 0600));
  ASSERT_TRUE(zyntest::write_file(shared.mine("grouped"), "key", 0660));
  ASSERT_EQ(0, chown(shared.mine("grouped").c_str(), 0, zyntest::kOtherUser));
  ASSERT_TRUE(zyntest::write_file(shared / "inshared", "key", 0600));
  ASSERT_EQ(0, mkdir((shared / "rootdir").c_str(), 0700));
  ASSERT_TRUE(zyntest::write_file(shared / "rootdir/key", "key", 0600));
  ASSERT_TRUE(shared.link("theirlink", shared.mine("key")));
  ASSERT_EQ(0, symlink(shared.mine("key").c_str(), shared.mine("ownlink").c_str()));
  ASSERT_TRUE(shared.file("theirs", "key", 0600));
  ASSERT_TRUE(zyntest::write_file(shared.mine("theirs"), "key", 0600));
  ASSERT_EQ(0, chown(shared.mine("theirs").c_str(), zyntest::kOtherUser, zyntest::kOtherUser));
  // Trust is checked from the scratch folder (root's, 0700) down: what lies
  // above the test's folders is not the test's.
  const std::string base = shared.private_folder() + "/..";
  const int from = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  struct Case {
    const char *path;
    PathRefusal refusal;
  } cases[] = {
      {"private/key", PathRefusal::kNone},
      {"private/ownlink", PathRefusal::kNone},
      {"private/grouped", PathRefusal::kFileOthersMayWrite},
      {"private/theirs", PathRefusal::kFileOfAnotherUser},
      {"shared/inshared", PathRefusal::kOthersMayWrite},
      {"shared/rootdir/key", PathRefusal::kOthersMayWrite},
      {"shared/theirlink", PathRefusal::kOthersMayWrite},
      {"shared/theirs", PathRefusal::kOthersMayWrite},
  };
  for (const Case &c : cases) {
    PathWalk w;
    const int fd = zyn::kernelhelp::path_open_at(from, c.path, O_RDONLY, 0, zyn::kernelhelp::kPathTrusted, &w);
    EXPECT_EQ(c.refusal, w.refusal) << c.path;
    EXPECT_EQ(c.refusal == PathRefusal::kNone, fd >= 0) << c.path;
    if (fd >= 0) close(fd);
  }
  // A folder the other user owns, passed through, and the private folder
  // as a folder.
  ASSERT_TRUE(shared.folder("their_dir", 0755));
  PathWalk w;
  EXPECT_EQ(-1, zyn::kernelhelp::path_open_at(from, "shared/their_dir/x", O_RDONLY, 0,
                                              zyn::kernelhelp::kPathTrusted, &w));
  EXPECT_EQ(PathRefusal::kOthersMayWrite, w.refusal);
  const int folder =
      zyn::kernelhelp::path_open_at(from, "private", O_RDONLY | O_DIRECTORY, 0, zyn::kernelhelp::kPathTrusted, &w);
  EXPECT_GE(folder, 0) << zyn::kernelhelp::path_refusal_text(w.refusal);
  if (folder >= 0) close(folder);
  close(from);
}

}  // namespace
