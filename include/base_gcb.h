// The global control block: the one process-wide record of the supervisor.
//
// 100 consecutive 64-bit words. Modules, vector-call stubs and generated code
// address it by word position, so the order and width below are binding and
// every word not named is reserved and stays zero. Every service and every
// loaded module reaches it through its own copy of `v_global_gcb_anchor`.
#pragma once
#include <cstddef>
#include <cstdint>

struct TKHandle;
struct MessageVector;
struct ExtensionBlock;
struct VAGC;
struct VM_GCB;
struct VZ_GCB;
struct VC_GCB;
struct TaskManagerBlock;
struct ImageManagerBlock;
struct DisplayBlock;
struct ExtioBlock;
struct hx_state;
struct hc_state;
struct OptionBlock;
struct TranscodingBlock;
struct WgControl;
struct TraceStream;

extern "C" {

constexpr int kDestinations = 522;        // routine-vector destinations
constexpr int kDemandLoadWords = 350;     // words of the demand-load vector
constexpr int kMessageVectorSlots = 59;

struct GCB {
  void **dest_table;            //  0 routine vector of each destination
  uint8_t *use_array;           //  1 running task's use byte per destination
  uint64_t reserved2;           //  2
  uint64_t attention;           //  3 1 while an attention is pending
  void *running_tcb;            //  4 running task's control block
  void *running_pool;           //  5 pool of the REB the running task runs under
  uint8_t *upcase_table;        //  6 byte tables in force (256 bytes each)
  uint8_t *lowcase_table;       //  7
  uint8_t *class_table;         //  8
  void *missing_values;         //  9 missing-value table
  void *kernel_reb_pool;        // 10 pool of the kernel REB (set by vamain)
  MessageVector *message_vector;  // 11 message and output vector
  void *initial_pool;           // 12 heap pool created at memory start-up
  ExtensionBlock *extension_block;  // 13 per-process extension block
  int64_t ready_count;          // 14 count of ready tasks
  uint64_t async_word;          // 15 1 when ASYNC is on
  uint64_t fp_fault;            // 16 floating-point fault word
  void (*break_hook)(void);     // 17 copied from the task-manager block on attention
  uint64_t reserved18;          // 18
  void *current_pool;           // 19 current-pool pseudo-pool
  const double *powers_of_ten;  // 20
  VC_GCB *vc_gcb;               // 21 library I/O block
  ImageManagerBlock *image_block;  // 22
  VM_GCB *vm_gcb;               // 23 memory block
  TaskManagerBlock *task_block; // 24
  DisplayBlock *display_block;  // 25
  ExtioBlock *extio_block;      // 26 external I/O block
  VZ_GCB *vz_gcb;               // 27 utility block
  void *qgcb;                   // 28 communications block (null outside vqinit..vqterm)
  void *am_registry;            // 29 access-method registry of the communications layer
  uint64_t reserved30[2];       // 30-31
  OptionBlock *option_block;    // 32
  TranscodingBlock *transcoding_block;  // 33
  uint64_t reserved34[3];       // 34-36
  VAGC *vagc;                   // 37 supervisor block
  void *rc_block;               // 38 global return-code block
  void *msgfile_block;          // 39 message-file block
  uint8_t *trace_classes;       // 40 trace-class table (136 bytes)
  WgControl *codegen_block;     // 41 code generator's control block
  TraceStream *trace_stream;    // 42 developer trace stream
  hx_state *host_extio_block;        // 43 the host layer's state (hx_state)
  hc_state *host_libio_block;        // 44 the host library state (hc_state)
  uint64_t reserved45[3];       // 45-47
  uint64_t reserved48;          // 48 cleared explicitly by vvmain
  uint64_t reserved49;          // 49
  void *own_pidb;               // 50 the supervisor's own image descriptor
  void **pidb_table;            // 51 image descriptor per destination
  char (*dest_names)[8];        // 52 module name per destination
  void **demand_load_vector;    // 53
  uint64_t *reserved_area13;    // 54 reserved 13-word area
  uint64_t thread_mode;         // 55 1: every task on its own thread
  void **current_task_cell;     // 56 running task's current-task cell
  uint64_t reserved57[6];       // 57-62
  const char *day_option_text;  // 63 set by vachday
  uint64_t reserved64[4];       // 64-67
  uint64_t inline_word;         // 68 0 with WTDEBUG INLINE, 1 with NOINLINE
  uint64_t task_signal_word;    // 69
  uint64_t codegen_word;        // 70
  uint64_t reserved71;          // 71
  void *sem_free_list;          // 72 free semaphore holder records
  void *sem_all_list;           // 73 every semaphore holder record
  uint64_t main_thread_word;    // 74
  uint64_t reserved75;          // 75
  uint64_t *reserved_area3;     // 76 reserved 3-word area
  uint64_t reserved77[3];       // 77-79
  uint64_t wqs_word;            // 80 1 while the monitor's socket image is on
  void *system_pool;            // 81 SYSTEM pool
  TKHandle *tk_handle;          // 82 the kernel handle
  uint64_t reserved83[4];       // 83-86
  void *signal_table;           // 87 Unix signal-handler table
  uint64_t reserved88[12];      // 88-99
};

#define ZYN_GCB_WORD(field, n) static_assert(offsetof(GCB, field) == (n) * 8, #field)
ZYN_GCB_WORD(dest_table, 0);
ZYN_GCB_WORD(use_array, 1);
ZYN_GCB_WORD(attention, 3);
ZYN_GCB_WORD(running_tcb, 4);
ZYN_GCB_WORD(running_pool, 5);
ZYN_GCB_WORD(upcase_table, 6);
ZYN_GCB_WORD(lowcase_table, 7);
ZYN_GCB_WORD(class_table, 8);
ZYN_GCB_WORD(missing_values, 9);
ZYN_GCB_WORD(kernel_reb_pool, 10);
ZYN_GCB_WORD(message_vector, 11);
ZYN_GCB_WORD(initial_pool, 12);
ZYN_GCB_WORD(extension_block, 13);
ZYN_GCB_WORD(ready_count, 14);
ZYN_GCB_WORD(async_word, 15);
ZYN_GCB_WORD(fp_fault, 16);
ZYN_GCB_WORD(break_hook, 17);
ZYN_GCB_WORD(current_pool, 19);
ZYN_GCB_WORD(powers_of_ten, 20);
ZYN_GCB_WORD(vc_gcb, 21);
ZYN_GCB_WORD(image_block, 22);
ZYN_GCB_WORD(vm_gcb, 23);
ZYN_GCB_WORD(task_block, 24);
ZYN_GCB_WORD(display_block, 25);
ZYN_GCB_WORD(extio_block, 26);
ZYN_GCB_WORD(vz_gcb, 27);
ZYN_GCB_WORD(qgcb, 28);
ZYN_GCB_WORD(am_registry, 29);
ZYN_GCB_WORD(option_block, 32);
ZYN_GCB_WORD(transcoding_block, 33);
ZYN_GCB_WORD(vagc, 37);
ZYN_GCB_WORD(rc_block, 38);
ZYN_GCB_WORD(msgfile_block, 39);
ZYN_GCB_WORD(trace_classes, 40);
ZYN_GCB_WORD(codegen_block, 41);
ZYN_GCB_WORD(trace_stream, 42);
ZYN_GCB_WORD(host_extio_block, 43);
ZYN_GCB_WORD(host_libio_block, 44);
ZYN_GCB_WORD(reserved48, 48);
ZYN_GCB_WORD(own_pidb, 50);
ZYN_GCB_WORD(pidb_table, 51);
ZYN_GCB_WORD(dest_names, 52);
ZYN_GCB_WORD(demand_load_vector, 53);
ZYN_GCB_WORD(reserved_area13, 54);
ZYN_GCB_WORD(thread_mode, 55);
ZYN_GCB_WORD(current_task_cell, 56);
ZYN_GCB_WORD(day_option_text, 63);
ZYN_GCB_WORD(inline_word, 68);
ZYN_GCB_WORD(task_signal_word, 69);
ZYN_GCB_WORD(codegen_word, 70);
ZYN_GCB_WORD(sem_free_list, 72);
ZYN_GCB_WORD(sem_all_list, 73);
ZYN_GCB_WORD(main_thread_word, 74);
ZYN_GCB_WORD(reserved_area3, 76);
ZYN_GCB_WORD(wqs_word, 80);
ZYN_GCB_WORD(system_pool, 81);
ZYN_GCB_WORD(tk_handle, 82);
ZYN_GCB_WORD(signal_table, 87);
#undef ZYN_GCB_WORD
static_assert(sizeof(GCB) == 100 * 8);

// Word positions that hold nothing: they must read zero for the life of the GCB.
constexpr int kGcbReservedWords[] = {2,  18, 30, 31, 34, 35, 36, 45, 46, 47, 48, 49, 57, 58, 59, 60, 61, 62, 64,
                                     65, 66, 67, 71, 75, 77, 78, 79, 83, 84, 85, 86, 88, 89, 90, 91, 92, 93, 94,
                                     95, 96, 97, 98, 99};

// Per-process extension block: 20 words, each the anchor of a service's state.
struct ExtensionBlock {
  void *word[20];  // 2 message queues, 3 double-byte session, 4 external I/O,
                   // 5 socket services, 7 host tasks, 9 UUIDs, 17 HTTP publishing
};
static_assert(sizeof(ExtensionBlock) == 160);

// Routine vector: 3 header words, then slot s at word s + 3. Slot 0 holds 0
// and is never called; slot 1 is the termination routine; services from 2.
constexpr int kVectorHeaderWords = 3;
// True when a destination's vector is the demand loader's: named, not
// loaded yet, and loadable only through a stub's call tag.
inline bool demand_loader_vector(const GCB *g, const void *vector) {
  return g && g->demand_load_vector && vector == g->demand_load_vector + kVectorHeaderWords;
}

// The anchors: every deliverable that is a program or a loadable module keeps
// its own copy of the first two; kernel extensions keep only the kernel handle.
extern GCB *v_global_gcb_anchor;
extern void *v_global_pidb_anchor;

}  // extern "C"
