// Crash dumps of the memory manager: the pool header, the allocation with
// its history and the hexadecimal lines of its storage, printed before the
// process goes down through the crash path; the same printers serve the
// exported dumps of storage ranges and of the allocation holding an address.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory_debug.h"
#include "vm_debug.h"
#include "vm_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

constexpr int64_t kLine = 16;
// Must stay at or above twice kEndBytes, or the two ends would overlap and the suppressed count go
// negative. At 161 bytes, 64 are printed from each end and 33 are left out.
constexpr uint64_t kWholeUpTo = 160;  // longer allocations print their two ends only
constexpr int64_t kEndBytes = 64;
constexpr uint8_t kShownClasses = 0x37;

// Passed to console_line with each line. Nothing here sets it back, so output stays in crash mode
// once say_for_crash has run.
bool crashing = false;

// Lines longer than 1023 characters are cut, not split.
void vsay(const char *format, va_list args) {
  char line[1024];
  vsnprintf(line, sizeof line, format, args);
  console_line(line, crashing);
}

// The class table decides once it is in force; before that, only ASCII from blank to tilde is
// shown as itself.
bool shown(uint8_t byte) {
  const GCB *g = v_global_gcb_anchor;
  if (g && g->class_table) return (g->class_table[byte] & kShownClasses) != 0;
  return byte >= 0x20 && byte < 0x7F;  // before the tables in force exist
}

// Up to 16 bytes as "ADDRESS:  hhhhhhhh x4  <chars>", positions beyond a
// short line blank.
void dump_line(const uint8_t *at, int64_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  char groups[4][9];
  char chars[kLine + 1];
  for (int64_t i = 0; i < kLine; ++i) {
    // Four bytes make a group of eight digits: byte 6 lands in group 1 at digits 4 and 5.
    char *hex = &groups[i / 4][(i % 4) * 2];
    // Each byte is probed before it is read, so a dump running into storage that cannot be read
    // prints question marks there and carries on with the next byte.
    if (i < length && hmvalid(at + i, 1)) {
      hex[0] = kDigits[at[i] >> 4];
      hex[1] = kDigits[at[i] & 0xF];
      chars[i] = shown(at[i]) ? static_cast<char>(at[i]) : '.';
    } else if (i < length) {
      hex[0] = hex[1] = chars[i] = '?';
    } else {
      hex[0] = hex[1] = chars[i] = ' ';
    }
  }
  for (auto &g : groups) g[8] = '\0';
  chars[kLine] = '\0';
  char address[17];
  snprintf(address, sizeof address, "%016lX", hex(at));
  say("%*s:  %8s %8s %8s %8s  <%16s>", 16, address, groups[0], groups[1], groups[2], groups[3], chars);
}

// Lines of 16 bytes and a last short one; answers the address after the
// last full line.
const uint8_t *dump_lines(const uint8_t *at, int64_t length) {
  // For 40 bytes this prints two full lines and one of 8, and answers the start plus 32, not plus
  // 40.
  for (; length >= kLine; at += kLine, length -= kLine) dump_line(at, kLine);
  if (length > 0) dump_line(at, length);
  return at;
}

// The 18 characters are 16 digits, the blank between the halves and the terminator. Without an
// address table the pattern is the pad character repeated eight times.
void pattern_text(char out[18]) {
  const auto *t = static_cast<const VmAddressTable *>(vmg()->debug_hash);
  uint8_t p[8];
  if (t) memcpy(p, t->pattern, 8);
  else memset(p, vmg()->pad_char, 8);
  snprintf(out, 18, "%02X%02X%02X%02X %02X%02X%02X%02X", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

// Walks the list at each call, so the pool's puddle chain must be intact up to its null end.
uint64_t puddles_of(const MemoryPool *pool) {
  uint64_t n = 0;
  for (const Puddle *d = pool->puddles; d; d = d->next) ++n;
  return n;
}

}  // namespace


void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsay(format, args);
  va_end(args);
}

void say_for_crash() { crashing = true; }

// Crash mode is switched on before the first line is printed. A deleted pool is passed over, but
// the allocation record is still dumped when there is one.
void dump_for_crash(MemoryPool *pool, VmAllocRecord *record) {
  say_for_crash();
  if (pool && pool->type != WM_TYPE_DELETED) vvmdumppool("Requested pool", pool);
  if (record) vvmdumpelem(nullptr, record);
  vmg()->check_freq = 0;
}

// Prints the message ahead of the dumps, then hands over to vvmcrash. The text is formatted first
// and passed on through %s, so percent signs that came in with the arguments are not read as a
// format again.
void debug_error(MemoryPool *pool, VmAllocRecord *record, const char *format, ...) {
  say_for_crash();
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  say("\n\n%s", text);
  vvmcrash(pool, record);
}

}  // namespace zyn::memory

extern "C" {

// The dumps come first, while the process can still print them; the crash path follows.
void vvmcrash(MemoryPool *pool, VmAllocRecord *record) {
  dump_for_crash(pool, record);
  enter_crash_path(pool);
}

void vvmdumppool(const char *title, MemoryPool *pool) {
  if (!pool) return;
  say("\n%s: 0x%08lx (pool #%ld), %s", title, hex(pool), static_cast<long>(pool->serial), "");
  if (pool->tag_line) say("   Tag Line: %s", pool->tag_line);
  const uint64_t puddles = puddles_of(pool);
  // Sizes are whole kilobytes rounded down: 1536 bytes show as 1K.
  say("   ISA: %ldK, OSA: %ldK, %ld puddle%s", static_cast<long>(pool->initial_size / 1024),
      static_cast<long>(pool->secondary_size / 1024), static_cast<long>(puddles), puddles == 1 ? "" : "s");
  // An owner equal to owner_task is a task and has a name to print; a different owner is shown by
  // address only.
  if (pool->owner && pool->owner == pool->owner_task) {
    char name[8];
    task_name(pool->owner, name);
    // The eight bytes have no terminator. Zero bytes become blanks to keep the width, and %.8s
    // stops the print at the end of the array.
    for (char &c : name)
      if (c == '\0') c = ' ';
    say("   Task: %.8s", name);
  } else if (pool->owner) {
    say("   REB: 0x%08lx", hex(pool->owner));
  }
  // The debug pointer is followed only after the pool type is confirmed, since the cast itself
  // proves nothing about what it points to.
  const auto *block = static_cast<const VmDebugBlock *>(pool->debug);
  if (pool->type == WM_TYPE_DEBUG && block && block->creator.kind != VM_CID_NONE) {
    say("   Created by:");
    vm_cid_dump("   -> ", &block->creator);
  }
}

void vvmdumpelem(const char *title, VmAllocRecord *r) {
  if (!r) return;
  say("\n%s Allocation #%ld at 0x%08lx (length %ld)", title ? title : "Current allocation:",
      static_cast<long>(r->serial), hex(r->user), static_cast<long>(r->user_length));
  if (r->tag_line) say("    Tag Line: %s", r->tag_line);
  // No allocation flag carries the name WM_EXPND: its text is never printed.
  say("   Flags:%s%s%s%s", (r->alloc_flags & WM_KEEPL) ? " WM_KEEPL" : "", (r->alloc_flags & WM_ZERO) ? " WM_ZERO" : "",
      "", r->alloc_flags == 0 ? " None" : "");
  for (const VmHistory *h = r->history; h; h = h->next) {
    // An action outside 0 to 3 is shown under entry 0 instead of indexing past the four names.
    const int32_t a = h->action >= 0 && h->action < 4 ? h->action : 0;
    say("   %s (at address 0x%08lx, length %ld) by:", actions[a], hex(h->address), static_cast<long>(h->length));
    vm_cid_dump("   -> ", &h->caller);
  }
  char pattern[18];
  pattern_text(pattern);
  // Sentinels are printed beside the expected pattern so that an overwrite can be seen by
  // comparing them; an allocation without a front pad skips this part.
  if (r->front_pad) {
    say("\nLeading sentinel area (should be %s):", pattern);
    linedump(r->front_pad, 8);
  }
  say("\nUser allocation (%ld bytes):", static_cast<long>(r->user_length));
  // Without a block the heading above still appears, but no storage is read.
  if (r->block) {
    const auto *user = reinterpret_cast<const uint8_t *>(r->user);
    if (r->user_length <= kWholeUpTo) {
      dump_lines(user, static_cast<int64_t>(r->user_length));
    } else {
      dump_lines(user, kEndBytes);
      say("   [%ld bytes suppressed for sanity]", static_cast<long>(r->user_length - 2 * kEndBytes));
      // Starts 64 bytes before the end: for 200 bytes that is offset 136, after 72 suppressed
      // bytes.
      dump_lines(user + r->user_length - kEndBytes, kEndBytes);
    }
  }
  if (r->back_pad) {
    say("\nTrailing sentinel area (should be %s):", pattern);
    linedump(r->back_pad, 8);
  }
}

// Prints one line at most; anything past 16 bytes is ignored.
void linedump(const void *address, int64_t length) {
  if (!address || length <= 0) return;
  dump_line(static_cast<const uint8_t *>(address), length < kLine ? length : kLine);
}

// The answer lets a caller continue at the next line. A null address or a length of zero or less
// prints nothing and comes back unchanged.
const void *vmdump(const void *address, int64_t length) {
  if (!address || length <= 0) return address;
  return dump_lines(static_cast<const uint8_t *>(address), length);
}

// The address need not be the start of an allocation, as hashrange looks for the one around it.
void vmiteminfo(const void *address) {
  VmAllocRecord *r = hashrange(static_cast<VmAddressTable *>(vmg()->debug_hash), address);
  if (r) vvmdumpelem("Found it:", r);
  else say("Can't find allocation about 0x%08lx", hex(address));
}

}  // extern "C"
