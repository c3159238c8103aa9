// What the code generator's files share: its control block, the binding
// routines the supervisor registered, and the log line of the running task.
#pragma once
#include "codegen_services.h"

namespace zyn::codegen {

// The control block in the global control block; null before it is laid out.
WgControl *control();
const VgNeighbours &neighbours();

// One line in the running task's log through the message vector's REB log
// routine (every argument a 64-bit word); nothing while there is no writer.
void log_line(const char *format, int64_t length, const char *text);

// Lines for a stream's owner: the message vector's REB log routine (every
// argument a 64-bit word), null while there is none.
using OwnerLog = void (*)(void *owner, const char *format, ...);
OwnerLog owner_log();

}  // namespace zyn::codegen
