// Destinations, routine vectors and the image manager's records: how every
// deliverable reaches the supervisor's and every other module's routines,
// and what the supervisor keeps about each loaded image and its users.
//
// A destination is a number 0..521 naming one component. The GCB's
// destination table holds, per destination, the address of slot 0 of the
// routine vector serving it (word 3 of the vector); an unserved destination
// points at slot 0 of the demand-load vector, whose every slot is the demand
// loader. Modules call through generated stubs (boot/stubs/) that look the
// routine up at every call, so a vector may be installed, withdrawn and
// installed again while callers keep their addresses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base_gcb.h"
#include "memory_pool.h"
#include "tasks_services.h"

extern "C" {

struct REB;

// Routine vectors (kVectorHeaderWords) and demand_loader_vector: base_gcb.h.
constexpr int kWtblWords = 413;  // destination 0
constexpr int kVtblWords = 57;   // destination 1
extern void *wtbl[kWtblWords];
extern void *vtbl[kVtblWords];
constexpr int kDemandLoadSlots = kDemandLoadWords - kVectorHeaderWords;  // 347: slots 0..346
// Words laid out for the demand-load vector: every slot a call tag can name.
constexpr int kDemandLoadAreaWords = kVectorHeaderWords + 2048;

// Call tag that a stub hands on beside the arguments (%r11 on x86_64, %g1 on
// sparc64): destination in bits 21-31, slot in bits 10-20.
constexpr uint32_t vi_call_tag(uint32_t destination, uint32_t slot) { return destination << 21 | slot << 10; }
constexpr uint32_t vi_tag_destination(uint32_t tag) { return tag >> 21; }
constexpr uint32_t vi_tag_slot(uint32_t tag) { return (tag >> 10) & 0x7FF; }

// Image descriptor flags.
constexpr uint64_t PIDB_NEVER_UNLOAD = 0x2;   // the supervisor's own image and its components
constexpr uint64_t PIDB_ENTERED = 0x4;        // the demand loader called the component entry
constexpr uint64_t PIDB_NAMED_SUB = 0x10;     // a named sub-image (viname)
constexpr uint64_t PIDB_SINGLE_OWNER = 0x20;  // copied from the component descriptor

// The supervisor's own descriptor: the fixed code range the records show.
// Address lookups use the real text range (text_start, text_end) instead.
constexpr uint64_t kOwnCodeAddress = 4096;
constexpr uint64_t kOwnCodeSize = 0x3FFFEFFF;

using ComponentEntry = int32_t (*)(void *first, void *second);

// Image descriptor: one per loaded image (a module or the supervisor itself)
// and one per sub-image hung under a loaded one. A cell of the descriptor
// pool, zero-filled. Top-level descriptors are on the loaded list (newer /
// older, newest first, the supervisor's own the oldest); a top-level
// descriptor's sub_next heads its sub-images, newest first, which chain
// through sub_next (older) and sub_prev (newer) and name it as parent.
// Invariants (vi_pidb_sane): a sub-image has a parent and no loaded-list
// links; every use on `uses` names this descriptor.
struct PIDB {
  PIDB *newer;
  PIDB *older;
  char *path;               // full path in the path pool; the own image: argument 0
  uint64_t code_address;    // a module: its shared-object handle; the own image: 4096
  uint64_t code_size;       // 0 for modules; the own image: 0x3FFFEFFF
  uint64_t data_address;
  uint64_t data_size;
  char name[8];             // blank padded; lower case unless a plain shared library
  PIDB *sub_next;
  PIDB *sub_prev;
  PIDB *parent;             // a sub-image's top-level descriptor
  struct ImageUse *uses;    // linked through next_of_image
  ComponentEntry entry;     // component entry routine
  uint64_t flags;           // PIDB_*
  uint64_t load_latch[4];   // task semaphore: loading and first use run under it
  void *info_block;         // image information block
  void *component;          // component descriptor
  void *handle;             // the dynamic loader's handle
  void *entry_symbol;       // address found for mcn_main
  int32_t type;             // load type 1..7
  int16_t latch_waiters;    // tasks queued on load_latch
  int16_t discarded;        // 1: its first load failed; waiters look the name up again
  uint64_t text_start;      // real text range [text_start, text_end) of the image
  uint64_t text_end;
};
static_assert(offsetof(PIDB, name) == 56 && offsetof(PIDB, uses) == 88 && offsetof(PIDB, flags) == 104);
static_assert(offsetof(PIDB, load_latch) == 112 && offsetof(PIDB, type) == 176 && sizeof(PIDB) == 200);

// Image use kinds.
constexpr int32_t USE_LOADED = 0;           // made by loading (wiloadv)
constexpr int32_t USE_TASK_PIN = 0x10001;
constexpr int32_t USE_REB_PIN = 0x20001;

// Image use: one per use of an image by a task or a REB; a cell of the use
// pool, zero-filled. On its image's list through next_of_image and on its
// owner's list (reached from the task, or from a REB's resource slot 4)
// through next_of_owner.
struct ImageUse {
  PIDB *image;
  void *owner;              // task handle (1 = the running task) or REB
  int32_t destination;      // the destination whose first call made the use, or 0
  int32_t reserved;
  ImageUse *next_of_image;
  ImageUse *next_of_owner;
  int32_t kind;             // USE_*
  int32_t reserved2;
};
static_assert(sizeof(ImageUse) == 48 && offsetof(ImageUse, kind) == 40);

// Component descriptor (pcn_<MODULE>): ten 64-bit words.
struct ComponentDescriptor {
  int64_t stack_size;       // 0: the supervisor's system tasks use kDefaultSystemStack
  int64_t attribute_a;
  int64_t attribute_b;
  char entry_name[8];       // lower case, blank padded
  uint64_t flags;           // ORed into the image descriptor's flags
  ComponentEntry entry;
  int64_t type;             // 1..4
  int64_t attribute_c;      // low 32 bits
  uint64_t task_flag_source;  // bits remapped into the task flag word
  int64_t interrupt_wait;   // seconds
};
static_assert(sizeof(ComponentDescriptor) == 80);
constexpr int64_t kDefaultSystemStack = 16384;

// Image information block (120 bytes): what mcn_main answers. Numbers are
// in the host's byte order, as every in-memory record. The supervisor's own
// block names an empty component list.
struct ImageInfoBlock {
  char eye[24];             // "ZYN_Image_Information=" and two zeros
  uint64_t magic;           // kImageMagic
  uint64_t flag_word;       // IMAGE_INFO_COMPONENTS: the component list is present
  char version[6];
  char build_id[20];
  char build_date[30];
  void *const *components;  // null-ended list of component descriptors
  const char *notice;
  char short_text[8];
};
static_assert(sizeof(ImageInfoBlock) == 120 && offsetof(ImageInfoBlock, components) == 96);
static_assert(offsetof(ImageInfoBlock, magic) == 24 && offsetof(ImageInfoBlock, version) == 40);
constexpr uint64_t kImageMagic = 0xB0BDEBEDu;
constexpr uint64_t IMAGE_INFO_COMPONENTS = 8;

// The task-attribute record that wiinfo fills (TaskAttributes) is the task
// manager's: tasks_services.h.

// Module path node: text is a directory and "/", with room for an 8-byte
// module name and a zero behind it.
struct ModulePath {
  ModulePath *next;
  uint16_t length;
  char text[6];             // continues past the record
};

// WIDEBUG flags and listing flags of the image block.
constexpr uint32_t WIDEBUG_IMGUNLOAD = 1;
constexpr uint32_t WIDEBUG_NOIMGUNLOAD = 2;
constexpr uint32_t WIDEBUG_TTERMROLLOUT = 4;

// The image manager's control block, one per process, zero at start.
struct ImageManagerBlock {
  MemoryPool *pidb_pool;     // fixed cells, one descriptor each (75 + 75)
  MemoryPool *use_pool;      // fixed cells, one use each (200 + 200)
  MemoryPool *path_pool;     // module path list and image paths
  PIDB *loaded;              // newest top-level descriptor
  uint64_t loaded_memory;
  uint64_t loadmemsize;      // 0: no limit
  ModulePath *paths;         // in PATH option order
  uint32_t widebug;          // WIDEBUG_*
  uint32_t reserved;
  MemoryPool *load_pool;
  int32_t loaded_count;
  uint32_t listing;          // 1 LISTIMAGES, 2 LISTDATES
  void *bundles;
};

// Destinations.
int32_t viinbc(void);
int32_t hiinbc(void);
int32_t hiexprt(int64_t destination, void **vector, PIDB *image);
int32_t wideprt(int64_t destination);
int32_t wiinstl(int64_t destination, const char *name, int32_t mode);
int32_t vvidlod(int32_t destination, const char *caller);
void hidmand(void);
// Called by hidmand with the call tag: loads the destination and answers
// the routine of the slot, or never returns.
void *vi_demand_load(uint32_t tag);

// Image manager life cycle and look-ups.
int32_t viinit(void);
int32_t hiinit(void);
int32_t hiinit2(void);
int32_t viterm(void);
int32_t hiterm(void);
int32_t vitterm(void *task);
int32_t virterm(REB *reb);
PIDB *vvilkup(const char *name);
int32_t viname(const char *name, ComponentEntry entry, void *component, PIDB *parent);
int32_t vipcinpidb(const PIDB *image, const void *address);
PIDB *vipcgtpidb(const void *address);
void *mcn_main(GCB *gcb, PIDB *image);
// Load types (wiloadv's fourth argument).
constexpr int32_t LOAD_ANY_COMPONENT = 1;     // a module of any component type
constexpr int32_t LOAD_PLAIN_FIRST = 5;       // 5..7: a plain shared library
constexpr int32_t LOAD_PLAIN_LAST = 7;
inline bool vi_plain_library(int32_t type) { return type >= LOAD_PLAIN_FIRST && type <= LOAD_PLAIN_LAST; }

// Loading (module_loading.cpp, module_search.cpp).
int32_t wiloadv(void **use, const char *name, int64_t reserved3, int32_t type, int64_t reserved5, void *owner);
char *hipath(const char *name, int32_t *length, int32_t *descriptor, int32_t type, int32_t *code);
int32_t hiload(const char *path, PIDB *image, void **entry);
void vvilder(PIDB *image);
int32_t wifind(const char *name);
int32_t wisfind(const char *name);
int32_t wiinfo(ImageUse *use, TaskAttributes *out);
uint32_t wigtprd(ImageUse *use);
int32_t viidb2g(ImageUse *use, ComponentEntry *out);
int64_t vigcntlc(ImageUse *use);
int32_t hiidb2f(ImageUse *use, const char *symbol, void **address);
int32_t hiidb2h(ImageUse *use, void **handle);
int hv_sysopen(const char *path, int flags, int mode);

// Pins and unloading (image_pins.cpp, image_unloading.cpp).
int32_t vid2g(void *routine, void **out, void *task, PIDB *image);
int32_t vidv2g(void *const *source, void **target, int64_t count, void *task, PIDB *image);
int32_t vir2g(void *routine, void **out, REB *reb, PIDB *image);
int32_t virv2g(void *const *source, void **target, int64_t count, REB *reb, PIDB *image);
int32_t wis2idb(void **use, int64_t destination);
int32_t widelet(ImageUse *use, int32_t force);
int32_t vviunld(PIDB *image, int32_t force);
int32_t hipurge(PIDB *image);
int32_t virthf(int32_t kinds);
struct WYR_CALLBACK;
int32_t hiopt_widebug(WYR_CALLBACK *record);
int32_t vio_loadmemsize(WYR_CALLBACK *record);
int32_t hiopt_purge(WYR_CALLBACK *record);
// The three option routines' work on a plain value.
int32_t vi_set_widebug(const char *value, int32_t length);
int32_t vi_set_loadmemsize(int64_t value);
int32_t vi_purge(const char *value, int32_t length);

// Bundles (bundles.cpp).
void hibundl(const char *name, char *bundle);
PIDB *vvifake(ComponentDescriptor *component, PIDB *parent);
// Reads the configurations of the bundles the options BUNDLE and BUNDLEV name.
int32_t vi_read_bundle_configurations(void);

// The image table of the diagnostic display (image_table.cpp): the rows of
// every mapped image and a summary, written to the current task's log;
// answers 0, or RC_NOMEM when the table cannot be built (nothing is written).
int32_t vicde(void);

// Checks the invariants in PIDB's comment; true when they hold.
bool vi_pidb_sane(const PIDB *image);

// For the task manager: a new task's use array starts all 1; the dispatcher
// points the GCB at the running task's array at every switch.
inline void vi_fresh_use_array(uint8_t *array) { memset(array, 1, kDestinations); }
inline void vi_switch_use_array(GCB *gcb, uint8_t *array) { gcb->use_array = array; }

}  // extern "C"
