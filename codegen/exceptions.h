// Faults in generated code: the handler the task-signal dispatcher asks
// first about task signal 3 while a stream runs, and what it leaves for
// the glue and the client's callback.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

extern "C" {

// Fault kinds passed to the callback.
constexpr int64_t WG_FAULT_OVERFLOW = 1;
constexpr int64_t WG_FAULT_DIVIDE = 2;
constexpr int64_t WG_FAULT_OUTSIDE = 4;  // not in the stream's code, or no register state
constexpr int64_t WG_FAULT_OTHER = 5;

// The resume record handed to the callback: a task answered 0 without a
// place to resume in its code continues where the record was set (wtresum).
constexpr size_t kWgResumeRecordBytes = sizeof(jmp_buf) > 96 ? sizeof(jmp_buf) : 96;
alignas(16) extern unsigned char jmp[kWgResumeRecordBytes];

// The dispatcher's first say on a fault record (task signal 3): 0x300E
// (not the stream's: the task's own handlers run), 0x4C4E6F65 (resume the
// interrupted context as now set), 0x8000301F (fatal: the record's status
// ends the task) or 0 (resumed through the resume record).
int32_t hgexcept(void *record);

}  // extern "C"
