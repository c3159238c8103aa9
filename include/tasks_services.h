// Task manager (subsystem 3): the entry points other subsystems call.
#pragma once
#include <cstdint>

#include "tasks_ecb.h"

extern "C" {

// Resource environment block (REB): a named environment that owns a memory
// pool and resource slots. Only its leading fields are declared so far; the
// task manager completes it.
struct REB {
  char short_name[8];     // first 8 characters of the name, blank padded
  REB *parent;
  REB *governor;
  REB *second_governor;
  void *owner_task;
  void *pool;             // its own pool, or the parent's
};

// Task-manager block: all scheduler state. Only the fields that other
// subsystems read are declared so far; the task manager completes it.
struct TaskManagerBlock {
  int32_t initialised;
  int32_t run_flag;              // 1 while the task manager is active
  REB *kernel_reb;               // REB of the kernel task
  void *kernel_task;             // TCB of the task that runs the main image
  void *main_tcb;                // the three buffers laid out with the block
  void *message_cache;
  void *host_reb_storage;
  int32_t fd_wait_default_mode;  // 0x8000 until the main image starts, then 0
  int32_t wmsnap_state;
};

// Sizes of the three buffers laid out with the block.
constexpr int kMainTcbBytes = 1024;
constexpr int kMessageCacheBytes = 256;
constexpr int kHostRebBytes = 688;

int32_t vtinitbc(void);
int32_t vtinit(void);
int32_t vtterm(void);
int32_t vtfixir(void);
int32_t vtusethr(void);
void vvtuini(void);
int32_t wqskidle(void);
int32_t whinit(void);
int32_t whterm(void);
void vtlogerrmsg(const char *format, ...);
void *vtheap(void *task);
int32_t wtmerge(void *task, void *image_use, void *creator, ECB *start, ECB *end, int32_t argc, void **argv,
                void *reb);
int32_t wtgpost(ECB *ecb, int32_t code);
int32_t wtgwait(int32_t *index, int32_t needed, int32_t count, ECB **vector);
int32_t wtgclr(ECB *ecb);
// Process timing note of the main task: flag 1 when the main image's log
// starts, 0 when the log goes back to the host.
void vtptime(void *reb, int32_t flag);
// Traceback of a task (1 = the running task) through the console slot.
void vttrcbk(void *task, const char *heading, int32_t frames, const void *from, int64_t, int64_t);

// The running task's attention hold: raised around every change of the
// image lists; lowering it to 0 runs wtpoll when task signals came meanwhile.
void vt_raise_attention_hold(void);
void vt_lower_attention_hold(void);
// Heads of the image-use lists of a task (1 = the running task) and of a REB
// (its resource slot 4).
void **vt_task_image_uses(void *task);
void **vt_reb_image_uses(REB *reb);

}  // extern "C"
