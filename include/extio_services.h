// External file I/O (subsystem 7): the entry points other subsystems call,
// the host layer's process-wide state `hx_state` and the host task block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"
#include "extio_hooks.h"

extern "C" {

struct HostFileHandle;
struct LkmgrExtension;
struct WYR_CALLBACK;
struct REB;
struct HostBag;

struct MemoryPool;

// External I/O's process-wide state (GCB word 26), zero-filled in the
// supervisor's area: its cell pools, options and defaults.
struct ExtioBlock {
  MemoryPool *fcb_pool;     // 760-byte file control blocks
  MemoryPool *dcb_pool;     // 64-byte directory blocks
  void *reserved16;
  int32_t wrtmember;        // 1 when WRTMEMBER is 1.0
  int32_t terminal_device;  // vx_devid("TERMINAL")
  int32_t reserved32;
  uint32_t flags;           // kXioPrtopens
  uint32_t line_end;        // default line end of disk files (low 5 bits; 0 reads as 1)
  int32_t file_encoding;    // FILEENCODING's encoding, 0 when not given
};
static_assert(sizeof(ExtioBlock) == 48 && offsetof(ExtioBlock, flags) == 36);
constexpr uint32_t kXioPrtopens = 0x1;

// The host layer's state, one per process, zero-filled in the global
// control block's area from boot (GCB word 43). A program that runs the
// host layer without a supervisor (tests, tools) gets a state of its own.
struct hx_state {
  HostFileHandle *handle_list;     // standalone host file handles, newest first
  int32_t lptype;                  // printer command style: 1 SYSV, 2 BSD; 0 until hxinit
  int32_t debug_flags;             // WXDEBUG bits (kHxDebugAsyncio)
  const char *terminal_name;       // "/dev/tty" with a terminal, else "STDIN/STDOUT"
  int32_t terminal_name_len;       // 8 or 12
  int32_t terminal_fd;             // the terminal's descriptor, -1 without one
  int32_t filelocks;               // FILELOCKS: 1 NONE, 2 FAIL, 3 CONTINUE; 0 never set
  int32_t reserved36;
  void *lock_tree;                 // root of the older lock services' tree
  int32_t glob_error;              // what the wildcard matcher's error routine recorded
  int32_t workperms;               // WORKPERMS: 0 the umask, else permission bits
  TaskSemaphore glob_lock;         // serialises the wildcard matcher
  LkmgrExtension *lock_manager;    // `lkmgr`, loaded by hxinitbc
};
static_assert(offsetof(hx_state, lptype) == 8 && offsetof(hx_state, terminal_name) == 16 &&
              offsetof(hx_state, terminal_fd) == 28 && offsetof(hx_state, filelocks) == 32 &&
              offsetof(hx_state, lock_tree) == 40 && offsetof(hx_state, glob_error) == 48 &&
              offsetof(hx_state, workperms) == 52 && offsetof(hx_state, glob_lock) == 56 &&
              offsetof(hx_state, lock_manager) == 88 && sizeof(hx_state) == 96);

constexpr int32_t kHxDebugAsyncio = 0x1;  // blocking host calls leave the scheduler
constexpr int32_t kHxLptypeSysv = 1;
constexpr int32_t kHxLptypeBsd = 2;

// The process's host state: the global control block's, or the program's
// own while no supervisor runs.
hx_state *hx_host_state(void);

// Host task block (72 bytes, system pool): a task's scratch buffers for
// paths, expansions and command lines, made together on first need by
// hxtatcb: buffers 0 and 1 of 8,097 bytes, 2 to 5 of 1,025 bytes. Each
// routine that works in them uses fixed buffers (docs/ARCHITECTURE.md), and
// routines that call each other never share one.
struct HostTaskBlock {
  char *buffers[6];
  int32_t sizes[6];
};
static_assert(sizeof(HostTaskBlock) == 72);
constexpr int32_t kHostPathBuffer = 8097;
constexpr int32_t kHostValueBuffer = 1025;

// Task handles: a TCB, 1 for the running task; null also stands for the
// running task here.
// The task's host task block, null when it has none.
HostTaskBlock *hx_task_block(void *task);
// Makes the task's host task block when it has none: 0 or 0x80000803.
int32_t hxtinit(void *task);
// Makes the block's buffers when they are not made yet: 0, or 0x80000803
// without a block or without storage.
int32_t hxtatcb(void *task);
// Frees the buffers and the block.
void hxtterm(void *task);

// Start-up and shutdown of the host layer, in the supervisor's order.
int32_t hxinitbc(void);  // 0, or -1 when the lock manager cannot be loaded
int32_t hxinit(void);    // 0
int32_t hxinit2(void);   // 0, 0x80000803, 0x80001004
void hxterm(void);
// Binds an open descriptor (the bag's first word) to a logical name of the
// REB: 0, 0x8000100E (invalid name), 0x80000803.
int32_t hxpasgn(const char *name, REB *reb, HostBag *bag, const char *physical, int32_t length);

// The host option routines (host option table): 0 or 0x80006003.
int32_t hxopt_wxdebug(WYR_CALLBACK *record);
int32_t hxopt_lptype(WYR_CALLBACK *record);
int32_t hxopt_workperms(WYR_CALLBACK *record);
// LRECL and RECFM (portable option table): kept in the process's SYSIN bag.
int32_t vx_lrecl(WYR_CALLBACK *record);
int32_t vx_recfm(WYR_CALLBACK *record);

int32_t vxinitbc(void);
int32_t vxinit(void);
int32_t vxterm(void);

// Per-task start and end of external I/O: the host task block and the
// external-I/O path scratch block (72 bytes like the host task block; its
// buffers, made on first need by vxtatcb: one of 8,097 bytes and five of
// 1,025), both in the task's per-task area.
int32_t vxtinit(void *task);
int32_t vxtatcb(void *task);  // 0, or 0x80000803 without a block or storage
int32_t vxtterm(void *task);
int32_t vxrterm(void *reb);

// Resource shortages and the resource trace: extio_hooks.h.

// True when option XCMD lets host commands run (the shell escape, PIPE
// names, a move to another file system).
bool vx_host_commands_allowed(void);

// File management services (wtbl 230, 355, 356, 383): delete the file of a
// logical name; remove, rename and copy host files by physical name.
int32_t wxdelet(const char *name, REB *reb);
int32_t wxremov(const char *name, int32_t length, REB *reb);
int32_t wxrenam(const char *old_name, int32_t old_length, const char *new_name, int32_t new_length, REB *reb);
int32_t wxcopy(const char *source, int32_t source_length, const char *target, int32_t target_length, REB *reb);

}  // extern "C"
