// The rtm report of the process's storage and the files and monitor
// commands that write it (boot/rtm_report.cpp, boot/rtm_files.cpp).
#pragma once
#include <cstdint>

#include "memory_line_buffer.h"

extern "C" {

// The whole report; detail level 0 reads kernel pools and areas under
// their locks, any other level without.
void rtmall(VmLineBuffer *buffer, int32_t level);
// The stack lines: one per task on the ring, from MAIN.
void rtmstack(VmLineBuffer *buffer);
// The monitor command "rtm DOIT|ONE|TWO|THREE" to a descriptor or a
// socket-services connection; both answer 1 so the server reads on, or 0
// (the connection ends) when the descriptor took not all of the reply.
int32_t rtm_cmd(const char *command, int64_t descriptor);
int32_t rtmwqs_cmd(const char *command, int64_t connection);
void rtmone(VmLineBuffer *buffer);
void rtmtwo(VmLineBuffer *buffer);
void rtmthree(VmLineBuffer *buffer);

// The next report file "rtm<n>.rtm" in the current directory at the given
// detail level: the level, or a code (the failure told to the running
// task's log) when no file could be made or written whole.
int32_t rtmdoit(int32_t level);
// The same for the monitor: 0 or the code, and the failure's line on the
// monitor's buffer too.
int32_t rtm_file_to(VmLineBuffer *buffer, int32_t level);
// The number the next report file takes.
extern int32_t rtmcount;

}  // extern "C"
