// Failed log-ons are answered late: the refusal is kept on the connection
// and sent when its delay is over, while the send/receive task goes on
// serving every other link (a deadline of the task's clock, never a wait).
// A peer address that keeps failing waits longer for each answer.
#include <cstring>

#include "hello_steps.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "send_queue.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kForgetAfterMs = 10 * 60 * 1000;  // a quiet address starts afresh
constexpr int32_t kFailuresPerDoubling = 3;
constexpr int32_t kMostDoublings = 5;
constexpr int64_t kLongestDelayMs = 60 * 1000;

// The address's entry, made anew (in place of the oldest) when it has none.
AMCB::FailedLogons &entry_of(AMCB *amcb, uint32_t address, int64_t now) {
  AMCB::FailedLogons *oldest = &amcb->failed_logons[0];
  for (AMCB::FailedLogons &f : amcb->failed_logons) {
    if (f.failures > 0 && now - f.last_ms > kForgetAfterMs) f = AMCB::FailedLogons{};
    if (f.failures > 0 && f.address == address) return f;
    if (f.failures == 0 || f.last_ms < oldest->last_ms) oldest = &f;
  }
  *oldest = AMCB::FailedLogons{address, 0, now};
  return *oldest;
}

// The delay after `failures` earlier failures of an address: doubled after
// every kFailuresPerDoubling of them, at most kLongestDelayMs.
int64_t delay_after(int64_t base, int32_t failures) {
  int32_t doublings = failures / kFailuresPerDoubling;
  if (doublings > kMostDoublings) doublings = kMostDoublings;
  const int64_t delay = base << doublings;
  return delay < kLongestDelayMs ? delay : kLongestDelayMs;
}

}  // namespace

int64_t logon_pause(AMCB *amcb, uint32_t address) {
  const int64_t base = amcb->logon_delay_ms;
  if (base <= 0) return 0;
  const int64_t now = monotonic_ms();
  for (const AMCB::FailedLogons &f : amcb->failed_logons)
    if (f.failures > 0 && f.address == address && now - f.last_ms <= kForgetAfterMs) return delay_after(base, f.failures);
  return base;
}

int64_t refusal_delay(AMCB *amcb, uint32_t address) {
  const int64_t base = amcb->logon_delay_ms;
  if (base <= 0) return 0;
  const int64_t now = monotonic_ms();
  AMCB::FailedLogons &f = entry_of(amcb, address, now);
  const int64_t delay = delay_after(base, f.failures);
  f.failures++;
  f.last_ms = now;
  return delay;
}

void refuse_later(AMCB *amcb, SocketElement *e, const WqsPiece *pieces, int32_t count) {
  int64_t total = 0;
  for (int32_t i = 0; i < count; i++) total += pieces[i].length;
  const int64_t delay = refusal_delay(amcb, e->peer_address);
  // The pieces may lie in the hello buffer itself: they are copied before
  // it goes.
  auto *pool = static_cast<MemoryPool *>(amcb->pool);
  const int64_t room = total > kSmallestHelloBuffer ? total : kSmallestHelloBuffer;
  auto *kept = delay > 0 ? static_cast<uint8_t *>(vmalloc_handler(pool, static_cast<uint64_t>(room), WM_NOWAIT))
                         : nullptr;
  if (!kept) {
    for (int32_t i = 0; i < count; i++)
      if (write_bytes(e, pieces[i].address, pieces[i].length) != 0) break;
    close_hello(amcb, e);
    return;
  }
  uint8_t *at = kept;
  for (int32_t i = 0; i < count; i++) {
    memcpy(at, pieces[i].address, static_cast<size_t>(pieces[i].length));
    at += pieces[i].length;
  }
  free_hello(amcb, e);
  e->hello_buffer = kept;
  e->hello_length = static_cast<int32_t>(room);
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  e->refusal_length = static_cast<int32_t>(total);
  // Nothing more is read from the peer until its answer is sent; it stays
  // on the gate, so that a peer that leaves meanwhile is closed at once.
  e->state = kReceiveRefusal;
  e->deadline_ms = monotonic_ms() + delay;
  note_deadline(amcb, e->deadline_ms);
  if (e->trace_flags & kTraceCalls)
    vqtdlog(e->trace_record, "TCP-read_hello(): refusal delayed %d ms.", static_cast<int32_t>(delay));
}

void send_due_refusal(AMCB *amcb, SocketElement *e) {
  e->deadline_ms = 0;
  if (e->hello_buffer && e->refusal_length > 0) write_bytes(e, e->hello_buffer, e->refusal_length);
  e->refusal_length = 0;
  close_hello(amcb, e);
}

}  // namespace zyn::rlink
