// The host pre-initialiser hainitbc and the ZYNINFG switch: whether the
// process runs in the foreground of a terminal. A process without a
// terminal to ask, or outside the terminal's foreground group, runs in the
// background, and console lines then go to the log instead.
#include <fcntl.h>
#include <unistd.h>

#include "boot_host_services.h"
#include "boot_supervisor.h"
#include "memory_gcb.h"
#include "options_message_vector.h"
#include "options_services.h"

namespace {

// The terminal's foreground group: standard input's terminal, else the
// controlling terminal; -1 when neither answers.
pid_t terminal_foreground_group() {
  pid_t group = tcgetpgrp(0);
  if (group >= 0) return group;
  int fd = hv_sysopen("/dev/tty", O_RDONLY, 0);
  if (fd < 0) return -1;
  group = tcgetpgrp(fd);
  close(fd);
  return group;
}

}  // namespace

extern "C" {

int32_t hainitbc(void) {
  GCB *g = v_global_gcb_anchor;
  long page = sysconf(_SC_PAGESIZE);
  if (g && g->vm_gcb && page > 0) g->vm_gcb->page_size = static_cast<uint64_t>(page);
  pid_t group = terminal_foreground_group();
  if (g && g->vagc && (group < 0 || group != getpgrp())) g->vagc->flags_a |= VAGC_A_BACKGROUND;
  return 0;
}

int32_t haignbg(WYR_CALLBACK *record) {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->vagc) return 0;
  const bool foreground = record && record->value.number != 0;
  void *writer;
  if (foreground) {
    g->vagc->flags_a &= ~VAGC_A_BACKGROUND;
    writer = reinterpret_cast<void *>(&vvytocons);
  } else {
    g->vagc->flags_a |= VAGC_A_BACKGROUND;
    writer = reinterpret_cast<void *>(&vvypslog);
  }
  if (g->message_vector) g->message_vector->slot[kMvConsole] = writer;
  return 0;
}

}  // extern "C"
