// The converters' shared steps: the temporary copy of a source that
// overlaps its target, taken from the supervisor's general pool (the
// module has no pool of its own and keeps nothing between calls), and the
// common ending of a conversion whose target ran short.
#include <climits>
#include <cstring>

#include "base_gcb.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"

namespace zyn::xlat {
namespace {

MemoryPool *stable_general_pool() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->vm_gcb ? gcb->vm_gcb->keepl_pool : nullptr;
}

bool overlap(const void *a, uint64_t na, const void *b, uint64_t nb) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return na && nb && x < y + nb && y < x + na;
}

}  // namespace

StableSource::StableSource(const void *source, uint64_t length, const void *target, uint64_t room)
    : length_(length) {
  if (!overlap(source, length, target, room)) {
    bytes_ = static_cast<const uint8_t *>(source);
    return;
  }
  MemoryPool *pool = stable_general_pool();
  copy_ = pool ? pool->allocate(pool, length, 0) : nullptr;
  if (!copy_) return;
  memcpy(copy_, source, length);
  bytes_ = static_cast<const uint8_t *>(copy_);
}

StableSource::~StableSource() {
  if (!copy_) return;
  MemoryPool *pool = stable_general_pool();
  pool->free(pool, copy_, length_, 0);
}

rc_t finish(const BoundedOutput &out, int64_t *room, int32_t *needed, rc_t result) {
  if (out.cut()) {
    // The needed length is a 32-bit word; a longer output is reported as
    // the largest length it can carry, still more than any room given.
    uint64_t n = out.count();
    if (needed) *needed = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return WZ_TARGET_TOO_SMALL;
  }
  *room = static_cast<int64_t>(out.count());
  return result;
}

rc_t run_unicode_converter(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                           int32_t *needed, UnicodePass encode, UnicodePass decode, bool clear_target) {
  if (direction != kToEncoding && direction != kToUcs2) return 0;
  if (length < 0 || !room || *room < 0) return WZ_INVALID_CHARACTER;  // before any byte is touched
  if (length == 0) {
    *room = 0;
    return 0;
  }
  if (direction == kToEncoding && length % 2) {
    *room = 0;  // nothing written
    return WZ_INVALID_CHARACTER;
  }
  const auto n = static_cast<uint64_t>(length);
  const auto capacity = static_cast<uint64_t>(*room);
  StableSource in(source, n, target, capacity);
  if (!in.bytes()) return RC_NOMEM;
  BoundedOutput out(static_cast<uint8_t *>(target), capacity);
  if (direction == kToUcs2 && clear_target && capacity) memset(target, 0, capacity);
  const rc_t rc = (direction == kToEncoding ? encode : decode)(in.bytes(), n, out);
  if (rc == 0) return finish(out, room, needed, 0);
  *room = static_cast<int64_t>(out.written());
  return rc;
}

}  // namespace zyn::xlat
