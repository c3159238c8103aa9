// Task manager (subsystem 3): the entry points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"
#include "tasks_items.h"
#include "tasks_msgq.h"
#include "tasks_queues.h"
#include "tasks_reb.h"
#include "tasks_sem.h"
#include "tasks_signals.h"
#include "tasks_tcb.h"
#include "tasks_traceback.h"
#include "tasks_usage.h"

extern "C" {

int32_t vtinitbc(void);
int32_t vtinit(void);
int32_t vtterm(void);
int32_t vtfixir(void);
int32_t vtusethr(void);
int32_t wqskidle(void);
int32_t whinit(void);
int32_t whterm(void);
void vtlogerrmsg(const char *format, ...);
void *vtheap(void *task);

// The running task's attention hold: raised around every change of the
// image lists; lowering it to 0 runs wtpoll when task signals came meanwhile.
void vt_raise_attention_hold(void);
void vt_lower_attention_hold(void);
// The running task's deletion deferred around a call (its poll hold); the
// end deletes the task when that was asked meanwhile, or polls.
void vt_defer_deletion(void);
void vt_resume_deletion(void);
// Heads of the image-use lists of a task (1 = the running task) and of a REB
// (its resource slot 4).
void **vt_task_image_uses(void *task);
void **vt_reb_image_uses(REB *reb);

// ---- Tasks: creation, start, deletion, the tree and the ring ----------------
// Task handles are TCB addresses; 1 stands for the running task.
int32_t wtcreat(TCB **out, const char *name, int32_t name_length, void *parent, int32_t flags);
int32_t wtmerge(void *task, void *image, void *creator, ECB *start, ECB *end, int32_t argc, void **argv,
                void *reb);
int32_t wtdelet(void *task, int32_t code, int32_t forced);
TaskEndExit wtetxr(void *task, TaskEndExit routine);
TaskEndExit wtecxr(void *task, TaskEndExit routine);

// Task information record (wtinfo).
struct TaskInfo {
  const char *name;
  int32_t name_length;
  int32_t reserved0;
  REB *current_reb;
  int64_t sequence_id;
  TCB *parent;
  const char *leader_name;
  int32_t leader_name_length;
  int32_t reserved1;
  TCB *leader;
  int64_t leader_sequence_id;
  void *handle;            // as the caller gave it (may be 1)
  int64_t flags;           // 1 poll hold positive, 2 being deleted
};
int32_t wtinfo(void *task, TaskInfo *record);
TCB *wtchild(void *task);
TCB *wtsiblng(void *task);
TCB *wtgpar(void *task);
TCB *wtnext(void *task);
TCB *wtselfo(void);
REB *wtrcgov(void *task);
TCB *vthstid(void);
TCB *vtmain(void);
int32_t wtesupr(void);
int32_t wtdsupr(void);
void vtunlnk(TCB *tcb);
void vtstop_children(TCB *first_child);
void vt_release_task_state(void);
void htset_creb(TCB *tcb, void *kind, REB *reb);

// ---- Event control blocks -----------------------------------------------------
struct EcbInit {
  int64_t flags;   // copied into the ECB's flags word
  void *reb;       // owner of the completion list
};
int32_t wtginit(ECB *ecb, const EcbInit *descriptor);
int32_t wtgterm(ECB *ecb);
int32_t wtgclr(ECB *ecb);
int32_t wtgtstl(ECB *ecb, void **list);
int32_t wtgpost(ECB *ecb, int32_t code);
int32_t wtgwait(int32_t *index, int32_t needed, int32_t count, ECB **vector);
int64_t vtasync(int64_t value);
int64_t vtasyncw(int64_t value);
int32_t wtreg(void *task, ECB *ecb, void *user_data, int32_t priority, int32_t (*routine)(void *, ECB *));
int32_t wtunreg(void *task, ECB *ecb);
int32_t wtrun(void);
int32_t vvtrund(WorkNode *node);
// External-post record: a zero word, the ECB and the posting routine.
struct ExternalPostRecord {
  void *zero;
  ECB *ecb;
  int32_t (*post)(void *record, ECB *ecb, int32_t failed);
};
int32_t wtforev(ExternalPostRecord *record, ECB *ecb);
int32_t wteevnt(void);
int32_t vt_async_waits(void);
int32_t vt_forev_waits(void);

// ---- Initialisation, yield, split and join, priorities ------------------------
void vtdoit(void);
int32_t wtsplit(void);
int32_t wtjoin(void);
int32_t wtstpri(void *task, int32_t priority);
int32_t vvtssiu(int32_t subsystem, void *task, int32_t mode);
TCB *vtalcblk(void *task, int32_t index, void *block);
void vtrlcblk(void *task, int32_t index, void *block);
int64_t vvtidummy(int64_t value);
int32_t vt_task_report(void);
int32_t vt_report_finished(void);

// ---- Dispatcher and run queues ------------------------------------------------
void vvtinsq(TCB *task);
void vvtremq(TCB *task);
void vvtswtch(void);
[[noreturn]] void htnoyld(void);
int32_t vtrunwt(void);
int32_t vtruninq(WorkNode *node);
REB *vtrcset(void *task, REB *reb, int32_t *rc);
TCB *vvtgtcb(int32_t name_length);
void vvtftcb(TCB *tcb);
int32_t vvtbrks(void);
void htwidle(void);

// ---- Execution on threads or switched contexts --------------------------------
// Task-attribute record of an image (56 bytes), filled by the image manager
// (wiinfo) for task creation: what the image's component asks of its task.
struct TaskAttributes {
  uint32_t task_flags;
  uint32_t component_type;
  uint32_t attribute_c;
  uint8_t build_id[16];
  uint8_t pad[4];
  int64_t attribute_a;
  int64_t attribute_b;
  int64_t stack_size;      // 0: the task gets no stack of its own
};
static_assert(sizeof(TaskAttributes) == 56 && offsetof(TaskAttributes, attribute_a) == 32);
TCB *ht_get_thread_tcb(void);
void ht_create_perthread_tcb(void);
int32_t ht_set_thread_tcb(TCB *tcb);
int32_t ht_init_main_task(TCB *main);
int32_t ht_init_host_tcb(TCB *tcb);
int32_t htgtstk(TCB *tcb, const TaskAttributes *attributes);
int32_t htfrstk(TCB *tcb);
int32_t ht_final_init(TCB *tcb);
void vvtentr(TCB *tcb);
void htenter(TCB *tcb);
void htwait_to_run(TCB *tcb);
void htdisp_next_task(TCB *running, TCB *next);
int32_t ht_stack_grows_down(void);
int32_t ht_stack_direction(const void *address);
int32_t ht_init_tls(void);
int32_t vtcde(void);
// The memory table of the diagnostic display (memory_table.cpp): takes the
// statement handler's arguments without reading them; answers 0, or
// RC_NOMEM when the table cannot be built (nothing is written then).
int32_t vmcde(int32_t count, char **words, char *text, int32_t length);
// Block size of a context-mode stack for a MINSTACK value.
uint64_t vt_stack_block_size(int64_t min_stack);

// ---- Scheduler mutexes and external posts -------------------------------------
void htmtxcrt(void **handle);
void htprmtxcrt(void **handle);
void htmtxdel(void *handle);
void htprmtxdel(void *handle);
void htmtxlck(void *handle);
void htmtxulk(void *handle);
void htprmtxlck(void *handle);
void htprmtxulk(void *handle);
int32_t vtextpst_export(void);
int32_t vtextpst(void *ignored, ECB *ecb, int32_t failed);
int32_t vt_get_next_external_post(ECB **ecb, int32_t *failed);
int32_t vt_look_for_external_posts(void);

// ---- What the task manager needs of the layers above it ----------------------
// Registered by the supervisor at start-up. Every entry may be null: the
// shutdown entries then end the process at once with the code, an image
// gives no attributes and no entry, and an absent hook is skipped.
struct VtNeighbours {
  void (*terminate)(int32_t code);   // vaterm: the orderly shutdown (does not return)
  void (*exit_now)(int32_t code);    // haexit: ends the supervisor at once
  void (*crash)(void);               // vacrash
  // vacrash up to its final wait, for a task that deletes itself next
  // (program faults, shutdown escalation); ends the process when the
  // crash path says so.
  void (*crash_begin)(void);
  int32_t (*image_info)(void *image, TaskAttributes *out);   // wiinfo
  int32_t (*image_entry)(void *image, TaskEntry *out);       // viidb2g
  int64_t (*image_cntlc)(void *image);                       // vigcntlc
  // Per-service task-start hooks in calling order (vmtinit, vxtinit,
  // vctinit, wrtinit) and task-end hooks (vxtterm, vctterm, vqtterm,
  // vitterm, whtterm, wrtterm, wktterm, vmtterm); each gets the handle as
  // the caller passed it.
  int32_t (*start_hooks[4])(void *task);
  int32_t (*end_hooks[8])(void *task);
  // REB end hooks in calling order: vqrterm, then, except for the kernel
  // REB, vxrterm, virterm, vcrterm, wrrterm, vmrterm; each gets the REB.
  int32_t (*reb_end_hooks[6])(void *reb);
  // The code generator's exception handler, pushed first on the signal-3
  // handler stack of a task that runs generated code.
  int32_t (*hgexcept)(void *record);
  // External I/O's host path expansion and the free of its result, for the
  // registry's path items; without them the names stay as registered.
  int32_t (*expand_path)(const char *text, int32_t length, char **expanded, int32_t *expanded_length, void *task);
  void (*expand_path_free)(char *expanded, int32_t length, void *task);
  // System tasks run sub-images of the supervisor's own image: name_image
  // registers one (viname; a name already registered is kept and answers
  // 0), load_image binds it to a task (wiloadv). Without them no system task
  // is made: a task manager running without a supervisor has none.
  int32_t (*name_image)(const char *name, TaskEntry entry, void *control_record);
  int32_t (*load_image)(void **image, const char *name, void *task);
  // External files: opens the 8-character blank-padded logical name for
  // output in the REB's context (wxopen), and closes such a file (wxclose).
  // Without them WTDEBUG WMSNAP opens nothing.
  int32_t (*open_output)(void **file, const char *logical_name, REB *reb);
  void (*close_file)(void *file);
  // Child processes: the child check the event task runs when SIGCHLD was
  // seen (hzchkcld), and the clean-up of the child waits and host-task
  // records of a task being deleted, by its sequence id (wzclnwt). Without
  // them nothing is checked or cleaned.
  void (*child_check)(void);
  int32_t (*child_cleanup)(int64_t owner);
  // The task-level child wait (hzwait: mode 2 sleep-polls, any other mode
  // waits as a task); without it ht_waitforpid uses the host's wait.
  int32_t (*child_wait)(int32_t *pid, int32_t mode, int32_t *status);
};
void vt_set_neighbours(const VtNeighbours *services);

// ---- Services of the task manager's later parts ------------------------------
// Semaphores, task signals and poll points, REBs, task queues and task
// messages: tasks_sem.h, tasks_signals.h, tasks_reb.h, tasks_queues.h.
// Timers. Mode 3 of wttimer sleeps the whole process; without an ECB the
// running task waits for its own timer.
int32_t wttimer(int64_t milliseconds, int32_t mode, ECB *ecb);
TCB *vttunlk(TCB *tcb);
int64_t vttschd(void);
// Timing record (seven words): process CPU and elapsed milliseconds, then zeros.
constexpr int kTimingWords = 7;
int64_t *wttinfo(int64_t *record);
int32_t wttstat(void *task, REB *reb, const char *text, int32_t length);
// Descriptor waits. Mode bits of a registration: 0x1 read, 0x2 write,
// 0x1000 persistent, 0x2000 no owner task, 0x8000 uncounted. Descriptors
// 0 to kFdWaitDescriptors - 1; a larger one stops the process.
constexpr int32_t kFdWaitDescriptors = 4096;
int32_t vtfdreg(int32_t descriptor, ECB *ecb, int32_t mode);  // 0, 1 already registered, -1
int32_t vt_fd_register(int32_t descriptor, ECB *ecb, int32_t mode);
void vtfdclr(int32_t descriptor);
void vt_clear_fd_io(TCB *task);
int32_t vt_get_fd_io(int32_t block);   // block 0 polls, 1 waits
int32_t vt_are_fds_registered(void);   // 1 while something outside can still wake a task
void vt_validate_fds(void);
void vt_init_io(void);
int32_t vtselect(int32_t descriptor);
int32_t vtpstdin(void);
int64_t vtchgsl(int64_t value);
void vt_fd_debug(int32_t on);
int32_t hthsleep(int64_t milliseconds);  // sleeps the whole process
// System tasks and signals.
int32_t vtcrtsk(void *parent, const char *name, TaskEntry entry, int32_t priority, int64_t stack_size, TCB **out);
void vvtcevnt(void);
int32_t vvtidle(int32_t argc, void **argv);  // IDLETASK's body
int32_t vvtevnt(int32_t argc, void **argv);  // EVENTTSK's body
int32_t htwork(int32_t argc, void **argv);   // WORKTASK's body
// Wakes the event task; safe in a signal catcher.
void vt_wakeup_event_task(void);
// Work for WORKTASK: host calls run on a task of their own, in the order
// the requests arrive. Kinds of a request:
constexpr int32_t WORK_DELETE_TASK = 1;  // wtdelet(requester, 0, 1)
constexpr int32_t WORK_STOP = 2;         // WORKTASK ends once its queue is empty
constexpr int32_t WORK_GLOB = 3;         // glob(argument 1, flags, argument 3, argument 4)
constexpr int32_t WORK_CALL_DOUBLE = 4;  // routine's int32 result as a double
constexpr int32_t WORK_CALL_INT = 5;
constexpr int32_t WORK_CALL_LONG = 6;    // routine's int32 result sign-extended
using WorkRoutine = int32_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
struct WorkRequest {
  WorkRequest *next;
  TCB *requester;
  int32_t kind;
  int32_t reserved0;
  ECB ecb;                 // the requester waits on it
  ECB *ecb_pointer;        // the ECB WORKTASK posts: normally the one above
  WorkRoutine routine;
  int32_t glob_flags;
  int32_t reserved1;
  int64_t arguments[8];
  double double_result;
  int32_t int_result;
  int32_t reserved2;
  int64_t long_result;
  int32_t delete_result;
  int32_t reserved3;
  uint64_t reserved_tail[19];
};
static_assert(sizeof(WorkRequest) == 328 && offsetof(WorkRequest, ecb) == 24 && offsetof(WorkRequest, arguments) == 80);
// WORKTASK's control record, published in the task-manager block.
struct WorkControl {
  TCB *owner;
  WorkRequest *head;
  int32_t state;           // 2 once WORKTASK has ended
  int32_t reserved;
  ECB ecb;                 // WORKTASK waits on it for requests
};
static_assert(sizeof(WorkControl) == 56);
void vvtcwork(void);
int32_t ht_work_glob(const char *pattern, int32_t flags, int (*error_routine)(const char *, int), void *result);
int32_t ht_work_request(WorkRequest *request);
int32_t ht_worktask_error(int32_t code);
// Message texts: the task manager's set (cached) and the supervisor's;
// "MSGERROR " when a text cannot be read.
const char *vvthmsg(int32_t number);
const char *vvtbmsg(int32_t number);
// Asks every waiting task for its traceback.
int32_t vt_inquire_tasks(void);
int32_t htsiginit(void);
void vtsigcleanup(void);
int32_t htserv(void);
int32_t htservt(void);
int32_t htwqs(void);
int32_t vt_check_wqs(void);
void vtAttentionRequest(void);
void vvtdeadlock_detected(void);
// Sends the kernel REB's message queue "__KERNEL_MSG_HDL" a message (the
// shutdown request); non-zero when the queue cannot be found or the send
// fails.
int32_t vt_send_kernel_message(REB *kernel_reb, const void *message, int32_t length);
int32_t whtterm(void *task);
// Attention, abort, errors and options.
int32_t vterror(int32_t code, const char *where, const char *text, int32_t extra, int32_t lowest, int32_t highest);
int32_t vt_emulate_cntlc(void);
void vtbreak(void);
void vtAttentionNotify(void);
int32_t ht_stimer_value(void *context);
}  // extern "C"
