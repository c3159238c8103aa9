// The send/receive task's life: started by the first user and stopped by
// the last, its loop over the readiness gate, its end exit, the statistics
// and the recovery of the listen socket after a network error.
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "boot_images.h"
#include "boot_supervisor.h"
#include "logon_checks.h"
#include "rc_comms.h"
#include "rc_image.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "script_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

// Runs one task that serves the sockets of the control block. start_listen creates it through the
// message vector's slots and waits on task_started, which sendrcv posts before it enters the loop
// in serve. Each pass waits for the gate, takes the ready list and hands its sockets to newlink,
// do_noise or serve_element, then turns to held bytes, logon checks and deadlines. listen_users
// decides which start creates the task and which stop deletes it, and stop_listen waits on
// task_ended before it forgets the task.
constexpr char kTaskName[] = "TCPRCVS ";
constexpr char kTaskTitle[] = "TCP send/recv task";
constexpr int32_t kTaskPriority = 7;
constexpr int32_t kRecordKind = 18, kRecordFlags = 2;
constexpr int32_t kFirstDelay = 2, kLongestDelay = 600;
constexpr int32_t kAcceptsPerPass = 16;

ComponentDescriptor vqtcpcn = [] {
  ComponentDescriptor c{};
  c.stack_size = 65536;
  c.attribute_b = 4096;
  // Eight characters, padded with a blank and copied without a terminator.
  memcpy(c.entry_name, "tcprcvs ", 8);
  c.entry = &sendrcv;
  c.type = 1;
  c.task_flag_source = 0x3c08d;
  c.interrupt_wait = 15;
  return c;
}();

// The line is passed in the place of vqtdlog's format, so it must not contain a percent sign.
void task_trace(const AMCB *amcb, const char *line) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, line);
}

MessageVector *task_message_vector() {
  const GCB *g = v_global_gcb_anchor;
  return g ? g->message_vector : nullptr;
}

// Null when the anchor, the vector or the slot itself is missing, so callers need only one test.
void *mv_slot(int slot) {
  MessageVector *mv = task_message_vector();
  return mv ? mv->slot[slot] : nullptr;
}

void timer_wait(AMCB *, int32_t seconds) { wttimer(int64_t{seconds} * 1000, 0, nullptr); }
RecoveryWait recovery_wait = &timer_wait;

void task_wait(ECB *ecb) {
  int32_t index = 0;
  wtgwait(&index, 1, 1, &ecb);
}

// One ready socket of the list.
void serve_socket(AMCB *amcb, WqsHandle s) {
  if (amcb->trace_flags & kTraceVerbose) vqtdlog(amcb->trace_record, "sendrcv: processing socket %xx.", &s, int64_t{8});
  if (amcb->main_listen.open && s == amcb->main_listen.socket) {
    // A few connections a pass: a crowd waiting to be accepted (and most
    // of it refused by the start-up bound) holds up a new partner behind
    // it no longer than it must, and the other sockets are still served.
    for (int32_t i = 0; i < kAcceptsPerPass && amcb->main_listen.open && amcb->main_listen.state != kReceiveListenClosed;
         i++)
      if (!newlink(amcb, 0)) break;
    return;
  }
  if (amcb->session_listen.open && s == amcb->session_listen.socket) {
    newlink(amcb, 1);
    return;
  }
  SocketElement *e = nullptr;
  for (int64_t i = 0; amcb->elements && i < amcb->element_slots && !e; i++)
    if (amcb->elements[i] && amcb->elements[i]->open && amcb->elements[i]->socket == s) e = amcb->elements[i];
  // The list was taken before this pass severed or served anything, so a handle may have no open
  // element by its turn; it is passed over.
  if (!e) {
    if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCPDEBUG: No tcpcon for selected socket: %d", s);
    return;
  }
  if (!e->registered) {
    if (amcb->trace_flags & kTraceVerbose) vqtdlog(amcb->trace_record, "sendrcv: socket %xx not vt_selected.", &s, int64_t{8});
    return;
  }
  // The sign-on terminal's (or a started session's) output is shown in the log.
  if (e->flags & kElementFlagScript) {
    // A script element's bytes do not go to serve_element. When the terminal's connection becomes
    // the link itself, sign_on_by_script clears the flag, and from then on the socket is served as
    // a link.
    if (e->state != kReceiveTerminalIdle) do_noise(e);
    return;
  }
  serve_element(amcb, e);
}

// Elements holding bytes read ahead, which no ready list names: one left
// at the bound of its passes.
void serve_held(AMCB *amcb) {
  // The count and the table are read again at each step, because serving an element may change
  // them.
  for (int64_t i = 0; amcb->held_elements > 0 && amcb->elements && i < amcb->element_slots; i++) {
    SocketElement *e = amcb->elements[i];
    if (e && e->open && e->registered && held_bytes(e) > 0 && !(e->flags & kElementFlagScript)) serve_element(amcb, e);
  }
}

void serve(AMCB *amcb) {
  WqsHandle *list = nullptr;
  int64_t count = 0;
  for (;;) {
    if (amcb->trace_flags & kTraceStatistics) amcb->totals[2]++;
    // Freed at the top of the next pass so that the continue after a network error releases it
    // too; the break is covered behind the loop.
    if (list) wqsfmsk_DEST_443_11(list);
    list = nullptr;
    count = 0;
    wait_for_gate(amcb);
    // Cleared before the ready list is fetched: a post that arrives in between stays for the next
    // wait, while clearing afterwards could lose it.
    wtgclr(&amcb->gate);
    int32_t rc = wqsgmsk_DEST_443_14(&count, &list);
    if (amcb->trace_flags & kTraceVerbose)
      vqtdlog(amcb->trace_record, "TCP-sendrcv() has returned from select() ready=%d rc=%d.", static_cast<int32_t>(count), rc);
    if (amcb->sever_all) {
      sever_all(amcb);
      amcb->sever_all = 0;
      vtdoit();
    } else if ((static_cast<uint32_t>(rc) & RC_MASK) == (static_cast<uint32_t>(RC_RLINK_ABORTED) & RC_MASK)) {
      auto *link = static_cast<QLNK *>(amcb->current_link);
      if (link) {
        severlink(link, kSeverSendFrame);
        SocketElement *e = link->element;
        if (e && (e->flags & kElementFlagOnlyLink) && !(link->flag_byte & 1))
          end_server_session(amcb, "last connection was aborted");
      }
      // The ready list is dropped for this pass, but held bytes, logon checks and deadlines still
      // get their turn.
      count = 0;
    } else if (rc < 0) {
      // Other negative codes count as a network error. Without a main listener there is nothing to
      // reestablish, so the loop and with it the task end.
      if (!amcb->main_listen.open) break;
      wait_and_listen(amcb);
      continue;
    }
    for (int64_t i = 0; i < count; i++) serve_socket(amcb, list[i]);
    if (amcb->held_elements > 0) serve_held(amcb);
    finish_logon_checks(amcb);
    // Comes last so that the next wait_for_gate sleeps towards deadlines that take this pass into
    // account.
    keep_deadlines(amcb);
  }
  if (list) wqsfmsk_DEST_443_11(list);
}

}  // namespace

// Null puts the timer back. The pointer is shared by the whole process, not kept per control
// block.
void set_recovery_wait(RecoveryWait wait) { recovery_wait = wait ? wait : &timer_wait; }

// Returns once the task is running, or at once for a later user. A failed start sets the count
// back to zero, so the next caller tries again from the beginning.
int32_t start_listen(AMCB *amcb) {
  task_trace(amcb, "TCP-start_listen().");
  if (amcb->listen_users++ != 0) {
    task_trace(amcb, "TCP-start_listen(): sendrcv already running.");
    return 0;
  }
  // A post left from an earlier task would let stop_listen go on before the new one has ended.
  wtgclr(&amcb->task_ended);
  auto entry_fn = reinterpret_cast<vy_task_entry_fn>(mv_slot(kMvTaskEntry));
  auto create_fn = reinterpret_cast<vy_task_create_fn>(mv_slot(kMvTaskCreate));
  // The image stays registered from an earlier start.
  int32_t rc = viname(kTaskName, &sendrcv, &vqtcpcn, static_cast<PIDB *>(v_global_pidb_anchor));
  if (rc == RC_IMAGE_NAME_TAKEN) rc = 0;
  if (rc == 0 && (!entry_fn || !create_fn)) rc = RC_COMMS_UNAVAILABLE;
  const GCB *g = v_global_gcb_anchor;
  if (rc == 0) {
    // g cannot be null here: without the anchor both slots come back null and rc is already
    // RC_COMMS_UNAVAILABLE.
    amcb->session_parent = g->task_block ? g->task_block->kernel_task : nullptr;
    amcb->task_entry = entry_fn(amcb->session_parent, amcb->session_parent ? static_cast<TCB *>(amcb->session_parent)->current_reb : nullptr, kTaskName);
    if (!amcb->task_entry) rc = RC_COMMS_UNAVAILABLE;
  }
  if (rc == 0) {
    MvTaskRecord record{};
    record.parent = amcb->session_parent;
    memcpy(record.name, kTaskName, 8);
    memset(record.title, ' ', sizeof record.title);
    memcpy(record.title, kTaskTitle, sizeof kTaskTitle - 1);
    record.kind = kRecordKind;
    record.flags = kRecordFlags;
    record.entry = amcb->task_entry;
    record.end_ecb = &amcb->task_ended;
    void *task = nullptr;
    // Has to be cleared before create_fn, since the new task may post it before that call returns.
    wtgclr(&amcb->task_started);
    rc = create_fn(&record, &task);
    if (rc == 0) {
      amcb->task = task;
      wtetxr(task, &sendxit);
      if (auto second = reinterpret_cast<TaskEndExit>(mv_slot(kMvTaskEndExit))) wtecxr(task, second);
      wtstpri(task, kTaskPriority);
      task_wait(&amcb->task_started);
    }
  }
  if (rc != 0) {
    if (amcb->task_entry) {
      if (auto release = reinterpret_cast<vy_task_entry_release_fn>(mv_slot(kMvTaskEntryRelease)))
        release(amcb->task_entry);
      amcb->task_entry = nullptr;
    }
    amcb->listen_users = 0;
    return rc;
  }
  task_trace(amcb, "TCP-start_listen(): returning.");
  return 0;
}

// Without force only the last user gets past the count: with two users the first call leaves 1 and
// returns, the second reaches 0 and stops the task. With force the count is ignored and zeroed at
// the end.
int32_t stop_listen(AMCB *amcb, int32_t force) {
  task_trace(amcb, "TCP-stop_listen().");
  if (amcb->listen_users == 0) return 0;
  if (!force && --amcb->listen_users > 0) return 0;
  close_sockets(amcb);
  // Nobody would take the verdicts: the workers stop (a later start makes
  // them again when a check comes).
  end_logon_checks(amcb);
  if (amcb->task) {
    wtdelet(amcb->task, 0, 1);
    if (amcb->task_entry) {
      if (auto release = reinterpret_cast<vy_task_entry_release_fn>(mv_slot(kMvTaskEntryRelease)))
        release(amcb->task_entry);
    }
    amcb->task_entry = nullptr;
    // This is the ECB that start_listen handed over as end_ecb; amcb->task is kept until it is
    // posted.
    task_wait(&amcb->task_ended);
    amcb->task = nullptr;
  }
  amcb->listen_users = 0;
  return 0;
}

// Closes the session listener alone; the task, its user count and the main listener go on.
int32_t stop_mp_listen(AMCB *amcb) {
  task_trace(amcb, "TCP-stop_mp_listen().");
  if (amcb->session_listen.open) vqtzclo(&amcb->session_listen);
  return 0;
}

// serve calls this on its own task, so no socket is served until a listen socket exists again.
// There is no limit on the attempts.
void wait_and_listen(AMCB *amcb) {
  const bool tell = mv_slot(kMvRebLog) != nullptr;
  if (tell)
    vqtzlog(amcb, "NOTE: The TCP/IP Access Method detected a network error. Existing connections will be terminated.");
  for (int32_t guard = 0; guard < 1 << 20; guard++) {
    // A null cursor in each round takes the queue's head afresh.
    TaskQueueElement *cursor = nullptr;
    if (wtqfwd(&amcb->active_links, &cursor) != 0 || !cursor) break;
    // The cast needs the queue element to stay at the very start of QLNK.
    severlink(reinterpret_cast<QLNK *>(cursor), 0);
    if (cursor->owner == &amcb->active_links) {
      TaskQueueElement *e = cursor;
      wtqrem(&amcb->active_links, &e);
    }
  }
  close_sockets(amcb);
  int32_t delay = kFirstDelay;
  for (;;) {
    if (tell) vqtzlog(amcb, "NOTE: The TCP/IP Access Method will attempt to reestablish a LISTEN socket later.");
    recovery_wait(amcb, delay);
    // The waits run 2, 4, 8 and so on to 512 seconds and then stay at 600, because 512 is already
    // past half of the longest.
    delay = delay >= kLongestDelay / 2 ? kLongestDelay : delay * 2;
    int32_t port = 0;  // the service word's port, as the target start made it
    WqsHandle s = -1;
    if (vqtzsok(amcb, &s, &port, nullptr) == 0) break;
  }
  const int32_t rc = addbit(amcb, &amcb->main_listen, nullptr);
  if (rc == 0 && tell) vqtzlog(amcb, "NOTE: The TCP/IP Access Method attempt to reestablished a LISTEN socket.");
}

void prntcnt() {
  AMCB *amcb = vqtzamp("TCP", 3);
  if (!amcb) return;
  vqtdlog(amcb->trace_record, "Msg #: %d  # Segs: %d  # Rds: %d  # Blks: %d # Sels: %d  # Rdys: %d",
          static_cast<int32_t>(amcb->totals[0]), static_cast<int32_t>(amcb->message_segments),
          static_cast<int32_t>(amcb->message_reads), static_cast<int32_t>(amcb->message_blocks),
          static_cast<int32_t>(amcb->message_selects), static_cast<int32_t>(amcb->message_ready_polls));
  // Bounded by the table's size as well, in case read_pairs has counted further than the table
  // holds.
  for (int32_t i = 0; i < amcb->read_pairs && i < kReadPairs; i++)
    vqtdlog(amcb->trace_record, "          req: %d   rec: %d", static_cast<int32_t>(amcb->reads[i].asked),
            static_cast<int32_t>(amcb->reads[i].received));
  amcb->counting = 0;
}

void end_server_session(AMCB *amcb, const char *text) {
  vqtzlog(amcb, "vqtcp: the session's only link is gone (%s); the session ends.", text);
  vaterm(kSessionLostExit);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t sendrcv(void *, void *) {
  AMCB *amcb = vqtzamp("TCP", 3);
  if (!amcb) return 0;
  task_trace(amcb, "TCP-sendrcv() is initialized.");
  // Set before the post, so that serving is filled in when start_listen returns.
  amcb->serving = wtselfo();
  wtgpost(&amcb->task_started, 0);
  serve(amcb);
  sever_all(amcb);
  amcb->serving = nullptr;
  amcb->task = nullptr;
  // With the count at zero, the next start_listen creates a new task instead of reporting this one
  // as running.
  amcb->listen_users = 0;
  return 0;
}

// The end exit that start_listen sets on the task. It leaves listen_users alone; stop_listen
// zeroes that itself.
extern "C" void sendxit(int32_t, TCB *) {
  AMCB *amcb = vqtzamp("TCP", 3);
  if (!amcb) return;
  task_trace(amcb, "TCP-sendxit(). sendrcv() is being deleted.");
  if (amcb->reb) sever_all(amcb);
  amcb->task = nullptr;
  amcb->serving = nullptr;
}
