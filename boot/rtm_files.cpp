// The rtm report files: the statement RTM and the monitor's requests write
// the report into the next numbered file "rtm<n>.rtm" of the current
// directory. The directory may be shared (a work directory, /tmp), so a
// file is only ever created new: an existing file or a link in its place is
// never opened, and the next number is tried instead; it is made 0600. A
// file that cannot be made or written whole (a full disk) is told to the
// running task's log and answered with a code; the monitor's requests show
// the same line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "boot_rtm.h"
#include "boot_supervisor.h"
#include "options_message_vector.h"
#include "rc_extio.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

int32_t rtmcount = 0;

namespace zyn::boot {
namespace {

// Names taken by files that were there already before one is free.
constexpr int kNameTries = 1000;
// The report lays out the process's storage (pools, stacks, images with
// their addresses), which would undo address randomisation for anyone who
// read it: it is the process owner's alone, whatever the umask.
constexpr mode_t kReportMode = 0600;
constexpr int kNameRoom = 32;
constexpr int kFailureRoom = 160;

int next_number() {
  const int n = rtmcount;
  rtmcount = n == INT32_MAX ? 0 : n + 1;
  return n;
}

int create_next(char name[kNameRoom]) {
  for (int i = 0; i < kNameTries; ++i) {
    snprintf(name, kNameRoom, "rtm%d.rtm", next_number());
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReportMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The failure as one line, to the running task's log and into `line`.
void log_failure(char (&line)[kFailureRoom], const char *name, const char *what, int error) {
  snprintf(line, sizeof line, "RTM report file %s could not be %s: %s", name, what, strerror(error));
  TCB *t = ht_get_thread_tcb();
  if (!t) t = vtmain();
  void *reb = t ? t->current_reb : nullptr;
  const GCB *g = v_global_gcb_anchor;
  void *slot = g && g->message_vector ? g->message_vector->slot[kMvRebLog] : nullptr;
  vy_reb_log_fn writer = slot ? reinterpret_cast<vy_reb_log_fn>(slot) : vvypsnlgh;
  writer(reb, "%s", line);
}

// One report file at the level: 0, or the code of a file that could not be
// made or written whole, with its line in `failure`.
int32_t write_file(int32_t level, char (&failure)[kFailureRoom]) {
  char name[kNameRoom];
  const int fd = create_next(name);
  if (fd < 0) {
    log_failure(failure, name, "created", errno);
    return RC_XIO_HOST_FAILURE;
  }
  VmLineBuffer buffer;
  buffinit(&buffer, fd, buffwrite);
  rtmall(&buffer, level);
  int error = buffdone(&buffer);
  // A file system may report a failed write only at the close.
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    log_failure(failure, name, "written", error);
    return RC_XIO_HOST_FAILURE;
  }
  return 0;
}

}  // namespace
}  // namespace zyn::boot

extern "C" {

int32_t vartm(int32_t, char **, char *, int32_t) {
  char failure[zyn::boot::kFailureRoom];
  return zyn::boot::write_file(0, failure);
}

int32_t rtmdoit(int32_t level) {
  char failure[zyn::boot::kFailureRoom];
  const int32_t rc = zyn::boot::write_file(level, failure);
  return rc ? rc : level;
}

int32_t rtm_file_to(VmLineBuffer *buffer, int32_t level) {
  char failure[zyn::boot::kFailureRoom];
  const int32_t rc = zyn::boot::write_file(level, failure);
  if (rc != 0) bprintf(buffer, "ERROR: %s", failure);
  return rc;
}

}  // extern "C"
