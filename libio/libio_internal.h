// What the files of library I/O share: the running task's log, the trace
// writers the supervisor installed, and substitution values.
#pragma once
#include <cstdint>

#include "extio_host.h"
#include "extio_task_log.h"

namespace zyn::libio {

// One line in the running task's log.
using zyn::extio::task_log;

// Library and member file paths are the bytes the host has (library I/O
// reads no escapes); the external-I/O host questions (exists, is a folder,
// may be written, facts, open a folder) remove backslash escapes first. A
// path goes to them in this form: each run of backslashes one longer. One
// too long for them is given a length they refuse (ENAMETOOLONG).
struct HostForm {
  char text[kHxPathMax + 1];
  int32_t length;
  HostForm(const char *path, int32_t path_length) {
    length = path && path_length >= 0 ? hx_escape_path(path, path_length, text) : kHxNameTooLong;
    if (length == kHxNameTooLong) {
      text[0] = '\0';
      length = kHxPathMax + 1;
    }
  }
};

// The code of a failed hc_make_tmp_mname (its answer `rc`) for a member
// of the library folder given, with the cause and the folder in the
// running task's log: no storage, a name too long or bad, every temporary
// name taken (RC_LIB_NEW_NAME_TAKEN), the folder refused (no authority), or
// a host failure.
int32_t temporary_name_failure(int32_t rc, const char *folder, int32_t folder_length);

// The resource trace: on, and one line.
bool resource_trace_on();
void resource_trace(int32_t kind, const char *first, const char *second);
// The developer trace writer, or null.
using DeveloperTraceFn = void (*)(const char *format, ...);
DeveloperTraceFn developer_trace();

}  // namespace zyn::libio
