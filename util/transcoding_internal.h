// What the encoding services share among their files: the block, the
// descriptors, the registered neighbours and the work areas.
#pragma once
#include <cstdint>

#include "rc_common.h"
#include "rc_util.h"
#include "util_transcoding.h"

namespace zyn::util {

const TxNeighbours &tx_neighbours();
TranscodingBlock *transcoding_block();
// The descriptor of an encoding (row 0 for an identifier outside the table).
const EncodingDescriptor &descriptor(int32_t e);
const char *short_name(int32_t e);
inline bool valid_encoding(int32_t e) { return e >= 0 && e < kEncodingRows; }

// Work areas: on the stack up to kStackWorkBytes, else from the owner's pool.
constexpr int64_t kStackWorkBytes = 512;
class WorkArea {
 public:
  // `bytes` from `owner`'s pool when above the stack area; data() is null
  // when it could not be had.
  WorkArea(void *owner, int64_t bytes);
  ~WorkArea();
  WorkArea(const WorkArea &) = delete;
  WorkArea &operator=(const WorkArea &) = delete;
  uint8_t *data() { return data_; }

 private:
  alignas(8) uint8_t stack_[kStackWorkBytes];
  uint8_t *data_ = nullptr;
  MemoryPool *pool_ = nullptr;
  uint64_t bytes_ = 0;
};

bool overlaps(const void *a, int64_t a_length, const void *b, int64_t b_length);

// Copies `length` bytes to a target of `*room` bytes, overlap-safe: writes
// what fits, sets *room to the written length; WZ_TARGET_TOO_SMALL with
// *needed = length when short.
int32_t copy_bytes(void *owner, const void *source, int64_t length, void *target, int64_t *room, int32_t *needed);

}  // namespace zyn::util
