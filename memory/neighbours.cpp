// What the memory manager needs of its neighbours (tasks and REBs, the
// resource thief, the crash path), reached through the services they
// register. Until a neighbour registers, the defaults below apply: no task
// runs, every owner's pools share one pool list block in VM_GCB, the thief
// frees nothing, and a crash or a fatal error ends the process with the
// crash path's exit code after its text on standard error.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base_crash.h"
#include "base_message_vector.h"
#include "rc_supervisor.h"
#include "base_gcb.h"
#include "base_vagc.h"
#include "vm_debug.h"
#include "vm_internal.h"

namespace zyn::memory {
namespace {

VmNeighbours services{};

}  // namespace

void *running_task() {
  if (services.running_task) return services.running_task();
  const GCB *g = v_global_gcb_anchor;
  return g ? g->running_tcb : nullptr;
}

void *running_reb() { return services.running_reb ? services.running_reb() : nullptr; }

// Task 1 stands for the running task.
void *resolve_task(void *task) { return task == reinterpret_cast<void *>(1) ? running_task() : task; }

WMPoolList *task_pools(void *task) {
  task = resolve_task(task);
  WMPoolList *l = task && services.task_pools ? services.task_pools(task) : nullptr;
  return l ? l : &vmg()->boot_pools;
}

WMPoolList *reb_pools(void *reb) {
  WMPoolList *l = reb && services.reb_pools ? services.reb_pools(reb) : nullptr;
  return l ? l : &vmg()->boot_pools;
}

void *reb_task(void *reb) { return reb && services.reb_task ? services.reb_task(reb) : nullptr; }

uint32_t task_class(void *task) {
  task = resolve_task(task);
  return task && services.task_class ? services.task_class(task) : 0;
}

int64_t *deficit_cell(void *task) {
  task = resolve_task(task);
  int64_t *cell = task && services.task_deficit ? services.task_deficit(task) : nullptr;
  return cell ? cell : &vmg()->boot_deficit;
}

// `vm_increment_deficit`: adds to the running task's deficit; answers the new value.
// The deficit stops at the largest 64-bit value rather than wrapping
// negative on a length near 2^64.
int64_t vm_increment_deficit(uint64_t length) {
  int64_t *cell = deficit_cell(running_task());
  int64_t added = length > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(length);
  if (__builtin_add_overflow(*cell, added, cell)) *cell = INT64_MAX;
  return *cell;
}

void delete_running_task(int32_t code) {
  void *task = running_task();
  if (task && services.delete_task) services.delete_task(task, code);
}

// Without the task manager's answer, the task's own pool is the first one
// made for it: the oldest on its pool list (kept newest first).
MemoryPool *own_task_pool(void *task) {
  task = resolve_task(task);
  if (!task) return nullptr;
  if (services.task_pool) return services.task_pool(task);
  WMPoolList *l = services.task_pools ? services.task_pools(task) : nullptr;
  MemoryPool *oldest = nullptr;
  for (MemoryPool *p = l ? l->first : nullptr; p; p = p->next_owned) oldest = p;
  return oldest;
}

int32_t pin_routine(void *routine, void **out, void *task) {
  if (services.pin_routine) return services.pin_routine(routine, out, task);
  *out = routine;
  return 0;
}

void end_task(void *task, int32_t code) {
  if (task && services.end_task) services.end_task(task, code);
}

void meminc(void *task, uint64_t bytes) {
  task = resolve_task(task);
  if (task && services.meminc) services.meminc(task, bytes);
}

void memdec(void *task, uint64_t bytes) {
  task = resolve_task(task);
  if (task && services.memdec) services.memdec(task, bytes);
}

void set_reb_pool(void *reb, MemoryPool *pool) {
  if (reb && services.set_reb_pool) services.set_reb_pool(reb, pool);
}

int32_t varthst(int32_t kinds, int32_t selection) {
  return services.varthst ? services.varthst(kinds, selection) : 0;
}

int32_t vartcor(int32_t kinds, int32_t (*retry)(void *), void *arg) {
  return services.vartcor ? services.vartcor(kinds, retry, arg) : 0;
}

bool vartuse() {
  if (services.vartuse) return services.vartuse() != 0;
  const GCB *g = v_global_gcb_anchor;
  return !(g && g->vagc && g->vagc->stealing_disabled);
}

void write_stderr(const char *text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

MessageVector *message_vector() {
  const GCB *g = v_global_gcb_anchor;
  return g ? g->message_vector : nullptr;
}

// Writes a text through the console routine of the message and output
// vector; before that exists, to standard error.
void console(const char *text) {
  MessageVector *mv = message_vector();
  if (mv && mv->slot[kMvConsole]) {
    reinterpret_cast<vy_console_fn>(mv->slot[kMvConsole])("%s", text);
    return;
  }
  write_stderr(text);
}

void fatal(int32_t code, const char *module, const char *text) {
  if (services.fatal) services.fatal(code, module, text);
  zyn_crash_before_startup(code, module, text);
}

namespace {

// The crash path the supervisor registered, which brings out the lines the
// console queued for a log; without one the process ends here. Either way
// the caller never goes on.
[[noreturn]] void take_crash_path(MemoryPool *pool, const char *text) {
  if (services.crash) services.crash(pool, text);
  _exit(ZYN_CRASH_EXIT_CODE);
}

// Texts of messages 34 and 35 of set 14, for when no message path exists.
const char *bad_free_text(int32_t kind) {
  return kind == 0 ? "ELEMENT BEING FREED DOES NOT BELONG IN POOL\n" : "ELEMENT BEING FREED CAUSES MEMORY OVERLAP\n";
}

}  // namespace

// The console lines go where the registered crash path will find them;
// without one they go straight to standard error, since nothing would
// bring a queued line out.
void crash(MemoryPool *pool, const char *text) {
  void (*say)(const char *) = services.crash ? console : write_stderr;
  say("\n\n");
  say(text);
  say("\n");
  if (pool) dump_for_crash(pool, nullptr);
  take_crash_path(pool, text);
}

// One line: through the console routine, which ends the line itself; on
// standard error with a line end. A line of a crash dump goes to standard
// error also while no crash path is registered to bring the console's queue out.
void console_line(const char *text, bool for_crash) {
  MessageVector *mv = message_vector();
  if (mv && mv->slot[kMvConsole] && (!for_crash || services.crash)) {
    reinterpret_cast<vy_console_fn>(mv->slot[kMvConsole])("%s", text);
    return;
  }
  write_stderr(text);
  write_stderr("\n");
}

void enter_crash_path(MemoryPool *pool) { take_crash_path(pool, nullptr); }

ZynTbFrame *trace_next(ZynTbFrame *frame) { return services.trace_next ? services.trace_next(frame) : nullptr; }

const char *frame_function(const ZynTbFrame *frame) {
  return services.frame_function ? services.frame_function(frame) : nullptr;
}

uintptr_t frame_pc(const ZynTbFrame *frame) { return services.frame_pc ? services.frame_pc(frame) : 0; }

void frame_label(const ZynTbFrame *frame, char *out, size_t room) {
  if (room) out[0] = '\0';
  if (services.frame_label) services.frame_label(frame, out, room);
}

void task_name(void *task, char name[8]) {
  memset(name, ' ', 8);
  if (task && services.task_name) services.task_name(task, name);
}

// `vvmbdfre`: a free of storage that is not the pool's (kind 0) or that is
// already free (kind 1): message 34 or 35 of set 14 to the running task's
// log, then the running task is deleted. Until a task manager deletes it,
// the process cannot go on with the pool in doubt: it takes the crash path.
void vvmbdfre(int32_t kind) {
  const int32_t number = kind == 0 ? MSG_BAD_FREE_FOREIGN : MSG_BAD_FREE_OVERLAP;
  MessageVector *mv = message_vector();
  if (services.bad_free) {
    services.bad_free(kind);
  } else if (mv && mv->slot[kMvRebMessageLog] && services.crash) {
    reinterpret_cast<vy_reb_msg_log_fn>(mv->slot[kMvRebMessageLog])(running_reb(), MSG_SET_SUPERVISOR, number);
  } else {
    write_stderr(bad_free_text(kind));
  }
  delete_running_task(0);
  take_crash_path(nullptr, nullptr);
}

}  // namespace zyn::memory

extern "C" void vm_set_neighbours(const VmNeighbours *s) { zyn::memory::services = s ? *s : VmNeighbours{}; }
