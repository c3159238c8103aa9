// What happens after a program fault or a deadlock under the ABORT option
// (a line in the host's system log, a core dump, the end of the process or
// a crash), and the task manager's own error policy, which the report
// level and the WTDEBUG ERROR letters set.
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "messages.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_attention.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kCoreMessage = 52;
constexpr int32_t kTerminateMessage = 54;
constexpr int32_t kAbendMessage = 55;
constexpr int32_t kErrorTracebackFrames = 50;
constexpr int kSyslogNameCharacters = 31;

void host_syslog(int priority, const char *line) { syslog(priority, "%s", line); }

SyslogSink g_syslog_sink = host_syslog;

void log_line(const char *format, const char *a = "", const char *b = "", const char *c = "") {
  GCB *g = gcb();
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvLog]) reinterpret_cast<vy_log_fn>(mv->slot[kMvLog])(format, a, b, c);
}

// A supervisor message and an empty line, flushed to the log before the
// process goes away.
void log_final_message(int32_t number) {
  log_supervisor_message(number);
  log_line("%s", " ");
  vypsync();
}

const char *name_of(const TCB *task) {
  if (!task) return "";
  return task->name ? task->name : "";
}

void crash() {
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
}

}  // namespace

namespace zyn::tasks {

void set_syslog_sink(SyslogSink sink) { g_syslog_sink = sink ? sink : host_syslog; }

}  // namespace zyn::tasks

extern "C" {

void ht_handle_abort(TCB *task, const char *text) {
  TaskManagerBlock *b = tmb();
  if (b->flags & TM_ABORT_SYSLOG) ht_abort_syslog(task, text);
  if (b->flags & TM_ABORT_CORE) ht_abort_core();
  if (b->abort_action == ABORT_ABEND) {
    log_final_message(kAbendMessage);
    exit_now(kAbortExit);
  }
  if (b->abort_action == ABORT_TERMINATE) {
    log_final_message(kTerminateMessage);
    crash();
    exit_now(kAbortExit);
  }
}

void ht_abort_syslog(TCB *task, const char *text) {
  char line[1024];
  // The text goes in as an argument, never as the format.
  snprintf(line, sizeof line, " ZYN (%d) %s (%.*s).", static_cast<int>(getpid()), text ? text : "",
           kSyslogNameCharacters, name_of(task));
  g_syslog_sink(LOG_ERR, line);
}

void ht_abort_core(void) {
  log_final_message(kCoreMessage);
  // The kernel's own catcher holds SIGABRT: the host's action is put back
  // and the signal unblocked so that the core really is dumped.
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGABRT, &sa, nullptr);
  htumask_unmask_signal(SIGABRT);
  raise(SIGABRT);
  exit_now(kAbortCoreExit);
}

int32_t vterror(int32_t code, const char *where, const char *text, int32_t extra, int32_t lowest, int32_t highest) {
  TaskManagerBlock *b = tmb();
  int32_t level = b->error_report_level;
  if (level < lowest) level = lowest;
  if (level > highest) level = highest;
  int32_t flags = extra | b->flags;
  TCB *me = running();
  if (flags & TM_ERROR_REPORT) log_line("%n(TASK:%s) %s %s%n", name_of(me), where ? where : "", text ? text : "");
  if ((flags & TM_ERROR_TRACEBACK) && level < 3)
    vttrcbk(kRunningTask, "Traceback", kErrorTracebackFrames, "vterror", 0, 0);
  if (flags & TM_ERROR_STATES) vt_dump_task_state();
  if (level <= 0) return 0;
  if (level == 1) return code;
  if (level == 2) {
    if (me) wtdelet(me, code, 1);
    return code;
  }
  crash();
  return code;
}

}  // extern "C"
