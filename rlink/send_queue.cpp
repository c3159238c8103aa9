// Sends that never hold the send/receive task (see send_queue.h).
#include "send_queue.h"

#include <chrono>
#include <cstring>

#include "base_gcb.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "rc_sockets.h"
#include "start_settings.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kWriterTurnMs = 10;   // a task waiting for another's frame looks again after this
constexpr int64_t kFrameSlack = 48 + 128;  // a frame's header and description beside its data

MemoryPool *queue_pool(const AMCB *amcb) {
  return static_cast<MemoryPool *>(amcb && amcb->pool ? amcb->pool : v_global_gcb_anchor->running_pool);
}

// What an element may hold: the setting, and never less than two whole
// frames of the link's longest message.
int64_t queue_bound(const SocketElement *e) {
  const AMCB *amcb = e->owner;
  int64_t bound = amcb && amcb->send_queue_bytes > 0 ? amcb->send_queue_bytes : kDefaultSendQueueBytes;
  const int64_t longest = e->link && e->link->max_message ? e->link->max_message : kDefaultMessageLength;
  if (bound < 2 * (longest + kFrameSlack)) bound = 2 * (longest + kFrameSlack);
  return bound;
}

int64_t total_of(const WqsPiece *pieces, int32_t count) {
  int64_t n = 0;
  for (int32_t i = 0; i < count; i++) n += pieces[i].length;
  return n;
}

// An element the send/receive task must look at: bytes wait on it, or its
// queue overflowed. The control block counts them.
bool needs_turn(const SocketElement *e) { return e->out_length > 0 || e->overflowed; }

void count_queued(SocketElement *e, bool had) {
  AMCB *amcb = e->owner;
  const bool has = needs_turn(e);
  if (!amcb || had == has) return;
  if (has) {
    amcb->queued_elements++;
  } else if (amcb->queued_elements > 0) {
    amcb->queued_elements--;
  }
}

// Appends the pieces from byte `skip` on; false when the bound is passed or
// no storage can be had.
bool append(SocketElement *e, const WqsPiece *pieces, int32_t count, int64_t skip) {
  const int64_t more = total_of(pieces, count) - skip;
  if (more <= 0) return true;
  const int64_t needed = e->out_length + more;
  if (needed > queue_bound(e)) return false;
  if (needed > e->out_capacity) {
    int64_t capacity = e->out_capacity > 0 ? e->out_capacity : 4096;
    while (capacity < needed) capacity *= 2;
    MemoryPool *pool = queue_pool(e->owner);
    auto *grown = static_cast<uint8_t *>(vmalloc_handler(pool, static_cast<uint64_t>(capacity), WM_NOWAIT));
    if (!grown) return false;
    if (e->out_length > 0) memcpy(grown, e->out_buffer, static_cast<size_t>(e->out_length));
    if (e->out_buffer) vmfree_handler(pool, e->out_buffer, static_cast<uint64_t>(e->out_capacity), 0);
    e->out_buffer = grown;
    e->out_capacity = capacity;
  }
  const bool had = needs_turn(e);
  if (e->out_length == 0) e->out_since_ms = monotonic_ms();
  for (int32_t i = 0; i < count; i++) {
    int64_t from = 0, length = pieces[i].length;
    if (skip >= length) {
      skip -= length;
      continue;
    }
    from = skip;
    skip = 0;
    memcpy(e->out_buffer + e->out_length, static_cast<const uint8_t *>(pieces[i].address) + from,
           static_cast<size_t>(length - from));
    e->out_length += length - from;
  }
  count_queued(e, had);
  return true;
}

// Sends what the socket takes now of the queue; the bytes taken, or a
// negative code.
int64_t send_queued(SocketElement *e) {
  if (e->out_length <= 0) return 0;
  const WqsPiece whole{e->out_buffer, e->out_length};
  int64_t sent = 0;
  if (int32_t rc = wqssnow_DEST_443_31(e->socket, &whole, 1, &sent); rc != 0) return rc;
  if (sent > 0) {
    const bool had = needs_turn(e);
    memmove(e->out_buffer, e->out_buffer + sent, static_cast<size_t>(e->out_length - sent));
    e->out_length -= sent;
    e->out_since_ms = monotonic_ms();
    count_queued(e, had);
  }
  return sent;
}

// The task's turn to wait until the socket takes bytes again, at most
// `ms`; false when it did not in that time (or the element went).
bool wait_writable(SocketElement *e, WqsHandle socket, int64_t ms) {
  ECB writable{};
  writable.flags |= ECB_EXTERNAL_POST;
  if (wqswrdy_DEST_443_32(socket, &writable) != 0) return false;
  e->writer_wait = &writable;
  ECB timer{};
  bool taken = false;
  if (wttimer(ms, kTimerPostsEcb, &timer) == 0) {
    ECB *both[2] = {&writable, &timer};
    int32_t index = -1;
    vtasync(0);
    wtgwait(&index, 1, 2, both);
    taken = writable.posted != 0;
    if (taken) wttimer(0, kTimerPostsEcb, nullptr);  // cancels the task's timer
  }
  // The registration names this frame's ECB: it ends here, unless the
  // element was closed meanwhile (which ended it).
  if (e->open && e->socket == socket) {
    e->writer_wait = nullptr;
    if (!writable.posted) wqswrdy_DEST_443_32(socket, nullptr);
  }
  return taken && e->open && e->socket == socket;
}

// Marks the element for severing at the task's next look at the queues.
void overflow(SocketElement *e) {
  const bool had = needs_turn(e);
  e->overflowed = 1;
  count_queued(e, had);
}

void broken(SocketElement *e, const char *why) {
  e->state = kElementBroken;
  if (why && (e->trace_flags & kTraceCalls)) vqtdlog(e->trace_record, why);
}

// A task other than the send/receive task: what is queued goes first, then
// the pieces, each wait bounded by the stall bound.
int32_t send_waiting(SocketElement *e, const WqsPiece *pieces, int32_t count) {
  const WqsHandle socket = e->socket;
  const int64_t stall = stall_bound_ms(e->owner);
  // Another task's frame is on its way: this one follows it whole.
  for (int64_t waited = 0; e->writer; waited += kWriterTurnMs) {
    if (waited >= stall) return RC_SOCKET_TIMED_OUT;
    wttimer(kWriterTurnMs, 0, nullptr);
    if (!e->open || e->socket != socket) return RC_RLINK_WRITE_NOT_OPEN;
  }
  e->writer = 1;
  int32_t rc = 0;
  int32_t at = 0;
  int64_t offset = 0;  // of pieces[at]
  bool mine_done = false;
  while (rc == 0) {
    int64_t sent = 0;
    if (e->out_length > 0) {
      sent = send_queued(e);
    } else if (!mine_done) {
      while (at < count && pieces[at].length == offset) {
        at++;
        offset = 0;
      }
      if (at == count) {
        mine_done = true;
        continue;
      }
      WqsPiece rest[64];
      int32_t n = 0;
      for (int32_t i = at; i < count && n < 64; i++)
        rest[n++] = WqsPiece{static_cast<const uint8_t *>(pieces[i].address) + (i == at ? offset : 0),
                             pieces[i].length - (i == at ? offset : 0)};
      int32_t failed = wqssnow_DEST_443_31(socket, rest, n, &sent);
      if (failed != 0) sent = failed;
      for (int64_t left = sent; left > 0 && at < count;) {
        const int64_t piece = pieces[at].length - offset;
        if (left >= piece) {
          left -= piece;
          at++;
          offset = 0;
        } else {
          offset += left;
          left = 0;
        }
      }
    } else {
      break;  // mine are sent and nothing waits
    }
    if (sent < 0) {
      rc = static_cast<int32_t>(sent);
      break;
    }
    if (sent > 0) continue;
    if (!wait_writable(e, socket, stall)) {
      rc = e->open && e->socket == socket ? RC_SOCKET_TIMED_OUT : RC_RLINK_WRITE_NOT_OPEN;
      if (rc == RC_SOCKET_TIMED_OUT)
        vqtzlog(e->owner, "vqtcp: a link's partner took nothing for %d seconds; the link is severed.",
                static_cast<int32_t>(stall / 1000));
    }
  }
  if (e->open && e->socket == socket) {
    e->writer = 0;
    if (rc != 0) broken(e, "TCP-vqtzwr() write failed...");
  }
  return rc;
}

}  // namespace

int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t stall_bound_ms(const AMCB *amcb) {
  return amcb && amcb->send_stall_ms > 0 ? amcb->send_stall_ms : kDefaultSendStallMs;
}

bool in_serving_task(const AMCB *amcb) { return amcb && amcb->serving && amcb->serving == wtselfo(); }

int32_t send_pieces(SocketElement *e, const WqsPiece *pieces, int32_t count) {
  if (!e->open) return RC_RLINK_WRITE_NOT_OPEN;
  if (e->overflowed) return RC_RLINK_PARTNER_STALLED;
  if (!in_serving_task(e->owner)) return send_waiting(e, pieces, count);
  int64_t sent = 0;
  if (e->out_length == 0 && !e->writer) {
    if (int32_t rc = wqssnow_DEST_443_31(e->socket, pieces, count, &sent); rc != 0) {
      broken(e, "TCP-vqtzwr() write failed...");
      return rc;
    }
  }
  if (!append(e, pieces, count, sent)) {
    // The partner takes nothing of what it is sent: the task severs the
    // link at its next look at the queues, and sends nothing more on it.
    overflow(e);
    return RC_RLINK_PARTNER_STALLED;
  }
  if (e->out_length > 0 && !e->writer) flush_queue(e);
  return 0;
}

bool flush_queue(SocketElement *e) {
  if (e->out_length <= 0 || !e->open || e->writer || e->overflowed) return e->out_length > 0;
  if (send_queued(e) < 0) {
    broken(e, "TCP-vqtzwr() write failed...");
    overflow(e);
    return true;
  }
  if (e->out_length > 0 && e->owner) wqswrdy_DEST_443_32(e->socket, &e->owner->gate);
  return e->out_length > 0;
}

int64_t stall_deadline(const SocketElement *e) {
  if (e->overflowed) return 1;
  if (e->out_length <= 0 || e->writer) return 0;
  return e->out_since_ms + stall_bound_ms(e->owner);
}

bool queue_stalled(const SocketElement *e, int64_t now_ms) {
  const int64_t at = stall_deadline(e);
  return at != 0 && now_ms >= at;
}

void drop_queue(SocketElement *e) {
  if (e->writer_wait) wtgpost(e->writer_wait, 0);
  e->writer_wait = nullptr;
  const bool had = needs_turn(e);
  if (e->out_buffer) vmfree_handler(queue_pool(e->owner), e->out_buffer, static_cast<uint64_t>(e->out_capacity), 0);
  e->out_buffer = nullptr;
  e->out_capacity = e->out_length = 0;
  e->overflowed = 0;
  count_queued(e, had);
}

}  // namespace zyn::rlink
