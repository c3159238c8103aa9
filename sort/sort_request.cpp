// The sort request: made and started by wzsrini when the host sort is
// chosen, run by wzsrsor, ended by wzsrter. Every failure after the request
// exists ends it the one way (texts freed, module released, request freed).
#include <cstring>
#include <initializer_list>

#include "base_gcb.h"
#include "libio_services.h"
#include "memory_pool.h"
#include "neighbours.h"
#include "options_services.h"
#include "rc_common.h"
#include "sort_choice.h"
#include "tasks_services.h"
#include "util_sort.h"

namespace {

using zyn::sort::Program;

constexpr int32_t kComponentModule = 1;
constexpr int32_t kWorkPathBuffer = 1024;

// The main task's pool; before the task manager hands one out, the heap
// pool the memory manager made at start-up.
MemoryPool *request_pool() {
  if (void *pool = vtheap(reinterpret_cast<void *>(1))) return static_cast<MemoryPool *>(pool);
  GCB *g = v_global_gcb_anchor;
  return g ? static_cast<MemoryPool *>(g->initial_pool) : nullptr;
}

char *copy_text(MemoryPool *pool, const char *text, size_t length) {
  auto *copy = static_cast<char *>(vmalloc_handler(pool, length + 1, WM_ZERO));
  if (copy) memcpy(copy, text, length);
  return copy;
}

void free_text(MemoryPool *pool, char *&text) {
  if (text) vmfree_handler(pool, text, strlen(text) + 1, 0);
  text = nullptr;
}

// Stores in `*out` the option's text as a copy of the request's own (null
// when the option has no value or cannot be read); false when storage ran out.
bool option_text(MemoryPool *pool, const char *name, char **out) {
  char *value = nullptr;
  int32_t length = 0;
  uint32_t source = 0;
  int32_t rc = wyrcgef(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_GET_MEMORY, &value, &length, &source,
                       nullptr);
  *out = nullptr;
  if (rc == 0 && value && length > 0) *out = copy_text(pool, value, static_cast<size_t>(length));
  bool stored = *out || !(rc == 0 && value && length > 0);
  if (value) wyrfree(nullptr, value);
  return stored && !rc_same(rc, RC_NOMEM);
}

int64_t option_number(const char *name) {
  double value = 0;
  uint32_t source = 0;
  if (wyrngef(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &value, &source, nullptr) != 0) return 0;
  return zyn::sort::threshold_of(value);
}

// Ends a request that is being started and answers `code`, or 0x2014 (use
// the internal sort) when SORTPGM is BEST.
int32_t give_up(SortRequest *request, Program program, int32_t code) {
  wzsrter(request);
  return program == Program::Best ? WZ_SORT_INTERNAL : code;
}

}  // namespace

extern "C" {

int32_t wzsrini(SortRequest **handle, void *a, void *b, int64_t records, int64_t record_length) {
  *handle = nullptr;
  MemoryPool *pool = request_pool();
  auto *request = pool ? static_cast<SortRequest *>(vmalloc_handler(pool, sizeof(SortRequest), WM_ZERO)) : nullptr;
  if (!request) return RC_NOMEM;
  request->pool = pool;
  bool stored = option_text(pool, "SORTPGM", &request->sortpgm);
  stored &= option_text(pool, "SORTANOM", &request->sortanom);
  stored &= option_text(pool, "SORTLIB", &request->sortlib);
  stored &= option_text(pool, "SORTNAME", &request->sortname);
  stored &= option_text(pool, "SORTPARM", &request->sortparm);
  stored &= option_text(pool, "SORTDEV", &request->sortdev);
  if (!stored) {
    wzsrter(request);
    return RC_NOMEM;
  }
  request->sortcut = option_number("SORTCUT");
  request->sortcutp = option_number("SORTCUTP");

  if (!request->sortpgm) request->sortpgm = copy_text(pool, "ZYN", 3);
  if (!request->sortdev) {
    char path[kWorkPathBuffer + 1] = {};
    int32_t n = vcgtwrk(path, kWorkPathBuffer, nullptr);
    if (n <= 0 || n > kWorkPathBuffer) {
      wzsrter(request);
      return RC_NO_WORK_PATH;
    }
    request->sortdev = copy_text(pool, path, static_cast<size_t>(n));
  }
  if (!request->sortpgm || !request->sortdev) {
    wzsrter(request);
    return RC_NOMEM;
  }

  Program program = zyn::sort::program_of(request->sortpgm);
  int32_t chosen = zyn::sort::choice(
      program, zyn::sort::cut_of(request->sortcut, request->sortcutp, records, record_length));
  if (chosen != 0 && chosen != WZ_SORT_HOST_BELOW_CUT) {
    wzsrter(request);
    return chosen;
  }

  const VsNeighbours &images = zyn::sort::neighbours();
  char module[8];
  zyn::sort::module_for(request->sortname, module);
  void *use = nullptr;
  if (!images.load_module || images.load_module(&use, module, kComponentModule) != 0 || !use)
    return give_up(request, program, WZ_SORT_NOT_LOADED);
  request->image_use = use;

  int32_t (*entry)(void *, void *) = nullptr;
  int32_t rc = images.module_entry ? images.module_entry(use, &entry) : RC_NOT_AVAILABLE;
  if (rc == 0 && !entry) rc = RC_NOT_AVAILABLE;
  if (rc == 0) rc = entry(request, nullptr);
  if (rc != 0) return give_up(request, program, rc);
  if (!request->init) return give_up(request, program, RC_NOT_AVAILABLE);

  if (request->message) wrmksub(1, request->message, static_cast<uint64_t>(strlen(request->message)));
  rc = request->init(request, a, b, records, record_length);
  if (rc != 0) return give_up(request, program, rc);
  *handle = request;
  return chosen;
}

int32_t wzsrsor(SortRequest *request, void *a, void *b, void *c, void *d) {
  if (!request) return WZ_SORT_NO_REQUEST;
  if (!request->sort) return RC_NOT_AVAILABLE;
  return request->sort(request, a, b, c, d);
}

int32_t wzsrter(SortRequest *request) {
  if (!request) return 0;
  auto *pool = static_cast<MemoryPool *>(request->pool);
  for (char **text : {&request->sortpgm, &request->sortanom, &request->sortdev, &request->sortlib,
                      &request->sortname, &request->sortparm})
    free_text(pool, *text);
  if (request->end) request->end(request);
  if (request->image_use) {
    if (zyn::sort::neighbours().release_module) zyn::sort::neighbours().release_module(request->image_use);
    request->image_use = nullptr;
  }
  vmfree_handler(pool, request, sizeof *request, 0);
  return 0;
}

}  // extern "C"
