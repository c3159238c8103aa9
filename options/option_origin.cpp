// The origin of the option text being parsed (option_origin.h). Each thread
// parses on its own (a run-time set runs in the caller's task), so the
// stack is the thread's.
#include "option_origin.h"

#include <cstring>

#include "config_files.h"
#include "option_engine.h"

namespace zyn::options {
namespace {

constexpr int kDepth = 8;            // nested parses: a file naming a file ...
constexpr int32_t kNameRoom = 1024;  // a longer name is shown cut

struct Frame {
  uint32_t source;
  const TokPosition *position;
  char file[kNameRoom + 1];  // empty: no file
};

struct Stack {
  Frame frames[kDepth];
  int depth = 0;     // frames in use; deeper parses are not recorded
  int entered = 0;   // parses under way, recorded or not
  char pending[kNameRoom + 1] = {};
};

thread_local Stack t_stack;

void copy_name(char (&to)[kNameRoom + 1], const char *from, int32_t length) {
  const int32_t n = from && length > 0 ? (length < kNameRoom ? length : kNameRoom) : 0;
  if (n > 0) memcpy(to, from, static_cast<size_t>(n));
  to[n] = '\0';
}

// The line of the token the tokenizer read last: the newlines before its end.
uint32_t line_of(const TokPosition *p) {
  uint32_t line = 1;
  if (!p || !p->start || !p->current) return line;
  for (const char *c = p->start; c < p->current && c < p->end; ++c)
    if (*c == '\n') ++line;
  return line;
}

}  // namespace

FileOrigin::FileOrigin(const char *path, int32_t length) { copy_name(t_stack.pending, path, length); }
FileOrigin::~FileOrigin() { t_stack.pending[0] = '\0'; }

ParseOrigin::ParseOrigin(uint32_t source, const TokPosition *position) {
  Stack &s = t_stack;
  if (s.entered++ == s.depth && s.depth < kDepth) {
    Frame &f = s.frames[s.depth++];
    f.source = source;
    f.position = position;
    memcpy(f.file, s.pending, sizeof f.file);
  }
  s.pending[0] = '\0';
}

ParseOrigin::~ParseOrigin() {
  Stack &s = t_stack;
  if (s.entered-- == s.depth) --s.depth;
}

void tell_origin() {
  const Stack &s = t_stack;
  if (s.depth == 0 || s.entered != s.depth) return;
  const Frame &f = s.frames[s.depth - 1];
  if (f.file[0] != '\0') {
    log_task("  It was read from \"%s\", line %d.", word(f.file), line_of(f.position));
    return;
  }
  switch (f.source & 0xFF000000u) {
    case kSourceDefaults: log_task("  It was read from the built-in defaults."); break;
    case kSourceCommandLine: log_task("  It was read from the command line."); break;
    case kSourceEnvironment: log_task("  It was read from the environment variable ZYNV9_OPTIONS."); break;
    default: break;  // a run-time or system set: its caller gets the code
  }
}

}  // namespace zyn::options
