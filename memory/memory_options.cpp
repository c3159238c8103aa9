// The memory manager's options: MEMSIZE, REALMEMSIZE, MAXMEMQUERY, PROCLEAVE,
// SYSLEAVE and WMDEBUG. Each validate routine takes the option's value field
// and answers 0, or RC_OPTION_REPLACED when it replaced the value. Until the option
// service registers its readers, the documented defaults apply.
#include <cstring>

#include "vm_internal.h"
#include "rc_options.h"

using namespace zyn::memory;

namespace {

constexpr int64_t kSmallestLimit = 0xE00000;  // 14 MiB

int64_t no_value() { return 0; }
int64_t shipped_query() { return 6 * 1024 * 1024; }  // "-MAXMEMQUERY 6M" of the shipped defaults
const char *no_text() { return nullptr; }

const VmOptionReaders kDefaults = {no_value, no_value, shipped_query, no_value, no_value, no_text, nullptr};
VmOptionReaders readers = kDefaults;

template <typename F>
F or_default(F given, F fallback) { return given ? given : fallback; }

}  // namespace

namespace zyn::memory {

// Reads every memory option through its reader and applies it.
void vm_apply_options() {
  int64_t v = readers.memsize();
  vmo_size(&v);
  v = readers.realmemsize();
  vmo_realmemsize(&v);
  v = readers.maxmemquery();
  vmo_query(&v);
  v = readers.procleave();
  vmo_procleave(&v);
  v = readers.sysleave();
  vmo_sysleave(&v);
  if (const char *text = readers.wmdebug()) vmo_wmdebug(text, static_cast<int32_t>(strlen(text)));
}

void vm_set_option_zero(const char *name) {
  if (readers.set_number) readers.set_number(name, 0);
}

}  // namespace zyn::memory

extern "C" {

void vm_set_option_readers(const VmOptionReaders *r) {
  if (!r) {
    readers = kDefaults;
    return;
  }
  readers.memsize = or_default(r->memsize, kDefaults.memsize);
  readers.realmemsize = or_default(r->realmemsize, kDefaults.realmemsize);
  readers.maxmemquery = or_default(r->maxmemquery, kDefaults.maxmemquery);
  readers.procleave = or_default(r->procleave, kDefaults.procleave);
  readers.sysleave = or_default(r->sysleave, kDefaults.sysleave);
  readers.wmdebug = or_default(r->wmdebug, kDefaults.wmdebug);
  readers.set_number = r->set_number;
}

// MEMSIZE: 0 means no limit; anything below 14 MiB becomes 14 MiB. The limit
// is published into the kernel's cell so that both sides charge against it.
int32_t vmo_size(int64_t *value) {
  int32_t answer = 0;
  if (*value == 0) {
    *value = static_cast<int64_t>(kUnlimited);
    answer = RC_OPTION_REPLACED;
  } else if (*value < kSmallestLimit) {
    *value = kSmallestLimit;
    answer = RC_OPTION_REPLACED;
  }
  vmg()->mem_limit = static_cast<uint64_t>(*value);
  publish_limit();
  return answer;
}

int32_t vmo_realmemsize(int64_t *value) {
  int32_t answer = 0;
  if (*value < 0) {
    *value = 0;
    answer = RC_OPTION_REPLACED;
  }
  vmg()->realmemsize = *value;
  return answer;
}

int32_t vmo_query(int64_t *value) {
  vmg()->maxmemquery = *value;
  return 0;
}

int32_t vmo_procleave(int64_t *value) {
  vmg()->procleave = *value;
  return 0;
}

int32_t vmo_sysleave(int64_t *value) {
  vmg()->sysleave = *value;
  return 0;
}

// WMDEBUG: the memory-debug grammar; no value means RESET.
int32_t vmo_wmdebug(const char *text, int32_t length) {
  if (!text) return vmoparse(nullptr, "RESET", 5);
  return vmoparse(nullptr, text, length);
}

}  // extern "C"
