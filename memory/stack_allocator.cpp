// The per-task mark-and-release allocator: blocks are carved in order from
// segments of the owner task's pool and given back all at once by
// shrinking to an earlier free pointer. Segments and the allocator itself
// go with the task's pool when the task ends, so only shrinking frees.
#include "memory_services.h"
#include "vm_internal.h"

namespace {

using zyn::memory::end_task;
using zyn::memory::own_task_pool;
using zyn::memory::pin_routine;

constexpr int64_t kHeader = sizeof(StackSegment);
// Data lengths are kept well below the point where the header or the
// rounding to 8 could wrap.
constexpr int64_t kLargest = INT64_MAX - 2 * kHeader;

char *data_of(StackSegment *s) { return reinterpret_cast<char *>(s + 1); }

StackSegment *new_segment(MemoryPool *pool, int64_t length, StackSegment *older) {
  if (!pool || length < 0 || length > kLargest) return nullptr;
  void *block = pool->allocate(pool, static_cast<uint64_t>(length + kHeader), 0);
  if (!block || block == WM_EMPTY_BLOCK) return nullptr;
  auto *s = static_cast<StackSegment *>(block);
  s->older = older;
  s->free = data_of(s);
  s->left = length;
  s->length = length;
  return s;
}

void free_segment(MemoryPool *pool, StackSegment *s) {
  pool->free(pool, s, static_cast<uint64_t>(s->length + kHeader), 0);
}

int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

}  // namespace

extern "C" {

void *wmscrt(void *task, int64_t first_length, int64_t extension, int32_t *code) {
  int32_t ignored = 0;
  if (!code) code = &ignored;
  *code = 0;
  MemoryPool *pool = own_task_pool(task);
  StackSegment *first = nullptr;
  bool failed = !pool;
  if (!failed && first_length != 0 && first_length != -kHeader) {
    first = new_segment(pool, first_length, nullptr);
    failed = !first;
  }
  void *block = failed ? nullptr : pool->allocate(pool, sizeof(StackAllocator), WM_ZERO);
  if (!block || block == WM_EMPTY_BLOCK) {
    if (first) free_segment(pool, first);
    *code = RC_NOMEM;
    return nullptr;
  }
  auto *a = static_cast<StackAllocator *>(block);
  void *extend = nullptr;
  void *shrink = nullptr;
  if (pin_routine(reinterpret_cast<void *>(&wmsxtnd), &extend, task) != 0 ||
      pin_routine(reinterpret_cast<void *>(&wmsshrk), &shrink, task) != 0) {
    if (first) free_segment(pool, first);
    pool->free(pool, a, sizeof(StackAllocator), 0);
    *code = RC_NOMEM;
    return nullptr;
  }
  a->newest = first;
  a->extend = reinterpret_cast<wms_extend_fn>(extend);
  a->shrink = reinterpret_cast<wms_shrink_fn>(shrink);
  a->owner = task;
  a->pool = pool;
  a->extension = extension > 0 ? extension : 0;
  a->pool_again = pool;
  return a;
}

void *wmsxtnd(StackAllocator *a, int64_t length, int32_t flags) {
  if (!a) return nullptr;
  // A negative length, or one no segment could hold, is a request that no
  // storage can satisfy.
  const bool possible = length >= 0 && length <= kLargest;
  const int64_t r = possible ? round8(length) : 0;
  StackSegment *s = a->newest;
  if (!possible || !s || s->left < r) {
    const int64_t want = round8(length > a->extension ? length : a->extension);
    s = possible ? new_segment(a->pool, want, a->newest) : nullptr;
    if (!s) {
      if (!(flags & WMS_NOABORT)) end_task(a->owner, RC_NOMEM);
      return nullptr;
    }
    a->newest = s;
  }
  char *block = s->free;
  s->free += r;
  s->left -= r;
  return block;
}

StackAllocator *wmsshrk(StackAllocator *a, void *mark) {
  if (!a) return a;
  // Addresses of different segments are compared as numbers.
  const uintptr_t m = reinterpret_cast<uintptr_t>(mark);
  StackSegment *s = a->newest;
  while (s) {
    char *start = data_of(s);
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t end = first + static_cast<uintptr_t>(s->length);
    if (m >= first && (m < end || (s->left == 0 && m == end))) {
      const auto used = static_cast<int64_t>(m - first);
      s->free = start + used;
      s->left = s->length - used;
      break;
    }
    if (!s->older) {
      s->free = start;
      s->left = s->length;
      break;
    }
    StackSegment *older = s->older;
    free_segment(a->pool, s);
    s = older;
  }
  a->newest = s;
  return a;
}

void *wmsgptr(StackAllocator *a) { return a && a->newest ? a->newest->free : nullptr; }

}  // extern "C"
