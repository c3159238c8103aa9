// The send/receive task's clock (see send_receive.h). A deadline is a time
// of the monotonic clock kept in the element; the control block keeps the
// first of them, so the task looks at its elements only when one is due or
// a partner has bytes waiting.
#include "hello_steps.h"
#include "logon_notes.h"
#include "send_queue.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

int64_t earlier(int64_t a, int64_t b) { return a == 0 ? b : b == 0 ? a : a < b ? a : b; }

// The link of a partner that takes nothing is severed, without a farewell
// frame (it would only wait behind the rest).
void sever_stalled(AMCB *amcb, SocketElement *e) {
  const bool overflowed = e->overflowed;
  const bool only = (e->flags & kElementFlagOnlyLink) && e->link && !(e->link->flag_byte & 1);
  if (overflowed)
    vqtzlog(amcb, "vqtcp: a link's partner took nothing of the bytes waiting for it; the link is severed.");
  else
    vqtzlog(amcb, "vqtcp: a link's partner took nothing for %d seconds; the link is severed.",
            static_cast<int32_t>(stall_bound_ms(amcb) / 1000));
  if (e->link) {
    severlink(e->link, 0);
  } else {
    vqtzclo(e);
  }
  if (only) end_server_session(amcb, "its partner took nothing");
}

}  // namespace

void note_deadline(AMCB *amcb, int64_t at_ms) { amcb->next_deadline_ms = earlier(amcb->next_deadline_ms, at_ms); }

void wait_for_gate(AMCB *amcb) {
  ECB *gate = &amcb->gate;
  const int64_t due = amcb->next_deadline_ms;
  if (due == 0) {
    int32_t index = 0;
    vtasync(0);
    wtgwait(&index, 1, 1, &gate);
    return;
  }
  int64_t ms = due - monotonic_ms();
  if (ms <= 0) return;
  ECB timer{};
  if (wttimer(ms, kTimerPostsEcb, &timer) != 0) return;
  ECB *both[2] = {gate, &timer};
  int32_t index = -1;
  vtasync(0);
  wtgwait(&index, 1, 2, both);
  if (!timer.posted) wttimer(0, kTimerPostsEcb, nullptr);  // cancels the task's timer
}

void keep_deadlines(AMCB *amcb) {
  const int64_t now = monotonic_ms();
  const int64_t due = amcb->next_deadline_ms;
  if (amcb->queued_elements <= 0 && (due == 0 || now < due)) return;
  flush_notes(amcb, now);
  int64_t next = notes_deadline(amcb);
  for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++) {
    SocketElement *e = amcb->elements[i];
    if (!e || !e->open || e->owner != amcb) continue;
    if (e->out_length > 0 || e->overflowed) {
      flush_queue(e);
      if (queue_stalled(e, now)) {
        sever_stalled(amcb, e);
        continue;
      }
      next = earlier(next, stall_deadline(e));
    }
    if (e->deadline_ms == 0) continue;
    if (e->state == kReceiveRefusal) {
      if (now >= e->deadline_ms) {
        send_due_refusal(amcb, e);
        continue;
      }
    } else if (e->hello_kind == 0) {
      e->deadline_ms = 0;  // greeted in time
      continue;
    } else if (now >= e->deadline_ms) {
      if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "TCP-read_hello(): no hello in time, closed.");
      close_hello(amcb, e);
      continue;
    }
    next = earlier(next, e->deadline_ms);
  }
  amcb->next_deadline_ms = next;
}

}  // namespace zyn::rlink
