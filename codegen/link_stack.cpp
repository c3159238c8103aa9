// The link stack's growth, the room check the link glue makes before a
// push, the continuation word of vvgresume, and the exact byte moves.
#include <cstring>

#include "glue.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_codegen.h"
#include "rc_common.h"

namespace {

constexpr int64_t kFirstEntries = 128;
constexpr uint64_t kEntryBytes = 16;
constexpr int32_t kLinkAllocationFlags = 0x40;

// The size is a template argument, so each vmg entry copies a fixed count; as with any memcpy, the
// two areas must not overlap.
template <size_t N>
void move_exactly(const void *source, void *destination) {
  memcpy(destination, source, N);
}

}  // namespace

extern "C" {

void *resume_at = nullptr;

void *zyn_resume_address(void) { return resume_at; }

// The first call allocates 128 entries of 16 bytes (2048), and only if one of the two link flags
// is set; otherwise it returns 0 with no stack made. Later calls double the block.
int32_t vvgexpand(WgContext *c) {
  if (!c->link_base) {
    if (!(c->open_flags & (WGXLINK | WGLNKRET))) return 0;
    MemoryPool *pool = c->link_pool;
    void *block = pool ? pool->allocate(pool, kFirstEntries * kEntryBytes, kLinkAllocationFlags) : nullptr;
    if (!block || block == WM_EMPTY_BLOCK) return RC_NOMEM;
    c->link_base = c->link_pointer = block;
    c->link_depth = 0;
    c->link_capacity = kFirstEntries;
    return 0;
  }
  // Kept as a distance, since the block may move and the old pointer would then be stale.
  const uint64_t used = static_cast<uint64_t>(static_cast<uint8_t *>(c->link_pointer) -
                                              static_cast<uint8_t *>(c->link_base));
  const uint64_t old_bytes = static_cast<uint64_t>(c->link_capacity) * kEntryBytes;
  void *moved = nullptr;
  // The lines after this use the new block unconditionally, so they count on hghstop not
  // returning.
  if (wmrealc(c->link_pool, c->link_base, old_bytes, &moved, old_bytes * 2, 0) != 0 || !moved ||
      moved == WM_EMPTY_BLOCK)
    hghstop(c, RC_CG_LINK_GROWTH);
  c->link_base = moved;
  c->link_pointer = static_cast<uint8_t *>(moved) + used;
  c->link_capacity *= 2;
  return 0;
}

// With 128 entries, depth 127 passes at once and depth 128 grows the stack to 256. The second test
// is needed because vvgexpand also returns 0 when it makes no stack.
int32_t zyn_link_push_room(WgContext *c) {
  if (c->link_depth < c->link_capacity) return 0;
  if (int32_t rc = vvgexpand(c)) return rc;
  return c->link_depth < c->link_capacity ? 0 : RC_CG_NO_LINK_STACK;
}

void vmg4(const void *s, void *d) { move_exactly<4>(s, d); }
void vmg5(const void *s, void *d) { move_exactly<5>(s, d); }
void vmg6(const void *s, void *d) { move_exactly<6>(s, d); }
void vmg7(const void *s, void *d) { move_exactly<7>(s, d); }
void vmg8(const void *s, void *d) { move_exactly<8>(s, d); }
void vmg9(const void *s, void *d) { move_exactly<9>(s, d); }
void vmg10(const void *s, void *d) { move_exactly<10>(s, d); }
void vmg11(const void *s, void *d) { move_exactly<11>(s, d); }
void vmg12(const void *s, void *d) { move_exactly<12>(s, d); }

}  // extern "C"
