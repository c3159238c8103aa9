// The caller a developer-trace line names in its suffix: the running task's
// traceback is walked from the innermost frame, and the trace itself and
// the service layers are skipped by the names their routines carry (the
// services' routines begin with "v" or "w", C++ helpers and the C library's
// internals with "_", and the generated code's entry glue with "base_i" or
// "text_i"). Its source line comes from the object's line table.
#include <cstring>

#include "tasks_traceback.h"
#include "trace_internal.h"

namespace zyn::boot {
namespace {

// A traceback longer than this is a damaged stack rather than a caller.
constexpr int kMostFrames = 256;

bool names_a_caller(const char *name) {
  if (!name || !*name) return false;
  if (name[0] == 'v' || name[0] == 'w' || name[0] == '_') return false;
  return strncmp(name, "base_i", 6) != 0 && strncmp(name, "text_i", 6) != 0;
}

}  // namespace

bool trace_caller(const char **routine, uint32_t *line) {
  int budget = kMostFrames;
  for (ZynTbFrame *f = vttrc_next(nullptr); f && budget > 0; f = vttrc_next(f), --budget) {
    if (!names_a_caller(f->function)) continue;
    *routine = f->function;
    *line = source_line_of_call(f->pc);
    // The walk keeps its state until it reaches the end; a later walk starts afresh.
    return true;
  }
  return false;
}

}  // namespace zyn::boot
