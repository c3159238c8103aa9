// ZYNCORVA's actions for the tests of a crash that the main image waits on:
// a task of its own takes the crash path while the main image waits for
// something only that task would give.
//
//   crashsem     the task holds a semaphore the main image asks for;
//   crashdelete  the task holds its poll point, and the main image waits
//                for the task's deletion;
//   crashqueue   the task made a message queue the main image receives
//                from.
//
// In each the main image then writes "NOTE: ZYNCORVA's wait ended with
// <code>." and waits for the supervisor's shutdown request, as the action
// "wait" does.
#include "crash_actions.h"

#include <cstdio>
#include <cstring>

#include "action_lines.h"
#include "boot_supervisor.h"
#include "kernel_queue.h"
#include "task_start.h"
#include "tasks_msgq.h"
#include "tasks_sem.h"
#include "tasks_services.h"

namespace zyn::zyncorva {

namespace {

enum class Kind { kSemaphore, kDeletion, kQueue };

Kind g_kind = Kind::kSemaphore;
TaskSemaphore g_semaphore{};
ECB g_ready{}, g_go{};
int32_t g_queue = 0, g_handle = 0;
TCB *g_main = nullptr;
ComponentDescriptor g_component = zyn_component("zyncrash", nullptr, 1);

void wait_on(ECB *ecb) {
  ECB *wait[1] = {ecb};
  int32_t which = 0;
  wtgwait(&which, 1, 1, wait);
}

// The task that crashes: it takes what the main image will wait for, says
// so, and crashes once told to go.
int32_t crashing_task(int32_t, void **) {
  switch (g_kind) {
    case Kind::kSemaphore: vtsgt(&g_semaphore, 0); break;
    case Kind::kDeletion: wtselfo()->poll_hold = 1; break;
    case Kind::kQueue:
      if (whcreat(0, &g_queue, 0, 0, reinterpret_cast<void *>(1), 0) == 0)
        whopen(g_queue, &g_handle, WH_ACCESS_READ, g_main);
      break;
  }
  wtgpost(&g_ready, 0);
  wait_on(&g_go);
  vacrash();
  ECB never{};
  for (;;) wait_on(&never);
}

}  // namespace

bool run_crash_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "crashsem") == 0)
    g_kind = Kind::kSemaphore;
  else if (strcmp(what, "crashdelete") == 0)
    g_kind = Kind::kDeletion;
  else if (strcmp(what, "crashqueue") == 0)
    g_kind = Kind::kQueue;
  else
    return false;
  g_main = wtselfo();
  TCB *task = start_module_task("ZYNCRASH", "zyncrash",
                                reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&crashing_task)),
                                &g_component, 0);
  if (!task) {
    action_failed(log, "could not start its task");
    return true;
  }
  wait_on(&g_ready);
  wtgpost(&g_go, 0);
  int32_t rc = 0;
  switch (g_kind) {
    case Kind::kSemaphore: rc = vtsgt(&g_semaphore, 0); break;
    case Kind::kDeletion: rc = wtdelet(task, 0, 0); break;
    case Kind::kQueue: {
      WhDescriptor d{};
      rc = whrecv(g_handle, &d, WH_RECV_WAIT, nullptr);
      break;
    }
  }
  char text[16];
  snprintf(text, sizeof text, "%X", static_cast<unsigned>(rc));
  log("NOTE: ZYNCORVA's wait ended with %s.%n", text);
  wait_for_shutdown_request();
  return true;
}

}  // namespace zyn::zyncorva
