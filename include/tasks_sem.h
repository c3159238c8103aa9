// Task semaphores: a 32-byte word embedded in the record it guards, taken
// shared or exclusively by tasks and handed to waiting tasks first come,
// first served. The bookkeeping of who holds it lives in holder records
// (`SemPort`) kept on two lists anchored in the global control block: every
// record ever made (never freed), and the free ones.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"

extern "C" {

constexpr int32_t SEM_MAGIC = 0x4239256;  // TaskSemaphore::magic once initialised

// vtsgt modes.
constexpr int32_t SEM_NOWAIT = 0x1;       // refuse with RC_SEM_BUSY instead of waiting
constexpr int32_t SEM_SHARED = 0x2;       // a shared hold; without it exclusive
constexpr int32_t SEM_EXCLUSIVE = 0x0;

// Holder record, 64 bytes, zero-filled from the process heap pool.
// Invariants (checked by vt_semport_sane):
//  - a record is on the all-records list from its making on, and on the free
//    list exactly while its hold count is 0 and it is no semaphore's primary;
//  - the primary of a held semaphore has primary == itself and counts every
//    hold in force (its own, when it has an owner, and one per secondary);
//  - a secondary record has hold count 1 and mode mask 2 while it holds;
//  - waiters (first/last, linked through TCB::sem_next_waiter/prev) are kept
//    on the primary only, in arrival order, each with sem_wait == primary.
struct SemPort {
  SemPort *free_next;         // free list
  SemPort *all_next;          // list of all records
  SemPort *primary;           // the semaphore's primary record (itself when primary)
  TCB *owner;                 // the holding task; null for a hold without a task
  TaskSemaphore *semaphore;   // the guarded semaphore
  TCB *first_waiter;          // primary only
  TCB *last_waiter;
  int32_t mode_mask;          // SEM_SHARED while every hold is shared, 0 after an exclusive grant
  int32_t hold_count;         // primary: holds in force; secondary: 1 while holding
};
static_assert(sizeof(SemPort) == 64);
static_assert(offsetof(SemPort, owner) == 24 && offsetof(SemPort, first_waiter) == 40);
static_assert(offsetof(SemPort, mode_mask) == 56 && offsetof(SemPort, hold_count) == 60);

TaskSemaphore *wtsini(TaskSemaphore *semaphore);
int32_t vtsgt(TaskSemaphore *semaphore, int32_t mode);
// The semaphore's address, or the error policy's answer to a release that
// holds nothing.
intptr_t vtsfr(TaskSemaphore *semaphore);
int32_t wtstid(TaskSemaphore *semaphore, void *task);
int32_t wtgotsemaphores(void *task);
SemPort *vtsgtfr(void);
SemPort *vt_get_semport(TaskSemaphore *semaphore);
SemPort *vt_get_semreal(TaskSemaphore *semaphore);
int32_t vtsem_wait(SemPort *primary, TaskSemaphore *semaphore, int32_t mode);
int32_t vtsemrm(void *primary, TCB *task);

// The deletion gate on a task's own semaphore: closed (held with no owning
// task) when its deletion starts, opened by the deleting task at the end so
// that every task waiting for the deletion goes on.
void vt_deletion_gate_close(TCB *task);
void vt_deletion_gate_open(TCB *task);
// Releases every semaphore the task still holds, leaving status
// RC_SEM_HOLDER_DELETED in each tagged one for its next holder.
void vt_release_held_semaphores(TCB *task);

// The crash path's release of waits: every task waiting for another task's
// deletion, and every task waiting on a semaphore the crashed task holds,
// leaves its wait with RC_TASK_CRASHED and no hold. (The crashed task waits
// until the shutdown deletes it, holding what it holds; its deletion then
// releases its semaphores.)
void vt_crash_release_semaphores(TCB *crashed);

// Checks the invariants in SemPort's comment over every record; true when
// they hold.
bool vt_semport_sane(void);

}  // extern "C"

namespace zyn::tasks {
// The in-place get that other components use in place of vtsgt: a tagged
// free semaphore is taken without a call into the search; the result is
// always that of vtsgt.
int32_t semaphore_get_fast(TaskSemaphore *semaphore, int32_t mode);
// Its release: the one hold of a tagged semaphore without waiters is ended
// in place; the result is always that of vtsfr.
intptr_t semaphore_free_fast(TaskSemaphore *semaphore);
}  // namespace zyn::tasks
