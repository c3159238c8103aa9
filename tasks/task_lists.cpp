// Task lists for people: one line per task of the ring, the run queues of
// priorities 0 to 4, and a numbered list to choose a task from. They read
// the ring and the queues without the scheduler mutex (callers include the
// debug monitor's signal handler and the error paths): what they print is
// a snapshot. Each stops at its capacity without a marker.
#include <cstdio>
#include <cstring>

#include "tasks_traceback.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

// Handles and REB addresses print as the 8 hex digits of their low 32 bits.
uint32_t low32(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

constexpr int kShownPriorities = 5;
constexpr int kLineBytes = 160;

// Each task of the ring once, from MAIN, while visit returns true.
template <typename Visit>
void each_task(Visit visit) {
  GCB *g = v_global_gcb_anchor;
  if (g && g->task_block) each_in_ring(g->task_block->main_task, visit);
}

}  // namespace

extern "C" {

const char *vtdstate(const TCB *task) {
  const TCB *t = task == kRunningTask ? running() : task;
  return t ? vt_state_name(t->state) : vt_state_name(-1);
}

char *vtstrcat(char *destination, const char *text) {
  size_t n = strlen(text);
  memcpy(destination, text, n);
  return destination + n;
}

int32_t vtglist(char *buffer, int32_t capacity) {
  int32_t length = 0;
  buffer[0] = '\0';
  each_task([&](TCB *t) {
    char line[kLineBytes];
    int n = snprintf(line, sizeof line, "%08x [%-8.8s] [%s] pri[%d] reb[%08x]", low32(t->handle), t->short_name,
                     vt_state_name(t->state), t->priority, low32(t->current_reb));
    if (t->state == TASK_WAITING)
      n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "  C[%d] N[%d]", t->wait_posted, t->wait_needed);
    if (static_cast<int64_t>(length) + n > capacity) return false;
    memcpy(buffer + length, line, static_cast<size_t>(n));
    length += n;
    buffer[length++] = '\n';
    buffer[length] = '\0';
    return true;
  });
  return length;
}

int32_t vtdrunq(char *buffer, int32_t capacity) {
  int32_t length = 0;
  buffer[0] = '\0';
  GCB *g = v_global_gcb_anchor;
  TaskManagerBlock *b = g ? g->task_block : nullptr;
  for (int q = 0; q < kShownPriorities; ++q) {
    length += snprintf(buffer + length, kLineBytes, "[Priority %d]\n", q);
    for (TCB *t = b ? b->run_heads[q] : nullptr; t; t = t->run_link) {
      char line[kLineBytes];
      int n = snprintf(line, sizeof line, "  %08x  [%-8.8s]\n", low32(t->handle), t->short_name);
      if (static_cast<int64_t>(length) + n > static_cast<int64_t>(capacity) - 1) break;
      memcpy(buffer + length, line, static_cast<size_t>(n) + 1);
      length += n;
    }
  }
  return length;
}

int32_t vtgtname(char *buffer, int32_t capacity, void **handles, int32_t maximum, const char *trailer) {
  int32_t length = 0;
  int32_t index = 0;
  buffer[0] = '\0';
  each_task([&](TCB *t) {
    if (index >= maximum) return false;
    char line[kLineBytes];
    int n = snprintf(line, sizeof line, "[%3d] %08x [%-8.8s]  \n", index, low32(t->handle), t->short_name);
    if (static_cast<int64_t>(length) + n > capacity) return false;
    memcpy(buffer + length, line, static_cast<size_t>(n) + 1);
    length += n;
    handles[index++] = t->handle;
    return true;
  });
  if (trailer) {
    size_t room = capacity > length ? static_cast<size_t>(capacity - length) : 0;
    size_t n = strnlen(trailer, room);
    memcpy(buffer + length, trailer, n);
    length += static_cast<int32_t>(n);
  }
  buffer[length] = '\0';
  return index - 1;
}

}  // extern "C"
