// Storage and output of the child-process and host-task services: blocks
// that remember their pool (so that any task may free them by address), and
// the message and output vector's writers and variable routines as these
// services call them.
#include <cstring>

#include "base_gcb.h"
#include "children_internal.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_services.h"
#include "util_strings.h"

namespace zyn::children {

namespace {

// Header in front of every block of alloc_block.
struct BlockHeader {
  // Kept with the block so that free_block needs nothing but the caller's address.
  MemoryPool *pool;
  uint64_t length;  // of the whole block, header included
};
// With a 16-byte header the address handed out, h + 1, keeps the alignment vmalloc_handler gave
// the block, up to 16 bytes.
static_assert(sizeof(BlockHeader) == 16);

constexpr int kVariableScopeSlot = 11;
constexpr int kSetVariableSlot = 16;
constexpr char kVariableType = 'F';

using ScopeFn = void *(*)(void *reb);
using SetVariableFn = int32_t (*)(void *scope, const char *name, int32_t name_length, const char *value,
                                  int32_t value_length, int32_t type, int64_t reserved);

// Null without a global block or a vector, and for an empty slot. The log writers then call the
// linked routine; the variable routines do nothing.
void *slot(int n) {
  GCB *g = v_global_gcb_anchor;
  return g && g->message_vector ? g->message_vector->slot[n] : nullptr;
}

}  // namespace

// Null before the global block exists, which alloc_block answers with null in turn.
MemoryPool *lasting_pool() {
  GCB *g = v_global_gcb_anchor;
  return g ? static_cast<MemoryPool *>(g->initial_pool) : nullptr;
}

// The request's own pool comes first, then the heap vtheap answers, and the initial pool only when
// neither is there.
MemoryPool *pool_of(REB *reb) {
  if (reb && reb->pool) return reb_pool(reb);
  if (void *p = vtheap(reinterpret_cast<void *>(1))) return static_cast<MemoryPool *>(p);
  return lasting_pool();
}

void *alloc_block(MemoryPool *pool, uint64_t length) {
  // The limit keeps the sum below from wrapping to a small number, which would give a block
  // shorter than asked for.
  if (!pool || length > UINT64_MAX / 2) return nullptr;
  const uint64_t whole = length + sizeof(BlockHeader);
  // Callers rely on the zeroes: copy_text never writes its terminator, and new_item leaves the
  // link to the next item unset.
  auto *h = static_cast<BlockHeader *>(vmalloc_handler(pool, whole, WM_ZERO));
  if (!h) return nullptr;
  h->pool = pool;
  // A request for 100 bytes records 116, the same length free_block hands back.
  h->length = whole;
  return h + 1;
}

void free_block(void *block) {
  if (!block) return;
  // Steps back over the header, so only an address alloc_block answered may come here, not one
  // inside the block.
  BlockHeader *h = static_cast<BlockHeader *>(block) - 1;
  vmfree_handler(h->pool, h, h->length, 0);
}

// A negative length counts as 0, and then text is not read and may be null. The extra byte is the
// terminator, already zero.
char *copy_text(MemoryPool *pool, const char *text, int32_t length) {
  if (length < 0) length = 0;
  auto *copy = static_cast<char *>(alloc_block(pool, static_cast<uint64_t>(length) + 1));
  if (copy && length > 0) memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}

bool have_message_vector() {
  GCB *g = v_global_gcb_anchor;
  return g && g->message_vector;
}

void log_message(int32_t number, int64_t a, int64_t b, int64_t c) {
  if (!have_message_vector()) return;
  auto fn = reinterpret_cast<vy_msg_log_fn>(slot(kMvMessageLog));
  (fn ? fn : vvypmlog)(kTaskMessageSet, number, a, b, c);
}

void log_message_in(void *context, int32_t number, int64_t a, int64_t b) {
  if (!have_message_vector()) return;
  auto fn = reinterpret_cast<vy_reb_msg_log_fn>(slot(kMvRebMessageLog));
  (fn ? fn : vvypmrlgh)(context, kTaskMessageSet, number, a, b);
}

void log_line(void *context, const char *format, int64_t a, int64_t b) {
  if (!have_message_vector()) return;
  auto fn = reinterpret_cast<vy_reb_log_fn>(slot(kMvRebLog));
  (fn ? fn : vvypsnlgh)(context, format, a, b);
}

void *variable_scope(REB *reb) {
  auto fn = reinterpret_cast<ScopeFn>(slot(kVariableScopeSlot));
  return fn ? fn(reb) : nullptr;
}

void set_variable(void *scope, const char *name, int32_t name_length, const char *value, int32_t value_length) {
  auto fn = reinterpret_cast<SetVariableFn>(slot(kSetVariableSlot));
  // Without the routine or a name nothing is set, and the caller is not told.
  if (fn && name) fn(scope, name, name_length, value, value_length, kVariableType, 0);
}

int32_t decimal_text(int64_t value, char *out, int32_t room) {
  // On entry the room in out, afterwards the length of the text. A failed conversion answers 0, so
  // wztrans adds nothing to its prefix.
  int32_t length = room;
  if (wzbltob(value, out, &length, " -*0123456789") != 0) return 0;
  return length;
}

}  // namespace zyn::children
