// Member open and close in a booted supervisor, on a disk library: output
// written and read back at its offsets, opens sharing one file block and
// its mode moving to update and back, output staged beside a reader and
// renamed at the last close (watched by inotifywait and read by Python),
// the host locks readers and writers hold, a lock of another process,
// generated names, BLKSIZE, damaged member files refused without a block
// left behind, and a last close that fails still freeing what it held.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base_pool_calls.h"
#include "libio_host.h"
#include "log_lines.h"
#include "open_member_fixture.h"
#include "process.h"
#include "scratch_dir.h"
#include "task_waits.h"
#include "tasks_sem.h"

namespace libiotest {
namespace {

class MemberOpenClose : public OpenMembers {};

TEST_F(MemberOpenClose, OutputWrittenThenReadAtItsOffsets) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "Sales");
  ASSERT_NE(nullptr, o->wclf);
  EXPECT_EQ(kTestPage, o->request.page_size);
  // Staged beside the member until the last close.
  EXPECT_EQ(zyntest::names_in(lib_dir), std::vector<std::string>{"sales.zyn7bdat.lck"});
  buffers(o, 2);
  reserve_pages(o, 5);  // more pages than buffers: written while reserving
  ASSERT_EQ(0, close(o));
  EXPECT_EQ(zyntest::names_in(lib_dir), std::vector<std::string>{"sales.zyn7bdat"});
  const std::string path = member_path("sales.zyn7bdat");
  EXPECT_EQ(kTestHeader + 5 * kTestPage, size_of(path));
  bool ok = false;
  EXPECT_EQ("8192 4096 ABCDE", python_pages(path, &ok));
  ASSERT_TRUE(ok);

  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "SALES");
  ASSERT_NE(nullptr, in->wclf);
  EXPECT_EQ(5, in->request.page_count);
  EXPECT_EQ(kTestPage, in->request.page_size);
  buffers(in, 2);
  std::string seen;
  for (int64_t p = 5; p >= 1; --p) {
    char c = 0;
    ASSERT_EQ(0, read_page(in, p, &c));
    seen += c;
  }
  EXPECT_EQ("EDCBA", seen);
  EXPECT_EQ(0, close(in));
}

TEST_F(MemberOpenClose, ReadersShareOneBlockAndAnUpdateOpenTurnsItToUpdateAndBack) {
  write_member("shared", 2);
  MemberOpen *a = opened(MEMBER_OPEN_INPUT, "shared");
  MemberOpen *b = request(MEMBER_OPEN_INPUT, "shared");
  b->request.owner = wtselfo();  // a task owns it: its current REB is asked
  ASSERT_EQ(0, open(b));
  ASSERT_TRUE(a->wclf && b->wclf);
  WCPF *f = a->wclf->wcpf;
  EXPECT_EQ(f, b->wclf->wcpf);
  EXPECT_EQ(2, f->open_count);
  EXPECT_EQ(2, f->input_opens);
  EXPECT_EQ(b->wclf, f->wclf_list);  // newest first
  MemberOpen *u = opened(MEMBER_OPEN_UPDATE, "shared");
  ASSERT_NE(nullptr, u->wclf);
  EXPECT_EQ(f, u->wclf->wcpf);
  EXPECT_EQ(uint32_t{MEMBER_OPEN_UPDATE}, f->omode);
  EXPECT_EQ(1, f->update_opens);
  EXPECT_EQ(3, f->open_count);
  // An output of the member is refused while it is open for update.
  MemberOpen *w = request(MEMBER_OPEN_OUTPUT, "shared");
  EXPECT_EQ(RC_LIB_OUTPUT_OPEN, open(w));
  EXPECT_EQ(nullptr, w->wclf);
  EXPECT_EQ(0, close(u));
  EXPECT_EQ(uint32_t{MEMBER_OPEN_INPUT}, f->omode);
  EXPECT_EQ(2, f->open_count);
  EXPECT_EQ(0, close(b));
  EXPECT_EQ(0, close(a));
  EXPECT_EQ(nullptr, lib->pdi->wcpf_list);
}

TEST_F(MemberOpenClose, InputOfAMissingOrUnnamedMemberIsRefused) {
  EXPECT_EQ(RC_LIB_MEMBER_MISSING, open(request(MEMBER_OPEN_INPUT, "absent")));
  EXPECT_EQ(RC_LIB_MEMBER_MISSING, open(request(MEMBER_OPEN_INPUT, "")));
  EXPECT_EQ(RC_LIB_MEMBER_MISSING, open(request(MEMBER_OPEN_UPDATE, "")));
  EXPECT_EQ(RC_INVALID_VALUE, open(request(MEMBER_OPEN_INPUT | MEMBER_OPEN_OUTPUT, "x")));
  EXPECT_EQ(nullptr, lib->pdi->wcpf_list);
}

TEST_F(MemberOpenClose, AnUnnamedOutputGetsAGeneratedNameWrittenInPlace) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "", "UTILITY ");
  ASSERT_NE(nullptr, o->wclf);
  const std::string name(o->member.name, static_cast<size_t>(o->member.name_len));
  ASSERT_EQ(7u, name.size());
  EXPECT_EQ("#TF", name.substr(0, 3));
  const std::string file = "#tf" + name.substr(3) + ".zyn7butl";
  EXPECT_EQ(zyntest::names_in(lib_dir), std::vector<std::string>{file});
  buffers(o, 1);
  reserve_pages(o, 1);
  EXPECT_EQ(0, close(o));
  EXPECT_EQ(kTestHeader + kTestPage, size_of(member_path(file)));
}

TEST_F(MemberOpenClose, OutputBesideAReaderIsRenamedOverTheMemberAtTheLastClose) {
  write_member("x", 2);
  const std::string path = member_path("x.zyn7bdat");
  // inotifywait on the host, even when this test runs emulated.
  const std::string events = dir.path() + "/events";
  const std::string ready = dir.path() + "/ready";
  const pid_t watcher = fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    const int out = ::open(events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(ready.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    execlp("timeout", "timeout", "60", "inotifywait", "-m", "-e", "create,moved_to,delete", "--format", "%e %f",
           lib_dir.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (zyntest::read_file(ready).find("Watches established") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    sched_yield();
  ASSERT_NE(std::string::npos, zyntest::read_file(ready).find("Watches established")) << zyntest::read_file(ready);

  MemberOpen *reader = opened(MEMBER_OPEN_INPUT, "x");
  MemberOpen *writer = opened(MEMBER_OPEN_OUTPUT, "x");
  ASSERT_TRUE(reader->wclf && writer->wclf);
  EXPECT_EQ(reader->wclf->wcpf->partner, writer->wclf->wcpf);
  buffers(reader, 1);
  buffers(writer, 2);
  reserve_pages(writer, 3, 1);
  ASSERT_EQ(0, wcforce(writer->wclf, nullptr));
  bool ok = false;
  EXPECT_EQ("8192 4096 AB", python_pages(path, &ok));  // another process still sees the old member
  char c = 0;
  ASSERT_EQ(0, read_page(reader, 2, &c));
  EXPECT_EQ('B', c);
  // A second output of the member is refused while one is open.
  EXPECT_EQ(RC_LIB_OUTPUT_OPEN, open(request(MEMBER_OPEN_OUTPUT, "x")));
  EXPECT_EQ(0, close(reader));
  EXPECT_EQ("8192 4096 AB", python_pages(path, &ok));
  EXPECT_EQ(0, close(writer));
  EXPECT_EQ("8192 4096 HIJ", python_pages(path, &ok));
  ASSERT_TRUE(ok);

  kill(watcher, SIGTERM);
  int status = 0;
  waitpid(watcher, &status, 0);
  const std::vector<std::string> seen = zyntest::lines_of(zyntest::read_file(events));
  EXPECT_EQ((std::vector<std::string>{"CREATE x.zyn7bdat.lck", "MOVED_TO x.zyn7bdat"}), seen);
}

TEST_F(MemberOpenClose, OutputClosedWhileItsReaderReadsIsDiscarded) {
  write_member("y", 1);
  MemberOpen *reader = opened(MEMBER_OPEN_INPUT, "y");
  MemberOpen *writer = opened(MEMBER_OPEN_OUTPUT, "y");
  ASSERT_TRUE(reader->wclf && writer->wclf);
  buffers(writer, 1);
  reserve_pages(writer, 2, 3);
  EXPECT_EQ(RC_LIB_OUTPUT_DISCARDED, close(writer));
  EXPECT_EQ(zyntest::names_in(lib_dir), std::vector<std::string>{"y.zyn7bdat"});
  EXPECT_EQ(nullptr, reader->wclf->wcpf->partner);
  buffers(reader, 1);
  char c = 0;
  ASSERT_EQ(0, read_page(reader, 1, &c));  // through the handle given back
  EXPECT_EQ('A', c);
  EXPECT_EQ(0, close(reader));
  EXPECT_EQ(kTestHeader + kTestPage, size_of(member_path("y.zyn7bdat")));
}

TEST_F(MemberOpenClose, DiscardWhileOtherOpensRemainDiscardsNothing) {
  write_member("z", 1);
  MemberOpen *a = opened(MEMBER_OPEN_INPUT, "z");
  MemberOpen *b = opened(MEMBER_OPEN_INPUT, "z");
  EXPECT_EQ(RC_LIB_DISCARD_KEPT, close(b, MEMBER_CLOSE_DISCARD));
  EXPECT_EQ(0, close(a));
  EXPECT_EQ(kTestHeader + kTestPage, size_of(member_path("z.zyn7bdat")));
}

// A second task's open of a member, and when it ended.
struct TaskOpen {
  MemberOpen *open = nullptr;
  int32_t rc = -1;
  ECB done{};
};
TaskOpen g_task_open;

int32_t task_open_body(int32_t, void **) {
  g_task_open.rc = wcopen(&g_task_open.open->wclf, &g_task_open.open->request);
  wtgpost(&g_task_open.done, 0);
  return 0;
}

TEST_F(MemberOpenClose, AnOpenWaitsForTheOpenOfItsBlockStillInProgress) {
  write_member("slow", 1);
  MemberOpen *first = opened(MEMBER_OPEN_INPUT, "slow");
  ASSERT_NE(nullptr, first->wclf);
  WCPF *f = first->wclf->wcpf;
  // The block's open lock held as by an opener that has not finished.
  vtsgt(&f->open_lock, SEM_EXCLUSIVE);
  g_task_open = TaskOpen{};
  g_task_open.open = request(MEMBER_OPEN_INPUT, "slow");
  wtgclr(&g_task_open.done);
  TCB *opener = nullptr;
  ASSERT_EQ(0, vtcrtsk(wtselfo(), "OPENER", task_open_body, 5, 0, &opener));
  bool waited = false;
  for (int turn = 0; turn < 100000 && !g_task_open.done.posted; ++turn) {
    vtdoit();
    if (opener->state == TASK_WAITING) {
      waited = true;
      break;
    }
  }
  EXPECT_TRUE(waited);
  EXPECT_FALSE(g_task_open.done.posted);
  EXPECT_EQ(1, f->open_count);
  vtsfr(&f->open_lock);
  ASSERT_TRUE(zyntest::wait_for(&g_task_open.done, 20000));
  EXPECT_EQ(0, g_task_open.rc);
  ASSERT_NE(nullptr, g_task_open.open->wclf);
  EXPECT_EQ(f, g_task_open.open->wclf->wcpf);
  EXPECT_EQ(2, f->open_count);
}

// The host locks on a file, as /proc/locks lists them: "READ" or "WRITE".
std::vector<std::string> host_locks(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::ifstream in("/proc/locks");
  std::vector<std::string> kinds;
  std::string line;
  char wanted[64];
  snprintf(wanted, sizeof wanted, ":%lu ", static_cast<unsigned long>(st.st_ino));
  while (std::getline(in, line)) {
    if (line.find(wanted) == std::string::npos || line.find("->") != std::string::npos) continue;
    kinds.push_back(line.find(" READ ") != std::string::npos ? "READ" : "WRITE");
  }
  return kinds;
}

TEST_F(MemberOpenClose, ReadersHoldSharedHostLocksAndWritersExclusiveOnes) {
  write_member("locked", 1);
  const std::string path = member_path("locked.zyn7bdat");
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "locked");
  EXPECT_EQ(std::vector<std::string>{"READ"}, host_locks(path));
  EXPECT_EQ(0, close(in));
  EXPECT_TRUE(host_locks(path).empty());
  MemberOpen *up = opened(MEMBER_OPEN_UPDATE, "locked");
  EXPECT_EQ(std::vector<std::string>{"WRITE"}, host_locks(path));
  EXPECT_EQ(0, close(up));
  MemberOpen *out = opened(MEMBER_OPEN_OUTPUT, "locked");
  EXPECT_EQ(std::vector<std::string>{"WRITE"}, host_locks(path + ".lck"));
  EXPECT_EQ(std::vector<std::string>{"WRITE"}, host_locks(path));  // the old member, held for the rename
  EXPECT_EQ(0, close(out, MEMBER_CLOSE_DISCARD));
  EXPECT_TRUE(host_locks(path).empty());
}

// Another process (Python) that runs `script` on `path`, says one line
// once it holds what it came for, and waits for its standard input to
// close. Ended and reaped at the latest when it goes out of scope.
class PythonHolder {
 public:
  PythonHolder(const char *script, const std::string &path) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
      ::close(to_child[0]);
      ::close(to_child[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const std::string python = zyntest::host_python();
      execl(python.c_str(), python.c_str(), "-c", script, path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
  }
  PythonHolder(const PythonHolder &) = delete;
  PythonHolder &operator=(const PythonHolder &) = delete;
  ~PythonHolder() { end(); }
  bool started() const { return pid_ > 0; }
  // Its line. The line may come in more than one write; its end or the
  // pipe's ends the wait.
  std::string line() {
    std::string said;
    char chunk[16];
    ssize_t n;
    while (said.find('\n') == std::string::npos && (n = read(from_, chunk, sizeof chunk)) > 0)
      said.append(chunk, static_cast<size_t>(n));
    return said;
  }
  void kill_now() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // Closes its standard input and waits for it to end.
  void end() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    to_ = from_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

TEST_F(MemberOpenClose, AMemberLockedByAnotherProcessIsRefused) {
  const std::string reason = zyntest::python_missing();
  if (!reason.empty()) GTEST_SKIP() << reason;
  write_member("held", 1);
  const std::string path = member_path("held.zyn7bdat");
  PythonHolder holder(
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'r+b')\n"
      "fcntl.lockf(f, fcntl.LOCK_EX)\n"
      "print('locked', flush=True)\n"
      "sys.stdin.read()\n",
      path);
  ASSERT_TRUE(holder.started());
  ASSERT_EQ("locked\n", holder.line());
  EXPECT_EQ(RC_LIB_LOCKED, open(request(MEMBER_OPEN_INPUT, "held")));
  EXPECT_EQ(nullptr, lib->pdi->wcpf_list);
  holder.end();
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "held");
  EXPECT_EQ(0, close(in));
}

// A writer in another process holds its output file locked while it
// writes, and leaves it behind when it is killed. The next input or update
// open of the member removes it once nobody holds it; a live writer's
// stays, the output of this process stays, and so does any under FILELOCKS
// NONE, where a live writer cannot be told from a dead one.
TEST_F(MemberOpenClose, TheOutputFileOfAWriterThatDiedGoesAtTheNextOpen) {
  const std::string reason = zyntest::python_missing();
  if (!reason.empty()) GTEST_SKIP() << reason;
  write_member("victim", 2);
  const std::string staged = member_path("victim.zyn7bdat.lck");
  PythonHolder writer(
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'w+b')\n"
      "fcntl.lockf(f, fcntl.LOCK_EX)\n"
      "f.write(b'x' * 81920)\n"
      "f.flush()\n"
      "print('writing', flush=True)\n"
      "sys.stdin.read()\n",
      staged);
  ASSERT_TRUE(writer.started());
  ASSERT_EQ("writing\n", writer.line());
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "victim");
  EXPECT_EQ(0, close(in));
  EXPECT_EQ(81920, size_of(staged)) << "a live writer's output stays";
  writer.kill_now();
  writer.end();
  hc_state *host = hc_host_state();
  const int32_t saved_mode = host->filelocks_mode;
  host->filelocks_mode = 1;  // NONE
  in = opened(MEMBER_OPEN_INPUT, "victim");
  EXPECT_EQ(0, close(in));
  host->filelocks_mode = saved_mode;
  EXPECT_EQ(81920, size_of(staged)) << "without locks a dead writer cannot be told";
  // An output of this process beside a reader: its file stays.
  MemberOpen *out = opened(MEMBER_OPEN_OUTPUT, "victim");
  in = opened(MEMBER_OPEN_INPUT, "victim");
  EXPECT_EQ(0, close(in));
  EXPECT_EQ(512, size_of(staged)) << "this process's output stays";
  EXPECT_EQ(0, close(out, MEMBER_CLOSE_DISCARD));
  // Left again by a writer that died: an update open removes it.
  std::ofstream(staged, std::ios::binary) << std::string(4096, 'x');
  MemberOpen *up = opened(MEMBER_OPEN_UPDATE, "victim");
  EXPECT_EQ(-1, size_of(staged));
  buffers(up, 1);
  char c = 0;
  EXPECT_EQ(0, read_page(up, 2, &c));
  EXPECT_EQ(page_byte(2), c);
  EXPECT_EQ(0, close(up));
}

// A writer killed while it wrote leaves its temporary output file, and when
// nobody opens that member again no open takes the file away. Assigning
// the library for update (its owner may write the directory) removes every
// such file nobody holds, by the open's rule, and says so in the log. A
// live writer's file stays, and so does this process's own output, every
// name that is no member's output file (a folder, a link, other names),
// and all of them where writers take no locks (FILELOCKS NONE).
TEST_F(MemberOpenClose, OutputFilesOfWritersThatDiedGoWhenTheLibraryIsAssigned) {
  const std::string reason = zyntest::python_missing();
  if (!reason.empty()) GTEST_SKIP() << reason;
  const std::string swept = dir.mkdir("swept");
  const std::string outside = dir.write("outside.zyn7bdat", "outside");
  const std::vector<std::string> dead{"dead.zyn7bdat.lck", "new.zyn7sdat.lck", "gone.zsd01.lck"};
  const std::vector<std::string> foreign{"zyn.lck", "notes.lck", "x.txt.lck", "Upper.ZYN7BDAT.lck", "dead.zyn7bdat"};
  for (const std::string &f : dead) dir.write("swept/" + f, std::string(8192, 'd'));
  for (const std::string &f : foreign) dir.write("swept/" + f, "foreign " + f);
  ASSERT_EQ(0, mkdir((swept + "/folder.zyn7bdat.lck").c_str(), 0755));
  ASSERT_EQ(0, symlink(outside.c_str(), (swept + "/link.zyn7bdat.lck").c_str()));
  PythonHolder writer(
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'w+b')\n"
      "fcntl.lockf(f, fcntl.LOCK_EX)\n"
      "f.write(b'x' * 4096)\n"
      "f.flush()\n"
      "print('writing', flush=True)\n"
      "sys.stdin.read()\n",
      swept + "/live.zyn7bdat.lck");
  ASSERT_TRUE(writer.started());
  ASSERT_EQ("writing\n", writer.line());
  std::vector<std::string> stays = foreign;
  stays.insert(stays.end(), {"folder.zyn7bdat.lck", "link.zyn7bdat.lck", "live.zyn7bdat.lck"});
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };

  // Without locks a dead writer cannot be told from a live one: nothing goes.
  hc_state *host = hc_host_state();
  const int32_t saved_mode = host->filelocks_mode;
  host->filelocks_mode = 1;  // NONE
  LibraryNameEntry *unlocked = nullptr;
  zyntest::LogLineCapture log;
  ASSERT_EQ(0, assign("SWEPT1", swept, "ZYNE7   ", 0, &unlocked));
  // This process's own output, made while the library takes no locks.
  MemberOpen *mine = opened(MEMBER_OPEN_OUTPUT, "mine", "DATA    ", unlocked);
  host->filelocks_mode = saved_mode;
  std::vector<std::string> all = stays;
  all.insert(all.end(), dead.begin(), dead.end());
  all.push_back("mine.zyn7bdat.lck");
  EXPECT_EQ(sorted(all), zyntest::names_in(swept));
  EXPECT_TRUE(zyntest::log_lines().empty());

  // Assigned again, with locks: the dead writers' files go, each logged.
  LibraryNameEntry *second = nullptr;
  ASSERT_EQ(0, assign("SWEPT2", swept, "ZYNE7   ", 0, &second));
  std::vector<std::string> left = stays;
  left.push_back("mine.zyn7bdat.lck");
  EXPECT_EQ(sorted(left), zyntest::names_in(swept));
  std::vector<std::string> said;
  for (const std::string &line : zyntest::log_lines())
    for (const std::string &f : dead)
      if (line.find("NOTE: Removed " + swept + "/" + f + ",") == 0) said.push_back(f);
  EXPECT_EQ(sorted(dead), sorted(said)) << "each removal is said in the log";
  EXPECT_EQ("outside", zyntest::read_file(outside));
  for (const std::string &f : foreign) EXPECT_EQ("foreign " + f, zyntest::read_file(swept + "/" + f)) << f;

  // The live writer is killed: the next assignment takes its file too.
  writer.kill_now();
  writer.end();
  LibraryNameEntry *third = nullptr;
  ASSERT_EQ(0, assign("SWEPT3", swept, "ZYNE7   ", 0, &third));
  EXPECT_EQ(-1, access((swept + "/live.zyn7bdat.lck").c_str(), F_OK));
  EXPECT_EQ(0, access((swept + "/mine.zyn7bdat.lck").c_str(), F_OK)) << "this process's output stays";
  EXPECT_EQ(0, close(mine, MEMBER_CLOSE_DISCARD));
}

TEST_F(MemberOpenClose, ALaterBlksizeIsRoundedAndTheFirstKeptWithANote) {
  write_member("blocks", 1);
  vc_memopts first{10000, 0, 0}, second{3 * kTestPage, 0, 0};
  MemberOpen *a = request(MEMBER_OPEN_INPUT, "blocks");
  a->request.memopts = &first;
  ASSERT_EQ(0, open(a));
  EXPECT_EQ(3 * kTestPage, a->wclf->wcpf->blksize);  // rounded up to whole pages
  zyntest::LogLineCapture capture;
  MemberOpen *same = request(MEMBER_OPEN_INPUT, "blocks");
  same->request.memopts = &second;
  ASSERT_EQ(0, open(same));
  EXPECT_TRUE(zyntest::log_lines().empty());
  vc_memopts other{100, 0, 0};  // below a page: one page
  MemberOpen *b = request(MEMBER_OPEN_INPUT, "blocks");
  b->request.memopts = &other;
  ASSERT_EQ(0, open(b));
  EXPECT_EQ(3 * kTestPage, b->wclf->wcpf->blksize);
  ASSERT_EQ(1u, zyntest::log_lines().size());
  EXPECT_NE(std::string::npos, zyntest::log_lines()[0].find("BLKSIZE of its first open, 4096")) << zyntest::log_lines()[0];
  EXPECT_NE(std::string::npos, zyntest::log_lines()[0].find("MYLIB.BLOCKS.DATA")) << zyntest::log_lines()[0];
}

// Damaged member files: each refused with its code, no file block left
// behind, and never a page read beyond the file.
struct Damage {
  const char *what;
  int offset;         // where the bytes go in the header (-1: the file is cut)
  std::string bytes;  // int32 values in host order when `number` is set
  int64_t number;
  bool is_number;
  int32_t rc;
};

std::string int32_bytes(int64_t v) {
  const int32_t n = static_cast<int32_t>(v);
  return std::string(reinterpret_cast<const char *>(&n), 4);
}

TEST_F(MemberOpenClose, DamagedMemberFilesAreRefusedAtOpen) {
  const Damage cases[] = {
      {"wrong magic", 84, "NOT ZYN!", 0, false, RC_LIB_HEADER_SHORT},
      {"page size below 1024", 204, "", 512, true, RC_LIB_HEADER_SHORT},
      {"page size above 0x7fffe000", 204, "", 0x7ffff000, true, RC_NOMEM},
      {"header length below the header", 200, "", 100, true, RC_LIB_HEADER_SHORT},
      {"header length beyond the file", 200, "", 1 << 30, true, RC_LIB_MEMBER_SHORT},
      {"representation no host has", 52, std::string(24, '\x7f'), 0, false, RC_LIB_REP_NOT_SUPPORTED},
  };
  write_member("good", 2);
  const std::string good = zyntest::read_file(member_path("good.zyn7bdat"));
  for (const Damage &d : cases) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    const std::string patch = d.is_number ? int32_bytes(d.number) : d.bytes;
    bytes.replace(static_cast<size_t>(d.offset), patch.size(), patch);
    {
      std::ofstream out(member_path("bad.zyn7bdat"), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    MemberOpen *o = request(MEMBER_OPEN_INPUT, "bad");
    const int32_t rc = open(o);
    EXPECT_TRUE(rc_same(rc, d.rc)) << std::hex << rc;
    if (rc_same(rc, RC_LIB_MEMBER_SHORT)) {
      // A note: the member opens with the pages its file holds, none here.
      ASSERT_NE(nullptr, o->wclf);
      EXPECT_EQ(0, o->request.page_count);
      buffers(o, 1);
      char c = 0;
      EXPECT_EQ(RC_LIB_PAST_END, read_page(o, 1, &c));
      EXPECT_EQ(0, close(o));
    } else {
      EXPECT_EQ(nullptr, o->wclf);
    }
    EXPECT_EQ(nullptr, lib->pdi->wcpf_list);
  }
}

TEST_F(MemberOpenClose, OutputOfAPageSizeInputRefusesIsRefusedBeforeAnyFile) {
  struct Case {
    int32_t page_size;
    int32_t rc;
    int32_t written;  // the page size the member gets
  };
  const Case cases[] = {
      {512, RC_INVALID_VALUE, 0},
      {1023, RC_INVALID_VALUE, 0},
      {0x7FFFE001, RC_INVALID_VALUE, 0},
      {INT32_MAX, RC_INVALID_VALUE, 0},
      {1024, 0, 1024},
      {0, 0, 8192},  // not given: the default
      {-4096, 0, 8192},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page_size);
    MemberOpen *o = request(MEMBER_OPEN_OUTPUT, "sized");
    o->request.page_size = c.page_size;
    ASSERT_EQ(c.rc, open(o));
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, o->wclf);
      EXPECT_EQ(std::vector<std::string>{}, zyntest::names_in(lib_dir));
      EXPECT_EQ(nullptr, lib->pdi->wcpf_list);
      continue;
    }
    EXPECT_EQ(c.written, o->request.page_size);
    buffers(o, 1);
    WCBC *b = nullptr;
    ASSERT_EQ(0, wcrsrv(o->wclf, &b, 0));
    b->flags |= WCBC_DIRTY;
    --b->pins;
    ASSERT_EQ(0, close(o));
    // What was written opens for input.
    MemberOpen *in = request(MEMBER_OPEN_INPUT, "sized");
    EXPECT_EQ(0, open(in));
    EXPECT_EQ(c.written, in->request.page_size);
    ASSERT_EQ(0, close(in));
    ASSERT_EQ(0, unlink(member_path("sized.zyn7bdat").c_str()));
  }
}

TEST_F(MemberOpenClose, APageCountBeyondTheFileIsTakenFromItsSize) {
  write_member("short", 3);
  const std::string path = member_path("short.zyn7bdat");
  ASSERT_EQ(0, truncate(path.c_str(), kTestHeader + 2 * kTestPage + 100));
  MemberOpen *o = request(MEMBER_OPEN_INPUT, "short");
  ASSERT_EQ(RC_LIB_MEMBER_SHORT, open(o));
  EXPECT_EQ("MYLIB.SHORT.DATA", member_text_of(substitution(0)));  // as the name-edit routine shows it
  EXPECT_EQ(2, o->request.page_count);
  buffers(o, 1);
  char c = 0;
  EXPECT_EQ(0, read_page(o, 2, &c));
  EXPECT_EQ('B', c);
  EXPECT_EQ(RC_LIB_PAST_END, read_page(o, 3, &c));
  EXPECT_EQ(0, close(o));
}

// A pool whose allocations all fail, put in place of the open blocks' pool.
struct RefusingPool {
  vm_allocate_fn allocate = [](MemoryPool *, uint64_t, int32_t) -> void * { return nullptr; };
  vm_free_fn free = [](MemoryPool *, void *, uint64_t, int32_t) {};
};

TEST_F(MemberOpenClose, AnOpenFailingAfterItWasCountedLeavesNothingOfItself) {
  write_member("counts", 1);
  MemberOpen *a = opened(MEMBER_OPEN_INPUT, "counts");
  ASSERT_NE(nullptr, a->wclf);
  WCPF *f = a->wclf->wcpf;
  VC_GCB *g = vc_gcb();
  MemoryPool *saved = g->wclf_pool;
  RefusingPool refusing;
  g->wclf_pool = reinterpret_cast<MemoryPool *>(&refusing);
  const int32_t shared = open(request(MEMBER_OPEN_INPUT, "counts"));
  const int32_t staged = open(request(MEMBER_OPEN_OUTPUT, "fresh"));
  g->wclf_pool = saved;
  EXPECT_EQ(RC_NOMEM, shared);
  EXPECT_EQ(1, f->open_count);
  EXPECT_EQ(1, f->input_opens);
  EXPECT_EQ(a->wclf, f->wclf_list);
  EXPECT_EQ(nullptr, f->wclf_list->next);
  EXPECT_EQ(RC_NOMEM, staged);
  EXPECT_EQ(zyntest::names_in(lib_dir), std::vector<std::string>{"counts.zyn7bdat"});  // no ".lck" left
  EXPECT_EQ(f, lib->pdi->wcpf_list);
  EXPECT_EQ(nullptr, f->next);
  EXPECT_EQ(0, close(a));
}

TEST_F(MemberOpenClose, ALastCloseWhoseRenameFailsStillClosesAndFreesEverything) {
  const size_t descriptors = zyntest::open_descriptors();
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "blocked");
  ASSERT_NE(nullptr, o->wclf);
  buffers(o, 1);
  reserve_pages(o, 1);
  // A directory where the member file goes: the rename cannot replace it.
  ASSERT_EQ(0, ::mkdir(member_path("blocked.zyn7bdat").c_str(), 0700));
  EXPECT_EQ(RC_LIB_RENAME_FAILED, close(o));
  EXPECT_EQ("MYLIB.BLOCKED.DATA", member_text_of(substitution(0)));
  EXPECT_EQ(lib_dir, substitution(1));
  EXPECT_EQ(nullptr, lib->pdi->wcpf_list);
  EXPECT_EQ(descriptors, zyntest::open_descriptors());
}

}  // namespace
}  // namespace libiotest
