// The rtm report files: the statement RTM and the monitor's requests write
// the report into the next numbered file "rtm<n>.rtm" of the current
// directory. The directory may be shared (a work directory, /tmp), so a
// file is only ever created new: an existing file or a link in its place is
// never opened, and the next number is tried instead. A file that cannot be
// made is told to the running task's log and answered with a code.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boot_gcb.h"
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
constexpr int kNameRoom = 32;

int next_number() {
  const int n = rtmcount;
  rtmcount = n == INT32_MAX ? 0 : n + 1;
  return n;
}

int create_next(char name[kNameRoom]) {
  for (int i = 0; i < kNameTries; ++i) {
    snprintf(name, kNameRoom, "rtm%d.rtm", next_number());
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void log_failure(const char *name, int error) {
  TCB *t = ht_get_thread_tcb();
  if (!t) t = vtmain();
  void *reb = t ? t->current_reb : nullptr;
  const GCB *g = v_global_gcb_anchor;
  void *slot = g && g->message_vector ? g->message_vector->slot[kMvRebLog] : nullptr;
  vy_reb_log_fn writer = slot ? reinterpret_cast<vy_reb_log_fn>(slot) : vvypsnlgh;
  writer(reb, "RTM report file %s could not be created: %s", name, strerror(error));
}

// One report file at the level: 0, or the code of a file that could not be made.
int32_t write_file(int32_t level) {
  char name[kNameRoom];
  const int fd = create_next(name);
  if (fd < 0) {
    log_failure(name, errno);
    return RC_XIO_HOST_FAILURE;
  }
  VmLineBuffer buffer;
  buffinit(&buffer, fd, buffwrite);
  rtmall(&buffer, level);
  buffdone(&buffer);
  close(fd);
  return 0;
}

}  // namespace
}  // namespace zyn::boot

extern "C" {

int32_t vartm(int32_t, char **, char *, int32_t) { return zyn::boot::write_file(0); }

int32_t rtmdoit(int32_t level) {
  const int32_t rc = zyn::boot::write_file(level);
  return rc ? rc : level;
}

}  // extern "C"
