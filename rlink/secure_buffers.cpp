// The access method's secure-data buffers (its ENCB queue, last in first
// out). A free buffer holds its queue linkage and capacity in its first
// bytes; a buffer in use holds data from its first byte, and its user
// keeps the capacity to return it with.
#include <cstring>

#include "framing.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "tasks_queues.h"

namespace zyn::rlink {
namespace {

struct FreeBuffer {
  TaskQueueElement queue;
  int64_t capacity;
};
constexpr int64_t kSmallest = sizeof(FreeBuffer);

MemoryPool *buffer_pool(const AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

}  // namespace

int32_t getencrbuf(AMCB *amcb, void **buffer, int64_t *length) {
  *buffer = nullptr;
  if (*length < 0) return RC_NOMEM;
  TaskQueueElement *taken = nullptr;
  if (amcb->secure_buffers.owner == &amcb->secure_buffers && wtqrem(&amcb->secure_buffers, &taken) == 0 && taken) {
    auto *free_one = reinterpret_cast<FreeBuffer *>(taken);
    const int64_t capacity = free_one->capacity;
    if (capacity >= *length) {
      *length = capacity;
      *buffer = free_one;
      return 0;
    }
    void *grown = nullptr;
    const int32_t rc = wmrealc(buffer_pool(amcb), free_one, static_cast<uint64_t>(capacity), &grown,
                               static_cast<uint64_t>(*length), WM_NOWAIT);
    if (rc < 0 || !grown) {
      // The buffer stays free as it was.
      wtqadd(&amcb->secure_buffers, &free_one->queue);
      return RC_NOMEM;
    }
    *buffer = grown;
    return 0;
  }
  const int64_t size = *length < kSmallest ? kSmallest : *length;
  *buffer = vmalloc_handler(buffer_pool(amcb), static_cast<uint64_t>(size), WM_NOWAIT);
  if (!*buffer) return RC_NOMEM;
  *length = size;
  return 0;
}

void putencrbuf(AMCB *amcb, void *buffer, int64_t capacity) {
  if (!buffer) return;
  auto *free_one = static_cast<FreeBuffer *>(buffer);
  memset(free_one, 0, sizeof *free_one);
  free_one->capacity = capacity;
  if (wtqadd(&amcb->secure_buffers, &free_one->queue) != 0)
    vmfree_handler(buffer_pool(amcb), buffer, static_cast<uint64_t>(capacity), 0);
}

}  // namespace zyn::rlink
