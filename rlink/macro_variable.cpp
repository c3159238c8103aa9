/*
 * Reads the running task and one macro variable's value through the routines in the global control
 * block's message vector. The lookup hands out a value that belongs to the table, so it is copied
 * or recoded into the caller's buffer first and given back afterwards. Failures come back as
 * false, not as a code.
 */
#include "macro_variable.h"

#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "host_text.h"
#include "tasks_tcb.h"

namespace zyn::rlink {
namespace {

constexpr int kScopeSlot = 11;       // message vector: REB -> macro-variable table
constexpr int kLookupSlot = 15;      //   (table, name, length, &value, &length, mode, &spare)
constexpr int kGiveBackSlot = 17;    //   (table, value)
constexpr int32_t kLookupMode = 78;

using ScopeFn = void *(*)(void *reb);
using LookupFn = int32_t (*)(void *table, const char *name, int32_t length, char **value, int32_t *value_length,
                             int32_t mode, int64_t *spare);
using GiveBackFn = void (*)(void *table, char *value);

}  // namespace

void *current_reb() {
  const GCB *g = v_global_gcb_anchor;
  const TCB *t = g ? static_cast<const TCB *>(g->running_tcb) : nullptr;
  return t ? t->current_reb : nullptr;
}

bool macro_variable(void *reb, const char *name, int32_t length, int32_t limit, char *out, int32_t room,
                    int32_t *value_length, bool to_host) {
  const GCB *g = v_global_gcb_anchor;
  if (!g || !g->message_vector || room < 1) return false;
  auto scope = reinterpret_cast<ScopeFn>(g->message_vector->slot[kScopeSlot]);
  auto lookup = reinterpret_cast<LookupFn>(g->message_vector->slot[kLookupSlot]);
  auto give_back = reinterpret_cast<GiveBackFn>(g->message_vector->slot[kGiveBackSlot]);
  if (!lookup) return false;
  void *table = scope ? scope(reb) : nullptr;
  char *value = nullptr;
  int32_t n = 0;
  int64_t spare = 0;
  if (lookup(table, name, length, &value, &n, kLookupMode, &spare) <= 0 || !value) return false;
  // The cut comes before the room test: 300 bytes with limit 200 and room 201 become 200 and just
  // fit with the NUL.
  if (n > limit) n = limit;
  if (n < 0) n = 0;
  bool ok = true;
  if (to_host) {
    ok = recode(value, n, out, room - 1, value_length, false);
  } else if (n > room - 1) {
    ok = false;
  } else {
    memcpy(out, value, static_cast<size_t>(n));
    *value_length = n;
  }
  // Given back even when the value did not fit; the early returns above hold no value to return.
  if (give_back) give_back(table, value);
  if (ok) out[*value_length] = '\0';
  return ok;
}

}  // namespace zyn::rlink
