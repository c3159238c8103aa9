// The code-generation context `WgContext`: everything one code stream's
// generation and run keep. The fields generated code, the glue and the
// exception handler touch come first, at the offsets of context_offsets.h;
// the rest is the code generator's own.
#pragma once
#include <cstdint>

#include <cstddef>

#include "codegen_icode.h"
#include "codegen_streams.h"
#include "context_offsets.h"
#include "generator_state.h"

struct MemFile;

extern "C" {

// Where the reader stands in the client's icode memory file. Invariants:
// 0 <= left_in_page < per_page once a page is held; `next` points at the
// next record of the held page while left_in_page > 0; `left` counts the
// instructions of the pages not yet fetched.
struct IcodeReader {
  MemFile *file;         // page-mode memory file holding the stream
  int64_t left;          // instructions not yet handed out, beyond the held page
  int64_t per_page;      // records per page: page size / 40, rounded down
  int64_t left_in_page;  // records of the held page not yet handed out
  Icode *next;           // next record of the held page
};

struct MemoryPool;

// One statement-table entry.
struct WgStatement {
  uint64_t address;    // code address
  uint64_t statement;  // the client's statement number
};

// A stretch of code memory and the statement entries of its code.
struct WgCodeBuffer {
  WgCodeBuffer *next;
  uint8_t *start;
  uint8_t *end;
  WgStatement *first;
  WgStatement *last;
};

// A data segment.
struct WgSegment {
  uint64_t size;
  uint8_t *base;
  uint8_t kind;
  uint8_t reserved9[7];
  WgList *list;
  int32_t cursor;  // fill cursor, bytes from base
  int32_t reserved28;
};

// The items of one list node: [start, end), `stride` bytes each.
struct WgItemRange {
  uintptr_t start;
  uintptr_t end;
  uint64_t stride;
};

constexpr int kWgSegments = 32;
constexpr int kWgConstantPoolEntries = 1024;

struct WgContext {
  // Reached by generated code, glue and exception handler (context_offsets.h).
  uint8_t *save_instruction;
  uint8_t *data_base;
  void *entry_frame;
  int64_t link_depth;
  void *link_pointer;
  void *link_base;
  int64_t link_capacity;
  int32_t frame_size;
  int32_t reserved60;
  uint8_t *stop_address;
  uint8_t *entry_address;
  uint8_t *resume_pc;
  double info;
  WgCallback callback;
  void *target;
  int64_t user_data;
  uint8_t *constant_base;
  REB *owner;
  WgCodeBuffer buffer;
  uint8_t *code_memory;
  int64_t open_flags;
  uint8_t *next_code;
  int64_t conversion;
  double double_zero;
  WgContext *previous_stream;
  uint8_t *missing_code;
  uint8_t *emit;
  uint8_t *resume_patch;
  int64_t statement_id;

  // The code generator's own.
  int32_t wg_flags;        // the WG switches at open
  int32_t wg_flag8;        // their bit 0x8 (NOTRACK)
  int32_t handler_pushed;  // set by the task layer when it pushed hgexcept during a run
  int32_t segment_count;
  MemoryPool *pool;        // code memory comes from here
  uint64_t code_size;      // R
  uint8_t *front;          // statement table, data area and constant pool (from `pool`)
  uint64_t front_size;
  uint64_t code_bytes;     // bytes of the code pages (host mappings)
  MemoryPool *link_pool;
  void *statistics;        // per-operation rows (SIZE or PERF)
  uint64_t statistics_size;
  WgStatement *statements;
  int64_t statement_count;
  int64_t statement_capacity;
  uint64_t *constant_pool; // kWgConstantPoolEntries words
  int64_t instructions;
  int64_t data_size;
  int64_t code_estimate;
  uint8_t *fault_address;  // filled by the exception handler
  int32_t elapsed_ticks;
  int32_t reserved_ticks;
  int64_t user_time;
  int64_t system_time;
  uint8_t list_segment[kWgLists];  // segment of each list (0 when none)
  WgSegment segments[kWgSegments];
  IcodeReader icode;
  WgItemRange *item_ranges;        // the list nodes whose items operands may name, by start
  int64_t item_range_count;

  // Generation (the main loop, the register cache and the constant loader).
  WgOperand a, b, r;                  // the current instruction's operands
  WgOperand *pa, *pb, *pr;
  WgOperand secondaries[kWgSecondaries];
  int32_t secondary_count;
  int32_t queued;                     // IPARM_ slots in use
  WgQueuedOperands queue[kWgQueueSlots];
  int32_t instruction_number;         // from 1
  int32_t failure;                    // a code that ends generation after the instruction
  Icode current;                      // the instruction being generated (a copy)
  Icode *lookahead;                   // the next one; the current one at the end
  int32_t no_record;                  // set around code that runs on one path only
  int32_t pool_used;                  // constant-pool entries used
  int32_t pool_capacity;
  int32_t reserved_pool;
  WgPoolSlot pool_cache[kWgPoolCacheSlots];
  WgRegister registers[kWgRegisters];
  int32_t parameter_count;            // PARM_ since the last FUNC_
  int32_t reserved_parameters;
};

#define ZYN_WGC_AT(field, offset) static_assert(offsetof(WgContext, field) == (offset), #field)
ZYN_WGC_AT(save_instruction, WGC_SAVE_INSTRUCTION);
ZYN_WGC_AT(data_base, WGC_DATA_BASE);
ZYN_WGC_AT(entry_frame, WGC_ENTRY_FRAME);
ZYN_WGC_AT(link_depth, WGC_LINK_DEPTH);
ZYN_WGC_AT(link_pointer, WGC_LINK_POINTER);
ZYN_WGC_AT(link_base, WGC_LINK_BASE);
ZYN_WGC_AT(link_capacity, WGC_LINK_CAPACITY);
ZYN_WGC_AT(frame_size, WGC_FRAME_SIZE);
ZYN_WGC_AT(stop_address, WGC_STOP_ADDRESS);
ZYN_WGC_AT(entry_address, WGC_ENTRY_ADDRESS);
ZYN_WGC_AT(resume_pc, WGC_RESUME_PC);
ZYN_WGC_AT(info, WGC_INFO);
ZYN_WGC_AT(callback, WGC_CALLBACK);
ZYN_WGC_AT(target, WGC_TARGET);
ZYN_WGC_AT(user_data, WGC_USER_DATA);
ZYN_WGC_AT(constant_base, WGC_CONSTANT_BASE);
ZYN_WGC_AT(owner, WGC_OWNER);
ZYN_WGC_AT(buffer, WGC_CODE_BUFFERS);
ZYN_WGC_AT(code_memory, WGC_CODE_MEMORY);
ZYN_WGC_AT(open_flags, WGC_OPEN_FLAGS);
ZYN_WGC_AT(next_code, WGC_NEXT_CODE);
ZYN_WGC_AT(conversion, WGC_CONVERSION);
ZYN_WGC_AT(double_zero, WGC_DOUBLE_ZERO);
ZYN_WGC_AT(previous_stream, WGC_PREVIOUS_STREAM);
ZYN_WGC_AT(missing_code, WGC_MISSING_CODE);
ZYN_WGC_AT(emit, WGC_EMIT);
ZYN_WGC_AT(resume_patch, WGC_RESUME_PATCH);
ZYN_WGC_AT(statement_id, WGC_STATEMENT_ID);
#undef ZYN_WGC_AT
static_assert(offsetof(codeparm, context) == WGC_CODEPARM_CONTEXT);

// Hands out the next instruction in *record (left null when the stream is
// exhausted): 0, or the memory file's failure code as it gave it.
int32_t vgnexti(WgContext *context, Icode **record);

}  // extern "C"

namespace zyn::codegen {

// Binding's part of the reader: positions `file` at page 1 and sets the
// counters for `count` instructions in pages of `page_size` bytes. A page
// size below one record or above the file's own pages, or a negative count,
// is refused (RC_INVALID_VALUE); the memory file's positioning code is
// passed on.
int32_t start_icode(WgContext *context, MemFile *file, int64_t count, int64_t page_size);

// True when the reader's invariants hold.
bool icode_reader_sane(const IcodeReader &reader);

}  // namespace zyn::codegen
