// What the files of library I/O share: the running task's log, the trace
// writers the supervisor installed, and substitution values.
#pragma once
#include <cstdint>

#include "extio_task_log.h"

namespace zyn::libio {

// One line in the running task's log.
using zyn::extio::task_log;

// The resource trace: on, and one line.
bool resource_trace_on();
void resource_trace(int32_t kind, const char *first, const char *second);
// The developer trace writer, or null.
using DeveloperTraceFn = void (*)(const char *format, ...);
DeveloperTraceFn developer_trace();

}  // namespace zyn::libio
