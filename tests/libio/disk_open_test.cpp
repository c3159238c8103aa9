// Member files opened through the lock manager: modes and their errors,
// another process's lock (a Python fcntl holder) under FILELOCKS FAIL,
// CONTINUE and NONE, the descriptor shortage tried again, the change of
// open mode, and the resource-trace lines of opens, closes, renames and
// deletions.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base_gcb.h"
#include "fileext_lkmgr.h"
#include "log_lines.h"
#include "member_fixture.h"
#include "options_services.h"
#include "process.h"
#include "python_oracle.h"
#include "rc_libio.h"
#include "rc_lkmgr.h"
#include "trace_recorder.h"

namespace {

using libiotest::kHeaderLength;
using libiotest::MemberFileFixture;
using libiotest::shortages;

std::string substitution_value(int32_t index) {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(nullptr, index, &a, &n) != 0 || !a || n < 0) return "<none>";
  return std::string(a, static_cast<size_t>(n));
}

// The FILELOCKS mode sits in host state reached through a global call, so a mode set by one test
// would stay in force for the next unless the fixture put the old value back.
class DiskOpens : public MemberFileFixture {
 protected:
  int32_t saved_mode = 0;
  void SetUp() override {
    MemberFileFixture::SetUp();
    saved_mode = hc_host_state()->filelocks_mode;
  }
  void TearDown() override {
    hc_host_state()->filelocks_mode = saved_mode;
    MemberFileFixture::TearDown();
  }
};

TEST_F(DiskOpens, ModesAndTheirErrors) {
  struct Case {
    const char *what;
    std::string file;
    uint32_t flags;
    int32_t rc;
  };
  const std::string plain = dir.write("plain", "x");
  // The order of the rows matters: the missing-member rows need path to be absent, and the output
  // row then creates the file that the input and update rows open. The output and input rows also
  // carry a high bit, which must not count as a second mode.
  const Case cases[] = {
      {"input of a missing member", path, HC_OPEN_INPUT, RC_LIB_MEMBER_MISSING},
      {"update of a missing member", path, HC_OPEN_UPDATE, RC_LIB_MEMBER_MISSING},
      {"through a file", plain + "/m.zyn7bdat", HC_OPEN_INPUT, RC_LIB_NOT_A_DIRECTORY},
      {"no mode", path, 0, RC_LIB_HOST_FAILURE},
      {"two modes", path, HC_OPEN_INPUT | HC_OPEN_OUTPUT, RC_LIB_HOST_FAILURE},
      {"output", path, HC_OPEN_OUTPUT | 0x10000000, 0},
      {"input", path, HC_OPEN_INPUT | 0x20000000, 0},
      {"update", path, HC_OPEN_UPDATE, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, open(c.flags, c.file)) << c.what;
    EXPECT_EQ(c.rc == 0, fcb != nullptr) << c.what;
    if (fcb) {
      EXPECT_EQ("HC_FCB  ", std::string(fcb->tag, 8));
      EXPECT_EQ(c.file, std::string(fcb->path, static_cast<size_t>(fcb->path_len)));
      EXPECT_EQ(&wcpf, fcb->owner);
      EXPECT_EQ(-1, wcpf.file_position);
      EXPECT_EQ(0, close_file());
    }
  }
}

TEST_F(DiskOpens, OutputKeepsTheOldMembersPermissions) {
  const std::string old = dir.write("lib/class.zyn7bdat", "old", 0640);
  // chmod is not subject to the umask, so the old file has exactly mode 0640 whatever the write
  // above ended up with.
  ASSERT_EQ(0, chmod(old.c_str(), 0640));
  ASSERT_EQ(0, open(HC_OPEN_OUTPUT));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_EQ(0, st.st_size) << "output truncates";
}

TEST_F(DiskOpens, AChangeOfOpenModeReopens) {
  make_member(1);
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  // Set by hand so that it agrees with the old mode, 1, named in the next call; the last two
  // arguments there are the old and the new mode.
  wcpf.dev_mode = 1;
  ASSERT_EQ(0, hc_disk_change_omode(&fcb, nullptr, 1, 8));
  ASSERT_NE(nullptr, fcb);
  EXPECT_EQ(8u, wcpf.dev_mode);
  ASSERT_EQ(0, hc_disk_change_omode(&fcb, nullptr, 8, 1));
  EXPECT_EQ(1u, wcpf.dev_mode);
  HC_FCB *kept = fcb;
  EXPECT_EQ(RC_LIB_HOST_FAILURE, hc_disk_change_omode(&fcb, nullptr, 1, 2));
  EXPECT_EQ(kept, fcb) << "an unknown pair closes nothing";
  WCPF other{};
  EXPECT_EQ(fcb, hc_disk_change_owner(fcb, &other));
  EXPECT_EQ(&other, fcb->owner);
  // The variable other is a local, so the block must point back at wcpf before it goes out of
  // scope, or its owner would dangle.
  hc_disk_change_owner(fcb, &wcpf);
}

// A lock manager whose first lock request finds no descriptor free.
LkmgrExtension g_real_copy;
LkmgrExtension *g_real = nullptr;
int g_refusals = 0;
// A refusal shows in three places: a null handle, the status, and EMFILE in the request. Other
// requests go to the real function with g_real, the object it belongs to.
LockHandle *refusing_get(LkmgrExtension *, LockRequest *request, uint32_t resource_class, uint32_t type,
                         TKJournal *jnl, TKStatus *status) {
  if (g_refusals > 0) {
    --g_refusals;
    request->error_number = EMFILE;
    *status = LKMGR_E_TOO_MANY_FILES;
    return nullptr;
  }
  return g_real->lkmgrlockget(g_real, request, resource_class, type, jnl, status);
}

TEST_F(DiskOpens, NoFreeDescriptorIsTriedAgainThroughTheShortageHandler) {
  make_member(1);
  hc_state *s = hc_host_state();
  g_real = static_cast<LkmgrExtension *>(s->lkmgr);
  g_real_copy = *g_real;
  g_real_copy.lkmgrlockget = refusing_get;
  s->lkmgr = &g_real_copy;
  // One refusal: the first request fails, the retry finds the count at 0 and gets the real lock,
  // so the open returns 0.
  g_refusals = 1;
  const int32_t rc = open(HC_OPEN_INPUT);
  // Two refusals use up the first request and its retry, so this open fails. The handler runs once
  // for each open, which gives the two equal entries expected from shortages.
  g_refusals = 2;
  // A block of its own: an open clears the block it is given first, and the
  // first open's lock would be lost with it.
  HC_FCB *again = nullptr;
  const int32_t second = hc_disk_open(&again, &wcpf, nullptr, path.data(), static_cast<int32_t>(path.size()),
                                      HC_OPEN_INPUT, nullptr);
  s->lkmgr = g_real;
  EXPECT_EQ(nullptr, again);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(RC_LIB_HOST_FAILURE, second) << "the retry met the shortage again";
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{16, 0x211}, {16, 0x211}}), shortages());
}

// Another process holds the member file (Python's fcntl lock, or an open
// file description lock whose holder no process id names).
struct HolderSeen {
  // Set as the checks start, so that further output does not run them again; if it is still false
  // after the run, the holder never reported its lock.
  bool checked = false;
  int pid = 0;
  int32_t fail = 0, cont = 0, none = 0, per_library = 0;
  std::vector<std::string> subs;
  std::vector<std::string> log;
  std::string content;
};

// LOCKED is printed only once the lock is held, and flushed because output to a pipe is buffered.
// The pause then keeps the process, and with it the lock, alive until a signal ends it. In the ofd
// request the process id is 0, as F_OFD_SETLK demands, and the length 0 reaches to the end of the
// file.
constexpr const char kHolder[] = R"(
import fcntl, os, signal, struct, sys
f = open(sys.argv[1], 'r+')
if sys.argv[2] == 'ofd':
    fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack('hhqqi4x', fcntl.F_WRLCK, 0, 0, 0, 0))
else:
    fcntl.lockf(f, fcntl.LOCK_EX)
print('LOCKED', flush=True)
signal.pause()
)";

TEST_F(DiskOpens, AMemberLockedByAnotherProcess) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  make_member(1);
  const std::string before = zyntest::read_file(path);
  for (const char *kind : {"posix", "ofd"}) {
    SCOPED_TRACE(kind);
    HolderSeen seen;
    zyntest::ProcessOptions options;
    options.emulate = false;
    options.limit = std::chrono::seconds(30);
    // The opens have to happen inside this callback: the holder pauses until it is killed, so its
    // lock is gone once run_program returns.
    options.on_output = [&](int pid, const zyntest::ProcessResult &so_far) {
      if (seen.checked || so_far.out.find("LOCKED") == std::string::npos) return;
      seen.checked = true;
      seen.pid = pid;
      zyntest::LogLineCapture capture(v_global_gcb_anchor->message_vector);
      hc_state *s = hc_host_state();
      s->filelocks_mode = 2;
      seen.fail = open(HC_OPEN_OUTPUT);
      for (int i = 0; i < 3; ++i) seen.subs.push_back(substitution_value(i));
      s->filelocks_mode = 4;
      seen.cont = open(HC_OPEN_UPDATE);
      close_file();
      s->filelocks_mode = 1;
      seen.none = open(HC_OPEN_INPUT);
      close_file();
      // The library's own FILELOCKS wins over the system's.
      s->filelocks_mode = 2;
      opts.filelocks = 1;
      pdi.libopts_list = &opts;
      seen.per_library = open(HC_OPEN_INPUT);
      close_file();
      // Without this the second kind would start with the library's own setting still in force,
      // and its FAIL step would open the file.
      pdi.libopts_list = nullptr;
      seen.log = zyntest::log_lines();
      seen.content = zyntest::read_file(path);
      kill(pid, SIGKILL);
    };
    const zyntest::ProcessResult r = zyntest::run_program(zyntest::host_python(), {"-c", kHolder, path, kind}, options);
    ASSERT_TRUE(seen.checked) << r.err;
    EXPECT_EQ(RC_LIB_LOCKED, seen.fail);
    // The kernel reports a process id for a classic fcntl lock but -1 for an open file description
    // lock, so only the first kind can name its holder.
    const std::string holder = std::string(kind) == "ofd" ? "another process" : "process " + std::to_string(seen.pid);
    ASSERT_EQ(3u, seen.subs.size());
    EXPECT_EQ("A       ", seen.subs[0]);
    EXPECT_EQ(80u, seen.subs[1].size());
    EXPECT_EQ("MYLIB   ", seen.subs[1].substr(0, 8));
    // The main image's edit routine upper-cases the member name.
    EXPECT_EQ("CLASS", seen.subs[1].substr(offsetof(MemberRef, name), 5));
    EXPECT_EQ(holder, seen.subs[2]);
    EXPECT_EQ(0, seen.cont) << "CONTINUE opens anyway";
    EXPECT_EQ(0, seen.none);
    EXPECT_EQ(0, seen.per_library);
    // Four opens met the lock, yet one line is expected: the refused open reports through its
    // return code, and both opens under NONE say nothing.
    EXPECT_EQ((std::vector<std::string>{"WARNING: Unable to lock '" + path + "'.  Proceeding despite errors."}),
              seen.log);
    EXPECT_EQ(before, seen.content) << "the refused output truncated nothing";
  }
}

// The resource trace records each open, close, rename and deletion.
TEST_F(DiskOpens, MemberFilesInTheResourceTrace) {
  zyntest::TraceRecorder trace;
  const std::string other = lib_path + "/other.zyn7bdat";
  ASSERT_EQ(0, open(HC_OPEN_OUTPUT));
  ASSERT_EQ(0, close_file());
  EXPECT_EQ(0, hc_disk_rename(path.data(), static_cast<int32_t>(path.size()), other.data(),
                              static_cast<int32_t>(other.size()), &pdi));
  EXPECT_EQ(0, hc_disk_delete(other.data(), static_cast<int32_t>(other.size()), nullptr, &pdi));
  // The codes 1 to 4 stand for open, close, rename and deletion, in the order of the calls above;
  // only the rename fills the second path.
  EXPECT_EQ((std::vector<zyntest::TraceEvent>{{1, path, ""}, {2, path, ""}, {3, path, other}, {4, other, ""}}),
            trace.take());
}

}  // namespace
