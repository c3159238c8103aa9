// The deadlock reaction EVENTTSK runs when no task can ever run again:
// under ABORT DEADLOCK (or while a crash is under way) the ABORT actions
// and a crash; otherwise a dialog that lets the user continue, debug,
// trace every task or look at one task's traceback, and the task picker
// that dialog uses.
#include <cstring>

#include "options_message_vector.h"
#include "options_services.h"
#include "reb_log.h"
#include "tasks_attention.h"
#include "tasks_unix_signals.h"
#include "util_strings.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kDeadlockMessage = 141;
constexpr int32_t kDialogFirst = 129;
constexpr int32_t kDialogLast = 135;
constexpr int32_t kPickTaskMessage = 136;
constexpr int32_t kDialogBytes = 4096;
constexpr int32_t kListBytes = 4000;
constexpr int32_t kPickHeadBytes = 1024;  // message 136 and its line end
constexpr int32_t kMaximumTasks = 64;
constexpr int32_t kAnswerBytes = 32;
constexpr int32_t kTracebackBytes = 1000;
// Room for a whole 50-frame walk: 50 labels of at most 511 characters and
// their line ends, the header and the trailer.
constexpr int32_t kWalkBytes = 32768;
constexpr char kTracebackTrailer[] = "\n\nHit Enter to Continue:";

enum Answer { kContinue = 0, kDebug = 1, kTraceAll = 2, kPickTask = 3 };

void reb_log(const char *text) { reb_log_line(running_reb(), "%s%n", text); }

void deadlock_crash() {
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
}

// Message 141 in the running task's log, then the crash.
void report_and_crash(bool abort_actions) {
  MessageVector *mv = gcb()->message_vector;
  // The numbered-message writer formats the text's own insertions.
  if (mv && mv->slot[kMvRebMessageLog])
    reinterpret_cast<vy_reb_msg_log_fn>(mv->slot[kMvRebMessageLog])(running_reb(), kTaskMessageSet, kDeadlockMessage);
  else
    reb_log(vvthmsg(kDeadlockMessage));
  if (abort_actions) ht_handle_abort(running(), vvthmsg(kDeadlockMessage));
  deadlock_crash();
}

// Appends as much of `text` as fits (room counts the terminator).
void append(char *buffer, int32_t room, const char *text) {
  size_t used = strlen(buffer);
  size_t left = room > 0 && static_cast<size_t>(room) > used + 1 ? static_cast<size_t>(room) - used - 1 : 0;
  size_t n = strnlen(text, left);
  memcpy(buffer + used, text, n);
  buffer[used + n] = '\0';
}

// Every "%n" of a text becomes a line end, as the line writers show it; the
// prompt writer takes the text as it stands.
void line_ends(char *text) {
  char *out = text;
  for (const char *in = text; *in; ++in) {
    if (in[0] == '%' && in[1] == 'n') {
      *out++ = '\n';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

void show_traceback(TCB *task) {
  static char walk[kWalkBytes];
  static char text[kTracebackBytes];
  walk[0] = '\0';
  vt_trace_back(task, walk, kWalkBytes, nullptr, nullptr);
  const auto keep = static_cast<size_t>(kTracebackBytes) - sizeof kTracebackTrailer;
  size_t n = strnlen(walk, keep);
  memcpy(text, walk, n);
  memcpy(text + n, kTracebackTrailer, sizeof kTracebackTrailer);
  int32_t key = 0;
  vurrqst(1, text, "Traceback", nullptr, &key, 0);
}

}  // namespace

extern "C" {

void vvtdeadlock_detected(void) {
  TaskManagerBlock *b = tmb();
  if (b->flags & (TM_ABORT_DEADLOCK | TM_CRASH_IN_PROGRESS)) {
    report_and_crash(true);
    return;
  }
  char dialog[kDialogBytes] = "";
  for (int32_t number = kDialogFirst; number <= kDialogLast; ++number) {
    append(dialog, kDialogBytes, vvthmsg(number));
    append(dialog, kDialogBytes, "\n");
  }
  int32_t answer = -1;
  if (dialog[0] != '@' || vurrqst(0, dialog, "System Deadlocked", nullptr, &answer, 0) != 0) {
    // A shutdown signal left the dialog: the shutdown it asked for goes on
    // from the event task's next pass, with the signal's own ending.
    if (zyn::tasks::shutdown_signal_count() > 0) return;
    report_and_crash(false);
    return;
  }
  switch (answer) {
    case kContinue: gcb()->attention = 1; break;
    case kDebug: ht_invoke_debugger(); break;
    case kTraceAll: vt_trace(); break;
    case kPickTask:
      if (TCB *task = vvtrqtid()) show_traceback(task);
      break;
    default: report_and_crash(false); break;
  }
}

TCB *vvtrqtid(void) {
  static char text[kPickHeadBytes + kListBytes + 2];
  static void *handles[kMaximumTasks];
  text[0] = '\0';
  append(text, kPickHeadBytes, vvthmsg(kPickTaskMessage));
  append(text, kPickHeadBytes + 1, "\n");
  size_t head = strlen(text);
  int32_t last = vtgtname(text + head, kListBytes, handles, kMaximumTasks, "%nIndex? ");
  line_ends(text);
  char answer[kAnswerBytes + 1] = "";
  int32_t length = 0;
  if (vurrqst(3, text, "Request Taskid", answer, &length, kAnswerBytes) != 0) {
    reb_log("The system cannot put up requestor");
    return nullptr;
  }
  if (length < 0) length = 0;
  if (length > kAnswerBytes) length = kAnswerBytes;
  // Blanks around the number are allowed; anything else makes it no answer.
  int32_t used = 0;
  int64_t index = -1;
  if (wzrlchr(answer, length, 1, &used, &index) != 0) return nullptr;
  while (used < length && (answer[used] == ' ' || answer[used] == '\0' || answer[used] == '\n')) ++used;
  if (used != length || index < 0 || index > last) return nullptr;
  return static_cast<TCB *>(handles[index]);
}

}  // extern "C"
