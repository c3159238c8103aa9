// The remote link's developer trace in a booted supervisor: the trace file
// opened through the external-file services, compared line by line after
// the trace has ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "log_lines.h"
#include "records.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "shared_folder.h"
#include "supervisor_harness.h"
#include "trace.h"

namespace rlinktracetest {
namespace {

using namespace zyn::rlink;

std::vector<std::string> file_lines(const std::string &path) { return zyntest::lines_of(zyntest::read_file(path)); }

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

const std::vector<std::string> kBanner = {"TCP Debugging is enabled.", "========================="};

// A disk that is full for every write while g_full is set.
bool g_full = false;
ssize_t full_disk(int fd, const void *data, size_t length) {
  if (!g_full) return write(fd, data, length);
  errno = ENOSPC;
  return -1;
}

// Tracing into a file of a scratch directory, with TCPDEBUG and TCPDUMPM
// as the test sets them; the lines written after the banner.
class TraceFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
  void start(const char *debug, const char *dump_maximum = nullptr, uint64_t flags = 0) {
    env_.set("TCPDEBUG", debug ? std::optional<std::string>(debug) : std::nullopt);
    env_.set("TCPDUMPM", dump_maximum ? std::optional<std::string>(dump_maximum) : std::nullopt);
    env_.set("TCPDFILE", path_);
    vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), flags);
  }
  std::vector<std::string> written() {
    vqtdtrm(nullptr, &record_);
    std::vector<std::string> lines = file_lines(path_);
    if (lines.size() >= 2 && std::vector<std::string>(lines.begin(), lines.begin() + 2) == kBanner)
      lines.erase(lines.begin(), lines.begin() + 2);
    return lines;
  }
  zyntest::ScratchDir dir_;
  std::string path_ = dir_ / "trace.txt";
  zyntest::ScopedEnv env_;
  TraceRecord record_{};
};

TEST_F(TraceFile, TracingStartsOnlyWithFlagsOrANumberInTcpdebug) {
  struct Case {
    const char *debug;   // TCPDEBUG; null: unset
    uint64_t flags;      // the caller's
    uint64_t want;       // 0: tracing stays off and no file is made
  } cases[] = {
      {nullptr, 0, 0},
      {"16", 0, 16},
      {" 48 ", 0, 48},
      {"16x", 0, 0},
      {"", 0, 0},
      {nullptr, 4, 4},
      {"1x", 0x20, 0x20},
      {"99999999999999999999", 0, 0},
  };
  for (const Case &c : cases) {
    unlink(path_.c_str());
    start(c.debug, nullptr, c.flags);
    EXPECT_EQ(c.want, record_.flags) << (c.debug ? c.debug : "unset");
    EXPECT_EQ(c.want != 0, record_.file != nullptr) << (c.debug ? c.debug : "unset");
    EXPECT_EQ(int64_t{512}, c.want ? record_.dump_maximum : int64_t{512});
    vqtdtrm(nullptr, &record_);
    if (c.want) {
      EXPECT_EQ(kBanner, file_lines(path_));
    } else {
      EXPECT_FALSE(exists(path_)) << (c.debug ? c.debug : "unset");
    }
  }
}

// TCPDEBUG=1 sends the trace to the terminal: the process's standard
// output, caught in a file for the test and put back after.
TEST_F(TraceFile, FlagOneTracesToTheTerminal) {
  const std::string caught = dir_ / "terminal.txt";
  fflush(stdout);
  const int saved = dup(1);
  const int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(file, 0);
  ASSERT_EQ(1, dup2(file, 1));
  close(file);
  start("1");
  const bool opened = record_.file != nullptr;
  vqtdlog(&record_, "to the terminal%n");
  vqtdtrm(nullptr, &record_);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(exists(path_)) << "no disk file";
  const std::vector<std::string> lines = file_lines(caught);
  const std::vector<std::string> want = {kBanner[0], kBanner[1], "to the terminal"};
  EXPECT_EQ(want, lines);
}

TEST_F(TraceFile, AnyLengthOfVariableIsRead) {
  // Only the first 64 bytes are looked at: a long value is not a number.
  start(std::string(300, '1').c_str());
  EXPECT_EQ(nullptr, record_.file);
  EXPECT_EQ(int32_t{7}, vqtdnum("ZYN_TEST_NO_SUCH_VARIABLE", 7));
  env_.set("ZYN_TEST_NUMBER", std::string(62, ' ') + "-9");
  EXPECT_EQ(-9, vqtdnum("ZYN_TEST_NUMBER", 7));
  env_.set("ZYN_TEST_NUMBER", "2147483648");
  EXPECT_EQ(7, vqtdnum("ZYN_TEST_NUMBER", 7));
  env_.set("ZYN_TEST_NUMBER", "-2147483648");
  EXPECT_EQ(INT32_MIN, vqtdnum("ZYN_TEST_NUMBER", 7));
}

TEST_F(TraceFile, LineDirectives) {
  const std::string room(300, 'y');
  uint8_t area[200];
  for (int i = 0; i < 200; i++) area[i] = static_cast<uint8_t>(i);
  start("16");
  vqtdlog(&record_, "%c|%c|%c|%c", 0x20, 'A', 0x7F, 0x80);
  vqtdlog(&record_, "%d %d %d", 0, -5, INT32_MIN);
  vqtdlog(&record_, "100%% %q %");
  vqtdlog(&record_, "%s", room.c_str());
  vqtdlog(&record_, "%x", area, int64_t{200});
  vqtdlog(&record_, "%x=%x", area, int64_t{2}, area, int64_t{-1});
  vqtdlog(&record_, "one%ntwo%n");
  vqtdlog(&record_, "%s", static_cast<const char *>(nullptr));
  vqtdwrt(&record_, "raw line", -1);
  vqtdwrt(&record_, "raw line", 3);
  std::string hex;
  for (int i = 0; i < 128; i++) {
    char two[3];
    snprintf(two, sizeof two, "%02X", i);
    hex += two;
  }
  const std::vector<std::string> want = {
      "<20>|A|\x7F|<80>", "0 -5 -2147483648", "100% %q %", std::string(256, 'y'), hex, "0001=", "one", "two",
      "raw line", "raw"};
  EXPECT_EQ(want, written());
}

// The dump's columns: the header with the title, tag, address and length,
// then 24 bytes a line, the last one with a partial group.
TEST_F(TraceFile, DumpsInTheirColumns) {
  const char pattern[] = "AZaz09 $%(),-./=?\\_~!\x01\xffq";
  static_assert(sizeof pattern == 25);
  uint8_t data[50];
  for (int i = 0; i < 50; i++) data[i] = static_cast<uint8_t>(pattern[i % 24]);
  start("16");
  vqtdump(&record_, "A TITLE LONGER THAN NINETEEN", "TAG-ONE-TAG-TWO!", data, 50);
  char address[9];
  snprintf(address, sizeof address, "%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
  const std::string full = "415A617A 30392024 2528292C 2D2E2F3D 3F5C5F7E 2101FF71 *AZaz09 $%(),-./=?\\_~~~~q*";
  const std::vector<std::string> want = {
      " ",
      std::string("A TITLE LONGER THAN TAG-ONE- TAG-TWO! ") + address + " 00000032",
      " ",
      full,
      full,
      "415A" + std::string(50, ' ') + "*AZ" + std::string(22, ' ') + "*",
      " ",
  };
  EXPECT_EQ(want, written());
}

TEST_F(TraceFile, TheDumpMaximumAndMissingTagAndMaskedBytes) {
  uint8_t data[40];
  memset(data, 'k', sizeof data);
  start("16", "16");
  vqtdump(&record_, "READ", nullptr, data, 40);
  const MaskedRange secret[] = {{2, 3}};
  dump_masked(&record_, "SECRET", nullptr, data, 8, secret, 1);
  vqtdump(&record_, "EMPTY", nullptr, data, 0);
  vqtdump(&record_, "NEGATIVE", nullptr, data, -5);
  const std::vector<std::string> lines = written();
  ASSERT_EQ(18u, lines.size());
  EXPECT_EQ("READ" + std::string(16, ' ') + "???????? ????????", lines[1].substr(0, 37));
  EXPECT_EQ(" 00000028", lines[1].substr(46));
  EXPECT_EQ("6B6B6B6B 6B6B6B6B 6B6B6B6B 6B6B6B6B" + std::string(19, ' ') + "*" + std::string(16, 'k') +
                std::string(8, ' ') + "*",
            lines[3]);
  EXPECT_EQ(" ", lines[4]) << "one data line of 16 bytes";
  EXPECT_EQ("6B6B**** **6B6B6B" + std::string(37, ' ') + "*kk***kkk" + std::string(16, ' ') + "*", lines[8]);
  // No data lines for an empty or a negative length.
  EXPECT_EQ(" 00000000", lines[11].substr(46));
  EXPECT_EQ(" ", lines[13]);
  EXPECT_EQ(" FFFFFFFB", lines[15].substr(46));
  EXPECT_EQ(" ", lines[17]);
}

// A full disk: once a write fails the file is closed and tracing ends
// without a word to the caller. The file-size limit stands in for the disk
// and is put back, with the signal it would raise, before the test ends.
TEST_F(TraceFile, AWriteThatFailsEndsTracingSilently) {
  start("16");
  ASSERT_NE(nullptr, record_.file);
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const std::string line(200, 'w');
  int written_lines = 0;
  for (; written_lines < 1000 && record_.file; written_lines++) vqtdlog(&record_, "%s", line.c_str());
  const bool ended = record_.file == nullptr;
  vqtdlog(&record_, "after the end%n");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_TRUE(ended) << written_lines << " lines written";
  struct stat st {};
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_LE(st.st_size, 4096);
  const std::vector<std::string> lines = file_lines(path_);
  EXPECT_TRUE(lines.empty() || lines.back() != "after the end");
}

TEST_F(TraceFile, AFileThatCannotBeOursLeavesTracingOff) {
  const std::string target = dir_.write("target.txt", "keep me\n");
  ASSERT_EQ(0, symlink(target.c_str(), path_.c_str()));
  start("16");
  EXPECT_EQ(nullptr, record_.file) << "a symbolic link is not followed";
  vqtdlog(&record_, "nothing%n");
  EXPECT_EQ(std::vector<std::string>{"keep me"}, file_lines(target));
  unlink(path_.c_str());
  dir_.mkdir("trace.txt");
  start("16");
  EXPECT_EQ(nullptr, record_.file) << "a directory cannot be opened";
  rmdir(path_.c_str());
  env_.set("TCPDFILE", dir_ / "no/such/folder/trace.txt");
  vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), 16);
  EXPECT_EQ(nullptr, record_.file) << "the open fails silently";
  // A file of our own is replaced.
  dir_.write("trace.txt", "old line\n");
  start("16");
  vqtdlog(&record_, "new");
  EXPECT_EQ(std::vector<std::string>{"new"}, written());
}

// The trace may hold what the link carries: a new trace file is the
// caller's alone whatever the umask, and one of ours found open to others
// is made private before anything is written.
TEST_F(TraceFile, TraceFilesAreTheCallersAlone) {
  const mode_t saved = umask(0);
  start("16");
  const bool opened = record_.file != nullptr;
  vqtdtrm(nullptr, &record_);
  umask(saved);
  ASSERT_TRUE(opened);
  struct stat st {};
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777) << "a new file";
  ASSERT_EQ(0, chmod(path_.c_str(), 0666));
  start("16");
  vqtdtrm(nullptr, &record_);
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777) << "a file of ours that others could read";
  EXPECT_EQ(kBanner, file_lines(path_));
}

// TCPDFILE in a folder anyone may write, where another user planted a link
// or a file at its name: no trace, nothing made or written through the
// link, the planted file untouched; and while that user swaps a link and
// a file of theirs in at the name as fast as it can, every trace that
// starts is in a file of root's, and root's file stays as it was.
TEST_F(TraceFile, PlantedNamesAreNeverTraceFiles) {
  zyntest::SharedFolder shared;
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string secret = shared.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, "root's secret", 0600));
  struct Case {
    const char *what;
    std::function<void(const std::string &)> plant;
  } cases[] = {
      {"a link to root's file", [&](const std::string &n) { shared.link(n, secret); }},
      {"a dangling link", [&](const std::string &n) { shared.link(n, shared.mine(n + ".made")); }},
      {"another user's file", [&](const std::string &n) { shared.file(n, "theirs", 0666); }},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string name = "trace" + std::to_string(i++);
    c.plant(name);
    const auto before = zyntest::entries_below(shared.path());
    env_.set("TCPDFILE", shared / name);
    vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), 16);
    EXPECT_EQ(nullptr, record_.file) << c.what;
    vqtdtrm(nullptr, &record_);
    EXPECT_EQ(before, zyntest::entries_below(shared.path())) << c.what;
    EXPECT_NE(0, access(shared.mine(name + ".made").c_str(), F_OK)) << c.what;
  }
  EXPECT_EQ("root's secret", zyntest::read_file(secret));

  const std::string raced = shared / "raced";
  ASSERT_TRUE(shared.start_swapping("raced", secret));
  env_.set("TCPDFILE", raced);
  int traced = 0;
  for (int round = 0; round < 400; ++round) {
    if (round % 2) unlink(raced.c_str());  // now and then a trace file of root's goes
    vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), 16);
    if (record_.file) {
      ++traced;
      struct stat st {};
      EXPECT_EQ(0, lstat(raced.c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == geteuid()) << "round " << round << ": another user's";
    }
    vqtdtrm(nullptr, &record_);
  }
  shared.stop_swapping();
  EXPECT_EQ("root's secret", zyntest::read_file(secret));
  EXPECT_EQ(std::vector<std::string>{}, shared.others_files_holding(kBanner[0]));
  RecordProperty("traced", traced);
}

// A trace file that cannot be written (a missing folder, a full disk)
// leaves tracing off and says so with the file's name; the announcement
// that tracing is on comes only with a trace that took its first lines.
TEST_F(TraceFile, ATraceFileThatCannotBeWrittenIsReportedNotAnnounced) {
  const std::string on = "Debug tracing of the TCP/IP access method is on.";
  auto said = [](const std::string &text) {
    for (const std::string &line : zyntest::log_lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  {
    zyntest::LogLineCapture capture;
    const std::string missing = dir_ / "no/such/folder/trace.txt";
    env_.set("TCPDFILE", missing);
    vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), 16);
    EXPECT_EQ(nullptr, record_.file);
    EXPECT_FALSE(said(on));
    EXPECT_TRUE(said("ERROR: Debug tracing of the TCP/IP access method is off: " + missing + " cannot be written"))
        << testing::PrintToString(zyntest::log_lines());
    vqtdtrm(nullptr, &record_);
  }
  {
    zyntest::LogLineCapture capture;
    g_full = true;
    zyn::extio::hx_host_calls().write = full_disk;
    start("16");
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    g_full = false;
    EXPECT_EQ(nullptr, record_.file) << "a full disk took no banner";
    EXPECT_FALSE(said(on));
    EXPECT_TRUE(said("is off: " + path_ + " cannot be written")) << testing::PrintToString(zyntest::log_lines());
    vqtdtrm(nullptr, &record_);
  }
  {
    zyntest::LogLineCapture capture;
    start("16");
    EXPECT_NE(nullptr, record_.file);
    EXPECT_TRUE(said(on));
    vqtdtrm(nullptr, &record_);
  }
}

// The default trace file (no TCPDFILE) in a folder another user may write,
// where that user made it a second name of root's private file: the file
// is looked at before anything is emptied, so root's file keeps its bytes;
// a trace file reached through their link at a folder name is refused too.
TEST_F(TraceFile, ASecondNameOrAFolderLinkOfAnotherUserIsNoTraceFile) {
  zyntest::HardLinksAllowed allowed;
  if (!allowed.why_not().empty()) GTEST_SKIP() << allowed.why_not();
  zyntest::SharedFolder shared;
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string secret = shared.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, "root's secret", 0600));
  ASSERT_TRUE(shared.hard_link("tcpdebug.dat", secret));
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(shared.path().c_str()));
  env_.set("TCPDFILE", std::nullopt);
  vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), 16);
  const bool traced = record_.file != nullptr;
  vqtdtrm(nullptr, &record_);
  ASSERT_EQ(0, chdir(here));
  EXPECT_FALSE(traced);
  EXPECT_EQ("root's secret", zyntest::read_file(secret));
  ASSERT_TRUE(shared.link("sublink", shared.private_folder()));
  env_.set("TCPDFILE", shared / "sublink/secret");
  vqtdini(nullptr, &record_, reinterpret_cast<void *>(1), 16);
  EXPECT_EQ(nullptr, record_.file);
  vqtdtrm(nullptr, &record_);
  EXPECT_EQ("root's secret", zyntest::read_file(secret));
}

}  // namespace
}  // namespace rlinktracetest
