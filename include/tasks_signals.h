// Task signals: numbered events 0-21 sent to a task, queued on it and
// delivered when it passes a poll point (at once when a task signals
// itself), and the per-task handler stacks ("traps") of signals 1-21 that
// delivery runs newest first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"
#include "tasks_tcb.h"

extern "C" {

constexpr int32_t kTaskSignalLast = 21;   // signals are 0-21; handler stacks cover 1-21
constexpr int32_t TASK_SIGNAL_END = 0;    // asks the task to end
constexpr int32_t TASK_SIGNAL_ATTENTION = 1;
constexpr int32_t TASK_SIGNAL_EXCEPTION = 3;

// Resume code that means a resume target is already set (by the code
// generator's exception handler).
constexpr int32_t kResumeTargetSet = 0x4C4E6F65;

// Signal block, 96 bytes, from the task manager's free list or the pool of
// MAIN's current REB; never given back to a pool.
struct SignalBlock {
  SignalBlock *next;     // receiver's queue (or free list); 1 once delivered to a waiting sender
  SignalBlock *origin;   // 1: back to the free list when delivered; else the sender's chain link
  int64_t size;          // 96
  int32_t signal;        // 0-21
  int32_t reserved;
  void *argument;        // the sender's record for the handlers
  ECB *ecb;              // posted by the delivery; &inline_ecb when the sender waits
  ECB inline_ecb;
  uint64_t reserved2[2];
};
static_assert(sizeof(SignalBlock) == 96);
static_assert(offsetof(SignalBlock, signal) == 24 && offsetof(SignalBlock, inline_ecb) == 48);

inline SignalBlock *const kSignalDelivered = reinterpret_cast<SignalBlock *>(1);
inline SignalBlock *const kSignalFreeOnDelivery = reinterpret_cast<SignalBlock *>(1);

// What a handler receives: the sender's record, or the default one (size 24,
// flag 1, code 0).
struct TaskSignalRecord {
  int32_t index;
  int32_t size;          // 24, or 48 with a context
  int64_t flag;
  int32_t code;
  int32_t sub_code;      // 48-byte form
  void *context;
};
static_assert(offsetof(TaskSignalRecord, code) == 16 && sizeof(TaskSignalRecord) == 32);

// A handler: returns 0x300E to pass the signal on to the next older handler.
using TaskSignalHandler = int32_t (*)(TaskSignalRecord *record);

int32_t wtsignl(void *task, int32_t signal, void *argument, ECB *ecb);
int32_t wtpoll(void);
int32_t vtwakeuptask(TCB *task);
int32_t wtspush(void *task, int32_t signal, TaskSignalHandler handler);
TaskSignalHandler wtspop(void *task, int32_t signal);
TaskSignalHandler wtstrap(void *task, int32_t signal, TaskSignalHandler handler);
TaskSignalHandler wtgtrap(void *task, int32_t signal);
int32_t vtexpss(SignalHandlerStack *stack, MemoryPool *pool, const SignalHandlerStack *source);
int32_t vtinhsig_inherit_signals(void *task, void *from);
int32_t wtresum(void *resume_point, int32_t code);
// Sets the interrupted program counter of a fault record's context to
// `address` (the next one to address + 4) and resumes the task there: 0.
int32_t wtsetpc(void *unused, void *address, void *record);
void *vtfresig(void *list);
void *vtfreblk(void *chain, int32_t keep);
int32_t vt_host_req(void);
int32_t vtfhful(void);
// Delivers task signal `index` to the running task now.
int32_t vvtdosg(int32_t index, int32_t host_signal, void *record, ECB *ecb);

}  // extern "C"
