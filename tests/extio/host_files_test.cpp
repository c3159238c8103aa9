// Host disk files through standalone handles, questions about paths, and
// pipes to shell commands.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/host_calls.h"
#include "scratch_dir.h"

namespace zyntest {
namespace {

// Runs the host file layer against real files in a scratch folder and against real shell commands,
// and compares what went through a handle with what is found outside it. Opens that make their own
// handle put it on a list shared by the process until it is closed, so tests that expect an empty
// list depend on earlier ones having closed theirs. Results are 0, an errno value, one of the
// layer's own codes, or -1. One test swaps the open call in the shared call table and has to put
// it back before anything else runs.
int32_t len(const std::string &s) { return static_cast<int32_t>(s.size()); }

// Follows a five-byte file through three reads: 3 bytes answer 0, the 2 left of a 16-byte request
// answer kHxShortRead, and the next read answers kHxEndOfFile with a count of 0. A short read
// therefore still carries data.
TEST(DiskFile, ReadsToTheEndAndCountsPositions) {
  ScratchDir dir;
  std::string path = dir.write("f.txt", "hello");
  HostFileHandle *h = nullptr;
  // Passed in as 0, so the open picks the lock itself and records that with kHxLockChosen.
  uint32_t lock = 0;
  ASSERT_EQ(hx_disk_open(&h, path.data(), len(path), kHxModeInput, &lock), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(hx_handle_list(), h) << "a standalone handle is on the handle list";
  EXPECT_EQ(h->host_device, kHxDeviceDisk);
  EXPECT_TRUE(h->lock_flags & kHxLockChosen);
  EXPECT_EQ(std::string(h->path), path);
  int64_t size = 0;
  EXPECT_EQ(hx_disk_fsize(h, &size), 0);
  EXPECT_EQ(size, 5);
  char buffer[16];
  int64_t count = 0;
  EXPECT_EQ(hx_disk_read(h, buffer, 3, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(hx_disk_read(h, buffer, 16, &count), kHxShortRead);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(hx_disk_read(h, buffer, 16, &count), kHxEndOfFile);
  EXPECT_EQ(count, 0);
  // The position is the sum of the counts, 3 + 2, and not of the sizes asked for.
  EXPECT_EQ(h->host_pos, 5) << "an empty read leaves the position";
  // Closing takes the handle off the list, and h must not be used afterwards.
  EXPECT_EQ(hx_disk_close(h), 0);
  EXPECT_EQ(hx_handle_list(), nullptr);
}

// The second, shorter text is what proves truncation: without it the file would read "newst text".
TEST(DiskFile, OutputCreatesAndTruncatesAppendAdds) {
  ScratchDir dir;
  std::string path = dir / "out.txt";
  for (const char *text : {"first text", "new"}) {
    HostFileHandle *h = nullptr;
    ASSERT_EQ(hx_disk_open(&h, path.data(), len(path), kHxModeOutput, nullptr), 0);
    int64_t count = 0;
    EXPECT_EQ(hx_disk_write(h, text, static_cast<int64_t>(strlen(text)), &count), 0);
    EXPECT_EQ(count, static_cast<int64_t>(strlen(text)));
    // Each round closes its handle before the next open, and the file is read back only after the
    // last close.
    hx_disk_close(h);
  }
  EXPECT_EQ(read_file(path), "new");
  HostFileHandle *h = nullptr;
  ASSERT_EQ(hx_disk_open(&h, path.data(), len(path), kHxModeAppend, nullptr), 0);
  // Append must neither truncate nor start at the front, so the plus sign follows the earlier
  // text.
  int64_t count = 0;
  hx_disk_write(h, "+", 1, &count);
  hx_disk_close(h);
  EXPECT_EQ(read_file(path), "new+");
}

// A backslash makes the next character literal and is itself dropped, and a lone one at the end
// simply disappears. An unescaped star is also taken literally and not as a pattern.
TEST(DiskFile, EscapesAreRemovedBeforeTheOpen) {
  ScratchDir dir;
  std::string plain = dir.write("a*b", "star");
  std::string slash = dir.write("a\\b", "backslash");
  // In the C++ literals each backslash is doubled: the first path really ends in a\*b and opens
  // a*b, the second ends in a\\b and opens a\b.
  struct Case {
    std::string given, content;
  } cases[] = {
      {dir.path() + "/a\\*b", "star"},
      {dir.path() + "/a\\\\b", "backslash"},
      {dir.path() + "/a*b\\", "star"},
  };
  for (const Case &c : cases) {
    HostFileHandle *h = nullptr;
    ASSERT_EQ(hx_disk_open(&h, c.given.data(), len(c.given), kHxModeInput, nullptr), 0) << c.given;
    char buffer[32];
    int64_t count = 0;
    hx_disk_read(h, buffer, sizeof buffer, &count);
    // The two files differ in content, so the text read tells which one was opened.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), c.content) << c.given;
    hx_disk_close(h);
  }
}

// Pins which failures come back as errno values and which as the layer's own codes, since callers
// have to tell them apart.
TEST(DiskFile, OpenErrorsAndTheirCodes) {
  ScratchDir dir;
  // A junk non-null start value, so the null check after the failed open proves that the call
  // cleared it.
  HostFileHandle *h = reinterpret_cast<HostFileHandle *>(1);
  std::string missing = dir / "none";
  EXPECT_EQ(hx_disk_open(&h, missing.data(), len(missing), kHxModeInput, nullptr), ENOENT);
  EXPECT_EQ(h, nullptr);
  // A plain file used as a folder gives ENOTDIR, which differs from the ENOENT of a name that
  // isn't there.
  std::string under = dir.write("file", "x") + "/below";
  EXPECT_EQ(hx_disk_open(&h, under.data(), len(under), kHxModeInput, nullptr), ENOTDIR);
  std::string d = dir.mkdir("d");
  EXPECT_EQ(hx_disk_open(&h, d.data(), len(d), kHxModeOutput, nullptr), EISDIR);
  EXPECT_EQ(hx_disk_open(&h, d.data(), len(d), 0x10, nullptr), -1) << "no such mode";
  // Opens report an overlong path with kHxNameTooLong, whereas the path questions further down use
  // ENAMETOOLONG.
  std::string longname = dir.path() + "/" + std::string(1100, 'n');
  EXPECT_EQ(hx_disk_open(&h, longname.data(), len(longname), kHxModeInput, nullptr), kHxNameTooLong);
  // A negative length of -3 is refused even though the name itself is readable.
  EXPECT_EQ(hx_disk_open(&h, "x", -3, kHxModeInput, nullptr), -1);
  EXPECT_EQ(hx_handle_list(), nullptr) << "failed opens leave no handle";
}

// Without the lock manager a writing open is the path walker's, as through
// it: root's own links are followed (a dangling one makes its target), a
// link of a folder another user owns is not, and an input open reads
// through any link.
TEST(DiskFile, WritingOpensWithoutTheLockManagerGoThroughThePathWalker) {
  ScratchDir dir;
  // The content works as a tripwire: an open that truncates through the link would lose it.
  const std::string target = dir.write("target", "kept");
  const std::string link = dir / "link", dangling = dir / "dangling";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  // The target doesn't exist yet, so an output open through this link has to create it.
  ASSERT_EQ(0, symlink((dir / "made").c_str(), dangling.c_str()));
  HostFileHandle *h = nullptr;
  // Append and update both open an existing file without emptying it, which is why the target
  // still reads "kept" after the loop.
  for (uint32_t mode : {kHxModeAppend, kHxModeUpdate}) {
    ASSERT_EQ(hx_disk_open(&h, link.data(), len(link), mode, nullptr), 0) << mode;
    EXPECT_EQ(0, hx_disk_close(h));
  }
  EXPECT_EQ("kept", zyntest::read_file(target));
  ASSERT_EQ(hx_disk_open(&h, dangling.data(), len(dangling), kHxModeOutput, nullptr), 0);
  EXPECT_EQ(0, hx_disk_close(h));
  EXPECT_EQ(0, access((dir / "made").c_str(), F_OK)) << "root's dangling link makes its target";
  // A private open follows no link, root's own neither.
  EXPECT_EQ(hx_disk_open(&h, link.data(), len(link), kHxModeOutput | kHxModePrivate, nullptr), -1);
  // Output mode would have truncated, so the intact text shows that the refused open never reached
  // the target.
  EXPECT_EQ("kept", zyntest::read_file(target));
  // A folder of another user's passed through (root can make one).
  if (geteuid() == 0) {
    const std::string theirs = dir.mkdir("theirs");
    // Changing the owner needs root, hence the guard above. The folder below is then made by root,
    // so it is the parent on the way that causes the refusal.
    ASSERT_EQ(0, chown(theirs.c_str(), 65534, 65534));
    const std::string below = dir.mkdir("theirs/below") + "/file";
    EXPECT_EQ(hx_disk_open(&h, below.data(), len(below), kHxModeOutput, nullptr), EACCES);
    // The refusal must come before creation, so no empty file may be left behind.
    EXPECT_NE(0, access(below.c_str(), F_OK));
  }
  ASSERT_EQ(hx_disk_open(&h, link.data(), len(link), kHxModeInput, nullptr), 0);
  EXPECT_EQ(0, hx_disk_close(h));
  EXPECT_EQ(hx_handle_list(), nullptr);
}

// The plain open (no lock manager) through the seam: interrupted opens are
// made again, other errors answer their codes, and nothing stays open.
int g_plain_opens = 0;
// How many opens from the start of a case fail with EINTR before anything else is tried.
int g_plain_interrupts = 0;
// The errno given once the interrupts are used up; 0 lets the real open run.
int g_plain_error = 0;
// Interrupts come first, then the fixed error, then the real call. The count includes the failed
// attempts, so the test can see how often the layer tried.
int seam_plain_open(const char *path, int flags, mode_t permission) {
  ++g_plain_opens;
  if (g_plain_opens <= g_plain_interrupts) {
    errno = EINTR;
    return -1;
  }
  if (g_plain_error) {
    errno = g_plain_error;
    return -1;
  }
  return ::open(path, flags, permission);
}

TEST(DiskFile, PlainOpensThroughTheSeam) {
  ScratchDir dir;
  const std::string path = dir.write("plain", "kept");
  // With 1 interrupt and EMFILE the first open gives EINTR, the retry gives EMFILE, and two opens
  // are counted. EROFS is reported as EACCES, and EIO comes back as -1.
  struct Case {
    int interrupts, error;
    int32_t rc;
  } cases[] = {{0, 0, 0}, {3, 0, 0}, {1, EMFILE, EMFILE}, {0, EROFS, EACCES}, {0, EIO, -1}};
  for (const Case &c : cases) {
    g_plain_opens = 0;
    g_plain_interrupts = c.interrupts;
    g_plain_error = c.error;
    zyn::extio::hx_host_calls().open = seam_plain_open;
    HostFileHandle *h = nullptr;
    const int32_t rc = hx_disk_open(&h, path.data(), len(path), kHxModeInput, nullptr);
    // Put back before any expectation runs, because the table is shared and later opens would
    // otherwise still reach the seam.
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    EXPECT_EQ(c.rc, rc) << c.interrupts << " " << c.error;
    // One open per interrupt plus the one that settles the result. A higher count would mean that
    // a final error was retried too.
    EXPECT_EQ(c.interrupts + 1, g_plain_opens) << c.interrupts << " " << c.error;
    if (rc == 0) { EXPECT_EQ(0, hx_disk_close(h)); }
    EXPECT_EQ(hx_handle_list(), nullptr);
  }
}

// An empty name with kHxModeStandard and output mode selects descriptor 1 instead of opening a
// file.
TEST(DiskFile, StandardOutputByAnEmptyName) {
  HostFileHandle *h = nullptr;
  // A shared lock is asked for on purpose, so the cleared bits below show that the request was
  // dropped for a standard stream.
  uint32_t lock = kHxLockShared;
  ASSERT_EQ(hx_disk_open(&h, "", 0, kHxModeStandard | kHxModeOutput, &lock), 0);
  EXPECT_EQ(h->fd, 1);
  EXPECT_EQ(h->lock_flags & 0x580u, 0u) << "a standard stream holds no lock";
  hx_disk_close(h);
  // fcntl answers -1 for a closed descriptor. The test program prints its own results there, so
  // closing the handle must spare it.
  EXPECT_NE(fcntl(1, F_GETFD), -1) << "standard output stays open";
}

// The lock word is both input and output. With no lock asked for only kHxLockChosen comes back,
// and a requested shared or exclusive lock also gains kHxLockHost.
TEST(DiskFile, DefaultLockBitsFollowTheMode) {
  ScratchDir dir;
  std::string path = dir.write("f", "x");
  struct Case {
    uint32_t mode, given, expected;
  } cases[] = {
      {kHxModeInput, 0, kHxLockChosen},
      {kHxModeInput, kHxLockShared, kHxLockChosen | kHxLockShared | kHxLockHost},
      {kHxModeUpdate, kHxLockExclusive, kHxLockChosen | kHxLockExclusive | kHxLockHost},
  };
  for (const Case &c : cases) {
    uint32_t lock = c.given;
    HostFileHandle *h = nullptr;
    ASSERT_EQ(hx_disk_open(&h, path.data(), len(path), c.mode, &lock), 0);
    EXPECT_EQ(lock, c.expected);
    hx_disk_close(h);
  }
  // This handle is the caller's own, on the stack, and goes through hhx_disk_open, which answers
  // with the plain shared lock and without the chosen bit.
  HostFileHandle fcb{};
  uint32_t lock = 0;
  ASSERT_EQ(hhx_disk_open(&fcb, path.data(), len(path), kHxModeInput, &lock), 0);
  EXPECT_EQ(lock, kHxLockShared) << "without chosen bits an input open asks for a shared lock";
  hx_disk_close(&fcb);  // a caller's own handle: descriptor and path freed, the handle kept
}

// Most answers are errno values, with 0 for yes. The same link to a folder is asked about twice,
// because one call follows links and the other doesn't.
TEST(PathQuestions, ExistenceDirectoriesLinksAndAccess) {
  ScratchDir dir;
  std::string file = dir.write("f", "12345");
  std::string d = dir.mkdir("d");
  std::string link = dir / "link";
  ASSERT_EQ(symlink(d.c_str(), link.c_str()), 0);
  int64_t size = 0;
  EXPECT_EQ(hx_disk_exist(file.data(), len(file), &size), 0);
  EXPECT_EQ(size, 5);
  std::string none = dir / "none";
  EXPECT_EQ(hx_disk_exist(none.data(), len(none), &size), ENOENT);
  // On failure the size is overwritten with -1, so the 5 from the previous question can't be
  // mistaken for an answer.
  EXPECT_EQ(size, -1);
  EXPECT_EQ(hx_disk_is_dir(d.data(), len(d)), 0);
  EXPECT_EQ(hx_disk_is_dir(file.data(), len(file)), ENOTDIR);
  EXPECT_EQ(hx_disk_is_dir(link.data(), len(link)), 0) << "a link to a folder is followed";
  EXPECT_EQ(hx_disk_path_isdir(link.data(), len(link)), ENOTDIR) << "unless asked not to";
  EXPECT_EQ(hx_disk_is_dir(none.data(), -1), ENOENT);
  EXPECT_EQ(hx_disk_access(file.data(), len(file), kHxAccessExists), 0);
  EXPECT_EQ(hx_disk_access(file.data(), len(file), kHxAccessRead), 0);
  EXPECT_EQ(hx_disk_access(file.data(), len(file), kHxAccessWrite), 0);
  EXPECT_EQ(hx_disk_access(file.data(), len(file), 2), EINVAL) << "kind 2 is no access kind";
  EXPECT_EQ(hx_disk_access(none.data(), len(none), kHxAccessRead), ENOENT);
  // Root passes permission checks whatever the mode bits say, so these refusals can only be seen
  // as another user. Mode 0200 leaves the owner nothing but writing.
  if (geteuid() != 0) {
    chmod(file.c_str(), 0200);
    EXPECT_EQ(hx_disk_access(file.data(), len(file), kHxAccessRead), EACCES);
    EXPECT_EQ(hx_disk_access(file.data(), len(file), kHxAccessExecute), EACCES);
  }
}

// Device and inode together identify a file, so a hard link and a symbolic link must both give the
// pair of the file they lead to.
TEST(PathQuestions, IdentityAndStatus) {
  ScratchDir dir;
  std::string file = dir.write("f", "abc");
  std::string hard = dir / "hard";
  std::string soft = dir / "soft";
  ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
  // The target is relative and resolves from the folder that holds the link, so "f" reaches the
  // file above.
  ASSERT_EQ(symlink("f", soft.c_str()), 0);
  HostFileIdentity a{}, b{}, c{};
  ASSERT_EQ(hx_disk_unique(file.data(), len(file), &a), 0);
  ASSERT_EQ(hx_disk_unique(hard.data(), len(hard), &b), 0);
  ASSERT_EQ(hx_disk_unique(soft.data(), len(soft), &c), 0);
  EXPECT_TRUE(a.device == b.device && a.inode == b.inode);
  EXPECT_TRUE(a.device == c.device && a.inode == c.inode);
  std::string none = dir / "none";
  // A missing file answers -1 here and not ENOENT, unlike hx_disk_exist.
  EXPECT_EQ(hx_disk_unique(none.data(), len(none), &a), -1);
  HostFileInfo info{};
  ASSERT_EQ(hx_disk_stat(file.data(), len(file), &info), 0);
  EXPECT_EQ(info.size, 3);
  EXPECT_EQ(std::string(info.text, sizeof info.text), std::string(26, ' '));
  EXPECT_EQ(info.owner, static_cast<int64_t>(getuid()));
  struct stat st;
  stat(file.c_str(), &st);
  // The time is st_mtime moved by 315619200 seconds, which is 3653 days, so a file stamped 0 by
  // the host would read 315619200.
  EXPECT_EQ(info.modified, static_cast<double>(st.st_mtime) + 315619200.0);
  EXPECT_EQ(info.modified_again, info.modified);
}

// A path longer than the host layer takes is refused whole: it is never cut
// to a shorter path that names another file.
TEST(PathQuestions, OverlongPathIsRefusedNotCut) {
  ScratchDir dir;
  std::string file = dir.write("f", "x");
  // Repeated slashes count as one, so this path is padded to exactly 1024 bytes and still names
  // the file.
  std::string prefix = std::string(1024 - file.size(), '/') + file;
  ASSERT_EQ(prefix.size(), 1024u);
  // 1024 + 1 + 475 makes 1500 bytes. Cut at 1024 it would name the existing file and the questions
  // would wrongly succeed.
  std::string path = prefix + "/" + std::string(475, 'y');
  int64_t size = 0;
  EXPECT_EQ(hx_disk_exist(path.data(), len(path), &size), ENAMETOOLONG);
  EXPECT_EQ(hx_disk_is_dir(path.data(), len(path)), ENAMETOOLONG);
  EXPECT_EQ(hx_disk_access(path.data(), len(path), kHxAccessExists), ENAMETOOLONG);
  HostFileIdentity id{};
  EXPECT_EQ(hx_disk_unique(path.data(), len(path), &id), -1);
  EXPECT_EQ(hx_disk_exist(prefix.data(), len(prefix), &size), 0) << "1,024 bytes are taken";
}

// The command ends with exit 3 after cat has seen the end of its input, so the close must both end
// that input and wait for the child to get the code.
TEST(Pipe, OutputPipeFeedsTheCommandAndCloseAnswersItsExitCode) {
  ScratchDir dir;
  std::string out = dir / "out";
  std::string command = "cat > '" + out + "'; exit 3";
  HostFileHandle *h = nullptr;
  ASSERT_EQ(hx_pipe_open(&h, command.data(), len(command), kHxModeOutput), 0);
  EXPECT_EQ(h->host_device, kHxDevicePipe);
  EXPECT_GT(h->device_word, 0) << "the child's process id";
  int64_t count = 0;
  EXPECT_EQ(hx_pipe_write(h, "line\n", 5, &count), 0);
  EXPECT_EQ(count, 5);
  // Has to come before the file is read, since only a finished command is sure to have written
  // everything.
  EXPECT_EQ(hx_pipe_close(h), 3);
  EXPECT_EQ(read_file(out), "line\n");
}

// A write to a pipe without a reader normally raises SIGPIPE, which would end the test program.
// Here it must come back as EPIPE.
TEST(Pipe, WritingToAnEndedCommandIsAnErrorNotASignal) {
  HostFileHandle *h = nullptr;
  ASSERT_EQ(hx_pipe_open(&h, "exit 0", 6, kHxModeOutput), 0);
  std::string block(1 << 16, 'x');
  int64_t count = 0;
  int32_t rc = 0;
  // The command may not have ended at the first write, and the pipe can hold some data, so one
  // write might succeed. Up to 64 blocks of 65536 bytes, 4 MiB in all, are tried until one fails.
  for (int k = 0; k < 64 && rc == 0; ++k) rc = hx_pipe_write(h, block.data(), len(block), &count);
  EXPECT_EQ(rc, EPIPE);
  EXPECT_EQ(count, 0);
  sigset_t pending;
  // A signal that was blocked but never taken would strike as soon as it was unblocked, so the
  // pending set is checked too.
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no SIGPIPE is left pending";
  // The failed write doesn't spoil the close, which still answers the command's own exit code.
  EXPECT_EQ(hx_pipe_close(h), 0);
}

// Standard output and standard error share one pipe. The shell runs the two echoes in turn, so
// their order is fixed.
TEST(Pipe, InputPipeReadsTheCommandsOutputAndErrors) {
  HostFileHandle *h = nullptr;
  const char *command = "echo out; echo err >&2";
  ASSERT_EQ(hx_pipe_open(&h, command, static_cast<int32_t>(strlen(command)), kHxModeInput), 0);
  std::string got;
  char buffer[64];
  int64_t count = 0;
  // A pipe hands over what is there at the moment, so short reads are normal and only kHxEndOfFile
  // ends the loop. Any other code fails the test at once instead of looping on.
  for (;;) {
    int32_t rc = hx_pipe_read(h, buffer, sizeof buffer, &count);
    if (rc == kHxEndOfFile) break;
    ASSERT_TRUE(rc == 0 || rc == kHxShortRead) << rc;
    got.append(buffer, static_cast<size_t>(count));
  }
  EXPECT_EQ(got, "out\nerr\n");
  EXPECT_EQ(hx_pipe_close(h), 0);
}

// The shell sends SIGTERM to itself, as $$ is its own process id. A process ended by a signal has
// no exit code, so the close answers -1.
TEST(Pipe, CommandKilledBySignalAnswersMinusOne) {
  HostFileHandle *h = nullptr;
  const char *command = "kill -TERM $$";
  ASSERT_EQ(hx_pipe_open(&h, command, static_cast<int32_t>(strlen(command)), kHxModeOutput), 0);
  EXPECT_EQ(hx_pipe_close(h), -1);
}

}  // namespace
}  // namespace zyntest
