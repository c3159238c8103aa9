// Task-manager start-up: the choice of task mode (vtusethr) and the
// initialiser vtinit, which makes the pools and locks, starts MAIN, creates
// the system tasks and the kernel task, and publishes the external posts.
#include <initializer_list>

#include "memory_services.h"
#include "nls.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "vt_internal.h"
#include "reb_log.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kMinStackFloor = 65536;
constexpr uint64_t kTcbsPerExtension = 10;
constexpr uint64_t kWorkNodesPerExtension = 30;
constexpr int32_t kRebPoolFlag = 0x1000000;
constexpr uint64_t kRebPoolExtension = 65536;
constexpr int32_t kKernelTaskExit = 14;
constexpr int32_t kKernelRebFlags = 0x200;
constexpr int64_t kKernelRebInitial = 131072;
constexpr int64_t kKernelRebExtension = 16384;
constexpr int32_t kIdlePriority = 9;
constexpr int64_t kSystemStack = 0x4000;
constexpr int32_t kHostEncoding = 29;  // the host's Latin-1

TCB *init_main_task() { return static_cast<TCB *>(tmb()->main_tcb); }

void log_main(const char *text) { reb_log_line(init_main_task()->current_reb, "%s", text); }

}  // namespace

extern "C" {

int32_t vtusethr(void) {
  double setjmp_on = 1;
  if (wyrnget("SETJMP", 6, 0, 0, 0, &setjmp_on, nullptr) != 0) setjmp_on = 1;
  if (setjmp_on == 0) {
    gcb()->thread_mode = 1;
    tmb()->thread_mode = 1;
    tmb()->flags |= TM_THREAD_MODE;
  }
  return 0;
}

int32_t vtinit(void) {
  TaskManagerBlock *b = tmb();
  GCB *g = gcb();
  TCB *main = init_main_task();

  b->dispatch_mask = DISPATCH_NORMAL;
  if (b->min_stack < kMinStackFloor) b->min_stack = kMinStackFloor;
  if (main->current_reb) main->current_reb->pool = g->initial_pool;

  if (TKHandle *h = g->tk_handle; h && h->load_extension)
    b->security_provider = h->load_extension(h, U"wardex", 6, h->journal);

  int32_t rc = wmtpcf(&b->tcb_pool, kTcbCellBytes, kTcbsPerExtension, kTcbsPerExtension,
                      b->wtdebug_flags & WTDEBUG_MMAPTCB, running());
  if (rc != 0) wynever(rc, "vtinit", "Cannot Allocate taskid pool");
  if (b->wtdebug_flags & WTDEBUG_MMAPREB) {
    if (wmtpc(&b->reb_pool, 0, kRebPoolExtension, kRebPoolFlag, running()) != 0) b->reb_pool = nullptr;
  }
  // Stacks come from the kernel's stack pool, made at the first request.
  rc = main->current_reb
           ? wmrpcf(&b->work_pool, sizeof(WorkNode), kWorkNodesPerExtension, kWorkNodesPerExtension, 0,
                    main->current_reb)
           : wmtpcf(&b->work_pool, sizeof(WorkNode), kWorkNodesPerExtension, kWorkNodesPerExtension, 0, main);
  if (rc != 0) wynever(rc, "vtinit", "Cannot Allocate wtrun pool");

  htsiginit();
  wtsini(&b->semaphores[0]);
  wtsini(&b->semaphores[1]);
  htmtxcrt(&b->scheduler_mutex);
  scheduler_lock = thread_mode() ? static_cast<pthread_mutex_t *>(b->scheduler_mutex) : nullptr;
  htmtxcrt(&b->second_mutex);
  htprmtxcrt(&b->queue_mutex);
  ht_init_main_task(main);
  // In context mode every task runs on this thread. MAIN's thread field,
  // which otherwise only thread mode fills, names it, so that code outside
  // the task manager can tell a task's call from another thread's.
  if (!thread_mode()) main->thread_id = pthread_self();

  if (TKHandle *h = g->tk_handle) {
    if (auto *nls = nls_extension(h)) {
      if (nls->NLSTPCreateToTKChar) b->to_kernel_text = nls->NLSTPCreateToTKChar(nls, kHostEncoding, 0, h->journal);
      if (nls->NLSTPCreateFromTKChar)
        b->from_kernel_text = nls->NLSTPCreateFromTKChar(nls, kHostEncoding, 0, h->journal);
    }
  }

  rc = wtmerge(main, nullptr, main, nullptr, nullptr, 0, nullptr, main->current_reb);
  if (rc != 0) wynever(rc, "vtinit", "Cannot Merge Main task");

  TCB *idle = nullptr;
  rc = vtcrtsk(main, "IDLETASK", vvtidle, kIdlePriority, kSystemStack, &idle);
  if (rc != 0) wynever(rc, "vtinit", "Cannot Create Idle task");
  vvtcevnt();

  if (wtcreat(&b->kernel_task, "zyncorva", 8, kRunningTask, WTCREAT_GROUP_LEADER | WTCREAT_SYSTEM) != 0) {
    log_main("ERROR: Cannot Create Kernel Task ");
    terminate(kKernelTaskExit);
  }
  REB *kernel_reb = nullptr;
  if (wtrcrt(b->kernel_task, main->current_reb, "Kernel  ", 8, kKernelRebFlags, kKernelRebInitial,
             kKernelRebExtension, &kernel_reb) != 0)
    terminate(kKernelTaskExit);
  b->kernel_reb = kernel_reb;
  if (kernel_reb) {
    for (TCB *t : {main, idle, b->event_task}) {
      int32_t code = 0;
      if (t) vtrcset(t, kernel_reb, &code);
    }
  }

  vtextpst_export();
  b->flags |= TM_INITIALISED;
  htwqs();
  return 0;
}

}  // extern "C"
