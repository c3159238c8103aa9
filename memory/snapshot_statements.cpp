// The host statements WMSNAP, WMMARK and WMLEAK. Their lines go to the log
// of the running task's REB. WMMARK marks every debug pool and debug
// allocation that exists; WMLEAK lists those made since as possible leaks.
#include <cstdio>
#include <cstring>

#include "snapshot_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

// Carries out three statements and writes their answers through a log buffer. The snapshot
// statement picks a report by the number of words, then by the first argument. Marking sets a flag
// on the debug pools and allocation records it finds, and the leak statement reports those where
// the flag is still clear. That flag is the only link between the two, so a mark has to come first
// to give a baseline; without one, every debug pool and every unreleased record is listed.
constexpr char kRule[] = "---------------------------------------------------";  // 51 hyphens
constexpr char kCallerPrefix[] = "      -> ";

// The whole word must match in exact case, so "dump" falls through to the help text; a null word
// matches nothing.
bool is(const char *word, const char *wanted) { return word && strcmp(word, wanted) == 0; }

VmAddressTable *address_table() { return static_cast<VmAddressTable *>(vmg()->debug_hash); }

// Calls `visit` for every record of the table, bucket by bucket.
template <typename Visit>
void each_record(VmAddressTable *t, Visit visit) {
  if (!t->buckets) return;
  // The link to the next record is read after visit returns, so a visitor must not free or unlink
  // the record it is given.
  for (int32_t i = 0; i < t->size; ++i)
    for (VmAllocRecord *r = t->buckets[i]; r; r = r->bucket_next) visit(r);
}

// "Task: NAME" or "REB: NAME (0x..., owned by task NAME)" after `head`.
void owner_line(VmLineBuffer *buffer, const char *head, const MemoryPool *pool) {
  // Eight bytes leave no room for a terminator after a full-length name, so names are printed with
  // %.*s and the length from trimmed.
  char name[8];
  if (task_owned(pool)) {
    task_name(pool->owner, name);
    bprintf(buffer, "%sTask: %.*s", head, trimmed(name), name);
    return;
  }
  reb_name(pool->owner, name);
  char task[8];
  task_name(reb_task(pool->owner), task);
  bprintf(buffer, "%sREB: %.*s (0x%08lx, owned by task %.*s)", head, trimmed(name), name, hex(pool->owner),
          trimmed(task), task);
}

void pool_leak(VmLineBuffer *buffer, const MemoryPool *pool, const VmDebugBlock *b) {
  bprintf(buffer, "%s", kRule);
  char head[80];
  snprintf(head, sizeof head, "Possible pool leak! Pool #%d (0x%08lx), ", static_cast<int>(pool->serial), hex(pool));
  owner_line(buffer, head, pool);
  if (pool->tag_line) bprintf(buffer, "   Tag Line: %s", pool->tag_line);
  if (b->creator.kind != VM_CID_NONE) {
    bprintf(buffer, "   Pool created by:");
    caller_lines(buffer, kCallerPrefix, &b->creator);
  }
  bprintf(buffer, "%s", kRule);
}

void allocation_leak(VmLineBuffer *buffer, const VmAllocRecord *r) {
  bprintf(buffer, "Possible leak: Allocation #%d, address %08lx, length %d", static_cast<int>(r->serial), hex(r->user),
          static_cast<int>(r->user_length));
  if (r->tag_line) bprintf(buffer, "    Tag Line: %s", r->tag_line);
  for (const VmHistory *h = r->history; h; h = h->next) {
    // Codes outside 0 to 3 print as "?" and so never index the table of action names.
    const char *action = h->action >= 0 && h->action < 4 ? actions[h->action] : "?";
    bprintf(buffer, "   %s (at address 0x%08lx, length %ld) by:", action, hex(h->address), static_cast<long>(h->length));
    caller_lines(buffer, kCallerPrefix, &h->caller);
  }
  const MemoryPool *pool = r->pool;
  if (!pool) return;
  char head[80];
  snprintf(head, sizeof head, "   In pool #%d (0x%08lx), ", static_cast<int>(pool->serial), hex(pool));
  owner_line(buffer, head, pool);
  if (const VmDebugBlock *b = debug_block(pool); b && b->creator.kind != VM_CID_NONE)
    caller_lines(buffer, kCallerPrefix, &b->creator);
}

void one_word(VmLineBuffer *buffer, const char *word) {
  if (is(word, "DUMP")) dumptable(nullptr);
  else if (is(word, "IMAGES")) dumpimages(buffer);
  else if (is(word, "OCEANS")) oceaninfo(buffer);
  else if (is(word, "MAP")) dumpmap(buffer);
  else snaphelp(buffer);  // HELP and anything else
}

// POOL and ALLOC read their argument as hexadecimal with or without 0x, so "1000" means address
// 4096, which is then used as a pointer.
void two_words(VmLineBuffer *buffer, const char *word, const char *argument) {
  if (is(word, "DUMP")) dumptable(argument);
  else if (is(word, "POOL")) poolinfo(reinterpret_cast<MemoryPool *>(static_cast<uintptr_t>(pmhex(argument))), buffer);
  else if (is(word, "ALLOC")) allocinfo(reinterpret_cast<void *>(static_cast<uintptr_t>(pmhex(argument))), buffer);
  else snaphelp(buffer);
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

int32_t vmsnap2(int32_t count, char **words, char *, int32_t) {
  if (!memory_ready()) return 0;
  VmLineBuffer buffer;
  log_buffer(&buffer);
  // The first word is the statement itself, so WMSNAP POOL "7F00" has count 3 and two arguments; a
  // null word list counts as no arguments and lists the pools.
  const int32_t arguments = words ? count - 1 : 0;
  if (arguments <= 0) vmpoollist(&buffer);
  else if (arguments == 1) one_word(&buffer, words[1]);
  else if (arguments == 2) two_words(&buffer, words[1], words[2]);
  else snaphelp(&buffer);
  return 0;
}

int32_t vm_mark(int32_t, char **, char *, int32_t) {
  // Without an address table nothing is marked, not even the pools.
  VmAddressTable *t = memory_ready() ? address_table() : nullptr;
  if (!t) return 0;
  int64_t pools = 0, records = 0;
  // Debug pools may be used from other threads (PROTPOOL on THRDSAFE).
  debug_layer_lock();
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool)
    if (VmDebugBlock *b = debug_block(p)) {
      // Marks are only added here, so a repeated WMMARK keeps the earlier ones and counts those
      // pools again.
      b->flags |= VM_DEBUG_MARKED;
      ++pools;
    }
  each_record(t, [&](VmAllocRecord *r) {
    r->record_flags |= VM_DEBUG_MARKED;
    ++records;
  });
  // Copied before the unlock because the lines are written after it. These are serials, not
  // counts: 3 marked pools may read "thru #9".
  const int64_t last_pool = static_cast<int64_t>(vmg()->pool_counter), last_record = vmg()->alloc_serial;
  debug_layer_unlock();
  VmLineBuffer buffer;
  log_buffer(&buffer);
  bprintf(&buffer, "NOTE: %d pool%s (thru #%d) marked.", static_cast<int>(pools), plural(static_cast<uint64_t>(pools)),
          static_cast<int>(last_pool));
  bprintf(&buffer, "NOTE: %d allocation%s (thru #%d) marked.", static_cast<int>(records),
          plural(static_cast<uint64_t>(records)), static_cast<int>(last_record));
  bprintf(&buffer, "%s", "");
  return 0;
}

int32_t vm_leak(int32_t, char **, char *, int32_t) {
  VmAddressTable *t = memory_ready() ? address_table() : nullptr;
  if (!t) return 0;
  VmLineBuffer buffer;
  log_buffer(&buffer);
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool)
    if (const VmDebugBlock *b = debug_block(p); b && !(b->flags & VM_DEBUG_MARKED)) pool_leak(&buffer, p, b);
  // A record kept after its release (a reset with HISTORY) is no longer
  // allocated, so it cannot leak.
  each_record(t, [&](VmAllocRecord *r) {
    // Either flag alone rules a record out, so what remains was made after the last mark and is
    // still allocated.
    if (!(r->record_flags & (VM_DEBUG_MARKED | VM_DEBUG_RELEASED))) allocation_leak(&buffer, r);
  });
  return 0;
}

}  // extern "C"
