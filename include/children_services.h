// Child processes, asynchronous host tasks and transactions: the service
// routines of the language layer that start host programs, follow them while
// the tasks go on running, wait for them, signal them and report them, and the
// records that cross into the modules calling them through the service vector.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"

extern "C" {

// ---- Child processes ---------------------------------------------------------

// Child notify record: one per child started with a completion event, on the
// process-wide list `asyncNotifies` (newest first) from the fork until its
// owner frees it with hzfrcgt. The event is posted once, by the first child
// check that finds the child ended, with the exit code or -1 for a signal.
struct ChildNotify {
  int32_t pid;
  int32_t reserved;
  ECB event;
  ChildNotify *next;
  void *pool;  // the pool the record came from, so any task may free it
};
static_assert(offsetof(ChildNotify, event) == 8 && offsetof(ChildNotify, next) == 40 && sizeof(ChildNotify) == 56);

// A synchronous event wait of hzwait: lives on the waiting task's stack while
// it owns a slot of `waitTable`.
struct ChildWait {
  ECB event;
  int32_t pid;
  int32_t reserved;
  int32_t *status;  // receives the wait status, or null
  int64_t owner;    // sequence id of the waiting task, -1 when unknown
};
static_assert(offsetof(ChildWait, pid) == 32 && offsetof(ChildWait, status) == 40 && sizeof(ChildWait) == 56);

constexpr int kChildWaitSlots = 20;

using ChildHandler = void (*)(void);

// A negative 16-bit command or path length means "NUL-terminated".
int32_t hzexec(REB *reb, const char *command, int32_t command_length, int32_t shell, const char *shell_path,
               int32_t shell_path_length, int32_t iconic, char **extra_env, int32_t *pid, int32_t *stdin_fd,
               int32_t *stdout_fd, ChildHandler handler, ECB **event);
int32_t wzexec(REB *reb, const char *command, int32_t command_length, int32_t shell, const char *shell_path,
               int32_t shell_path_length, int32_t iconic, char **extra_env, int32_t *pid, int32_t *stdin_fd,
               int32_t *stdout_fd, ECB **event);
// Modes of hzwait: 0 poll, 2 sleep-poll, any other an event wait.
int32_t hzwait(int32_t *pid, int32_t mode, int32_t *status);
int32_t htpidstatus(int32_t pid, int32_t *status);
int32_t hzasyncw(int32_t *index, int32_t needed, int32_t count, ECB **events);
int32_t wzasyncw(int32_t *index, int32_t needed, int32_t count, ECB **events);
int32_t hzkill(int32_t *pid, double selector);
int32_t wzkilpid(int32_t *pid, double selector);
int32_t hzpdstg(int32_t *pid, char *buffer, int32_t *length);
int32_t hzcwlog(void *context, const char *task_name, int32_t name_length, int32_t *descriptor, int64_t spare);
int32_t hzfrcgt(void *block, ECB *event);
int32_t wzfrcgt(ECB *event);
void hzchkcld(void);
void htsigcld(void);
int64_t hzclnwt(int64_t owner);
int32_t hzcompgt(ECB **event, ChildNotify **record);
int32_t hzaddcgt(ChildNotify *record, int32_t *pid);
int32_t setChldHandler(ChildHandler handler);

// ---- Asynchronous host tasks and transactions ----------------------------------

// Host command request: the caller's description of one wzhstcm.
struct HostCommandRequest {
  char *name;
  int32_t name_length;
  int32_t generate_name;
  const char *status_variable;
  int32_t status_variable_length;
  int32_t reserved28;
  const char *pid_variable;
  int32_t pid_variable_length;
  int32_t shell;
  const char *shell_path;
  int32_t shell_path_length;
  int32_t iconic;
  int32_t free_when_done;  // honoured when exactly 1
  int32_t reserved68;
};
static_assert(offsetof(HostCommandRequest, status_variable) == 16 && offsetof(HostCommandRequest, pid_variable) == 32);
static_assert(offsetof(HostCommandRequest, shell) == 44 && offsetof(HostCommandRequest, shell_path) == 48);
static_assert(offsetof(HostCommandRequest, free_when_done) == 64 && sizeof(HostCommandRequest) == 72);

// A name to wait for; length -1: NUL-terminated (the length is written back).
struct WaitItem {
  const char *name;
  int32_t length;
  int32_t reserved;
};
static_assert(sizeof(WaitItem) == 16);

// One item of the list wzgttskl builds; the texts follow the item in its block.
struct TaskListItem {
  int32_t kind;  // 0 host task, 1 transaction
  int32_t reserved;
  const char *state;
  int32_t state_length;
  int32_t reserved1;
  const char *name;
  int32_t name_length;
  int32_t reserved2;
  const char *second;  // host task: the status-variable label; transaction: its kind
  int32_t second_length;
  int32_t reserved3;
  const char *third;  // host task: the status variable, or the text for none
  int32_t third_length;
  int32_t reserved4;
  TaskListItem *next;
};
static_assert(offsetof(TaskListItem, name) == 24 && offsetof(TaskListItem, second) == 40);
static_assert(offsetof(TaskListItem, third) == 56 && offsetof(TaskListItem, next) == 72 && sizeof(TaskListItem) == 80);

struct HostTask;
struct Transaction;

// The asynchronous host-task block: both lists, newest first, and the
// semaphore that guards unlinking and the duplicate-name checks.
struct WZHTGCB {
  HostTask *tasks;
  Transaction *transactions;
  TaskSemaphore semaphore;
  int32_t task_counter;         // next generated "task<n>"
  int32_t transaction_counter;  // next generated "transaction<n>"
};
static_assert(offsetof(WZHTGCB, semaphore) == 16 && sizeof(WZHTGCB) == 56);

int32_t wzhstcm(REB *reb, const char *command, int32_t command_length, HostCommandRequest *request);
int32_t wztrans(char *name, int32_t name_length, const char *kind, int32_t kind_length, ECB **completion,
                ECB **second);
int32_t wztrcmpl(const char *name, int32_t name_length);
int32_t wzwtfor(void *context, int32_t mode, int32_t count, WaitItem *items, double seconds);
int32_t wzlstsk(int32_t all, const char *name, int32_t name_length, int32_t show_state, int32_t show_status);
int32_t wzgttskl(REB *reb, TaskListItem **list);
int32_t wzkill(const char *name, int32_t name_length, double selector);
int32_t wzfrabgt(void *block);
int32_t wzclnwt(int64_t owner);

}  // extern "C"

namespace zyn::children {

// A child started elsewhere in the supervisor that nothing waits for (the
// command pipe's): the child check reaps it once it has ended, so that it
// is never left a zombie.
void reap_when_ended(int32_t pid);

}  // namespace zyn::children
