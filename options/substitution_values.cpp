// Substitution values: `wrmksub` stores the arguments of the message that
// belongs to the code being returned, `wrgtsub` hands one back, `wrholds`
// holds recording while a stretch of work must leave them untouched.
#include <climits>
#include <cstdarg>
#include <cstring>

#include "base_gcb.h"
#include "options_services.h"
#include "return_codes.h"
#include "rc_common.h"

using namespace zyn::options;

namespace {

// The arguments of a message are kept as a run of records in one buffer. Each record is a 16-byte
// header, with the length at 0 and the index at 8, and then the value padded to a multiple of 8;
// the reference count sits directly behind the last record. wrmksub sizes the run, takes a buffer
// for it and fills it in; wrgtsub walks the same layout, so the two must change together. The hold
// flag that wrholds sets makes wrmksub return before it touches the current entry.
constexpr int64_t kRecordHeader = 16;

// Rounds up to a multiple of 8: 5 gives 8, while 0 and 8 stay as they are.
constexpr int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// A value's length: the low 32 bits of its word, and never below 0.
int32_t value_length(uint64_t word) {
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(word));
  return n > 0 ? n : 0;
}

void put_i32(uint8_t *at, int32_t v) { memcpy(at, &v, sizeof v); }
int32_t get_i32(const uint8_t *at) {
  int32_t v;
  memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

extern "C" {

int32_t wrmksub(int32_t count, ...) {
  ReturnCodeBlock *block = rc_block_of(nullptr);
  if (!block) return RC_NOMEM;
  if (block->hold == 1) return 0;
  if (count < 0) count = 0;

  va_list args;
  va_start(args, count);
  va_list sizing;
  // The arguments are walked twice, once to add up the sizes and once to copy, so the first walk
  // needs its own copy of the list.
  va_copy(sizing, args);
  int64_t need = 0;
  for (int32_t i = 0; i < count; ++i) {
    va_arg(sizing, const void *);
    need += kRecordHeader + round8(value_length(va_arg(sizing, uint64_t)));
    if (need > INT32_MAX - 8) break;  // cannot be held: refused below as no storage
  }
  va_end(sizing);

  RcEntry *entry = block->current;
  MemoryPool *pool = rc_service()->substitution_pool;
  // A buffer is written over only when nobody else counts on it and it also has room for the
  // count. One value of 5 bytes needs 16 + 8 = 24, so 32 bytes must be there.
  const bool reuse = entry->buffer && *entry->refcount <= 1 && entry->allocated >= need + 8;
  if (!reuse) {
    release_substitutions(entry);
    void *buffer = need > INT32_MAX - 8 ? nullptr : vmalloc_handler(pool, static_cast<uint64_t>(need + 8), 0);
    if (!buffer) {
      va_end(args);
      return RC_NOMEM;
    }
    entry->buffer = static_cast<uint8_t *>(buffer);
    entry->allocated = static_cast<int32_t>(need + 8);
  }
  entry->used = static_cast<int32_t>(need);
  // The count moves with the data: in a reused, larger buffer it follows the new last record, not
  // the end of the allocation.
  entry->refcount = reinterpret_cast<int32_t *>(entry->buffer + need);
  *entry->refcount = 1;

  uint8_t *at = entry->buffer;
  for (int32_t i = 0; i < count; ++i) {
    const auto *value = va_arg(args, const uint8_t *);
    const int32_t length = value_length(va_arg(args, uint64_t));
    put_i32(at, length);
    put_i32(at + 8, i);
    if (length > 0) {
      if (value)
        memcpy(at + kRecordHeader, value, static_cast<size_t>(length));
      else
        memset(at + kRecordHeader, 0, static_cast<size_t>(length));
    }
    const int64_t padded = round8(length);
    memset(at + kRecordHeader + length, 0, static_cast<size_t>(padded - length));
    at += kRecordHeader + padded;
  }
  va_end(args);
  return 0;
}

int32_t wrgtsub(void *view, int32_t index, const char **address, int32_t *length) {
  int64_t used = 0;
  const uint8_t *buffer = nullptr;
  if (view) {
    const auto *v = static_cast<const RcEntryView *>(view);
    used = v->used;
    buffer = v->buffer;
  } else if (ReturnCodeBlock *block = rc_block_of(nullptr)) {
    used = block->current->used;
    buffer = block->current->buffer;
  }
  if (!buffer) return RC_NO_SUBSTITUTION;
  for (int64_t at = 0; at + kRecordHeader <= used;) {
    const int32_t n = get_i32(buffer + at);
    if (n < 0 || at + kRecordHeader + n > used) break;  // not a record this service wrote
    if (get_i32(buffer + at + 8) == index) {
      if (address) *address = reinterpret_cast<const char *>(buffer + at + kRecordHeader);
      if (length) *length = n;
      return 0;
    }
    at += kRecordHeader + round8(n);
  }
  return RC_NO_SUBSTITUTION;
}

// Answers the earlier setting, so a caller can put it back afterwards and stretches of held work
// can nest. Action 2 only asks; without a block the answer is 0.
int32_t wrholds(int32_t action) {
  ReturnCodeBlock *block = rc_block_of(nullptr);
  const int32_t previous = block ? block->hold : 0;
  switch (action) {
    case 0:
    case 1:
      if (block) block->hold = action;
      return previous;
    case 2:
      return previous;
    default:
      wynever(action, "WRHOLDS - ILLEGAL ARGUMENT", "");
  }
}

}  // extern "C"
