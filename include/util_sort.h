// The sort interface: the request the supervisor hands to a host-sort
// interface module, and the routines the main image calls through `wtbl`
// to choose between its internal sort and the host sort, run it and end it.
// The interface modules (ZYNVOLKA, ZYNBRISK, ZYNQUADE or one named by
// SORTNAME) read the request by position.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rc_util.h"

struct WYR_CALLBACK;

extern "C" {

struct SortRequest;
// Filled in by the module's entry routine (called with the request and null).
using SortInitRoutine = int32_t (*)(SortRequest *request, void *a, void *b, int64_t records, int64_t record_length);
using SortRunRoutine = int32_t (*)(SortRequest *request, void *a, void *b, void *c, void *d);
using SortEndRoutine = int32_t (*)(SortRequest *request);

// Option texts are NUL-terminated copies owned by the request; `pool` is the
// pool the request and its texts come from.
struct SortRequest {
  void *image_use;        // the loaded interface module, null until loaded
  int64_t sortcut;        // record-count threshold, 0 = none
  int64_t sortcutp;       // byte threshold, 0 = none
  char *sortpgm;          // "ZYN" when the option has no value
  char *sortanom;
  char *sortdev;          // the work library's path when the option has no value
  char *sortlib;
  char *sortname;
  char *sortparm;
  SortInitRoutine init;
  SortRunRoutine sort;
  SortEndRoutine end;
  void *pool;             // reserved to the supervisor
  const char *message;    // set by the module: the substitution value of the caller's code
  void *module_area[8];   // owned by the interface module
};
static_assert(offsetof(SortRequest, sortpgm) == 24 && offsetof(SortRequest, sortparm) == 64 &&
              offsetof(SortRequest, init) == 72 && offsetof(SortRequest, end) == 88 &&
              offsetof(SortRequest, message) == 104 && sizeof(SortRequest) == 176);

// wtbl slots 327, 328, 329.
int32_t wzsrini(SortRequest **request, void *a, void *b, int64_t records, int64_t record_length);
int32_t wzsrsor(SortRequest *request, void *a, void *b, void *c, void *d);
int32_t wzsrter(SortRequest *request);
// Option routines of SORTPGM (validate) and SORTNAME (validate).
int32_t vzsrpgm(WYR_CALLBACK *record);
int32_t vzsrname(WYR_CALLBACK *record);

// The image manager as the sort interface sees it, filled by the supervisor
// at start-up. Null entries: no module can be loaded.
struct VsNeighbours {
  int32_t (*load_module)(void **use, const char *name, int32_t type);  // wiloadv for the running task
  int32_t (*module_entry)(void *use, int32_t (**entry)(void *, void *));  // viidb2g
  int32_t (*release_module)(void *use);                               // widelet
};
void vs_set_neighbours(const VsNeighbours *services);

}  // extern "C"
