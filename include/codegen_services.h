// Code generator (subsystem 9): its control block in the global control
// block, its start-up and options, and the entry points other subsystems
// call.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemoryPool;
struct WYR_CALLBACK;

extern "C" {

// The WG switches of the control block's flag word (WGDEBUG words).
constexpr int32_t WG_DIS = 0x1;        // DIS, DISALL: every generated instruction decoded into the log
constexpr int32_t WG_ICODE = 0x2;      // ICODE: listing of every icode instruction
constexpr int32_t WG_PERF = 0x4;       // PERF: profiling call before each instruction
constexpr int32_t WG_NOTRACK = 0x8;    // NOTRACK (TRACK clears it): no constants kept in registers
constexpr int32_t WG_ICNT = 0x10;      // ICNT: counting call before each instruction
constexpr int32_t WG_VERBOSE = 0x20;   // V: trace of opens, segment table of each bind
constexpr int32_t WG_SIZE = 0x40;      // SIZE: per-operation code-size statistics
constexpr int32_t WG_TIME = 0x80;      // TIME: elapsed and processor times of each stream
constexpr int32_t WG_DISALL = 0x100;   // DISALL (with WG_DIS): recorded only
constexpr int32_t WG_ALL = 0x200;      // ALL: the long form of the execution table
constexpr int32_t WG_NATIVE = 0x400;   // set by start-up: native generation is in service
constexpr int32_t WG_MMAP = 0x800;     // MMAP: code memory from the codegen pool

// A routine of the control block, typed where its service is built.
using WgRoutine = void (*)(void);

// The code generator's control block, one record of the supervisor area
// (GCB word 41): zero-filled before start-up, so the option callbacks may
// set the flag word before `vginit` runs. `exec` is null until `vginit`
// has filled the block; after that the five routines never change.
// `vgopen` copies them into every code stream's handle.
struct WgControl {
  int32_t prolog_allowance;  // bytes added to each stream's size estimate (256)
  int32_t reserved4;
  WgRoutine exec;            // vgexec
  WgRoutine go_to;           // hggoto
  WgRoutine link;            // hglink
  WgRoutine statement;       // vgstmt
  WgRoutine stop;            // hgstop
  int32_t reserved_word;     // cleared at start-up
  int32_t flags;             // WG_* switches
  MemoryPool *pool;          // the codegen pool (hginit)
};
static_assert(offsetof(WgControl, exec) == 8 && offsetof(WgControl, stop) == 40);
static_assert(offsetof(WgControl, reserved_word) == 48 && offsetof(WgControl, flags) == 52);
static_assert(offsetof(WgControl, pool) == 56 && sizeof(WgControl) == 64);

constexpr int32_t kWgPrologAllowance = 256;
// The code-generator interface destination and the ZYNVEX destination, as
// the binding routines are passed them (they use the low 16 bits).
constexpr int64_t kWgInterfaceDestination = 0x1001D;  // 29
constexpr int64_t kWgVexDestination = 0x1015A;        // 346

// Start-up: creates the codegen pool, binds ZYNVEX, fills the control
// block, binds destination 29 as CODEGEN says and looks for the
// performance collector. Answers the ZYNVEX binding's code.
int32_t vginit(void);
// Shutdown, and slot 1 of wghtbl: does nothing, answers 0.
int32_t vgterm(void);
// Binds destination 29: to wghtbl when `on`, else to the module ZYNMUL.
// Answers the binding routine's code.
int32_t vgcgon(int32_t on);
// Option routines of CODEGEN (notify) and WGDEBUG (notify).
int32_t vgopt_codegen(WYR_CALLBACK *record);
int32_t hgopt_wgdebug(WYR_CALLBACK *record);
// Answers its argument.
int64_t vg_reset_fp(int64_t value);
// Task-end hook: the running task no longer runs a code stream.
int32_t vgtterm(void);
// Handles a program exception inside generated code (a task-signal record):
// 0x300E passes it on, 0x4C4E6F65 resumes at a new program counter.
int32_t hgexcept(void *record);

// The code generator's interface vector: three header words, then slot 0
// (empty), vgterm, vgopen, vgbind, vgclose.
constexpr int kWghtblSlots = 5;
extern void *wghtbl[3 + kWghtblSlots];

// 1 while the WGDEBUG word MMAP is on (exported).
extern int32_t hm_extend_memory;

// The image manager's binding routines, which the code generator reaches
// through this table (the supervisor fills it at start-up). Null entries:
// nothing is bound and the call answers 0.
struct VgNeighbours {
  int32_t (*install_module)(int64_t destination, const char *name, int32_t mode);  // wiinstl
  int32_t (*export_vector)(int64_t destination, void **vector, void *image);       // hiexprt
  int32_t (*withdraw_vector)(int64_t destination);                                  // wideprt
};
void vg_set_neighbours(const VgNeighbours *services);

}  // extern "C"
