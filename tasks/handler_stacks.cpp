// The task-signal handler stacks ("traps") of a task: one stack per signal
// 1-21 inside the TCB, each an array of routine addresses from the task's
// pool that doubles when full. Signal numbers outside 1-21 would index past
// the 21 stacks and are refused.
#include <cstring>

#include "kernelhelp.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_signals.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

constexpr int16_t kFirstCapacity = 8;
constexpr int32_t kArrayFlags = static_cast<int32_t>(WM_KEEPL);

bool in_range(int32_t signal) { return signal >= 1 && signal <= kTaskSignalLast; }

SignalHandlerStack *stack_of(TCB *t, int32_t signal) { return &t->handler_stacks[signal - 1]; }

void **base_of(const SignalHandlerStack *s) { return s->newest - s->count + 1; }

uint64_t array_bytes(int64_t capacity) { return static_cast<uint64_t>(capacity) * sizeof(void *); }

void **allocate(MemoryPool *pool, int64_t capacity) {
  if (!pool) return nullptr;
  void *block = vmalloc_handler(pool, array_bytes(capacity), kArrayFlags);
  return block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK ? nullptr : static_cast<void **>(block);
}

// Gives the stack an array of `capacity` entries holding its entries.
bool regrow(TCB *t, SignalHandlerStack *s, int64_t capacity) {
  if (capacity > INT16_MAX) return false;
  void **array = allocate(t->task_pool, capacity);
  if (!array) return false;
  if (s->capacity > 0) {
    void **old = base_of(s);
    if (s->count > 0) memcpy(array, old, static_cast<size_t>(s->count) * sizeof(void *));
    vmfree_handler(t->task_pool, old, array_bytes(s->capacity), kArrayFlags);
  }
  s->capacity = static_cast<int16_t>(capacity);
  s->newest = array + s->count - 1;
  return true;
}

int32_t push(TCB *t, SignalHandlerStack *s, void *handler) {
  if (s->count >= s->capacity && !regrow(t, s, s->capacity ? 2 * s->capacity : kFirstCapacity)) return RC_NOMEM;
  *++s->newest = handler;
  ++s->count;
  return 0;
}

// For signal 3 of a task that runs generated code: the code generator's
// exception handler goes in first, as the oldest handler. True when it was
// pushed now.
bool install_codegen_handler(TCB *t, int32_t signal) {
  if (signal != TASK_SIGNAL_EXCEPTION || !t->codegen_state) return false;
  auto *installed = static_cast<int32_t *>(t->codegen_state);
  auto hgexcept = neighbours().hgexcept;
  if (*installed != 0 || !hgexcept) return false;
  if (push(t, stack_of(t, signal), reinterpret_cast<void *>(hgexcept)) != 0) return false;
  *installed = 1;
  return true;
}

}  // namespace
}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t wtspush(void *task, int32_t signal, TaskSignalHandler handler) {
  if (!in_range(signal)) return RC_TASK_SIGNAL_RANGE;
  TCB *t = resolve(task);
  if (!t) return RC_TASK_GONE;
  if (!handler) return RC_SIGNAL_NO_HANDLER;
  fpsync();
  install_codegen_handler(t, signal);
  return push(t, stack_of(t, signal), reinterpret_cast<void *>(handler));
}

TaskSignalHandler wtspop(void *task, int32_t signal) {
  TCB *t = in_range(signal) ? resolve(task) : nullptr;
  if (!t) return nullptr;
  fpsync();
  SignalHandlerStack *s = stack_of(t, signal);
  if (s->count <= 0) return nullptr;
  void *h = *s->newest--;
  --s->count;
  return reinterpret_cast<TaskSignalHandler>(h);
}

TaskSignalHandler wtstrap(void *task, int32_t signal, TaskSignalHandler handler) {
  TCB *t = in_range(signal) ? resolve(task) : nullptr;
  if (!t) return nullptr;
  fpsync();
  SignalHandlerStack *s = stack_of(t, signal);
  // The code generator's handler just put in stays below the new one.
  if (install_codegen_handler(t, signal)) {
    push(t, s, reinterpret_cast<void *>(handler));
    return nullptr;
  }
  if (s->capacity == 0 && !regrow(t, s, kFirstCapacity)) return nullptr;
  if (s->count > 0) {
    void *old = *s->newest;
    *s->newest = reinterpret_cast<void *>(handler);
    return reinterpret_cast<TaskSignalHandler>(old);
  }
  s->newest = base_of(s);
  *s->newest = reinterpret_cast<void *>(handler);
  s->count = 1;
  return nullptr;
}

TaskSignalHandler wtgtrap(void *task, int32_t signal) {
  TCB *t = in_range(signal) ? resolve(task) : nullptr;
  if (!t) return nullptr;
  SignalHandlerStack *s = stack_of(t, signal);
  return s->count > 0 ? reinterpret_cast<TaskSignalHandler>(*s->newest) : nullptr;
}

int32_t vtexpss(SignalHandlerStack *stack, MemoryPool *pool, const SignalHandlerStack *source) {
  // The stack's capacity (as the caller set it from the source) sizes the
  // new array; the caller has given back any array the stack had.
  int64_t capacity = stack->capacity > 0 ? stack->capacity : kFirstCapacity;
  if (capacity < source->count) capacity = source->count;
  if (capacity > INT16_MAX) return RC_NOMEM;
  void **array = allocate(pool, capacity);
  if (!array) return RC_NOMEM;
  if (source->count > 0) memcpy(array, base_of(source), static_cast<size_t>(source->count) * sizeof(void *));
  stack->capacity = static_cast<int16_t>(capacity);
  stack->count = source->count;
  stack->newest = array + source->count - 1;
  return 0;
}

int32_t vtinhsig_inherit_signals(void *task, void *from) {
  TCB *t = resolve(task), *f = resolve(from);
  if (!t || !f) return RC_TASK_GONE;
  for (int32_t i = 0; i < kTaskSignalLast; ++i) {
    const SignalHandlerStack *source = &f->handler_stacks[i];
    if (source->count <= 0) continue;
    SignalHandlerStack *s = &t->handler_stacks[i];
    if (s->newest && s->capacity > 0) vmfree_handler(t->task_pool, base_of(s), array_bytes(s->capacity), kArrayFlags);
    *s = SignalHandlerStack{nullptr, source->capacity, source->count, 0};
    if (int32_t rc = vtexpss(s, t->task_pool, source)) {
      *s = SignalHandlerStack{};
      return rc;
    }
  }
  return 0;
}

}  // extern "C"
