// The diagnostic display: the host statement CDE and the option CDE show
// the table of loaded images (I), of memory pools (M) or of task stacks
// (S); a request followed by "P" first has that component give back what
// it can, through its release hook, with the kind the thief would use.
#include <cstring>

#include "boot_images.h"
#include "boot_supervisor.h"
#include "boot_thief.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_host.h"
#include "tasks_services.h"

namespace {

using ReleaseHook = int32_t (*)(int32_t kinds);
using Report = int32_t (*)(int32_t count, char **words, char *text, int32_t length);

struct DisplayRow {
  ReleaseHook release;
  int32_t kind;
  Report report;
  char letter;
};

int32_t image_table(int32_t, char **, char *, int32_t) { return vicde(); }
int32_t stack_table(int32_t, char **, char *, int32_t) { return vtcde(); }

const DisplayRow handlers[] = {
    {virthf, 1, image_table, 'I'},
    {vmrthf, 2, vmcde, 'M'},
    {vtrthf, 8, stack_table, 'S'},
};

// An option routine's non-zero answer carries this bit.
constexpr int32_t kOptionAnswer = 0x10000000;

// The row a request of `length` characters names (one letter, or a letter
// and "P"), after the row's release hook for a "P" request; null when it
// names none.
const DisplayRow *resolve(const char *request, size_t length) {
  if (!request || length == 0 || length > 2 || (length == 2 && request[1] != 'P')) return nullptr;
  for (const DisplayRow &row : handlers) {
    if (row.letter != request[0]) continue;
    if (length == 2 && row.release) row.release(row.kind);
    return &row;
  }
  return nullptr;
}

}  // namespace

extern "C" {

int32_t vacde(int32_t count, char **words, char *text, int32_t length) {
  if (count != 2 || !words || !words[1]) return RC_CDE_INVALID;
  const DisplayRow *row = resolve(words[1], strlen(words[1]));
  return row ? row->report(count, words, text, length) : RC_CDE_INVALID;
}

int32_t vacdeo(WYR_CALLBACK *record) {
  // Until the main image's vector is in place nothing can be shown, so the
  // default value given at start-up shows nothing.
  const GCB *g = v_global_gcb_anchor;
  if (!g || !g->option_block || !(g->option_block->flags & OPT_MAIN_VECTOR)) return 0;
  const char *value = record ? record->value.text : nullptr;
  size_t length = value && record->value_length > 0 ? static_cast<size_t>(record->value_length) : 0;
  if (length > 4) length = 4;
  length = value ? strnlen(value, length) : 0;
  const DisplayRow *row = resolve(value, length);
  if (!row) return RC_CDE_INVALID + kOptionAnswer;
  const int32_t rc = row->report(0, nullptr, nullptr, 0);
  return rc == 0 ? 0 : rc + kOptionAnswer;
}

}  // extern "C"
