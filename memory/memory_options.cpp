// The memory manager's options: MEMSIZE, REALMEMSIZE, MAXMEMQUERY, PROCLEAVE,
// SYSLEAVE and WMDEBUG, each a row of the option tables. Each validate routine
// takes the option's value field and answers 0, or RC_OPTION_REPLACED when it
// replaced the value. At `vminit` every one is read again through the option
// engine by its name; until the option service registers its readers, the
// documented defaults apply.
#include <cstring>

#include "vm_internal.h"
#include "rc_options.h"

using namespace zyn::memory;

namespace {

constexpr int64_t kSmallestLimit = 0xE00000;  // 14 MiB

// The numeric options in the order they are applied, each with its
// validate routine and the value that holds without the option engine.
struct NumericOption {
  const char *name;
  int32_t (*apply)(int64_t *value);
  int64_t fallback;
};
const NumericOption kNumericOptions[] = {
    {"MEMSIZE", vmo_size, 0},
    {"REALMEMSIZE", vmo_realmemsize, 0},
    {"MAXMEMQUERY", vmo_query, 6 * 1024 * 1024},  // "-MAXMEMQUERY 6M" of the shipped defaults
    {"PROCLEAVE", vmo_procleave, 0},
    {"SYSLEAVE", vmo_sysleave, 0},
};

VmOptionReaders readers{};

}  // namespace

namespace zyn::memory {

// Reads every memory option through the engine and applies it.
void vm_apply_options() {
  for (const NumericOption &o : kNumericOptions) {
    int64_t v = o.fallback;
    if (!readers.number || !readers.number(o.name, &v)) v = o.fallback;
    o.apply(&v);
  }
  if (const char *text = readers.text ? readers.text("WMDEBUG") : nullptr)
    vmo_wmdebug(text, static_cast<int32_t>(strlen(text)));
}

void vm_set_option_zero(const char *name) {
  if (readers.set_number) readers.set_number(name, 0);
}

}  // namespace zyn::memory

extern "C" {

void vm_set_option_readers(const VmOptionReaders *r) { readers = r ? *r : VmOptionReaders{}; }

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
