// wzoscmd, the shell escape: one host command for the language layer, run
// through the user's shell and waited for. cd, pwd, setenv and umask change
// or show the state of the supervisor process itself, so they are carried
// out here rather than in a shell that would forget them when it ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "base_vagc.h"
#include "extio_host.h"
#include "extio_services.h"
#include "host/child_start.h"
#include "kernelhelp.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "neighbours.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "programs_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "rc_util.h"
#include "tasks_tcb.h"
#include "tasks_unix_signals.h"
#include "util_child_start.h"

namespace zyn::programs {
namespace {

// Messages of set 17 (kTaskMessageSet) that the host commands write.
enum Message : int32_t {
  kXcmdOff = 37,
  kNoHome = 38,
  kSetenvIncomplete = 39,
  kBadDirectory = 40,
  kDirectoryRefused = 41,
  kShellNotRun = 42,
  kCurrentDirectory = 43,
  kTooManyProcesses = 44,
  kForkFailed = 45,
  kInteractiveShell = 46,
  kCommandTooLong = 47,
  kBadUmask = 177,
};

constexpr int32_t kMessageRoom = 200;   // a message text and its NUL
constexpr size_t kCwdRoom = 1024;       // pwd's buffer
constexpr int32_t kDisplayFullScreen = 3;
constexpr const char *kDefaultShell = "/bin/sh";

REB *running_reb() {
  GCB *gcb = v_global_gcb_anchor;
  TaskManagerBlock *tasks = gcb ? gcb->task_block : nullptr;
  TCB *task = tasks ? tasks->current_task : nullptr;
  return task ? task->current_reb : nullptr;
}

// Reads message `number` in the running task's language and writes it to
// the log with `argument` for its insertion. A message that cannot be read
// is left out.
void log_message(int32_t number, const char *argument = "") {
  char text[kMessageRoom];
  char *where = text;
  int32_t length = kMessageRoom - 1;
  REB *reb = running_reb();
  if (wkrread(kTaskMessageSet, number, &where, &length, reb) != 0 || length < 0) return;
  if (length > kMessageRoom - 1) length = kMessageRoom - 1;
  if (where != text) memmove(text, where, static_cast<size_t>(length));
  text[length] = '\0';
  GCB *gcb = v_global_gcb_anchor;
  void *slot = gcb && gcb->message_vector ? gcb->message_vector->slot[kMvRebLog] : nullptr;
  vy_reb_log_fn writer = slot ? reinterpret_cast<vy_reb_log_fn>(slot) : vvypsnlgh;
  writer(reb, text, argument);
}

// Message 46 goes to the terminal through the display layer, not to the log.
void tell_terminal(int32_t number) {
  char text[kMessageRoom];
  char *where = text;
  int32_t length = kMessageRoom - 1;
  if (wkrread(kTaskMessageSet, number, &where, &length, running_reb()) != 0 || length < 0) return;
  if (length > kMessageRoom - 1) length = kMessageRoom - 1;
  if (where != text) memmove(text, where, static_cast<size_t>(length));
  text[length] = '\0';
  wurdstr(text);
}

bool in_background() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->vagc && (gcb->vagc->flags_a & VAGC_A_BACKGROUND);
}

// The copy of the command lives in the memory manager's third system pool,
// the one for short-lived copies of host commands.
MemoryPool *copy_pool() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->vm_gcb ? gcb->vm_gcb->keepl_pool : nullptr;
}

bool blank(char c) { return c == ' '; }

// ---------------------------------------------------------------------------
// Built-ins. Each gets the NUL-terminated copy of the command.

void change_directory(const char *command, int64_t *status) {
  const char *p = command + 2;
  while (blank(*p)) ++p;
  const bool home = *p == '\0';
  const char *directory = home ? "~" : p;
  int32_t length = static_cast<int32_t>(strlen(directory));
  while (length > 0 && blank(directory[length - 1])) --length;

  char *expanded = nullptr;
  int32_t expanded_length = 0;
  if (hx_expand_path(directory, length, &expanded, &expanded_length, nullptr) != 0 || !expanded) {
    if (home) {
      log_message(kNoHome);
    } else {
      // The directory as written, without its trailing blanks.
      char written[kMessageRoom];
      const int32_t shown = length < kMessageRoom - 1 ? length : kMessageRoom - 1;
      memcpy(written, directory, static_cast<size_t>(shown));
      written[shown] = '\0';
      log_message(kBadDirectory, written);
    }
    if (expanded) hx_expand_path_free(expanded, expanded_length, nullptr);
    *status = 2;
    return;
  }
  if (chdir(expanded) != 0) {
    const int error = errno;
    *status = error;
    log_message(error == EACCES ? kDirectoryRefused : kBadDirectory, expanded);
  }
  hx_expand_path_free(expanded, expanded_length, nullptr);
}

void print_directory(int64_t *status) {
  char directory[kCwdRoom];
  if (!getcwd(directory, sizeof directory)) {
    // No name to show (the directory was removed, or its name is longer
    // than the buffer): the error number tells the caller why.
    *status = errno;
    return;
  }
  log_message(kCurrentDirectory, directory);
}

void set_environment(const char *command) {
  const char *p = command + 6;
  while (blank(*p)) ++p;
  const char *name = p;
  while (*p && !blank(*p)) ++p;
  const int32_t name_length = static_cast<int32_t>(p - name);
  while (blank(*p)) ++p;
  const char *value = p;
  const int32_t value_length = static_cast<int32_t>(strlen(value));
  if (name_length == 0 || value_length == 0) {
    log_message(kSetenvIncomplete);
    return;
  }
  vzosset(name, name_length, value, value_length);
}

// Answers false when the command is "umask" alone, which the shell shows.
bool set_file_mask(const char *command) {
  const char *p = command + 5;
  while (blank(*p)) ++p;
  if (*p == '\0') return false;
  const char *value = p;
  while (*p && !blank(*p)) ++p;
  int32_t mask = 0;
  if (pmoct(value, static_cast<int32_t>(p - value), &mask) != 0)
    log_message(kBadUmask);
  else
    umask(static_cast<mode_t>(mask));
  return true;
}

// Carries out a built-in and answers true, or answers false when the
// command is for the shell.
bool run_builtin(const char *command, int64_t *status) {
  if (strchr(command, ';')) return false;
  switch (command[0]) {
    case 'c':
      if (command[1] == 'd' && (command[2] == '\0' || blank(command[2]))) {
        change_directory(command, status);
        return true;
      }
      return false;
    case 'p':
      if (command[1] == 'w' && command[2] == 'd' && (command[3] == '\0' || blank(command[3]))) {
        print_directory(status);
        return true;
      }
      return false;
    case 's':
      if (strncmp(command, "setenv", 6) == 0) {
        set_environment(command);
        return true;
      }
      return false;
    case 'u':
      return strncmp(command, "umask", 5) == 0 && set_file_mask(command);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The shell.

// The status word from a wait status: 128 plus the signal for a child a
// signal ended, else its exit code.
int64_t exit_status_of(int wait_status) {
  if (wait_status < 0) return -1;
  if ((wait_status & 0xFF) != 0) return wait_status | 0x80;
  return (wait_status >> 8) & 0xFF;
}

int waited(pid_t child) {
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN);
  const int status = ht_waitforpid(static_cast<int32_t>(child));
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_END);
  return status;
}

// Runs the shell with "-c command", or interactively for a null command.
int32_t run_shell(const char *command, int64_t *status) {
  const char *shell = getenv("SHELL");
  if (!shell || !*shell) shell = kDefaultShell;
  // The PATH search is done before the fork; a shell that is not found is
  // still tried as named, so that it fails in the child like any other.
  char path[PATH_MAX];
  if (!find_program(shell, path, sizeof path)) {
    const size_t n = strnlen(shell, sizeof path - 1);
    memcpy(path, shell, n);
    path[n] = '\0';
  }
  char *argv[] = {const_cast<char *>(shell), const_cast<char *>(command ? "-c" : nullptr),
                  const_cast<char *>(command), nullptr};
  if (!command) tell_terminal(kInteractiveShell);

  zyn::util::ChildSpawn spec;
  spec.program = path;
  spec.argv = argv;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  if (started.pid < 0) {
    log_message(started.fork_error == EAGAIN ? kTooManyProcesses : kForkFailed);
    return WZ_NO_SHELL;
  }
  const int wait_status = waited(started.pid);
  if (started.exec_error != 0) {
    // The shell did not run: the failure pipe says why. A command longer
    // than the host takes is named as such; nothing of it ran.
    log_message(started.exec_error == E2BIG ? kCommandTooLong : kShellNotRun, shell);
    return WZ_NO_SHELL;
  }
  *status = exit_status_of(wait_status);
  return 0;
}

}  // namespace
}  // namespace zyn::programs

using namespace zyn::programs;

extern "C" int32_t wzoscmd(const char *command, int32_t length, int64_t *status) {
  int64_t unused = 0;
  if (!status) status = &unused;
  *status = 0;
  if (!vx_host_commands_allowed()) {
    log_message(kXcmdOff);
    return RC_NOT_AVAILABLE;
  }

  int32_t start = 0;
  if (command)
    while (start < length && blank(command[start])) ++start;
  if (!command || length <= 0 || start == length || command[start] == '\0') {
    const VpNeighbours &up = neighbours();
    if (up.display_mode && up.display_mode() == kDisplayFullScreen) {
      log_message(kXcmdOff);
      return WZ_NO_SHELL;
    }
    if (in_background()) return WZ_NO_SHELL;
    return run_shell(nullptr, status);
  }

  const int32_t n = length - start;
  MemoryPool *pool = copy_pool();
  const uint64_t bytes = static_cast<uint64_t>(n) + 1;
  char *copy = pool ? static_cast<char *>(vmalloc_handler(pool, bytes, 0)) : nullptr;
  if (!copy) return RC_NOMEM;
  memcpy(copy, command + start, static_cast<size_t>(n));
  copy[n] = '\0';

  int32_t rc = 0;
  if (!run_builtin(copy, status)) rc = run_shell(copy, status);
  vmfree_handler(pool, copy, bytes, 0);
  return rc;
}
