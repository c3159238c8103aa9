// Shared by the files of memory debugging (debug pools, the address table,
// caller identification, crash dumps). Output: every line of a debug report, dump or caller
// listing goes through `say`, one console call per line. While a crash
// dump is being written the lines take the crash path's route (see
// `crash`): the console when a crash path is registered to bring its
// queue out, else standard error.
#pragma once
#include <cstdint>

#include "memory_debug.h"

namespace zyn::memory {

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// From here on the lines are the evidence of a crash.
void say_for_crash();
// Prints "\n\n" and the error text, then dumps pool and record and takes
// the crash path.
[[noreturn]] void debug_error(MemoryPool *pool, VmAllocRecord *record, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// What the crash dump prints before the crash path: the pool's header and
// the allocation; no overrun chase runs after it.
void dump_for_crash(MemoryPool *pool, VmAllocRecord *record);

// The debug layer's lock (recursive), for readers that change records.
void debug_layer_lock();
void debug_layer_unlock();

// The address table's own records (debug_table.cpp).
VmAddressTable *new_table();
void free_record(VmAllocRecord *r);
void release_pages(VmAllocRecord *r);

inline unsigned long hex(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace zyn::memory
