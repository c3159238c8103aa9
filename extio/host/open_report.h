// What the host routines tell about the files they touch: the console
// lines of open tracing while PRTOPENS is on, and the resource trace of a
// file whose access was checked.
#pragma once
#include <cstdint>

namespace zyn::extio {

// PRTOPENS lines for an open of `path` (as the caller gave it) that
// answered `error` (0: opened); nothing while the option is off.
void report_open(const char *path, int32_t length, int32_t error);

// Why the path walker refused the host path (a PathRefusal of
// include/kernelhelp_paths.h), as a line of the running task's log.
void report_refusal(const char *path, int32_t length, uint32_t refusal);

// While the resource trace is on, reports the NUL-terminated host path as
// referenced unless it names a directory.
void trace_reference(const char *path);

// The access check of kind 1, 4, 8 or 16 (hx_disk_access's kinds) on an
// unescaped host path: 0, the errno, or EINVAL for another kind.
int32_t hx_access_check(const char *path, int32_t kind);

}  // namespace zyn::extio
