// The details of one pool (WMSNAP POOL), of one debug allocation (WMSNAP
// ALLOC) and the debug monitor's terse form of a pool ("pool x").
#include <cstdlib>
#include <cstring>

#include "snapshot_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

// A whole of zero answers 100.0 instead of dividing by zero, so an empty pool reports its free
// share as 100%.
double share(uint64_t part, uint64_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 100.0;
}
// Signed twin of share for the overhead, which can come out negative.
double share_signed(int64_t part, uint64_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 100.0;
}
// Adding half the count before dividing rounds to the nearest integer: 11 bytes in 4 pieces give
// (11 + 2) / 4 = 3, where plain division would give 2. A count of zero answers 0.
int64_t average(uint64_t bytes, uint64_t count) {
  return count ? static_cast<int64_t>((bytes + count / 2) / count) : 0;
}
// A variadic %d reads an int, so 64-bit figures have to be narrowed before they are passed.
int d(uint64_t n) { return static_cast<int>(static_cast<int64_t>(n)); }

// A creator of kind VM_CID_LIST gets a heading and its caller lines, other kinds a single label
// line, and VM_CID_NONE prints nothing.
void creator_lines(VmLineBuffer *buffer, const VmCallerRecord *creator) {
  if (creator->kind == VM_CID_LIST) {
    bprintf(buffer, "Traceback of pool creation:");
    caller_lines(buffer, "   ", creator);
  } else if (creator->kind != VM_CID_NONE) {
    char line[VM_CID_LINE_BYTES];
    first_label_line(creator, line);
    bprintf(buffer, "Created by: %s", line);
  }
}

void kibble_counts(VmLineBuffer *buffer, const MemoryPool *pool) {
  int n[5] = {};
  // The first word of each free kibble holds the address of the next one, so a list is counted by
  // following that word to null. List k is printed as size 16 << k.
  for (int k = 0; k < 5; ++k)
    for (auto *c = static_cast<void *const *>(pool->kibble_lists[k]); c; c = static_cast<void *const *>(*c)) ++n[k];
  bprintf(buffer, "    Free kibbles:  16(%d), 32(%d), 64(%d), 128(%d), 256(%d)", n[0], n[1], n[2], n[3], n[4]);
}

// Sums the live records of the debug block; with none, both lines are left out.
void allocation_lines(VmLineBuffer *buffer, const VmDebugBlock *b, const PoolFigures &f) {
  uint64_t user = 0, count = 0;
  for (const VmAllocRecord *r = b->live; r; r = r->next) {
    user += r->user_length;
    ++count;
  }
  if (count == 0) return;
  bprintf(buffer, "    Alloc: %d byte%s (%.1f%%%%) in %d drop%s (average size %d)", d(user), plural(user),
          share(user, f.total), d(count), plural(count), static_cast<int>(average(user, count)));
  // Each operand is made signed before subtracting, so a negative result stays negative instead of
  // wrapping. With a total of 4096, 1000 in use and 2896 free, the overhead is 200: 4.9% of the
  // pool and 20.0% of the allocations.
  const int64_t overhead = static_cast<int64_t>(f.total) - static_cast<int64_t>(user) - static_cast<int64_t>(f.free);
  bprintf(buffer, "    Overhead: %d byte%s (%.1f%%%%), or %.1f%%%% of allocations", static_cast<int>(overhead),
          plural(static_cast<uint64_t>(overhead)), share_signed(overhead, f.total), share_signed(overhead, user));
}

void debug_details(VmLineBuffer *buffer, const MemoryPool *pool, const VmDebugBlock *b) {
  creator_lines(buffer, &b->creator);
  if (!b->live) return;
  bprintf(buffer, "%s", "");
  bprintf(buffer, "Current allocations:");
  bprintf(buffer, "--------------------");
  for (const VmAllocRecord *r = b->live; r; r = r->next) {
    // A flag set on either the pool or the single allocation shows in the line.
    const uint32_t flags = pool->flags | r->alloc_flags;
    bprintf(buffer, "%lx:  Length: %6d   Overhead: %4d    %s%s", hex(r->user), d(r->user_length),
            d(r->real_size - r->user_length), keepl_text(flags), zero_text(flags));
  }
}

// The monitor's lines of a pool that is on the list.
void terse_pool(MemoryPool *pool, VmLineBuffer *buffer) {
  // Reads the pool directly, so the caller must have found it on the pool list first. A pool
  // without a debug block ends after the puddles and their separator.
  for (const Puddle *p = pool->puddles; p; p = p->next) bprintf(buffer, "%lx %8d", hex(p->address), d(p->length));
  bprintf(buffer, "---");
  const VmDebugBlock *b = debug_block(pool);
  if (!b) return;
  char line[VM_CID_LINE_BYTES];
  first_label_line(&b->creator, line);
  bprintf(buffer, "%s", line);
  bprintf(buffer, "---");
  for (const VmAllocRecord *r = b->live; r; r = r->next) {
    // The buffer still holds the creator or the previous record's caller; clearing it makes a
    // record without history print length 0 and no text.
    line[0] = '\0';
    if (r->history) first_label_line(&r->history->caller, line);
    bprintf(buffer, "%lx %6d %1lx %6d %6d %s", hex(r->user), d(r->user_length), hex(r->real_start),
            d(r->real_size), static_cast<int>(strlen(line)), line);
  }
}

// The pool may be an address typed by an operator, so it is looked up on the list before anything
// is read through it; otherwise only its value is printed.
void terse_report(MemoryPool *pool, VmLineBuffer *buffer) {
  bprintf(buffer, "---");
  if (!on_pool_list(pool)) {
    bprintf(buffer, "ERROR: Pool 0x%lx not found!", hex(pool));
  } else {
    terse_pool(pool, buffer);
  }
  bprintf(buffer, "---");
}

}  // namespace
}  // namespace zyn::memory

namespace zyn::memory {

int32_t pool_info_to(const char *command, int64_t handle, bool connection) {
  if (!memory_ready()) return 1;
  VmLineBuffer buffer;
  buffinit(&buffer, handle, connection ? wqswrite : buffwrite);
  uint64_t address = 0;
  // Skips the five characters of "pool " and reads the rest as hex, so "pool 1a2b" gives 0x1a2b.
  // The strnlen test keeps command + 5 from passing the terminator; a shorter command leaves the
  // address 0.
  if (command && strnlen(command, 5) == 5) address = strtoul(command + 5, nullptr, 16);
  terse_report(reinterpret_cast<MemoryPool *>(static_cast<uintptr_t>(address)), &buffer);
  if (connection) {
    wqsdone(&buffer);
    return 1;
  }
  // 0 ends the monitor's connection when the descriptor took not all of it.
  return buffdone(&buffer) == 0 ? 1 : 0;
}

}  // namespace zyn::memory

extern "C" {

void poolinfo(MemoryPool *pool, VmLineBuffer *buffer) {
  if (!on_pool_list(pool)) {
    bprintf(buffer, "ERROR: Pool 0x%lx not found!", hex(pool));
    return;
  }
  // Eight characters, as the %-8.8s below prints, and a terminator.
  char owner[9];
  owner_name(pool, owner);
  bprintf(buffer, "Pool: %lx   Owner: %s %-8.8s   Flags:%s%s", hex(pool), task_owned(pool) ? "Task" : "REB ", owner,
          keepl_text(pool->flags), zero_text(pool->flags));
  if (pool->tag_line) bprintf(buffer, "    Tag Line: %s", pool->tag_line);
  const PoolFigures f = pool_figures(pool);
  bprintf(buffer, "    Sizes: %dK ISA, %dK OSA, %dK total in %d puddle%s", d(pool->initial_size / 1024),
          d(pool->secondary_size / 1024), d(f.total / 1024), d(f.puddles), plural(f.puddles));
  const VmDebugBlock *b = debug_block(pool);
  if (pool->cell_size) {
    // The requested cell size is known only from a debug block that recorded one; otherwise both
    // figures show the pool's cell size. The loss is what remains after whole cells: 4096 bytes in
    // cells of 48 leave 16.
    const uint64_t requested = b && b->base_cell_size ? b->base_cell_size : pool->cell_size;
    bprintf(buffer, "    Fixed Pool: Req %d, Got %d, rounding loss: %d ISA, %d OSA", d(requested), d(pool->cell_size),
            d(pool->initial_size % pool->cell_size), d(pool->secondary_size % pool->cell_size));
  }
  bprintf(buffer, "    Free:  %d byte%s (%.1f%%%%) in %d drop%s (average size %d)", d(f.free), plural(f.free),
          share(f.free, f.total), d(f.pieces), plural(f.pieces), static_cast<int>(average(f.free, f.pieces)));
  if (storage_type(pool) == WM_TYPE_KIBBLES) kibble_counts(buffer, pool);
  if (b) {
    allocation_lines(buffer, b, f);
    debug_details(buffer, pool, b);
  } else if (f.total > f.free) {
    // Without allocation records, everything not free counts as allocated, overhead included. The
    // test above keeps this unsigned subtraction from wrapping.
    const uint64_t used = f.total - f.free;
    bprintf(buffer, "    Alloc: %d byte%s (%.1f%%%%)", d(used), plural(used), share(used, f.total));
  }
}

void allocinfo(void *address, VmLineBuffer *buffer) {
  auto *table = static_cast<VmAddressTable *>(vmg()->debug_hash);
  const VmAllocRecord *r = table ? hashfind(table, address) : nullptr;
  if (!r) {
    bprintf(buffer, "No information on allocation at 0x%lx", hex(address));
    return;
  }
  // A record may have no pool, in which case its own flags stand alone.
  const uint32_t flags = (r->pool ? r->pool->flags : 0) | r->alloc_flags;
  bprintf(buffer, "0x%lx: Allocation #%d, length %d, flags:%s%s", hex(r->user), static_cast<int>(r->serial),
          d(r->user_length), keepl_text(flags), zero_text(flags));
  if (r->tag_line) bprintf(buffer, "    Tag Line: %s", r->tag_line);
  for (const VmHistory *h = r->history; h; h = h->next) {
    if (h->caller.kind == VM_CID_NONE) continue;
    // The action indexes a table, so a value outside 0 to 3 prints as "?" instead of reading
    // beyond the four entries used.
    const char *action = h->action >= 0 && h->action < 4 ? actions[h->action] : "?";
    if (h->caller.kind == VM_CID_LIST) {
      bprintf(buffer, "%s by:", action);
      caller_lines(buffer, "   ", &h->caller);
    } else {
      char line[VM_CID_LINE_BYTES];
      first_label_line(&h->caller, line);
      bprintf(buffer, "%s by: %s", action, line);
    }
  }
}

// Writes into the caller's buffer and does not finish it, unlike pool_info_to.
void poolrtm(MemoryPool *pool, VmLineBuffer *buffer) { terse_report(pool, buffer); }

int32_t vmpoolinfo(const char *command, int64_t descriptor) { return pool_info_to(command, descriptor, false); }

}  // extern "C"
