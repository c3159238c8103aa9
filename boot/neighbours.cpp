// The supervisor fills the hook tables through which lower layers reach
// higher ones (the memory manager's fatal errors, the utility routines'
// traceback and abort, the option services' calls into the task manager,
// library I/O and the supervisor). Boot is the one layer that sees every
// service, so every table is filled here, before any service starts.
#include "extio_services.h"
#include "libio_services.h"
#include "memory_services.h"
#include "options_services.h"
#include "boot_supervisor.h"
#include "supervisor_area.h"
#include "tasks_services.h"
#include "util_services.h"

extern "C" void vv_fill_neighbours(void) {
  VmNeighbours vm{};
  vm.fatal = wynever;
  vm.crash = [](MemoryPool *, const char *) { vy_crash_path(); };
  vm_set_neighbours(&vm);

  VzNeighbours vz{};
  vz.traceback = vttrcbk;
  vz.abort_process = habort;
  vz_set_neighbours(&vz);

  VyNeighbours vy{};
  vy.log_error = vtlogerrmsg;
  vy.timing = vtptime;
  vy.member_edit = vcsxrtn;
  vy.cde = vacde;
  vy.rtm = vartm;
  vy.terminate = vaterm;
  vy.task_scratch = hxtatcb;
  vy.task_block = hx_task_block;
  vy.portable_callback_rows = pkt_cb_routines;
  vy_set_neighbours(&vy);
}
