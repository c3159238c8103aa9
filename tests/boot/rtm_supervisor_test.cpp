// The rtm report in a booted supervisor: the statement writes numbered
// files with every section, never opening a file or link that is there
// already, tells the log when no file can be made, and the monitor's "rtm"
// command answers each of its words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_images.h"
#include "boot_rtm.h"
#include "boot_supervisor.h"
#include "memory_snapshots.h"
#include "options_message_vector.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "log_lines.h"

namespace {

std::vector<std::string> &logged = zyntest::log_lines();

using zyntest::lines_of;

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs the test body in a scratch current directory with the log captured;
// the directory and the log routine are put back afterwards.
class RtmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    saved_cwd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LE(0, saved_cwd_);
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    mv_ = v_global_gcb_anchor->message_vector;
    saved_log_ = mv_->slot[kMvRebLog];
    mv_->slot[kMvRebLog] = reinterpret_cast<void *>(&zyntest::record_log_line);
    logged.clear();
    rtmcount = 0;
  }
  void TearDown() override {
    mv_->slot[kMvRebLog] = saved_log_;
    EXPECT_EQ(0, fchdir(saved_cwd_));
    close(saved_cwd_);
  }
  static int32_t statement() {
    char word[] = "RTM";
    char *words[] = {word};
    return vartm(1, words, word, 3);
  }
  std::vector<std::string> report(const std::string &name) { return lines_of(zyntest::read_file(dir_ / name)); }

  zyntest::ScratchDir dir_;
  int saved_cwd_ = -1;
  MessageVector *mv_ = nullptr;
  void *saved_log_ = nullptr;
};

const char *const kHeads[] = {"#2Pool Summary Information", "#3Images loaded", "#4Lakes", "#5Stacks",
                              "#6Detailed"};

size_t index_of(const std::vector<std::string> &lines, const std::string &line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

TEST_F(RtmFiles, TwoStatementsWriteTwoFilesWithEverySection) {
  ASSERT_EQ(0, statement());
  ASSERT_EQ(0, statement());
  EXPECT_EQ(2, rtmcount);
  EXPECT_FALSE(exists(dir_ / "rtm2.rtm"));
  for (const char *name : {"rtm0.rtm", "rtm1.rtm"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> lines = report(name);
    ASSERT_GT(lines.size(), 20u);
    ASSERT_EQ(0u, lines[0].rfind("#1Id = 1 ", 0)) << lines[0];
    EXPECT_GT(std::stol(lines[0].substr(9)), 2000000000L) << "seconds since 1960";
    for (size_t i = 1; i <= 4; ++i) EXPECT_EQ("", lines[i]);
    size_t previous = 0;
    for (const char *head : kHeads) {
      const size_t at = index_of(lines, head);
      ASSERT_LT(at, lines.size()) << head;
      EXPECT_LT(previous, at) << head;
      previous = at;
    }
    EXPECT_EQ("--------------------------", lines[index_of(lines, kHeads[0]) + 1]);
    EXPECT_EQ("              Puddles ISA  OSA     Total     Alloc      Free Flags  Poolid",
              lines[index_of(lines, kHeads[0]) + 2]);
    EXPECT_EQ("---------------", lines[index_of(lines, kHeads[1]) + 1]);
    EXPECT_EQ("=======end file==========", lines.back());

    // The images the image manager loaded, newest first, without the supervisor's own.
    std::vector<std::string> images;
    for (size_t i = index_of(lines, kHeads[1]) + 2; i < lines.size() && !lines[i].empty(); ++i)
      images.push_back(lines[i]);
    std::vector<std::string> loaded;
    for (const PIDB *p = v_global_gcb_anchor->image_block->loaded; p && p->older; p = p->older)
      loaded.push_back(std::string(p->name, 8));
    ASSERT_GE(images.size(), loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i], images[i].substr(0, 8)) << images[i];

    // One stack line per task on the ring, from MAIN, as rtmstack writes them.
    std::vector<std::string> stacks;
    for (size_t i = index_of(lines, kHeads[3]) + 1; i < lines.size() && !lines[i].empty(); ++i)
      stacks.push_back(lines[i]);
    size_t tasks = 0;
    const TCB *main = vtmain();
    const TCB *t = main;
    do {
      ASSERT_LT(tasks, stacks.size());
      EXPECT_EQ(std::string(t->short_name, 8), stacks[tasks].substr(stacks[tasks].size() - 8));
      ++tasks;
      t = t->ring_next;
    } while (t != main);
    EXPECT_EQ(tasks, stacks.size());
  }
  EXPECT_TRUE(logged.empty());
}

// The report lays out the process's storage: it is the owner's alone,
// whatever the umask lets through.
TEST_F(RtmFiles, TheReportIsTheOwnersAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = umask(mask);
    const int32_t answer = statement();
    umask(saved);
    ASSERT_EQ(0, answer);
    struct stat st;
    ASSERT_EQ(0, stat((dir_ / ("rtm" + std::to_string(rtmcount - 1) + ".rtm")).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
  }
}

// A file or a link already holding a number is left alone: the next
// number is taken.
TEST_F(RtmFiles, ExistingFilesAndLinksAreNeverOpened) {
  dir_.write("rtm0.rtm", "keep me\n");
  const std::string victim = dir_.write("victim", "not yours\n");
  ASSERT_EQ(0, symlink(victim.c_str(), (dir_ / "rtm1.rtm").c_str()));
  ASSERT_EQ(0, symlink((dir_ / "absent").c_str(), (dir_ / "rtm2.rtm").c_str()));
  ASSERT_EQ(0, statement());
  EXPECT_EQ("keep me\n", zyntest::read_file(dir_ / "rtm0.rtm"));
  EXPECT_EQ("not yours\n", zyntest::read_file(victim));
  EXPECT_FALSE(exists(dir_ / "absent")) << "a dangling link is not followed either";
  EXPECT_EQ("=======end file==========", report("rtm3.rtm").back());
  EXPECT_EQ(4, rtmcount);
}

// No file can be made: the log says so and the statement does not answer 0.
TEST_F(RtmFiles, FileThatCannotBeCreatedIsReported) {
  const std::string gone = dir_.mkdir("gone");
  ASSERT_EQ(0, chdir(gone.c_str()));
  ASSERT_EQ(0, rmdir(gone.c_str()));
  EXPECT_NE(0, statement());
  ASSERT_EQ(1u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("rtm0.rtm")) << logged[0];
  const int32_t answer = rtmdoit(99);
  EXPECT_NE(99, answer);
  EXPECT_NE(0, answer);
  EXPECT_EQ(2u, logged.size());
}

// Sets a file-size limit for the process (SIGXFSZ ignored, so a write past
// it fails with EFBIG, as one on a full disk fails); both back on leaving.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_action_);
    struct rlimit low = saved_;
    low.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &saved_action_, nullptr);
  }

 private:
  struct rlimit saved_;
  struct sigaction saved_action_;
};

// A report file that cannot be written whole (the disk fills) is reported
// like one that cannot be made: a log line with the host's reason and a
// code, and the monitor's requests show the line before their last one.
TEST_F(RtmFiles, FileThatCannotBeWrittenIsReported) {
  zyntest::ScratchDir out_dir;
  const std::string out = out_dir / "monitor";
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_LE(0, fd);
  int32_t answer = 0, two = 0, monitor = 0;
  {
    FileSizeLimit limit(1024);
    answer = statement();
    two = rtmdoit(99);
    monitor = rtm_cmd("rtm THREE", fd);
  }
  close(fd);
  EXPECT_NE(0, answer);
  EXPECT_NE(99, two);
  EXPECT_NE(0, two);
  EXPECT_EQ(1, monitor);
  ASSERT_EQ(3u, logged.size());
  const char *const names[] = {"rtm0.rtm", "rtm1.rtm", "rtm2.rtm"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(std::string::npos, logged[i].find(names[i])) << logged[i];
    EXPECT_NE(std::string::npos, logged[i].find("could not be written: File too large")) << logged[i];
  }
  const std::vector<std::string> lines = lines_of(zyntest::read_file(out));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("ERROR: " + logged[2], lines[0]);
  EXPECT_EQ("---three---", lines[1]);
}

// A monitor connection that takes no more ends: the rtm, "pools" and "pool
// x" replies answer 0 (vmsnap its code) when their descriptor is full.
TEST_F(RtmFiles, MonitorRepliesToAFullDescriptorEndTheConnection) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_LE(0, full);
  EXPECT_EQ(0, rtm_cmd("rtm ONE", full));
  EXPECT_EQ(0, rtm_cmd("rtm DOIT", full));
  EXPECT_NE(0, vmsnap(full));
  EXPECT_EQ(0, vmpoolinfo("pool 0", full));
  close(full);
}

// The monitor command: its answer line, and which words start a file.
TEST_F(RtmFiles, MonitorCommandWords) {
  struct Case {
    const char *command;
    const char *last_line;
    bool file;
  };
  const Case cases[] = {
      {"rtm ONE", "---one---", false},
      {"rtm TWO", "---two---", true},
      {"rtm THREE", "---three---", true},
      {"rtm DOIT", "=======end file==========", false},
      {"rtm DOIT\r\n", "=======end file==========", false},
      {"rtm FOUR", "---DONE---", false},
      {"rtm one", "---DONE---", false},
      {"rtm DOITX", "---DONE---", false},
      {"rtm ", "---DONE---", false},
      {"rtm", "---DONE---", false},
  };
  zyntest::ScratchDir out_dir;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const std::string out = out_dir / ("out" + std::to_string(n++));
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_LE(0, fd);
    const int32_t before = rtmcount;
    EXPECT_EQ(1, rtm_cmd(c.command, fd));
    close(fd);
    const std::vector<std::string> lines = lines_of(zyntest::read_file(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(c.last_line, lines.back());
    if (std::string(c.last_line) == "=======end file==========") EXPECT_EQ(0u, lines[0].rfind("#1Id = 1 ", 0));
    else EXPECT_EQ(1u, lines.size());
    EXPECT_EQ(before + (c.file ? 1 : 0), rtmcount);
    if (c.file) EXPECT_EQ("=======end file==========", report("rtm" + std::to_string(before) + ".rtm").back());
    else EXPECT_FALSE(exists(dir_ / ("rtm" + std::to_string(before) + ".rtm")));
  }
  // Over the socket-services transport (no connection here: the text is
  // dropped); the words act alike.
  EXPECT_EQ(1, rtmwqs_cmd("rtm NOTHING", 0));
  EXPECT_FALSE(exists(dir_ / ("rtm" + std::to_string(rtmcount) + ".rtm")));
  const int32_t before = rtmcount;
  EXPECT_EQ(1, rtmwqs_cmd("rtm THREE", 0));
  EXPECT_EQ("=======end file==========", report("rtm" + std::to_string(before) + ".rtm").back());
}

}  // namespace
