// What the host layer tells about files, in a booted supervisor: the facts
// of the information records (size, date, kind), the console lines of open
// tracing, the resource-trace events of what host file operations did, and
// the access checks through wildcards and the process's groups.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "extio_files.h"
#include "extio_host.h"
#include "extio_members.h"
#include "extio_services.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "options_services.h"
#include "rc_common.h"
#include "trace_recorder.h"
#include "util_services.h"

namespace {

using zyntest::TraceEvent;
using zyntest::TraceRecorder;

constexpr int64_t kOldTime = 1000000000;  // 2001-09-09, far from the test's own time

int32_t length_of(const std::string &s) { return static_cast<int32_t>(s.size()); }

// Sets the access and the modification time alike, with no microseconds, so that the date read
// back can be compared exactly with the conversion of the same whole second. A failed assertion
// here leaves this helper only: the calling test runs on.
void set_mtime(const std::string &path, int64_t seconds) {
  const struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(0, utimes(path.c_str(), times));
}

// PRTOPENS on (the external-I/O state's flag) while it lives.
class PrtopensOn {
 public:
  // Needs a booted supervisor, since the block is reached through the global anchor. The whole
  // flag word is kept, not just the one bit, so the flag also stays on afterwards if it was on
  // before.
  PrtopensOn() : block_(v_global_gcb_anchor->extio_block), saved_(block_->flags) { block_->flags |= kXioPrtopens; }
  // Puts back the whole word, so a change made to another flag of the block during this object's
  // life is undone too.
  ~PrtopensOn() { block_->flags = saved_; }

 private:
  // Must stay declared before saved_: members are initialized in the order of declaration, and
  // saved_ reads its value through this pointer.
  ExtioBlock *block_;
  uint32_t saved_;
};

class FileInfo : public xiotest::NameTest {};

TEST_F(FileInfo, HostFactsOfPathsAndOpenFiles) {
  const std::string file = dir.write("seven", "7 bytes");
  set_mtime(file, kOldTime);
  dir.mkdir("folder");
  dir.write("a\\b", "backslash");
  dir.write("ab", "no backslash!");
  // The expected date goes through the same conversion as the system's own dates, so the
  // comparisons below need no tolerance.
  const double old_date = hzut2st(kOldTime);
  // The two names with backslashes are told apart by size: the file a\b holds 9 bytes and ab holds
  // 13. A doubled backslash in the given path stands for one in the host's name, and a single one
  // is dropped. Kind 12 is expected for files and streams, 10 for a directory, and 0 where nothing
  // was found.
  struct Case {
    const char *what;
    std::string path;
    int32_t rc;
    double size;
    uint64_t kind;
  } cases[] = {
      {"a file", file, 0, 7, 12},
      {"a directory", dir / "folder", 0, -1, 10},
      {"a\\\\b examines a\\b", dir / "a\\\\b", 0, 9, 12},
      {"a\\b examines ab", dir / "a\\b", 0, 13, 12},
      {"a missing file", dir / "missing", -1, -1, 0},
      {"standard input needs no file", "__STDIN__", 0, 0, 12},
      {"nor standard error", "__STDERR__", 0, 0, 12},
      {"but only by its whole name", "__STDIN__x", -1, -1, 0},
  };
  for (const Case &c : cases) {
    XioInfo info{};
    // A preset of -1 tells a size that was never filled in from a true size of 0: standard input
    // must turn it into 0, while a missing file must leave it.
    info.size = -1;
    // The directory is asked for its kind alone, so its expected size of -1 shows that a fact not
    // asked for is not written.
    const int32_t flags = c.kind == 10 ? kXinfoKind : kXinfoSize | kXinfoKind;
    EXPECT_EQ(c.rc, hxfinfo(nullptr, c.path.data(), length_of(c.path), &info, flags)) << c.what;
    EXPECT_EQ(c.size, info.size) << c.what;
    EXPECT_EQ(c.kind, info.kind) << c.what;
  }
  // Starts again from zeros, because the size is expected to be still 0.0 after a call that asks
  // for the date only.
  XioInfo info{};
  ASSERT_EQ(0, hxfinfo(nullptr, file.data(), length_of(file), &info, kXinfoDate));
  EXPECT_EQ(old_date, info.mdate) << "the modification time, in the system's date-time";
  EXPECT_EQ(0.0, info.size) << "only what was asked is filled";
  // The record still holds the file's date from the call before, so the date of time 0 can only
  // come from this call. The length 10 covers the whole of the stream's name.
  ASSERT_EQ(0, hxfinfo(nullptr, "__STDOUT__", 10, &info, kXinfoDate));
  EXPECT_EQ(hzut2st(0), info.mdate) << "a standard stream has the date of time 0";

  // Flags the host does not serve leave the record alone, even for a file
  // that does not exist.
  XioInfo untouched{};
  // A value the call could not produce by chance: it must still be there afterwards, although
  // kXinfoLrecl asks for this very field.
  untouched.lrecl = 80;
  const std::string missing = dir / "missing";
  EXPECT_EQ(0, hxfinfo(nullptr, missing.data(), length_of(missing), &untouched, kXinfoPhys | kXinfoLrecl));
  EXPECT_EQ(80, untouched.lrecl);
  EXPECT_EQ(0u, untouched.kind);

  // An open file is examined through its descriptor: the file renamed
  // away under it is still the one described.
  FCB fcb{};
  fcb.host.fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fcb.host.fd, 0);
  ASSERT_EQ(0, rename(file.c_str(), (dir / "moved").c_str()));
  info = {};
  // With a null path and length 0 the descriptor is the only way to the file. Renaming does not
  // touch the modification time, so the old date still holds.
  EXPECT_EQ(0, hxfinfo(&fcb, nullptr, 0, &info, kXinfoSize | kXinfoKind | kXinfoDate));
  EXPECT_EQ(7.0, info.size);
  EXPECT_EQ(12u, info.kind);
  EXPECT_EQ(old_date, info.mdate);
  close(fcb.host.fd);
  fcb.host.fd = -1;
  EXPECT_EQ(-1, hxfinfo(&fcb, nullptr, 0, &info, kXinfoSize)) << "a closed descriptor cannot be examined";
  const std::string big(1500, 'x');
  EXPECT_EQ(-1, hxfinfo(nullptr, big.data(), length_of(big), &info, kXinfoSize)) << "refused, not cut";
}

TEST_F(FileInfo, OpenTracingLines) {
  // Error 0 gives the single line of a successful open, and -1 gives a text without a number. The
  // other values are shown as errno with a text of their own, where 23 and 24 share one, and 11
  // stands for the codes that have none.
  struct Case {
    int32_t error;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {"** Opened /x/y"}},
      {-1, {"** Failed to open /x/y", "   Bad open flags."}},
      {2, {"** Failed to open /x/y", "   errno=2, File doesn't exist?"}},
      {13, {"** Failed to open /x/y", "   errno=13, You don't have permission to open the file."}},
      {19, {"** Failed to open /x/y", "   errno=19, The device doesn't exist."}},
      {20, {"** Failed to open /x/y", "   errno=20, There is a bad directory in the path."}},
      {22, {"** Failed to open /x/y", "   errno=22, Invalid argument in the open() call?"}},
      {23, {"** Failed to open /x/y", "   errno=23, There are too many open files."}},
      {24, {"** Failed to open /x/y", "   errno=24, There are too many open files."}},
      {26, {"** Failed to open /x/y", "   errno=26, Another process has exclusive use of the file."}},
      {11, {"** Failed to open /x/y", "   errno=11.  You'll have to look this one up."}},
  };
  for (const Case &c : cases) {
    zyntest::ConsoleLineCapture console;
    // The buffer holds five characters but the length says 4, and the lines must show /x/y: the
    // name ends at its length, not at the terminating null.
    hx_ioprtopens("/x/yz", 4, c.error, nullptr, nullptr);
    EXPECT_EQ(c.lines, zyntest::log_lines()) << c.error;
  }

  // The disk open reports itself while PRTOPENS is on, and only then.
  const std::string file = dir.write("there", "x"), missing = dir / "missing";
  HostFileHandle *h = nullptr;
  {
    // This capture ends with its block, so the lines of the traced opens below go to a capture of
    // their own.
    zyntest::ConsoleLineCapture console;
    ASSERT_EQ(0, hx_disk_open(&h, file.data(), length_of(file), kHxModeInput, nullptr));
    hx_disk_close(h);
    EXPECT_TRUE(zyntest::log_lines().empty()) << "PRTOPENS is off";
  }
  // Being an object, it restores the flag even when an assertion below leaves the test early.
  PrtopensOn on;
  zyntest::ConsoleLineCapture console;
  ASSERT_EQ(0, hx_disk_open(&h, file.data(), length_of(file), kHxModeInput, nullptr));
  hx_disk_close(h);
  EXPECT_EQ(ENOENT, hx_disk_open(&h, missing.data(), length_of(missing), kHxModeInput, nullptr));
  // Two opens and one close ran, yet only the opens have lines: closing prints nothing.
  const std::vector<std::string> expected = {"** Opened " + file, "** Failed to open " + missing,
                                             "   errno=2, File doesn't exist?"};
  EXPECT_EQ(expected, zyntest::log_lines());
}

// Every host operation that succeeds reports what it did; one that fails
// reports nothing.
TEST_F(FileInfo, ResourceTraceOfHostOperations) {
  // Only a and folder exist at this point. The output open creates c, and the rename creates b.
  const std::string a = dir.write("a", "data"), b = dir / "b", c = dir / "c", folder = dir.mkdir("folder");
  TraceRecorder trace;
  HostFileHandle *h = nullptr;
  ASSERT_EQ(0, hx_disk_open(&h, a.data(), length_of(a), kHxModeInput, nullptr));
  hx_disk_close(h);
  ASSERT_EQ(0, hx_disk_open(&h, c.data(), length_of(c), kHxModeOutput, nullptr));
  hx_disk_close(h);
  ASSERT_EQ(0, hx_disk_open(&h, c.data(), length_of(c), kHxModeUpdate, nullptr));
  hx_disk_close(h);
  // Kind 1 is an open and 2 a close. The input open of a gives 1 then 2, the output open of c
  // gives a single 2, and the update open of c gives 1 then 2 again.
  const std::vector<TraceEvent> opens = {{1, a, ""}, {2, a, ""}, {2, c, ""}, {1, c, ""}, {2, c, ""}};
  EXPECT_EQ(opens, trace.take()) << "an output open is reported at its close only";

  // The order matters: the rename moves a to b, the copy brings a back, and then b and c are
  // deleted. That leaves a as the one file still there for the unknown kind at the end.
  EXPECT_EQ(0, hx_disk_rename(a.data(), length_of(a), b.data(), length_of(b)));
  EXPECT_EQ(0, hx_disk_copy(b.data(), length_of(b), a.data(), length_of(a)));
  EXPECT_EQ(0, hx_disk_access(b.data(), length_of(b), kHxAccessRead));
  EXPECT_EQ(0, hx_disk_access(folder.data(), length_of(folder), kHxAccessExists)) << "a directory is not traced";
  EXPECT_EQ(0, hx_disk_delete(b.data(), length_of(b)));
  EXPECT_EQ(0, hx_disk_delfile(c.data(), length_of(c)));
  // Kind 3 is a rename and 6 a copy, both with the old name before the new; 5 is a successful
  // access check and 4 a deletion, reported alike by both delete calls. Only these five events are
  // expected, since take() has already handed over those of the opens.
  const std::vector<TraceEvent> done = {{3, a, b}, {6, b, a}, {5, b, ""}, {4, b, ""}, {4, c, ""}};
  EXPECT_EQ(done, trace.take());

  const std::string missing = dir / "missing";
  EXPECT_NE(0, hx_disk_open(&h, missing.data(), length_of(missing), kHxModeInput, nullptr));
  EXPECT_NE(0, hx_disk_rename(missing.data(), length_of(missing), b.data(), length_of(b)));
  EXPECT_NE(0, hx_disk_copy(missing.data(), length_of(missing), b.data(), length_of(b)));
  EXPECT_NE(0, hx_disk_access(missing.data(), length_of(missing), kHxAccessExists));
  EXPECT_NE(0, hx_disk_delete(missing.data(), length_of(missing)));
  // The file exists here, so the kind alone is the reason for the failure.
  EXPECT_NE(0, hx_disk_access(a.data(), length_of(a), 2)) << "an unknown kind";
  EXPECT_EQ(std::vector<TraceEvent>{}, trace.take());
}

// Nothing is reported while the supervisor's trace is off.
TEST_F(FileInfo, NoEventsWhileTheTraceIsOff) {
  const std::string a = dir.write("a", "data");
  TraceRecorder trace;
  const uint32_t saved = v_global_gcb_anchor->vagc->rtrace_state;
  // Switched off only after the recorder is in place, and put back before the events are taken.
  v_global_gcb_anchor->vagc->rtrace_state = 0;
  EXPECT_EQ(0, hx_disk_access(a.data(), length_of(a), kHxAccessRead));
  HostFileHandle *h = nullptr;
  ASSERT_EQ(0, hx_disk_open(&h, a.data(), length_of(a), kHxModeInput, nullptr));
  hx_disk_close(h);
  v_global_gcb_anchor->vagc->rtrace_state = saved;
  EXPECT_EQ(std::vector<TraceEvent>{}, trace.take());
}

TEST_F(FileInfo, AccessThroughWildcards) {
  // Written before a.txt on purpose of the first case: the match expected first is a.txt, which
  // follows the order of names and not that of creation.
  dir.write("b.txt", "x");
  dir.write("a.txt", "x");
  dir.write("star*", "x");
  const std::string locked = dir.write("locked.dat", "x", 0);
  const std::string script = dir.write("run.sh", "x", 0755);
  struct Case {
    const char *what;
    std::string pattern;
    int32_t kind;
    int32_t rc;
    // Left empty where no event is expected: for failures, and for the directory, whose check
    // succeeds without one.
    std::string traced;  // the name a success reports
  } cases[] = {
      {"the first match is tested", dir / "*.txt", kHxAccessRead, 0, dir / "a.txt"},
      {"a range", dir / "[ab].txt", kHxAccessWrite, 0, dir / "a.txt"},
      {"no match: the pattern itself", dir / "*.none", kHxAccessExists, ENOENT, ""},
      {"an escaped star is a name", dir / "star\\*", kHxAccessRead, 0, dir / "star*"},
      {"no wildcard", script, kHxAccessExecute, 0, script},
      {"not executable", dir / "a.tx?", kHxAccessExecute, EACCES, ""},
      {"an unknown kind", dir / "*.txt", 2, EINVAL, ""},
      {"a directory is not traced", dir.path(), kHxAccessExists, 0, ""},
  };
  TraceRecorder trace;
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, hx_wildcard_access(c.pattern.data(), length_of(c.pattern), c.kind)) << c.what;
    std::vector<TraceEvent> expected;
    if (!c.traced.empty()) expected.push_back({5, c.traced, ""});
    // Taking the events after each pattern keeps them from being counted against the next one.
    EXPECT_EQ(expected, trace.take()) << c.what;
  }
  // Mode 0 locks out everyone but the super-user, who still needs an
  // execute bit to execute.
  EXPECT_EQ(0, hx_wildcard_access(locked.data(), length_of(locked), kHxAccessExists));
  // A negative length has the pattern read up to its terminating null. No execute bit is set on
  // the file, so EACCES is the answer for the super-user as well as for others.
  const int32_t pattern_length = -1;
  EXPECT_EQ(EACCES, hx_wildcard_access((dir / "locked.*").c_str(), pattern_length, kHxAccessExecute));
}

TEST_F(FileInfo, SupplementaryGroups) {
  // The first call only asks for the number of groups. The extra element keeps the array from
  // being empty for a process without groups, as a size of 0 would again ask for the number alone.
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
  const int n = getgroups(static_cast<int>(groups.size()), groups.data());
  ASSERT_GE(n, 0);
  gid_t absent = 54321;
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(0, hx_ingrps(static_cast<int32_t>(groups[static_cast<size_t>(k)])));
    // Moves the number on when the process does belong to the group, since the last check needs
    // one it is not in.
    if (groups[static_cast<size_t>(k)] == absent) ++absent;
  }
  EXPECT_EQ(-1, hx_ingrps(static_cast<int32_t>(absent)));
}

}  // namespace
