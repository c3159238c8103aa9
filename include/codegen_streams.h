// Code streams as a client sees them: the handle `codeparm`, the open
// flags, the bind block with its lists and items, the string descriptor,
// and the calls that open, bind, run and close a stream and map a code
// address back to a statement.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemFile;
struct REB;
struct WgContext;

extern "C" {

// Open flags (the names are those the verbose trace prints).
constexpr int64_t WGEXCP = 0x1;     // floating-point exceptions reach the callback
constexpr int64_t WGMISS = 0x2;     // missing values reach the callback
constexpr int64_t WGXGOTO = 0x4;    // recorded only
constexpr int64_t WGXLINK = 0x8;    // LINK_ is used: a link stack is made
constexpr int64_t WGLNKRET = 0x10;  // link returns are used: a link stack is made
constexpr int64_t WGSTMTLC = 0x20;  // recorded only
constexpr int64_t WGOVFL = 0x40;    // recorded only
constexpr int64_t WGXSTOP = 0x80;   // recorded only
constexpr int64_t WGSTKENV = 0x100; // recorded only

struct codeparm;
using WgEntry = int32_t (*)(codeparm *handle);
// The exception callback: (kind, &info, fault address, &target, statement, user data).
using WgCallback = int64_t (*)(int64_t kind, double *info, void *address, void **target, int64_t statement,
                               int64_t user_data);

// The client's handle of one stream.
struct codeparm {
  WgEntry entry;          // set by vgbind
  WgContext *context;     // set by vgopen; read by the stream's entry at offset 8
  int64_t open_flags;     // WG* open flags (low 32 bits)
  REB *owner;             // the context comes from its pool; listings go to its log
  int32_t *reg_list;      // six zeros
  int32_t reg_count;      // 0
  int32_t reserved44;
  void (*exec)(void);     // the control block's five routines
  void (*go_to)(void);
  void (*link)(void);
  void (*statement)(void);
  void (*stop)(void);
  const void *size_table; // icsizet
  int32_t eight;          // 8
  int32_t reserved100;
};
static_assert(offsetof(codeparm, context) == 8 && offsetof(codeparm, owner) == 24 &&
              offsetof(codeparm, exec) == 48 && offsetof(codeparm, size_table) == 88 && sizeof(codeparm) == 104);

// Segment kinds (low byte of a list's kind).
constexpr uint8_t WG_C_INT = 1, WG_C_DOUBLE = 2, WG_C_PTR = 3, WG_V_CHAR = 4, WG_V_NUM = 5, WG_C_LABEL = 7;

// Item flag: the item is skipped.
constexpr uint64_t WG_ITEM_SKIP = 0x80;

// An item of lists 0, 2 and the variable lists (56 bytes).
struct WgItem {
  uint64_t flags;
  int32_t type;            // WgType
  int32_t reserved12;
  uint64_t address;        // written by binding: a segment-tagged address
  void **initial;          // cell holding the address of the initial value, or null
  int32_t length;          // bytes of a char or area item
  int32_t reserved36;
  int64_t count;           // elements; 1 for a scalar (list 3: byte offset into the target)
  uint64_t reserved48;
};
static_assert(offsetof(WgItem, address) == 16 && offsetof(WgItem, length) == 32 && sizeof(WgItem) == 56);

// An item of list 3: derived from a target item of another list (64 bytes).
struct WgDerivedItem {
  WgItem item;
  WgItem *target;
};
static_assert(sizeof(WgDerivedItem) == 64);

// An item of list 1: an address request (24 bytes).
struct WgAddressRequest {
  WgItem *item;
  void **result;
  uint64_t reserved16;
};
static_assert(sizeof(WgAddressRequest) == 24);

// A node of a list: `count` items at `items`, back to back.
struct WgListNode {
  WgListNode *next;
  int32_t reserved8;
  int32_t count;
  uint64_t reserved16;
  void *items;
};
static_assert(offsetof(WgListNode, count) == 12 && offsetof(WgListNode, items) == 24);

// The descriptor of one list.
struct WgList {
  int64_t kind;            // low byte: the segment kind
  WgListNode *first;
  int64_t items;
  int64_t data_size;       // bytes of data
  int64_t doubles, labels, pointers, longs, ints, shorts;  // bytes of each sub-area
  int64_t reserved80;
  int64_t areas;
};
static_assert(offsetof(WgList, doubles) == 32 && offsetof(WgList, areas) == 88 && sizeof(WgList) == 96);

constexpr int kWgLists = 256;
constexpr int kWgFirstVariableList = 6;

// The bind block, built by the client and read by vgbind only.
struct WgBindBlock {
  uint64_t reserved0;
  WgList *lists[kWgLists];
  int32_t list_count;
  int32_t reserved_count;
  MemFile *icode;          // page-mode memory file, first record at page 1
  int64_t page_size;
  int64_t reserved2;
  int64_t instructions;    // low 32 bits used
  int64_t code_estimate;   // worst-case code bytes (sum over icsizet)
  WgCallback callback;
  int64_t user_data;
  int64_t reserved3[2];
  int64_t extra_slots;     // spare slots of segment 0
};
static_assert(offsetof(WgBindBlock, list_count) == 2056 && offsetof(WgBindBlock, extra_slots) == 2136);

// A string descriptor (16 bytes).
struct WgString {
  int16_t capacity;
  int16_t length;
  int32_t reserved4;
  char *bytes;
};
static_assert(sizeof(WgString) == 16);

// Opens a stream for `handle` (open flags and owner filled by the client).
int32_t vgopen(codeparm *handle);
// Lays out the data and code memory, generates and seals the code.
int32_t vgbind(codeparm *handle, WgBindBlock *block);
// Runs the stream once; its result goes to *result.
int32_t vgexec(codeparm *handle, void *unused, int32_t *result);
// Frees the stream and its context.
int32_t vgclose(codeparm *handle);
// The statement of the context's fault address (null: the running task's stream).
int32_t vgstmt(codeparm *handle, uint64_t *statement);

}  // extern "C"
