// What the host layer's files share: tasks and their pools as the host
// layer sees them, the running task's scratch buffers, the start-up
// descriptor table, and lines into the log.
//
// The host layer also runs without a task manager (tools and tests that use
// it alone): then there is no task, storage comes from the system pool (the
// C library before the memory manager runs) and the program has one host
// task block of its own.
#pragma once
#include <cstdint>

#include "extio_services.h"
#include "memory_pool.h"
#include "tasks_tcb.h"

namespace zyn::extio {

// True once the task manager has its main task.
bool tasks_running();
// The TCB a task handle names: null and 1 stand for the running task; a
// pointer that is not a TCB (its first word is not its own address), or no
// task manager, gives null.
TCB *task_of(void *task);

// The memory manager's system pool, or a pool over the C library before the
// memory manager runs.
MemoryPool *system_pool();
// The pool results are allocated from for a task argument: none given, the
// system pool; else the task's pool (the system pool when it has none).
MemoryPool *result_pool(void *task);

// The running task's host task block with its buffers made (hxtatcb), or
// null when it cannot be had.
HostTaskBlock *running_scratch();

// The task's external-I/O path scratch block, null when it has none; the
// running task's with its buffers made (vxtatcb), or null.
HostTaskBlock *path_scratch(void *task);
HostTaskBlock *running_path_scratch();

// Descriptors 3 to 9 that were open when the process started (hxinitbc).
bool preopened(int32_t descriptor);
int32_t last_preopened();

// Blocks of `bytes` from a pool, null when none; frees with the same size.
void *pool_alloc(MemoryPool *pool, uint64_t bytes, bool zero);
void pool_free(MemoryPool *pool, void *block, uint64_t bytes);
// A NUL-terminated copy of `length` bytes from the pool, or null.
char *pool_copy(MemoryPool *pool, const char *text, int32_t length);

// Writes to the running task's log that the host lock of a file could not
// be set again (hx_relock).
void log_relock_failure(const char *path);

}  // namespace zyn::extio
