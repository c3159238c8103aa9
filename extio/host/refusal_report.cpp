// Why the path walker refused a path, in the running task's log: the caller
// sees the path and the reason beside the return code of the refused call.
#include <cstdint>

#include "extio_task_log.h"
#include "host/open_report.h"
#include "kernelhelp_paths.h"

void zyn::extio::report_refusal(const char *path, int32_t length, uint32_t refusal) {
  if (refusal == 0) return;
  task_log("ERROR: %*s was refused: %s.", static_cast<int>(length), path ? path : "",
           zyn::kernelhelp::path_refusal_text(static_cast<zyn::kernelhelp::PathRefusal>(refusal)));
}
