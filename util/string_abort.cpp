// The fatal stop for a string routine called with the length -1: the
// traceback of the running task, an empty console line, then the abort.
// Traceback and abort belong to higher layers and are reached through the
// hooks they register; without them the stop is still an abort.
#include <cstdlib>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "neighbours.h"
#include "util_strings.h"

namespace {
constexpr char kHeading[] = "WZ String Routines do not accept -1 anymore.";
}  // namespace

extern "C" void vvztrbk(void) {
  GCB *gcb = v_global_gcb_anchor;
  // The current task, or the main task (handle 1) before any task runs.
  void *task = gcb && gcb->current_task_cell && *gcb->current_task_cell ? *gcb->current_task_cell
                                                                          : reinterpret_cast<void *>(1);
  const VzNeighbours &above = zyn::util::neighbours();
  if (above.traceback) above.traceback(task, kHeading, kTracebackFrames, "vvztrbk", 0, 0);
  if (gcb && gcb->message_vector && gcb->message_vector->slot[kMvConsole])
    reinterpret_cast<vy_console_fn>(gcb->message_vector->slot[kMvConsole])("");
  if (above.abort_process) above.abort_process();
  abort();  // habort returns only when SIGABRT is caught; end anyway
}
