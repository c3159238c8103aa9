// What a connection sends when its partner does not take it at once. The
// send/receive task serves every link and never waits for one: what a
// socket does not take stays queued on its element, bounded, and goes out
// as the socket drains. Any other task sending on a link waits for its
// bytes as a task does (a bounded wait that lets the others run), first
// for what was queued before it, so that frames never interleave.
#pragma once
#include <cstdint>

#include "records.h"
#include "socket_services.h"

namespace zyn::rlink {

constexpr int32_t kTimerPostsEcb = 2;  // wttimer's kind of a task timer that posts an ECB

// Sends the pieces in order. The send/receive task: what the socket does
// not take now is queued (a queue past its bound marks the element for
// severing and answers RC_RLINK_SEND_QUEUE_FULL). Any other task: waits
// until every byte is taken; a partner that takes nothing for the stall
// bound answers RC_SOCKET_TIMED_OUT. A failure marks the element broken.
int32_t send_pieces(SocketElement *element, const WqsPiece *pieces, int32_t count);
// TCPSENDSTALL: how long a partner may take nothing, in milliseconds.
int64_t stall_bound_ms(const AMCB *amcb);
// True when the running task is the access method's send/receive task.
bool in_serving_task(const AMCB *amcb);
// The send/receive task's turn at an element's queue: what the socket
// takes goes, and the gate is asked to be posted when it takes more. True
// while bytes remain queued.
bool flush_queue(SocketElement *element);
// True when the element's partner left bytes untaken for longer than the
// stall bound, or its queue overflowed: the link is to be severed.
bool queue_stalled(const SocketElement *element, int64_t now_ms);
// When the element's queue stalls, if nothing is taken before; 0 none.
int64_t stall_deadline(const SocketElement *element);
// Gives up the queue (a closed element); a task waiting to send on it
// is woken to find it closed.
void drop_queue(SocketElement *element);

// Milliseconds of a clock that only goes forward.
int64_t monotonic_ms();

}  // namespace zyn::rlink
