// The multi-byte converter's route in a double-byte session: the string
// services of destination 4 map both encodings to their own codes and
// convert, and this routine fits their answer into the caller's room.
#include <climits>
#include <cstring>

#include "base_gcb.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "rc_util.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "encoding_table.h"
#include "xlat_converters.h"

namespace zyn::xlat {
namespace {

constexpr int kSlotConvert = 14;
constexpr int kSlotCodes = 80;
// Second codes the string services give the Unicode forms.
constexpr int32_t kCodeUtf8 = 20;
constexpr int32_t kCodeUtf16 = 19;
// The string services write at most three bytes for each source byte.
constexpr int64_t kGrowth = 3;
constexpr int64_t kStackWork = 1024;

// (source, length, target, room, from, to, 0): the bytes written, or a
// negative answer when the pair cannot be converted.
using StringConvert = int64_t (*)(const void *, int64_t, void *, int64_t, int32_t, int32_t, int64_t);
// (encoding, first code, second code): 0 when the services know the encoding.
using StringCodes = int32_t (*)(int32_t, int32_t *, int32_t *);

int32_t target_class(int32_t to) {
  GCB *g = v_global_gcb_anchor;
  const TranscodingBlock *tb = g ? g->transcoding_block : nullptr;
  return tb && to >= 0 && to < kEncodingRows ? tb->encodings[to].klass : kClassShift;
}

// The pool of the running task's resource environment; null when there is
// no running task or it has no environment.
MemoryPool *environment_pool() {
  GCB *g = v_global_gcb_anchor;
  TaskManagerBlock *tasks = g ? g->task_block : nullptr;
  TCB *task = tasks ? tasks->current_task : nullptr;
  REB *reb = task ? task->current_reb : nullptr;
  return reb ? static_cast<MemoryPool *>(reb->pool) : nullptr;
}

// The work area of three bytes per source byte: on the stack up to 1,024
// bytes, else from the pool of the running task's resource environment
// (the conversion's own storage, released with it on every return).
class Work {
 public:
  explicit Work(int64_t bytes) : bytes_(bytes) {
    if (bytes <= kStackWork) {
      data_ = stack_;
    } else if ((pool_ = environment_pool())) {
      data_ = static_cast<uint8_t *>(pool_->allocate(pool_, static_cast<uint64_t>(bytes), 0));
    }
  }
  ~Work() {
    if (data_ && data_ != stack_) pool_->free(pool_, data_, static_cast<uint64_t>(bytes_), 0);
  }
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;
  uint8_t *data() { return data_; }

 private:
  uint8_t stack_[kStackWork];
  uint8_t *data_ = nullptr;
  MemoryPool *pool_ = nullptr;
  int64_t bytes_;
};

// Cuts UTF-8 output of `kept` bytes back to whole characters: trailing bytes
// with the high bit set become blanks, up to and including the lead byte of
// the last character.
int64_t cut_utf8(uint8_t *out, int64_t kept) {
  while (kept > 0 && (out[kept - 1] & 0x80)) {
    const uint8_t b = out[kept - 1];
    out[--kept] = ' ';
    if (b & 0x40) break;
  }
  return kept;
}

}  // namespace

bool double_byte_route(int32_t from, int32_t to, const void *source, int64_t length, void *target, int64_t *room,
                       int32_t *needed, rc_t *rc) {
  if (!double_byte_session()) return false;
  void **v = string_services();
  if (!v || !v[kSlotConvert] || !v[kSlotCodes]) return false;
  auto codes = reinterpret_cast<StringCodes>(v[kSlotCodes]);
  auto convert = reinterpret_cast<StringConvert>(v[kSlotConvert]);

  int32_t from_first = 0, from_second = 0, to_first = 0, to_second = 0;
  const bool from_known = codes(from, &from_first, &from_second) == 0;
  const bool to_known = codes(to, &to_first, &to_second) == 0;
  const bool by_codes = from_known && to_known && from_first == to_first;
  const int32_t a = by_codes ? from_second : from;
  const int32_t b = by_codes ? to_second : to;

  // The second conversion writes straight into the room, so a source that
  // overlaps it is read from a copy.
  StableSource in(source, static_cast<uint64_t>(length), target, static_cast<uint64_t>(*room));
  if (length > 0 && !in.bytes()) {
    *rc = RC_NOMEM;
    return true;
  }
  source = in.bytes();
  if (length > INT64_MAX / kGrowth) {
    *rc = RC_NOMEM;
    return true;
  }
  const int64_t capacity = kGrowth * length;
  Work work(capacity);
  if (!work.data()) {
    *rc = RC_NOMEM;
    return true;
  }
  const int64_t n = convert(source, length, work.data(), capacity, a, b, 0);
  if (n < 0 || n > capacity) {
    *rc = WZ_NO_TABLES;
    return true;
  }
  const int64_t cap = *room;
  if (n <= cap) {
    memcpy(target, work.data(), static_cast<size_t>(n));
    *room = n;
    *rc = 0;
    return true;
  }
  int64_t kept = 0;
  if (cap > 0) {
    auto *out = static_cast<uint8_t *>(target);
    const int32_t klass = target_class(to);
    if (to_known && to_second == kCodeUtf8) {
      memcpy(out, work.data(), static_cast<size_t>(cap));
      kept = cut_utf8(out, cap);
    } else if (klass == kClassSingle || klass == kClassUcs2 || klass == kClassUcs4 ||
               (to_known && to_second == kCodeUtf16)) {
      memcpy(out, work.data(), static_cast<size_t>(cap));
      kept = cap;
    } else {
      // Shift states and multi-byte characters: converted again straight
      // into the room, so the services end the output on a whole character.
      const int64_t again = convert(source, length, out, cap, a, b, 0);
      kept = again < 0 ? 0 : again > cap ? cap : again;
    }
  }
  *needed = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  *room = kept;
  *rc = WZ_TARGET_TOO_SMALL;
  return true;
}

}  // namespace zyn::xlat
