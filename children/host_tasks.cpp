// wzhstcm: a named host command started as an asynchronous host task, whose
// end the child check reports through childExit.
#include <cstring>

#include "children_internal.h"
#include "rc_common.h"
#include "rc_util.h"
#include "util_strings.h"

namespace {

constexpr int32_t kNotStarted = 148, kProgramNotFound = 149, kCommandTooLong = 187;
const char kTaskPrefix[] = "task";
// Holds the four prefix letters, the digits and a NUL; task_name leaves decimal_text 32 - 4 - 1 =
// 27 bytes for the digits.
constexpr int32_t kNameRoom = 32;

// "task<n>" into `out`; its length.
int32_t task_name(int32_t counter, char *out) {
  const int32_t prefix = sizeof kTaskPrefix - 1;
  memcpy(out, kTaskPrefix, prefix);
  return prefix + zyn::children::decimal_text(counter, out + prefix, kNameRoom - prefix - 1);
}

}  // namespace

using namespace zyn::children;

// Builds the record off the list, starts the child, and links the record only once the start has
// succeeded. Each earlier exit after the allocation goes through discard_task, which also accepts
// a record that is on no list. After that the record belongs to the block, until childExit,
// wzkill, wzwtfor or wzclnwt discards it.
extern "C" int32_t wzhstcm(REB *reb, const char *command, int32_t command_length, HostCommandRequest *request) {
  WZHTGCB *b = host_block();
  if (!b) return RC_NOMEM;
  auto *t = static_cast<HostTask *>(alloc_block(lasting_pool(), sizeof(HostTask)));
  if (!t) return RC_NOMEM;
  // The storage is zero-filled and 0 is a valid descriptor, so without this an early discard_task
  // would close descriptor 0.
  t->output = -1;
  t->reb = reb;
  // wzclnwt compares this key to find the records of a task that is gone.
  t->owner_key = running_owner();
  // Two owners are kept: childExit reports nothing unless owner_task still exists, and copies
  // output only while reb_owner still holds the REB.
  if (reb) {
    t->reb_owner = static_cast<TCB *>(reb->owner_task);
    if (reb->governor) t->owner_task = static_cast<TCB *>(reb->governor->owner_task);
    if (have_message_vector()) t->scope = variable_scope(reb);
  }
  t->free_when_done = request->free_when_done == 1 ? 1 : 0;

  if (request->generate_name) {
    char name[kNameRoom];
    // The block starts zero-filled, so the first generated name is "task0".
    const int32_t n = task_name(b->task_counter++, name);
    t->name = copy_text(lasting_pool(), name, n);
    if (!t->name) {
      discard_task(b, t);
      return RC_NOMEM;
    }
    t->name_length = n;
    // Back into the caller's field, with its NUL inside the field.
    if (request->name && request->name_length > 0) {
      // With "task12" (n = 6) and a field of 4, three letters and the NUL are stored as "tas" and
      // the length stays 4; with a field of 8 the whole name fits and the length becomes 6.
      const int32_t copied = n < request->name_length - 1 ? n : request->name_length - 1;
      memcpy(request->name, name, static_cast<size_t>(copied));
      request->name[copied] = '\0';
      if (n < request->name_length) request->name_length = n;
    }
  } else {
    const int32_t n = request->name ? (request->name_length > 0 ? request->name_length : 0) : 0;
    // A shared hold is enough for a lookup. Names compare blank padded here, so "A" and "A "
    // clash, and tasks and transactions share one set of names.
    block_get(b, false);
    const bool taken = find_task(b, request->name, n, false) || find_transaction(b, request->name, n, false);
    block_free(b);
    if (taken) {
      discard_task(b, t);
      return WZ_NAME_IN_USE;
    }
    t->name = copy_text(lasting_pool(), request->name, n);
    if (!t->name) {
      discard_task(b, t);
      return RC_NOMEM;
    }
    t->name_length = n;
  }

  if (request->status_variable && request->status_variable_length > 0) {
    t->variable = copy_text(lasting_pool(), request->status_variable, request->status_variable_length);
    if (!t->variable) {
      discard_task(b, t);
      return RC_NOMEM;
    }
    t->variable_length = request->status_variable_length;
    // The variable holds a single NUL byte until childExit stores the exit code in it.
    const char nothing = '\0';
    if (have_message_vector()) set_variable(t->scope, t->variable, t->variable_length, &nothing, 1);
  }

  t->state = kTaskStarting;
  // The child leads a process group of its own, which wzkill signals.
  const int32_t rc = start_child(reb, command, command_length, request->shell, request->shell_path,
                                 request->shell_path_length, request->iconic, nullptr, &t->pid, nullptr, &t->output,
                                 childExit, &t->completion, true);
  if (rc != 0) {
    log_message(rc == WZ_PROGRAM_NOT_FOUND ? kProgramNotFound
                : rc == WZ_COMMAND_TOO_LONG  ? kCommandTooLong
                                             : kNotStarted);
    // With both fields cleared, discard_task closes no descriptor and frees no event, only the
    // texts and the record.
    t->output = -1;
    t->completion = nullptr;
    discard_task(b, t);
    return rc;
  }
  // Read while the child runs: a child whose output outgrows the pipe
  // would otherwise wait for a reader and never end.
  if (t->output >= 0)
    if (OutputSpool *spool = spool_output(t->output)) {
      t->spool = spool;
      // The spool now owns the descriptor; left here, it would be closed a second time by
      // discard_task. Without a spool it stays, and childExit reads the pipe at the end.
      t->output = -1;
    }
  t->state = kTaskRunning;
  t->next = b->tasks;
  b->tasks = t;
  if (request->pid_variable && request->pid_variable_length > 0 && have_message_vector()) {
    char text[24];
    int32_t n = sizeof text;
    if (hzpdstg(&t->pid, text, &n) == 0)
      set_variable(t->scope, request->pid_variable, request->pid_variable_length, text, n);
  }
  return 0;
}
