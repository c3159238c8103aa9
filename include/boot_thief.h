// The resource thief: what a service calls when it runs short of storage,
// file descriptors, disk space or room to load a module. It asks the
// services that hold releasable resources to give some back (their release
// hooks) and, when that is not enough, asks the main image through its
// resource-request block, retrying the failed operation in between.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"

extern "C" {

// Resource kinds (a bit set); only the six low bits mean anything.
constexpr int32_t RTHF_MODULES = 0x1;
constexpr int32_t RTHF_STORAGE = 0x2;
constexpr int32_t RTHF_DISK = 0x4;
constexpr int32_t RTHF_FILES = 0x10;
constexpr int32_t RTHF_KINDS = 0x3F;
// Marks of a request to the main image: a retry pass, the last pass before
// the final retries.
constexpr int32_t RTHF_RETRY_PASS = 0x100;
constexpr int32_t RTHF_LAST_PASS = 0x40;
// In the kinds freed: the main image has nothing more to give.
constexpr int32_t RTHF_MAIN_EXHAUSTED = 0x2000;

// Which release hooks varthst runs (other bits are ignored).
constexpr int32_t RTHF_SELECT_IMAGES = 0x8;     // virthf
constexpr int32_t RTHF_SELECT_MESSAGES = 0x10;  // wkrthf
constexpr int32_t RTHF_SELECT_MEMORY = 0x20;    // vmrthf

// Post code of the resource-request block's event.
constexpr int32_t RTHF_REQUEST_POST = 0x300A;
// Slot of the message and output vector that holds the main image's
// resource-request block (a data word, null while there is none).
constexpr int kMvResourceRequest = 25;

// The main image's resource-request block. Its handler task waits on the
// event; the supervisor fills the request and reads the answer.
struct ResourceRequestBlock {
  ECB ecb;
  int32_t request;      // request value (1 from the thief)
  int32_t kinds;        // requested kinds with the pass marks
  const char *text;     // "OUT OF RESOURCES"
  int32_t kinds_freed;  // set by the main image
  int32_t reply;        // set by the main image; RC_TASK_STOP_ASKING: ask no more
};
static_assert(offsetof(ResourceRequestBlock, request) == 32 && offsetof(ResourceRequestBlock, kinds) == 36);
static_assert(offsetof(ResourceRequestBlock, text) == 40 && offsetof(ResourceRequestBlock, kinds_freed) == 48);
static_assert(offsetof(ResourceRequestBlock, reply) == 52 && sizeof(ResourceRequestBlock) == 56);

// A failed operation tried again: non-zero when it succeeded.
using RthfRetry = int32_t (*)(void *arg);

// Runs the selected release hooks; the kinds freed (0 when none ran).
int32_t varthst(int32_t kinds, int32_t selection);
// The hooks, then the retry, then the main image: the retry's result or 0.
int32_t varthnc(int32_t kinds, int32_t selection, RthfRetry retry, void *arg);
// Asks the main image; the retry's result, or without a retry 1 when the
// main image freed any requested kind, else 0.
int32_t vartcor(int32_t kinds, RthfRetry retry, void *arg);
// One request with the kinds and value as given: the kinds freed, or 0.
int32_t vartsm(int32_t kinds, int32_t value);
// 1 while stealing is enabled.
int32_t vartuse(void);

// Release hooks of the services that keep nothing the thief could take
// back: each answers 0. vkrthf answers the message files' kinds when their
// own hook freed any.
int32_t vkrthf(int32_t kinds);
int32_t vcrthf(int32_t kinds);
int32_t vhrthf(int32_t kinds);
int32_t vrrthf(int32_t kinds);
int32_t vtrthf(int32_t kinds);
int32_t vurthf(int32_t kinds);
int32_t vxrthf(int32_t kinds);
int32_t vzrthf(int32_t kinds);

}  // extern "C"
