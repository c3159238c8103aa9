// The task control block (TCB) and the task-manager block: the records that
// hold every task and all scheduler state.
//
// A task handle is the address of its TCB and the TCB's first word holds
// that same address. TCBs are 3,520-byte cells of the task manager's TCB
// pool, zero-filled; the first one (MAIN) is the static buffer laid out with
// the task-manager block. Every field the task manager and its later parts
// (semaphores, task signals, timers, REBs, task queues, faults, condition
// waits, tracebacks, usage accounting) keep per task has its place below, so
// the layout never changes as those parts arrive.
//
// Invariants (checked by vt_tcb_sane):
//  - handle == this; use_array, handler_stacks, service_blocks and, for a
//    name of at most 31 characters, name point into the TCB's own storage;
//  - the task is on the ring (ring_next/ring_prev) from wtcreat to vtunlnk;
//  - state READY <=> the task stands on run queue `priority` exactly once;
//  - wait_vector is set only while the task waits in wtgwait, and then every
//    ECB of its first wait_count entries names the task as its waiter.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "memory_pool.h"
#include "tasks_ecb.h"
#include "tasks_items.h"
#include "tasks_usage.h"

extern "C" {

struct REB;
struct TCB;
struct TaskManagerBlock;

// Task states.
constexpr int32_t TASK_NOT_INIT = 0;  // created, not yet started
constexpr int32_t TASK_WAITING = 1;   // blocked in a wait, or stopped
constexpr int32_t TASK_READY = 2;     // on a run queue
constexpr int32_t TASK_RUNNING = 3;   // the running task
constexpr int32_t TASK_DELETE = 4;    // never started, queued for the event task
constexpr int32_t TASK_RUNSIG = 5;    // named in reports only
constexpr int32_t TASK_ZOMBIE = 6;    // deleted; waits on the release list
constexpr int32_t TASK_SPLIT = 7;     // running outside the scheduler (wtsplit)

// Class flags (TCB::class_flags) and dispatch masks.
constexpr uint64_t TASK_CLASS_SYSTEM = 0x4;        // may run while ordinary tasks are suspended
constexpr uint64_t TASK_CLASS_SIGNAL = 0x400;      // a task signal is pending
constexpr uint64_t TASK_CLASS_ORDINARY = 0x4000;   // every task
constexpr int32_t DISPATCH_NORMAL = 0x4000;
constexpr int32_t DISPATCH_SUSPENDED = 0x404;

// wtcreat flags.
constexpr int32_t WTCREAT_GROUP_LEADER = 0x100;
constexpr int32_t WTCREAT_SYSTEM = 0x200;

// Task flags (TCB::task_flags).
constexpr uint32_t TASK_DELETE_DEFERRED = 0x1;  // deletion deferred while the poll hold is set
constexpr uint32_t TASK_START_DEFERRED = 0x8;   // start deferred until a REB is bound
constexpr uint32_t TASK_CRASHED = 0x10;         // took the crash path: it holds what it holds until the shutdown ends it

// End flags (TCB::end_flags).
constexpr uint32_t TASK_END_HOOKS_RUN = 0x1;
constexpr uint32_t TASK_END_NEVER_STARTED = 0x2;

// Request flags (TCB::request_flags).
constexpr uint64_t TASK_REQ_FORCED = 0x1;        // forced deletion
constexpr uint64_t TASK_REQ_REPOLL = 0x4;        // a request met the task's own deletion under way
constexpr uint64_t TASK_REQ_WORKTASK = 0x8;      // the task is WORKTASK
constexpr uint64_t TASK_REQ_DELETE = 0x10;       // deletion requested by another task

// Wait kinds (TCB::wait_kind).
constexpr int32_t WAIT_KIND_ASYNC_HOST = 0x2000;
constexpr int32_t WAIT_KIND_EXTERNAL = 0x4000;

// Deletion phases (TCB::deletion_phase).
constexpr int32_t DELETION_STARTED = 1;
constexpr int32_t DELETION_CHILDREN_DONE = 2;
constexpr int32_t DELETION_SEMAPHORES_DONE = 4;
constexpr int32_t DELETION_FINISHED = 5;

constexpr int kPriorities = 10;           // run queues 0 (first) to 9 (last)
constexpr int32_t kDefaultPriority = 5;
constexpr int kUseArrayBytes = 522;       // one byte per routine-vector destination
constexpr int kTaskSignals = 21;          // handler stacks for signals 1 to 21
constexpr int kWorkPriorities = 5;        // work-callback lists 0 to 4
constexpr int kInlineNameBytes = 32;      // names of at most 31 characters stay inside the TCB
constexpr int kServiceSlots = 16;         // per-service task-block lists (vtalcblk)
constexpr int kSavedContextBytes = 1024;  // host context of a switched task
constexpr uint64_t kTcbCellBytes = 3520;  // cell of the TCB pool

// A task semaphore as records embed it (32 bytes). Zero magic and holder:
// initialised on its first get.
struct TaskSemaphore {
  int32_t magic;       // 0x4239256 once initialised
  int32_t status;      // returned by every successful get
  void *holder;        // primary holder record while held
  uint64_t reserved[2];
};
static_assert(sizeof(TaskSemaphore) == 32);

// Stack of task-signal handlers of one signal (16 bytes).
struct SignalHandlerStack {
  void **newest;       // newest entry; one below the first slot when empty
  int16_t capacity;
  int16_t count;
  int32_t reserved;
};
static_assert(sizeof(SignalHandlerStack) == 16);

// Work-callback node (56 bytes, from the task manager's work pool).
struct WorkNode {
  WorkNode *pending;       // next queued node; 1 while the node is not queued
  WorkNode *registration;  // next node registered by the same task
  int32_t (*routine)(void *user_data, ECB *ecb);
  void *user_data;
  ECB *ecb;
  int32_t priority;        // 0-4: the work list it queues on
  int32_t reserved;
  TCB *task;               // owning task
};
static_assert(sizeof(WorkNode) == 56);
inline WorkNode *const kWorkNodeIdle = reinterpret_cast<WorkNode *>(1);

using TaskEntry = int32_t (*)(int32_t argc, void **argv);
using TaskEndExit = void (*)(int32_t code, TCB *task);

struct TCB {
  TCB *handle;                    // the TCB's own address
  char short_name[8];             // first 8 characters of the name, blank padded
  int64_t poll_bypass;            // non-zero: wtpoll returns at once
  MemoryPool *task_pool;          // created by wtmerge; null once deleted
  int32_t signal_count;           // task signals queued
  uint32_t task_flags;            // TASK_DELETE_DEFERRED, TASK_START_DEFERRED, TASK_CRASHED
  void **service_blocks;          // per-service list heads (points at service_table)
  void *stack_allocator;          // mark/release stack allocator
  int32_t poll_hold;              // > 0: deletion and attention deferred at poll points
  int32_t reserved_a;
  void *signal_queue;             // queued signal blocks, newest first
  int32_t priority;               // 0-9
  int32_t attention_hold;
  REB *current_reb;
  void *codegen_state;
  int32_t work_loop_counter;      // wtrun
  int32_t reserved_b;
  uint64_t class_flags;           // TASK_CLASS_*
  TCB *run_link;                  // next task on the same run queue
  TCB *parent;                    // null only for MAIN
  TCB *first_child;               // newest child
  TCB *next_sibling;              // next older sibling
  TCB *ring_next;                 // ring of all tasks, anchored at MAIN
  TCB *ring_prev;
  REB *reb_list;                  // newest REB created by the task
  TCB *group_leader;
  int32_t state;                  // TASK_*
  int32_t reserved_c;
  int64_t sequence_id;
  // Thread mode.
  pthread_t thread_id;
  pthread_cond_t run_condition;
  int32_t split_total;            // wtsplit calls of the task
  int32_t usage_mode;             // USAGE_OFF, USAGE_STIMER, USAGE_FULLSTIMER
  // The current ECB wait.
  ECB **wait_vector;
  int32_t wait_needed;
  int32_t wait_posted;
  int32_t wait_count;
  int32_t reserved_d;
  ECB *start_ecb;                 // the entry waits on it before it runs
  ECB *end_ecb;                   // posted with the end code at deletion
  ECB own_ecb;                    // semaphore and interrupted waits
  // Task timer.
  double timer_deadline;
  int32_t timer_armed;
  int32_t reserved_e;
  TCB *timer_link;
  ECB *timer_ecb;
  uint8_t *use_array;             // points at use_storage
  int32_t entry_argc;
  int32_t reserved_f;
  void **entry_argv;
  TaskEntry entry;
  TaskEndExit end_exit;           // wtetxr
  SignalHandlerStack *handler_stacks;  // points at handler_storage
  void *resume_point;             // wtresum's jump buffer
  int32_t resume_code;
  int32_t reserved_g;
  void *message_head;             // task messages
  void *message_tail;
  int32_t pending_end_code;       // left by another task's wtdelet
  int32_t name_length;
  char *name;                     // zero-terminated full name
  void *image;                    // image descriptor bound by wtmerge
  WorkNode *work_registrations;
  WorkNode *work_heads[kWorkPriorities];
  WorkNode *work_tails[kWorkPriorities];
  TaskEndExit second_end_exit;    // wtecxr
  int32_t deletion_phase;         // DELETION_*
  int32_t reserved_h;
  TCB *deletion_link;             // deletion queue and release list
  void *user_identity;
  uint32_t end_flags;             // TASK_END_*
  int32_t saved_priority;         // before a signal 0-2 lifted it
  void *delivered_signals;
  void *sent_signals;
  void *deletion_jump;            // jump buffer of the entry frame
  int32_t wait_kind;              // WAIT_KIND_*
  int32_t reserved_i;
  int64_t last_poll;              // hundredths of a second at the last poll
  uint64_t request_flags;         // TASK_REQ_*
  int64_t cntlc_wait;             // seconds
  double break_stamp;
  // Semaphore wait.
  void *sem_wait;                 // primary holder record waited on
  int32_t sem_mode;
  int32_t reserved_j;
  TCB *sem_next_waiter;
  TCB *sem_prev_waiter;
  TCB *release_link;              // next task on the release list (zombies)
  TaskSemaphore own_semaphore;    // held during deletion; waiters queue on it
  TCB *awaited_deletion;          // the task whose deletion this task waits for
  int32_t deletion_waiters;
  int32_t traceback_request;
  // Usage accounting: the figures since the task's start or its last note,
  // the process figures at that moment (usage.baseline points here when
  // WTDEBUG TTIMER was on at wtmerge) and the kernel's five global
  // counters then.
  UsageRecord usage;
  UsageRecord baseline;
  uint64_t counter_snapshot[kKernelCounters];
  int32_t deletion_jump_armed;
  int32_t async_preset;           // vtasync: wait kind of the next wait
  // Dispatcher and host execution.
  REB *previous_reb;
  void *current_task_cell;        // copied into the GCB at a switch, normally null
  int32_t split_pending;          // thread mode: the task's thread may run outside the scheduler
  int32_t reserved_k;
  char *stack_base;               // lowest usable address
  uint64_t stack_size;            // usable bytes
  uint64_t stack_size_report;
  uint64_t stack_fill;            // fill pattern, 0 when not filled
  char *stack_block;              // the pool block (guard pages included), null without one
  void **work_request_cell;       // WORKTASK's current request
  void *work_request;
  // Condition waits, faults, tracebacks: kept by their own parts.
  TaskConditionNode condition_node;  // on a task condition's list while the task waits on it
  uint64_t fault_words[8];
  uint64_t traceback_words[4];
  void *image_uses;              // the image manager's uses of the task
  // Task-status packets: 1 once a packet said the task is gone; the
  // traceback packets sent for it; counters the status packets report,
  // each raised by a plain increment and wrapping at 2^32: the switches to
  // the task, its semaphore waits and the holds granted to it by mode.
  int32_t packet_gone;
  int32_t traceback_packets;
  uint32_t dispatch_count;
  uint32_t semaphore_waits;
  uint32_t semaphores_exclusive;
  uint32_t semaphores_shared;
  // External I/O's per-task area: the host task block (hxtinit) and the
  // external-I/O path scratch block.
  void *host_task_block;
  void *xio_task_block;
  uint64_t reserved_later[10];
  // Storage the address fields above point into.
  alignas(16) uint8_t saved_context[kSavedContextBytes];
  SignalHandlerStack handler_storage[kTaskSignals];
  WMPoolList memory_block;        // the memory manager's task block
  void *service_table[kServiceSlots];
  char inline_name[kInlineNameBytes];
  uint8_t use_storage[kUseArrayBytes];
};
static_assert(offsetof(TCB, handle) == 0);
static_assert(offsetof(TCB, short_name) == 8);
static_assert(sizeof(TCB) <= kTcbCellBytes, "a TCB must fit its pool cell");

// Names of the states as the task list prints them.
const char *vt_state_name(int32_t state);

// Task-manager block: all scheduler state, one per process, laid out zeroed
// with the global control block. Its fields are in the documented order;
// word widths are int32 unless stated.
struct TaskManagerBlock {
  int32_t initialised;            // 1 once the pre-initialiser ran
  uint8_t timer_list_busy;
  uint8_t attention_count;
  uint8_t idle_pass;
  uint8_t reserved0;
  int32_t event_attention_hold;
  int32_t no_dispatch;            // non-zero: a RUNNING task that yields keeps the processor
  REB *kernel_reb;
  TCB *main_task;
  TCB *previous_task;
  TCB *current_task;
  void *main_tcb;                 // the three buffers laid out with the block
  int32_t run_flag;               // 1 while the task manager is active
  int32_t signal_words[2];        // cleared at every dispatch
  int32_t reserved1;
  void *timer_list;
  ECB event_ecb;                  // EVENTTSK waits on it
  void *message_cache;
  void *host_reb_storage;
  MemoryPool *tcb_pool;
  int32_t thread_mode;            // 1 in thread mode
  int32_t main_thread_word;
  void *scheduler_mutex;
  void *second_mutex;
  int32_t stack_fill;             // WTDEBUG STACKFILL
  int32_t flags;                  // TM_*
  int32_t dispatch_mask;          // DISPATCH_*
  int32_t reserved2;
  TCB *event_task;
  TCB *kernel_task;
  TCB *deletion_queue;
  int32_t min_stack;              // MINSTACK
  int32_t traceback_requested;    // every waiting task is to be asked for its traceback
  // Usage accounting: the process figures, the host's clock ticks per
  // second, the process start (time of day) and its user and system ticks
  // at start-up and at the last charge of a task.
  UsageRecord process_usage;
  int64_t clock_ticks;
  double process_start;
  int64_t start_ticks[2];
  int64_t charged_ticks[2];
  void *queue_mutex;
  TCB *release_list;
  TCB *task_being_deleted;
  TaskSemaphore semaphores[2];
  void *free_signal_blocks;
  int32_t time_format;            // STIMEFMT: 0 normal, 1 hours, 2 minutes, 3 seconds
  int32_t error_report_level;
  int32_t idle_pipe[2];
  int32_t wtdebug_flags;
  int32_t sequence_counter;       // next task sequence number
  int32_t split_count;            // tasks split in thread mode
  int32_t stack_reserve;          // WTDEBUG STACKREM: bytes, copied into each task at its start
  void (*break_hook)(void);
  int32_t time_slice;
  int32_t async_word;             // WTDEBUG ASYNC
  void *item_registry[2];         // circular list head (next, previous)
  uint64_t monitor_words[8];
  void *event_callbacks[2];
  int32_t abort_action;
  int32_t reserved6;
  void *dump_path;
  int32_t fd_wait_default_mode;   // 0x8000 until the main image starts, then 0
  int32_t async_wait_count;
  int32_t child_check;
  int32_t crash_count;            // crashes and MAIN deletions so far
  int32_t cntlc_words[8];
  uint8_t cntlc_bytes[3];
  uint8_t reserved7[5];
  int64_t wtpoll_limit;           // WTDEBUG WTPOLL, hundredths of a second
  uint64_t task_signal_words[4];
  TCB *run_heads[kPriorities];
  TCB *run_tails[kPriorities];
  void *work_request_queue;
  int32_t lines_per_page;
  int32_t batchdriver_mode;
  int32_t worktask_stack;
  int32_t reserved8;
  TCB *zombie_list;
  int32_t wmsnap_state;
  int32_t reserved9;
  void *wmsnap_file;
  void *supervisor_thread;        // the kernel's handle of the supervisor thread
  uint64_t wakeup;                // bit 0 event wake-up, bit 1 attention: atomic OR/AND only
  int32_t timer_accounting;       // WTDEBUG TTIMER: tasks get a baseline at wtmerge
  int32_t monitor_port;           // WTDEBUG PORT
  void *stack_pool;               // kernel pool "Stack Block pool"
  int32_t danger_flag;
  int32_t clock_flag;             // the time zone changed (vtutod); EVENTTSK reports it
  void *security_provider;
  void *to_kernel_text;           // transcoders Latin-1 <-> kernel text
  void *from_kernel_text;
  void *server_record;
  int32_t server_shutdown_request;
  int32_t shutdown_reason;
  int64_t shutdown_pending;
  // Kept with the block for the task manager's own use.
  int32_t deletions_under_way;
  uint32_t run_queue_bits;        // bit q set while run queue q holds a task
  MemoryPool *reb_pool;
  MemoryPool *work_pool;        // 56-byte work-callback nodes
  int64_t split_total;
  TCB *split_waiters;             // reserved
  void *image_control_record[4];  // pseudo-image record of system tasks
  // A program exception recorded instead of delivered (fault recording):
  // the task-signal record, and its state (0 none, 3 recorded, -1 the
  // recording is to be cleared at the next exception).
  uint64_t recorded_fault[6];
  int32_t recorded_fault_state;
  int32_t reserved11;
  // Polls of the descriptor wait that looked at every registration then
  // in it (an interrupted one did not). A registration made before the
  // count moved has been looked at since: a readiness of it is posted by
  // the next poll at the latest. Modules read it through the GCB.
  uint64_t fd_passes;
  // IDLETASK, and whether it has looked at the descriptors (its wait) since
  // it last dispatched: the dispatcher leaves the look to it then.
  TCB *idle_task;
  int32_t idle_looked;
  int32_t reserved12;
  // The task the last post readied since the last switch (null after a
  // switch), and fd_passes when the dispatcher last left its look out for
  // a hand-over to such a task (run_queues.cpp).
  TCB *posted_task;
  uint64_t look_left_out_at;
};

// Task-manager flag word bits (TaskManagerBlock::flags).
constexpr int32_t TM_MVSDEL = 0x8;
constexpr int32_t TM_THREAD_MODE = 0x10;
constexpr int32_t TM_INITIALISED = 0x40;
constexpr int32_t TM_IDLE_BLOCKED = 0x800;
constexpr int32_t TM_TIME_SLICE_DUE = 0x2000;
constexpr int32_t TM_EVENT_WORK = 0x4000;
constexpr int32_t TM_MONITOR_ATTENTION = 0x8000;
constexpr int32_t TM_DEADLOCK_DETECTION = 0x400000;
constexpr int32_t TM_WTPOLLV = 0x2000000;  // WTDEBUG WTPOLLV: warn about late polls
constexpr int32_t TM_PREINIT = 0x8000000;

// WTDEBUG flags (TaskManagerBlock::wtdebug_flags).
constexpr int32_t WTDEBUG_MMAPTCB = 0x100000;
constexpr int32_t WTDEBUG_MMAPSTK = 0x400000;
constexpr int32_t WTDEBUG_MMAPREB = 0x1000000;

// Wake-up word bits.
constexpr uint64_t WAKEUP_EVENT = 0x1;
constexpr uint64_t WAKEUP_ATTENTION = 0x2;

// Sizes of the three buffers laid out with the block.
constexpr int kMainTcbBytes = static_cast<int>(kTcbCellBytes);
constexpr int kMessageCacheBytes = 2 * 8 + 250 * 8 + 2048;
constexpr int kHostRebBytes = 688;

// Checks the invariants in the TCB's comment; true when they hold.
bool vt_tcb_sane(const TCB *tcb);

}  // extern "C"
