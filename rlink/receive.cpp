// The receive side of the send/receive task: accepting connections, one
// receive step of an element, the receive state machine of a ready element,
// discarding dropped requests and answering pings.
#include <cstring>
#include <initializer_list>

#include "access_method.h"
#include "cipher.h"
#include "framing.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "rc_sockets.h"
#include "secure_data.h"
#include "send_queue.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "startup_bound.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint64_t kTraceDump = 8;
constexpr int64_t kMaxMinfo = sizeof(SocketElement::message_information);
constexpr int32_t kNewLinks = 3;

MemoryPool *receive_pool(const AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

void element_trace(const SocketElement *e, uint64_t mask, const char *line) {
  if (e->trace_flags & mask) vqtdlog(e->trace_record, line);
}

uint16_t header_type(const SocketElement *e) { return static_cast<uint16_t>(e->header[12] << 8 | e->header[13]); }

// A server session's only link whose loss is not expected: the session has
// nothing left to do and ends.
bool only_link(const SocketElement *e) {
  return (e->flags & kElementFlagOnlyLink) && e->link && !(e->link->flag_byte & 1);
}

void arm(SocketElement *e, uint8_t *area, int64_t count) {
  e->receive_pointer = area;
  e->receive_count = count;
}

// Severs the element's link, or closes a connection that has none yet.
void drop(SocketElement *e, int32_t how) {
  if (e->link) {
    severlink(e->link, how);
  } else {
    release_secure_buffer(e);
    vqtzclo(e);
  }
}

// The link of a server session is gone: the session ends in order.
void lose_only_link(AMCB *amcb, SocketElement *e, const char *text) {
  element_trace(e, kTraceCalls, text);
  vqtzlog(amcb, "vqtcp: %s", text);
  sever_all(amcb);
  end_server_session(amcb, text);
}

// A connection that is to read nothing now was reported ready: true when
// nothing came after all (the look at the socket is a receive, after
// which a readiness is told again).
bool peer_quiet(SocketElement *e) {
  uint8_t byte = 0;
  int64_t length = 1;
  return wqsrecv_DEST_443_23(e->socket, &byte, &length) == RC_SOCKET_WOULD_BLOCK;
}

// The 48-byte header of `e` is complete: act on it.
void header_arrived(AMCB *amcb, SocketElement *e) {
  QLNK *link = e->link;
  e->state = kReceiveHeaderDone;
  e->receive_count = 0;
  if (e->trace_flags & kTraceDump) vqtdump(e->trace_record, "inb header", nullptr, e->header, kFrameHeaderBytes);
  if (get_be32(e->header) != kFrameMagic) {
    owner_log(amcb, link, "vqtcp: inb msg hdr invalid.");
    const bool only = only_link(e);
    severlink(link, kSeverSendFrame);
    if (only) lose_only_link(amcb, e, "inb msg hdr invalid.");
    return;
  }
  const uint32_t minfo_length = get_be32(e->header + 4);
  const uint32_t data_length = get_be32(e->header + 8);
  switch (header_type(e)) {
    case kFrameSever:
      severlink(link, kSeverByPartner);
      return;
    case kFramePing:
      pinglink(link);
      e->state = kReceiveBetween;
      return;
    case kFrameSecureData:
      if (data_length == 0 || data_length > kMaxToken || !take_secure_buffer(amcb, e, data_length)) {
        vqtzlog(amcb, "TCP_SECDATA: no buffer.");
        severlink(link, kSeverSendFrame);
        return;
      }
      e->state = kReceiveToken;
      arm(e, static_cast<uint8_t *>(e->secure_buffer), data_length);
      return;
    default:
      if (minfo_length > kMaxMinfo) {
        owner_log(amcb, link, "vqtcp: inb msg hdr invalid.");
        severlink(link, kSeverSendFrame);
        return;
      }
      e->state = kReceiveMinfo;
      arm(e, e->message_information, minfo_length);
      return;
  }
}

}  // namespace

void release_secure_buffer(SocketElement *e) {
  if (!e->secure_buffer) return;
  AMCB *amcb = e->owner;
  if (amcb && amcb->pool)
    vmfree_handler(receive_pool(amcb), e->secure_buffer, static_cast<uint64_t>(e->secure_capacity), 0);
  e->secure_buffer = nullptr;
  e->secure_capacity = 0;
}

bool take_secure_buffer(AMCB *amcb, SocketElement *e, int64_t length) {
  release_secure_buffer(e);
  e->secure_buffer = vmalloc_handler(receive_pool(amcb), static_cast<uint64_t>(length), WM_NOWAIT);
  if (!e->secure_buffer) return false;
  e->secure_capacity = length;
  return true;
}

int32_t readcon(SocketElement *e) {
  element_trace(e, kTraceCalls, "TCP-readcon().");
  int32_t got = 0;
  if (const int32_t rc = vqtzrd(e, &got); rc != 0) {
    // The host gave up on a partner that acknowledged nothing of what
    // waited for it (the stall bound, set on every accepted connection).
    if (rc == RC_SOCKET_TIMED_OUT && e->owner && e->link && e->hello_kind == 0)
      vqtzlog(e->owner, "vqtcp: a link's partner took nothing for %d seconds; the link is severed.",
              static_cast<int32_t>(stall_bound_ms(e->owner) / 1000));
    drop(e, kSeverSendFrame);
    return 0;
  }
  if (got <= 0) return 1;
  e->receive_count -= got;
  e->receive_pointer += got;
  if (e->receive_count > 0) return 1;
  return held_bytes(e) > 0 || vqtzrdy(e->socket) > 0 ? 3 : 2;
}

void readbogus(SocketElement *e) {
  element_trace(e, kTraceCalls, "TCP-readbogus");
  const int64_t amount = e->discard_count < kDiscardPiece ? e->discard_count : kDiscardPiece;
  if (amount <= 0) {
    if (e->owner) wtgpost(&e->owner->gate, 0);
  } else {
    if (e->trace_flags & kTraceVerbose)
      vqtdlog(e->trace_record, "readbogus is trying to read %d bytes.", static_cast<int32_t>(amount));
    uint8_t piece[kDiscardPiece];
    e->receive_pointer = piece;
    e->receive_count = amount;
    int32_t got = 0;
    const int32_t rc = vqtzrd(e, &got);
    e->receive_pointer = nullptr;
    e->receive_count = 0;
    if (rc != 0) {
      drop(e, kSeverSendFrame);
      return;
    }
    if (got <= 0) return;  // nothing waiting after all
    if (e->trace_flags & kTraceDump) vqtdump(e->trace_record, "inb bogus", nullptr, piece, got);
    e->discard_count -= got;
  }
  if (e->discard_count <= 0) {
    e->discard_count = 0;
    e->state = kReceiveBetween;
    if (e->owner && (e->owner->trace_flags & kTraceStatistics)) prntcnt();
  }
}

int32_t write_bytes(SocketElement *e, const void *bytes, int64_t count) {
  e->send_pointer = static_cast<const uint8_t *>(bytes);
  e->send_count = count;
  const int32_t rc = vqtzwr(e);
  e->send_pointer = nullptr;
  e->send_count = 0;
  return rc;
}

void pinglink(QLNK *link) {
  SocketElement *e = link ? link->element : nullptr;
  if (!e || !e->open) return;
  if (e->trace_flags & kTraceDump) vqtdlog(e->trace_record, "ping reply=%xx", e->header, int64_t{kFrameHeaderBytes});
  uint8_t echo[kFrameHeaderBytes];
  memcpy(echo, e->header, sizeof echo);
  write_bytes(e, echo, sizeof echo);
}

void serve_element(AMCB *amcb, SocketElement *e) {
  // Each pass consumes bytes or changes state; the bound keeps a peer that
  // streams without end from holding the task.
  for (int32_t pass = 0; pass < 64 && e->open && e->owner == amcb; pass++) {
    int32_t r = 0;
    switch (e->state) {
      case kReceiveHello: {
        // A failed read clears the element: whether it was the only link
        // is known only before.
        const bool only = only_link(e);
        r = readcon(e);
        if (r >= 2) {
          read_hello(amcb, e);
          return;
        }
        if (r == 0 && only) lose_only_link(amcb, e, "readcon #1 failed on only link.");
        return;
      }
      case kReceiveBetween:
        if ((amcb->trace_flags & kTraceStatistics) && e->link) {
          amcb->totals[0]++;
          amcb->message_selects = 1;
          amcb->message_reads = amcb->message_segments = amcb->message_blocks = amcb->message_ready_polls = 0;
          amcb->read_pairs = 0;
          amcb->counting = 1;
        }
        e->state = kReceiveHeader;
        arm(e, e->header, kFrameHeaderBytes);
        continue;
      case kReceiveHeader: {
        const bool only = only_link(e);
        r = readcon(e);
        if (r == 0 && only) lose_only_link(amcb, e, "readcon #2 failed on only link.");
        if (r < 2) return;
        header_arrived(amcb, e);
        if (r == 2 && e->open && e->state != kReceiveBetween) return;
        continue;
      }
      case kReceiveMinfo:
        if (e->receive_count > 0) {
          r = readcon(e);
          if (r < 2) return;
        }
        e->state = kReceiveMinfoDone;
        continue;
      case kReceiveMinfoDone:
      case kReceiveMessage:
      case kReceiveAnswer:
      case kReceiveSecureDone: {
        const int32_t before = e->state;
        deliver_request(amcb, e);
        // Still waiting for bytes of the same stretch.
        if (e->state == before && e->state != kReceiveMinfoDone) return;
        if (e->state == kReceiveMinfoDone) return;
        continue;
      }
      case kReceiveSecureBlock:
        r = readcon(e);
        if (r < 2) return;
        e->state = kReceiveSecureDone;
        continue;
      case kReceiveToken:
        r = readcon(e);
        if (r < 2) return;
        // A link without a cipher drops the token.
        // A cipher failure is traced and becomes its message; the link stays.
        if (e->link && e->link->cipher) secure_token(e);
        release_secure_buffer(e);
        e->state = kReceiveBetween;
        continue;
      case kReceiveDiscard:
        readbogus(e);
        if (e->state == kReceiveDiscard) return;
        continue;
      case kReceiveRefusal:     // its answer waits for its delay
      case kReceiveLogonCheck:  // its hello waits for its log-on check
        // Nothing more may come before the answer: a peer that sent more,
        // or left, is closed at once.
        if (!peer_quiet(e)) close_hello(amcb, e);
        return;
      case kReceiveListenClosed:
      case kReceiveTerminalIdle:  // a sign-on terminal nobody reads any more
      case kReceiveClosing:       // its severing task reads the closing answer
        return;
      case kElementBroken:  // a send or receive failed: no frame can go out
      default:              // a state no receive is armed for
        drop(e, 0);
        return;
    }
  }
  // Out of passes with bytes read ahead: no readiness will tell of them, so
  // the task comes round again (and finds the element by the count).
  if (e->open && e->owner == amcb && held_bytes(e) > 0) wtgpost(&amcb->gate, 0);
}

bool newlink(AMCB *amcb, int32_t child) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-newlink().");
  bool none = false;
  const WqsHandle s = accept_pending(amcb, child, &none);
  if (s == 0) return !none;
  // A connection has a bounded time for its hello and log-on; a refusal's
  // delay and the start-up bound count against its peer's address. A
  // connection the bound refuses is closed before anything else is done.
  int64_t address = 0;
  if (wqspeer_DEST_443_7(s, &address) != 0) address = 0;
  if (child == 0 && !startup_allowed(amcb, static_cast<uint32_t>(address))) {
    wqsclos_DEST_443_4(s);
    return true;
  }
  accepted_options(amcb, s);
  QLNK *link = nullptr;
  SocketElement *e = nullptr;
  if (getlinkcon(amcb, s, child, &link, &e) != 0) {
    if (!e) wqsclos_DEST_443_4(s);
    return true;
  }
  e->peer_address = static_cast<uint32_t>(address);
  if (child == 0) startup_begins(amcb, e);
  // A partner that takes nothing is cut off by the host too when what waits
  // for it lies in the host's buffers rather than in the element's queue.
  wqssopt_DEST_443_27(s, kSocketOptionUnacknowledged, stall_bound_ms(amcb));
  if (amcb->hello_wait_ms > 0) {
    e->deadline_ms = monotonic_ms() + amcb->hello_wait_ms;
    note_deadline(amcb, e->deadline_ms);
  }
  return true;
}

int32_t getlinkcon(AMCB *amcb, WqsHandle s, int32_t child, QLNK **link_out, SocketElement **element_out) {
  *link_out = nullptr;
  *element_out = nullptr;
  SocketElement *e = nullptr;
  if (int32_t rc = vqtzgtc(amcb, &e); rc != 0) return rc;
  e->socket = s;
  e->open = s != 0 ? 1 : 0;
  e->state = kReceiveHello;
  e->owner = amcb;
  e->trace_record = amcb->trace_record;
  e->trace_flags = amcb->trace_flags;
  if (child) e->flags |= kElementFlagClientPrefix;
  e->hello_kind = child ? 1 : 3;  // the daemon message's prefix, or the hello
  if (s != 0) {
    // The task serves every connection: a receive never waits for data.
    wqssopt_DEST_443_27(s, kSocketOptionNonBlocking, 1);
    if (int32_t rc = addbit(amcb, e, nullptr); rc != 0) {
      vqtzlog(amcb, "vqtcp: too many sockets.");
      vqtzclo(e);
      return rc;
    }
  }
  if (child) {
    arm(e, e->prefix, sizeof e->prefix);
  } else {
    e->hello_buffer = vmalloc_handler(receive_pool(amcb), kHelloBytes, WM_ZERO | WM_NOWAIT);
    if (!e->hello_buffer) {
      vqtzclo(e);
      return RC_NOMEM;
    }
    e->hello_length = kHelloBytes;
    arm(e, static_cast<uint8_t *>(e->hello_buffer), kHelloBytes);
  }
  TaskQueueElement *taken = nullptr;
  if (wtqrem(&amcb->free_links, &taken) != 0 || !taken) {
    taken = nullptr;
    if (linkexp(amcb) != 0 || wtqrem(&amcb->free_links, &taken) != 0 || !taken) {
      vqtzlog(amcb, "newlink: no tcplink elements.");
      vqtzclo(e);
      return RC_NOMEM;
    }
  }
  auto *link = reinterpret_cast<QLNK *>(taken);
  const size_t from = offsetof(QLNK, trace_record);
  memset(reinterpret_cast<uint8_t *>(link) + from, 0, sizeof *link - from);
  link->trace_record = amcb->trace_record;
  link->trace_flags = amcb->trace_flags;
  link->owner = amcb;
  link->element = e;
  link->header_length = kFrameHeaderBytes;
  link->flag_word &= ~2u;
  link->flag_byte &= static_cast<uint8_t>(~1u);
  e->link = link;
  *link_out = link;
  *element_out = e;
  return 0;
}

// The gate carries no external-post flag: a socket's readiness is posted
// in the task that polled it, or by EVENTTSK for the socket services'
// thread, and an event-ECB post ahead of every readiness would only make
// EVENTTSK run once more per message.
int32_t addbit(AMCB *amcb, SocketElement *e, SocketElement *other) {
  for (SocketElement *x : {e, other}) {
    if (!x || !x->open) continue;
    const int32_t rc = wqsrsoc_DEST_443_24(x->socket, &amcb->gate);
    if (rc != 0 && rc != RC_RLINK_ALREADY_REGISTERED) return rc;
    x->registered = 1;
  }
  return 0;
}

void close_sockets(AMCB *amcb) {
  if (amcb->main_listen.open) vqtzclo(&amcb->main_listen);
  if (amcb->session_listen.open) vqtzclo(&amcb->session_listen);
  for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++) {
    SocketElement *e = amcb->elements[i];
    if (e && e->open) {
      release_secure_buffer(e);
      vqtzclo(e);
    }
  }
}

}  // namespace zyn::rlink
