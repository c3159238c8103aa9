// Per-task blocks of external I/O, hung in the task's per-task area (two
// words of the TCB): the host task block (hxtinit, hxtatcb, hxtterm) and
// the external-I/O path scratch block (vxtinit, vxtatcb, vxtterm). Each is
// 72 bytes from the system pool, six buffer pointers and their six sizes;
// the buffers are made together on first need.
#include <cstring>

#include "extio_names.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "host/host_setup.h"
#include "rc_common.h"
#include "system_storage.h"

namespace zyn::extio {
namespace {

constexpr int32_t kHostSizes[6] = {kHostPathBuffer, kHostPathBuffer, kHostValueBuffer,
                                   kHostValueBuffer, kHostValueBuffer, kHostValueBuffer};
constexpr int32_t kPathSizes[6] = {kHostPathBuffer, kHostValueBuffer, kHostValueBuffer,
                                   kHostValueBuffer, kHostValueBuffer, kHostValueBuffer};

// The block of one kind: host (true) or path scratch (false).
HostTaskBlock **cell_of(void *task, bool host) {
  if (TCB *t = task_of(task))
    return reinterpret_cast<HostTaskBlock **>(host ? &t->host_task_block : &t->xio_task_block);
  // Without a task manager the program has one block of each kind; a
  // handle that is not a task has none.
  return tasks_running() ? nullptr : own_block_cell(host);
}

int32_t make_block(HostTaskBlock **cell) {
  if (!cell) return RC_NOMEM;
  if (*cell) return 0;
  *cell = static_cast<HostTaskBlock *>(system_alloc(sizeof(HostTaskBlock)));
  return *cell ? 0 : RC_NOMEM;
}

// Makes the six buffers with their sizes, all or none.
int32_t make_buffers(HostTaskBlock *b, const int32_t (&sizes)[6]) {
  if (!b) return RC_NOMEM;
  if (b->buffers[0]) return 0;
  for (int k = 0; k < 6; ++k) {
    b->sizes[k] = sizes[k];
    b->buffers[k] = static_cast<char *>(system_alloc(static_cast<size_t>(sizes[k])));
    if (!b->buffers[k]) {
      for (int j = 0; j < k; ++j) system_free(b->buffers[j], static_cast<size_t>(sizes[j]));
      memset(b, 0, sizeof *b);
      return RC_NOMEM;
    }
  }
  return 0;
}

void free_block(HostTaskBlock **cell) {
  if (!cell || !*cell) return;
  HostTaskBlock *b = *cell;
  *cell = nullptr;
  for (int k = 0; k < 6; ++k)
    if (b->buffers[k]) system_free(b->buffers[k], static_cast<size_t>(b->sizes[k]));
  system_free(b, sizeof *b);
}

}  // namespace

HostTaskBlock *path_scratch(void *task) {
  HostTaskBlock **cell = cell_of(task, false);
  return cell ? *cell : nullptr;
}

HostTaskBlock *running_path_scratch() {
  if (vxtatcb(nullptr) != 0) return nullptr;
  return path_scratch(nullptr);
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

HostTaskBlock *hx_task_block(void *task) {
  HostTaskBlock **cell = cell_of(task, true);
  return cell ? *cell : nullptr;
}

int32_t hxtinit(void *task) {
  HostTaskBlock **cell = cell_of(task, true);
  // A program without a task manager makes its block on first need.
  if (cell == own_block_cell(true)) return 0;
  return make_block(cell);
}

int32_t hxtatcb(void *task) {
  HostTaskBlock **cell = cell_of(task, true);
  if (cell == own_block_cell(true) && make_block(cell) != 0) return RC_NOMEM;
  return make_buffers(cell ? *cell : nullptr, kHostSizes);
}

void hxtterm(void *task) { free_block(cell_of(task, true)); }

int32_t vxtinit(void *task) {
  hxtinit(task);
  return make_block(cell_of(task, false));
}

int32_t vxtatcb(void *task) {
  HostTaskBlock **cell = cell_of(task, false);
  if (cell == own_block_cell(false) && make_block(cell) != 0) return RC_NOMEM;
  return make_buffers(cell ? *cell : nullptr, kPathSizes);
}

int32_t vxtterm(void *task) {
  free_block(cell_of(task, false));
  hxtterm(task);
  return 0;
}

}  // extern "C"
