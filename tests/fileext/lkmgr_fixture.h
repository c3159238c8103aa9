// Shared fixture of the lock manager tests: boots the stand-in kernel from
// the installation root (with lxloc, which the manager's path conversion
// needs), creates a lock manager instance in the test process, records what
// it journals, restores the host-call table after each test, and offers a
// competing lock holder in another process and a reader of /proc/locks.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

#include "fileext_lkmgr.h"
#include "lkmgr_host.h"
#include "rc_lkmgr.h"
#include "extension_kernel.h"
#include "recording_journal.h"
#include "scratch_dir.h"

namespace lkmgrtest {

using zyntest::RecordingJournal;
using zyntest::Report;

using zyntest::boot_extension_kernel;
using zyntest::kernel_set_fail;

// A lock in /proc/locks: its kind ("POSIX", "OFDLCK"), READ or WRITE, and the
// process it names (-1 for an open-file-description lock).
struct ProcLock {
  std::string kind;
  std::string type;
  int pid;
  std::string line;  // as /proc/locks shows it
};
std::vector<ProcLock> proc_locks(const std::string &path);
// The entries as text, for failure messages.
std::string describe(const std::vector<ProcLock> &locks);

// A process (python3 fcntl.lockf) holding a whole-file lock on a file
// until it is destroyed.
class Holder {
 public:
  Holder(const std::string &path, bool exclusive);
  ~Holder();
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool ready_ = false;
};

// A request record with the kernel text of its path kept alive beside it.
struct Request {
  std::u32string text;
  LockRequest r{};
  explicit Request(const std::string &path, uint32_t flags = O_RDWR | O_CREAT, uint32_t permission = 0644,
                   uint32_t options = 0);
  Request(const Request &) = delete;
  Request &operator=(const Request &) = delete;
  LockRequest *rec() { return &r; }
};

class LkmgrTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs after the kernel boots and before the instance is created.
  virtual void BeforeCreate() {}

  // lkmgrlockget of a path; the status lands in *status (and in last_status).
  LockHandle *get(const std::string &path, uint32_t type, uint32_t flags = O_RDWR | O_CREAT,
                  uint32_t options = 0, Request *keep = nullptr);
  TKStatus release(LockHandle *handle, uint32_t release_flags = 0);
  // The node the manager keeps for a path's file, or null.
  ResourceNode *node_of(const std::string &path);
  int descriptor(LockHandle *handle) const { return handle->file->descriptor; }

  TKHandle *h = nullptr;
  LkmgrExtension *lm = nullptr;
  RecordingJournal jnl;
  zyntest::ScratchDir dir;
  TKStatus last_status = 0;
  Request *last_request = nullptr;
  std::deque<Request> requests;
};

bool exists(const std::string &path);

}  // namespace lkmgrtest
