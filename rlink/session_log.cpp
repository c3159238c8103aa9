// The session log: a line for every session task (kind 1001) below the
// access method's session parent, through message-vector word 26; and the
// log of a link's owner, through the same word with the owner's REB.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "boot_communications.h"
#include "records.h"
#include "session_services.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

const SessionTaskBlock *session_block(const TCB *t) {
  if (!t || !t->service_blocks) return nullptr;
  for (auto *b = static_cast<const SessionTaskBlock *>(t->service_blocks[kTaskBlockSession]); b;
       b = static_cast<const SessionTaskBlock *>(b->next))
    if (b->kind == kSessionTaskKind) return b;
  return nullptr;
}

// The line of a format: %s, %d, %u and %x take their arguments, %% is a
// percent sign, anything else is copied. Only these are read, so no
// directive of a format can write through an argument.
void format_line(char *line, size_t room, const char *format, va_list args) {
  size_t at = 0;
  auto put = [&](const char *text, size_t n) {
    while (n-- > 0 && at + 1 < room) line[at++] = *text++;
  };
  for (const char *f = format; *f; f++) {
    if (*f != '%' || f[1] == '\0') {
      put(f, 1);
      continue;
    }
    char number[24];
    switch (*++f) {
      case 's': {
        const char *text = va_arg(args, const char *);
        if (text) put(text, strlen(text));
        break;
      }
      case 'd':
        put(number, static_cast<size_t>(snprintf(number, sizeof number, "%d", va_arg(args, int))));
        break;
      case 'u':
        put(number, static_cast<size_t>(snprintf(number, sizeof number, "%u", va_arg(args, unsigned))));
        break;
      case 'x':
        put(number, static_cast<size_t>(snprintf(number, sizeof number, "%x", va_arg(args, unsigned))));
        break;
      case '%':
        put("%", 1);
        break;
      default:
        put(f - 1, 2);
        break;
    }
  }
  line[at] = '\0';
}

}  // namespace

int32_t owner_log(AMCB *amcb, const QLNK *link, const char *format, ...) {
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!format) return 0;
  char line[kTraceLineRoom + 1];
  va_list args;
  va_start(args, format);
  format_line(line, sizeof line, format, args);
  va_end(args);
  void *owner = link && link->owner_reb ? link->owner_reb : amcb ? amcb->target_reb : nullptr;
  if (owner && mv && mv->slot[kMvRebLog]) {
    reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(owner, "%s", line);
    return 0;
  }
  return vqtzlog(amcb, "%s", line);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t vqtzlog(void *amcb_word, const char *format, ...) {
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!mv || !mv->slot[kMvRebLog] || !format || !g->task_block) return 0;
  auto *amcb = static_cast<AMCB *>(amcb_word);
  void *parent = amcb ? amcb->session_parent : nullptr;
  // The main task comes from the control block, not from its handle 1.
  if (!parent || parent == reinterpret_cast<void *>(1)) parent = g->task_block->main_task;
  const auto log = reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]);
  char line[kTraceLineRoom + 1];
  va_list args;
  va_start(args, format);
  format_line(line, sizeof line, format, args);
  va_end(args);
  for (TCB *child = wtchild(parent); child; child = wtsiblng(child)) {
    TCB *t = child;
    const SessionTaskBlock *b = session_block(t);
    while (t && !b) {
      t = wtchild(t);
      b = session_block(t);
    }
    if (b && b->log) log(b->log, "%s", line);
  }
  return 0;
}
