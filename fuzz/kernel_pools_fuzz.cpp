// The stand-in kernel's pools under fuzzing, against a reference model of
// the live blocks. Each input makes one pool (ordinary, without a lock
// object, zero-filling, or of cells) and runs a sequence of allocations,
// frees, reallocations and frees of pointers that are not in use (freed
// twice, inside a block, never handed out). Checked after every step:
//  - a block is 16-byte aligned, as large as asked, and overlaps no other
//    live block; its contents survive every other operation;
//  - zero-filled blocks read zero; a reallocation keeps the contents;
//  - a free of anything but a live block is refused and changes nothing;
//  - the pool's counters agree with the model.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "fuzz_kernel.h"

namespace {

#define REQUIRE(c) \
  do {             \
    if (!(c)) abort(); \
  } while (0)

struct Block {
  uint64_t size;  // what was asked (at least 1)
  uint8_t fill;
};

uint8_t next_fill() {
  static uint8_t f = 0;
  f = static_cast<uint8_t>(f * 37 + 11);
  return f == 0 ? 1 : f;
}

// Every byte of [p, p+n) is `byte`: the first one is, and each equals the
// next (one library call instead of an instrumented loop).
bool all_bytes(const void *p, uint64_t n, uint8_t byte) {
  const uint8_t *q = static_cast<const uint8_t *>(p);
  return n == 0 || (q[0] == byte && memcmp(q, q + 1, n - 1) == 0);
}

bool intact(const void *p, const Block &b) { return all_bytes(p, b.size, b.fill); }

class Model {
 public:
  explicit Model(TKPool *p) : p_(p) {}
  void add(void *ptr, uint64_t size, bool zeroed) {
    REQUIRE(ptr && (reinterpret_cast<uintptr_t>(ptr) & 15) == 0);
    const char *c = static_cast<const char *>(ptr);
    auto after = live_.lower_bound(ptr);
    if (after != live_.end()) REQUIRE(c + size <= static_cast<const char *>(after->first));
    if (after != live_.begin()) {
      auto before = std::prev(after);
      REQUIRE(static_cast<const char *>(before->first) + before->second.size <= c);
    }
    if (zeroed) REQUIRE(all_bytes(c, size, 0));
    Block b{size, next_fill()};
    memset(ptr, b.fill, size);
    live_[ptr] = b;
  }
  bool has(void *ptr) const { return live_.count(ptr) != 0; }
  void remove(void *ptr) {
    REQUIRE(intact(ptr, live_.at(ptr)));
    live_.erase(ptr);
  }
  void *pick(FuzzedDataProvider &in) const {
    if (live_.empty()) return nullptr;
    auto it = live_.begin();
    std::advance(it, in.ConsumeIntegralInRange<size_t>(0, live_.size() - 1));
    return it->first;
  }
  const Block &at(void *ptr) const { return live_.at(ptr); }
  void remove_unchecked(void *ptr) { live_.erase(ptr); }
  void check_all() const {
    for (const auto &[ptr, b] : live_) REQUIRE(intact(ptr, b));
  }
  size_t count() const { return live_.size(); }

 private:
  [[maybe_unused]] TKPool *p_;
  std::map<void *, Block> live_;
};

const uint32_t kKinds[] = {0, TK_POOL_NO_LOCK, TK_POOL_ZERO_FILL, 0x1000000u, 0x10000000u | TK_POOL_NO_LOCK,
                           0x1000000u | TK_POOL_ZERO_FILL};

uint64_t pick_size(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return in.ConsumeIntegralInRange<uint64_t>(0x10000 - 64, 0x10000 + 64);  // around a chunk
    case 1: return in.ConsumeIntegralInRange<uint64_t>(0, 200000);
    default: return in.ConsumeIntegralInRange<uint64_t>(0, 300);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  TKHandle *h = zynfuzz::kernel();
  TKPoolAttr attr{};
  attr.flags = kKinds[in.ConsumeIntegralInRange<size_t>(0, sizeof kKinds / sizeof kKinds[0] - 1)];
  TKPool *p = h->create_pool(h, &attr, nullptr, "fuzz pool");
  REQUIRE(p);
  const bool cells = attr.flags & TK_POOL_CELLS;
  const bool zero_pool = attr.flags & TK_POOL_ZERO_FILL;
  Model model(p);
  void *freed = nullptr;  // the last block given back, for a second free
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0:
      case 1: {
        const uint64_t n = pick_size(in);
        const bool zero = in.ConsumeBool();
        void *b = p->allocate(p, n, zero ? TK_ALLOC_ZERO : 0);
        model.add(b, n ? n : 1, zero || zero_pool);
        break;
      }
      case 2: {
        void *b = model.pick(in);
        if (!b) break;
        model.remove(b);
        REQUIRE(p->free(p, b, 0) == TK_OK);
        freed = b;
        break;
      }
      case 3: {
        // Something that is not a live block: refused, nothing changes.
        void *b = nullptr;
        if (freed && !model.has(freed) && in.ConsumeBool()) {
          b = freed;
        } else if (void *live = model.pick(in)) {
          // Inside a live block: misaligned, or at a 16-byte step that is
          // not the start of another cell.
          const uint64_t n = model.at(live).size;
          const uint64_t off = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint64_t>(1, 15)
                                                : 16 * in.ConsumeIntegralInRange<uint64_t>(1, 8);
          if (off < n && !(cells && p->cell_size && off % p->cell_size == 0)) b = static_cast<char *>(live) + off;
        }
        if (b && !model.has(b)) REQUIRE(p->free(p, b, 0) == TK_E_INVALID);
        break;
      }
      case 4: {
        void *b = model.pick(in);
        if (!b) break;
        const Block old = model.at(b);
        const uint64_t n = pick_size(in);
        const uint32_t flags = in.ConsumeBool() ? TK_REALLOC_NO_COPY : 0;
        void *r = p->reallocate(p, b, n, flags);
        if (!r) {
          REQUIRE(intact(b, old));
          break;
        }
        const uint64_t keep = (n ? n : 1) < old.size ? (n ? n : 1) : old.size;
        if (!(flags & TK_REALLOC_NO_COPY) || r == b) REQUIRE(all_bytes(r, keep, old.fill));
        model.remove_unchecked(b);
        model.add(r, n ? n : 1, false);
        break;
      }
      case 5: {
        uint64_t out[3] = {9, 9, 9};
        REQUIRE(p->info(p, TK_POOL_INFO_TOTAL | TK_POOL_INFO_FREE | TK_POOL_INFO_BLOCKS, out) == TK_OK);
        REQUIRE(out[1] <= out[0]);
        break;
      }
      default:
        model.check_all();
        break;
    }
    REQUIRE(p->blocks_in_use + (cells ? p->cells_in_use : 0) == model.count());
  }
  model.check_all();
  p->release(p);
  return 0;
}
