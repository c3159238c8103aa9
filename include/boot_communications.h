// The supervisor's part of the services that live in outside modules: the
// communications block and dispatcher (the manager module ZYNRIK and the
// second module ZYNTOVA), the object subsystem's start (ZYNLUM, destination
// 326) and HTTP publishing (zynwebp, destination 20).
//
// The communications block is one static record of the program; the GCB's
// word 28 names it while the layer is up (vqinit .. vqterm). A request is a
// record of the caller's that the modules read by position; the dispatcher
// reads only its code and its flag byte.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct WYR_CALLBACK;
struct ImageUse;

// Offsets the dispatcher reads in a communications request.
constexpr size_t kCommsRequestCodeOffset = 4;   // int16 request code
constexpr size_t kCommsRequestFlagsOffset = 13; // flag byte
constexpr uint8_t COMMS_REQUEST_DEFER_UNLOAD = 0x1;  // keep the manager loaded after its last use

// Request codes.
constexpr int16_t kCommsLastOpenCode = 3;    // 0..3: open-type requests of the manager
constexpr int16_t kCommsCloseCode = 4;       // with result 0: the close that releases a use
constexpr int16_t kCommsLastManagerCode = 99;
constexpr int16_t kCommsSecondOpenCode = 101;
constexpr int16_t kCommsSecondCloseCode = 102;

// Flag bits of the communications block.
constexpr uint8_t QGCB_UNLOAD_DEFERRED = 0x1;

using CommsTerminate = int32_t (*)(void);
using CommsTaskEnd = int32_t (*)(void *task);
using CommsResourceEnd = int32_t (*)(void *reb);
using CommsRequestFn = int32_t (*)(void *request);

// The manager's operation record, answered by its entry.
struct CommsManagerOps {
  CommsTerminate terminate;
  CommsTaskEnd task_end;
  CommsResourceEnd resource_end;
  CommsRequestFn request;
};
static_assert(sizeof(CommsManagerOps) == 32);

// The second module's result record: request, then terminate.
struct CommsSecondOps {
  CommsRequestFn request;
  CommsTerminate terminate;
};
static_assert(sizeof(CommsSecondOps) == 16);

// Entries of the two modules, as the dispatcher calls them.
using CommsManagerEntry = CommsManagerOps *(*)(void *owner_task, const char *access_method, int64_t zero);
using CommsSecondEntry = int32_t (*)(void *owner_task, CommsSecondOps **result);

struct QGCB {
  char eye[4];                   // "QGCB"
  uint8_t reserved4[4];
  CommsManagerOps *ops_record;   // what the manager's entry answered
  void *owner_task;              // the task the modules are loaded for (MAIN)
  int16_t manager_uses;
  uint8_t flags;                 // QGCB_*
  uint8_t reserved19[5];
  ImageUse *manager_image;       // the use made by loading ZYNRIK
  CommsManagerEntry manager_entry;
  CommsTerminate terminate;
  CommsTaskEnd task_end;
  CommsResourceEnd resource_end;
  CommsRequestFn request;
  char access_method[8];         // COMAMID, upper case, blank padded
  void *anchor;                  // kept for the modules (vqssanc, vqgsanc)
  uint8_t reserved96[32];
  ImageUse *second_image;        // the use made by loading ZYNTOVA
  int16_t second_uses;
  uint8_t reserved138[6];
  CommsSecondEntry second_entry;
  CommsTerminate second_terminate;
  CommsRequestFn second_request;
  uint8_t reserved168[8];
};
static_assert(offsetof(QGCB, ops_record) == 8 && offsetof(QGCB, owner_task) == 16);
static_assert(offsetof(QGCB, manager_uses) == 24 && offsetof(QGCB, flags) == 26);
static_assert(offsetof(QGCB, manager_image) == 32 && offsetof(QGCB, manager_entry) == 40);
static_assert(offsetof(QGCB, terminate) == 48 && offsetof(QGCB, request) == 72);
static_assert(offsetof(QGCB, access_method) == 80 && offsetof(QGCB, anchor) == 88);
static_assert(offsetof(QGCB, second_image) == 128 && offsetof(QGCB, second_uses) == 136);
static_assert(offsetof(QGCB, second_entry) == 144 && offsetof(QGCB, second_request) == 160);
static_assert(sizeof(QGCB) == 176);

// The task's service-block list and the REB's resource slot the
// communications modules keep their per-task and per-REB state in.
constexpr int kTaskBlockCommunications = 7;
constexpr int kRebSlotCommunications = 10;

// Start-up step 18 and its end (vqterm clears the GCB's word 28).
int32_t vqinit(void);
int32_t vqterm(void);
// Notify routine of the option COMAMID.
int32_t vqcomid(WYR_CALLBACK *record);
int32_t vqrqst(void *request);  // wtbl 127
int32_t vqrdmm(void *request);  // the second module only, for any code
int32_t vqtterm(void *task);    // task end (1 = the running task)
int32_t vqrterm(void *reb);     // REB end
void vqssanc(void *anchor);     // wtbl 128
void *vqgsanc(void);            // wtbl 126
// The static block itself (the GCB names it only while the layer is up).
QGCB *vq_block(void);

// Start-up step 21: binds, loads and enters the object subsystem.
int32_t wobinit(void);
constexpr int32_t kObjectDestination = 326;
constexpr int32_t kObjectIdentifier = 0x20000 | kObjectDestination;
constexpr int kObjectTermSlot = 25;

// HTTP publishing (destination 20). Its module keeps its run state in word
// 17 of the extension block; httpStop does nothing while that word is null.
int32_t httpStart(void *argument);
int32_t vtihttp(void);  // wtbl 353: httpStart for the kernel task
int32_t httpStop(void);
constexpr int32_t kHttpDestination = 20;
constexpr int kHttpRunStateWord = 17;

}  // extern "C"

extern "C" {
// A session task of the main image carries this block on its service list
// kTaskBlockSession: kind 1001 marks it, and `log` is the handle its log is
// written through (message-vector word 26). The remote link writes its
// session-log lines to every such task below its session parent.
constexpr int kTaskBlockSession = 9;
constexpr int32_t kSessionTaskKind = 1001;
struct SessionTaskBlock {
  void *next;                    // the service list's link
  int32_t kind;                  // kSessionTaskKind
  int32_t reserved;
  void *log;                     // the log handle; null: no log
};
static_assert(sizeof(SessionTaskBlock) == 24);
}  // extern "C"
