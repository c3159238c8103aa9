/*
 * Opens, binds, connects, reads, writes and closes stream sockets, and keeps the table of elements
 * that carry a connection's state. An outgoing connection takes an element from vqtzgtc, gets its
 * socket in vqtzcon, moves bytes through vqtzwr, vqtzwrv and vqtzrd, and ends in vqtzclo, which
 * zeroes the element so that its slot can serve again. vqtzsok and vqtzmpl_on set up the two
 * listeners held in the control block, and accept_pending takes connections from either. Received
 * bytes may wait in an element's own buffer, so vqtzrd and vqtzsel look there before they turn to
 * the socket.
 */
#include "socket_layer.h"

#include <cstring>

#include "base_gcb.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "rc_sockets.h"
#include "resolution.h"
#include "logon_checks.h"
#include "send_queue.h"
#include "startup_bound.h"
#include "send_receive.h"
#include "socket_services.h"
#include "tasks_services.h"
#include "tasks_signals.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kOptionSlack = 256;    // added to every buffer size
constexpr int32_t kBindFlags = 3;        // reuse, listen
constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host order
constexpr int32_t kTimerKind = 2;        // a task timer posting an ECB

// Accepts a null control block, as vqtzclo passes for an element without an owner. Allocation and
// release both come through here, so a block goes back to the pool it was taken from.
MemoryPool *pool_of(const AMCB *amcb) {
  return static_cast<MemoryPool *>(amcb && amcb->pool ? amcb->pool : v_global_gcb_anchor->running_pool);
}

MemoryPool *supervisor_pool() { return static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool); }

void call_trace(uint64_t flags, void *record, const char *line) {
  if (flags & kTraceCalls) vqtdlog(record, line);
}

void trace_address(uint64_t flags, void *record, const SocketAddress &address) {
  if (flags & kTraceAddresses) vqtdlog(record, "TCP-sockaddr_in=%xx.%n", &address, int64_t{sizeof address});
}

// Reads the two bytes in memory order, the first as the high one, so the host's own byte order
// does not matter: 0x01 0xBB gives 443.
uint16_t port_of(const SocketAddress &a) {
  const auto *b = reinterpret_cast<const uint8_t *>(&a.port);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t address_of(const HostRecord &h) {
  return uint32_t{h.address[0]} << 24 | uint32_t{h.address[1]} << 16 | uint32_t{h.address[2]} << 8 | h.address[3];
}

// Binds the port, or the first free port of the control block's range when
// the port is 0 and the range is set, on `address` (0: every local address).
int32_t bind_port(AMCB *amcb, WqsHandle socket, int32_t port, const char *os_line, uint32_t address = kAnyAddress,
                  int32_t flags = kBindFlags) {
  // Both ends must be set for the range to count; with just one of them the port stays 0 and the
  // system chooses.
  if (port == 0 && amcb->first_port != 0 && amcb->last_port != 0) {
    if (amcb->first_port > amcb->last_port) return RC_RLINK_PORT_RANGE;
    int32_t rc = 0;
    // Any bind error moves on to the next port, not just a port in use, and the code of the last
    // port tried is what the caller sees. The range 5000 to 5002 means three binds at most.
    for (uint32_t p = amcb->first_port; p <= amcb->last_port; p++) {
      rc = wqsbind_DEST_443_3(socket, address, 0, static_cast<int32_t>(p), flags);
      if (rc == 0) return 0;
    }
    return rc;
  }
  call_trace(amcb->trace_flags, amcb->trace_record, os_line);
  return wqsbind_DEST_443_3(socket, address, 0, port, flags);
}

// Listeners are elements inside the control block, not in its table. The trace settings are
// copied, so a later change in the control block does not reach them.
void fill_listen(SocketElement &e, AMCB *amcb, WqsHandle socket) {
  e.socket = socket;
  e.open = 1;
  e.owner = amcb;
  e.trace_record = amcb->trace_record;
  e.trace_flags = amcb->trace_flags;
}

// The zero fill matters: no owner, not open and nothing held is the idle state the rest of the
// code tests for.
SocketElement *new_element(AMCB *amcb) {
  return static_cast<SocketElement *>(vmalloc_handler(pool_of(amcb), sizeof(SocketElement), WM_ZERO | WM_NOWAIT));
}

void hand_out(AMCB *amcb, SocketElement *e, SocketElement **out) {
  // Comes before the owner is set, because the count of holders is taken off the owner the element
  // had until now. Bytes left by an earlier connection would otherwise be read as the new one's
  // data.
  drop_held(e);
  e->owner = amcb;
  e->trace_record = amcb->trace_record;
  e->trace_flags = amcb->trace_flags;
  *out = e;
}

}  // namespace

// Nothing to start or end: the state lives in the control block and its elements, and the table is
// made on first use in vqtzgtc.
int32_t vqtzini() { return 0; }
int32_t vqtztrm() { return 0; }

// Hands out the first empty or idle slot, or doubles the table when there is none. The table holds
// pointers, so elements keep their addresses when it moves, and it goes on owning them: callers
// close an element but do not free it.
int32_t vqtzgtc(AMCB *amcb, SocketElement **element) {
  call_trace(amcb->trace_flags, amcb->trace_record, "TCP-vqtzgtc().%n");
  MemoryPool *pool = pool_of(amcb);
  if (!amcb->elements) {
    const int64_t slots = amcb->element_slots > 0 ? amcb->element_slots : kFirstElementSlots;
    auto *table = static_cast<SocketElement **>(
        vmalloc_handler(pool, static_cast<uint64_t>(slots) * sizeof(SocketElement *), WM_ZERO | WM_NOWAIT));
    if (!table) return RC_NOMEM;
    // Set once the allocation has succeeded, so after a failure the next call tries again from the
    // start.
    amcb->elements = table;
    amcb->element_slots = slots;
  }
  for (int64_t i = 0; i < amcb->element_slots; i++) {
    SocketElement *&slot = amcb->elements[i];
    if (!slot) {
      slot = new_element(amcb);
      if (!slot) return RC_NOMEM;
      hand_out(amcb, slot, element);
      return 0;
    }
    // Free means without an owner, as vqtzclo leaves it, or neither open nor given a client
    // number. An element just handed out still matches, so it must be opened or numbered before
    // the next call, or that call returns it again.
    if (!slot->owner || (!slot->open && slot->client_number == 0)) {
      hand_out(amcb, slot, element);
      return 0;
    }
  }
  // Every slot is taken: the table doubles, and the first new slot serves.
  const int64_t old_slots = amcb->element_slots;
  // Keeps the doubled byte count within int64_t; dividing the limit instead of multiplying the
  // slots means the test itself cannot overflow.
  if (old_slots > INT64_MAX / 2 / static_cast<int64_t>(sizeof(SocketElement *))) return RC_NOMEM;
  // Allocated before the table grows, so that running out of memory here leaves the table
  // untouched.
  SocketElement *fresh = new_element(amcb);
  if (!fresh) return RC_NOMEM;
  void *grown = nullptr;
  const uint64_t old_bytes = static_cast<uint64_t>(old_slots) * sizeof(SocketElement *);
  if (wmrealc(pool, amcb->elements, old_bytes, &grown, 2 * old_bytes, WM_ZERO | WM_NOWAIT) != 0 || !grown) {
    vmfree_handler(pool, fresh, sizeof(SocketElement), 0);
    return RC_NOMEM;
  }
  amcb->elements = static_cast<SocketElement **>(grown);
  // The scan above takes null as an empty slot, so the new half must be zero. Growing from 8 to 16
  // slots clears 8 to 15, and slot 8 takes the fresh element.
  memset(amcb->elements + old_slots, 0, old_bytes);
  amcb->element_slots = 2 * old_slots;
  amcb->elements[old_slots] = fresh;
  hand_out(amcb, fresh, element);
  return 0;
}

// Releases what the element holds, but not the element, which stays in its table. Everything that
// needs the owner, the pool and the count of holders among them, must run before the final memset.
void vqtzclo(SocketElement *e) {
  if (!e) return;
  call_trace(e->trace_flags, e->trace_record, "TCP-vqtzclo().%n");
  if (e->open) {
    // Unregistered first, while the handle still names an open socket.
    if (e->owner) wqsureg_DEST_443_29(e->socket);
    e->open = 0;
    wqsclos_DEST_443_4(e->socket);
  }
  MemoryPool *pool = pool_of(e->owner);
  // This block hangs on the link, which outlives the element; clearing pointer and size keeps a
  // later close from freeing it twice.
  if (e->link && e->link->kernel_host) {
    vmfree_handler(pool, e->link->kernel_host, static_cast<uint64_t>(e->link->kernel_host_bytes), 0);
    e->link->kernel_host = nullptr;
    e->link->kernel_host_bytes = 0;
  }
  if (e->hello_buffer) vmfree_handler(pool, e->hello_buffer, static_cast<uint64_t>(e->hello_length), 0);
  drop_held(e);
  drop_queue(e);
  drop_logon_check(e);
  startup_ends(e);
  memset(e, 0, sizeof *e);
}

// The results of the option calls are not looked at, so an option that cannot be set does not stop
// the connection. A first_size of 0 leaves both buffers at the system's sizes, whatever
// second_size says; 32768 asks for 33024.
void sock_options(WqsHandle socket, bool reuse, int64_t first_size, int64_t second_size) {
  if (reuse) wqssopt_DEST_443_27(socket, kSocketOptionReuse, 1);
  wqssopt_DEST_443_27(socket, kSocketOptionLinger, 0);
  if (first_size != 0) {
    wqssopt_DEST_443_27(socket, kSocketOptionSendBuffer, first_size + kOptionSlack);
    wqssopt_DEST_443_27(socket, kSocketOptionReceiveBuffer, second_size + kOptionSlack);
  }
  wqssopt_DEST_443_27(socket, kSocketOptionNoDelay, 1);
  wqssopt_DEST_443_27(socket, kSocketOptionKeepAlive, 1);
  wqssopt_DEST_443_27(socket, kSocketOptionUrgentInline, 0);
}

void vqtzlng(WqsHandle socket) { wqssopt_DEST_443_27(socket, kSocketOptionNonBlocking, 0); }

// Sets up the main listener. On failure the socket is closed, the listener zeroed and *socket left
// at -1. The port pointer must not be null.
int32_t vqtzsok(AMCB *amcb, WqsHandle *socket, int32_t *port, char *address_text) {
  call_trace(amcb->trace_flags, amcb->trace_record, "TCP-vqtzsok().%n");
  SocketAddress sa{};
  WqsHandle s = -1;
  if (socket) *socket = -1;
  char port_word[kPortWordRoom] = {};
  if (vqtzhst(amcb->host_name, kHostNameRoom, &amcb->host, port, port_word, nullptr) == 0) {
    sa.family = static_cast<uint16_t>(amcb->host.family);
    sa.address = address_of(amcb->host);
    if (address_text) {
      int64_t room = 16;
      wqsin2a_DEST_443_21(sa.address, address_text, &room);
    }
  } else {
    sa.family = 2;
  }
  // A non-zero *port is not the number to bind: it asks for a port to be chosen, so sa.port stays
  // 0 and the bound port is handed back. Zero takes the port from the control block's service and
  // turns address reuse on.
  const bool asked_port = *port != 0;
  if (!asked_port) {
    if (int32_t rc = vqtzprt(&sa, amcb->service, sizeof amcb->service); rc != 0) return rc;
  }
  // The resolved address served for the caller's text alone; the listener is bound to every local
  // address.
  sa.address = 0;
  trace_address(amcb->trace_flags, amcb->trace_record, sa);
  if (int32_t rc = wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, amcb->reb, &s); rc != 0) return rc;
  sock_options(s, !asked_port, 0, 0);
  int32_t rc = bind_port(amcb, s, port_of(sa), "TCP-vqtzsok(): allowing OS to pick port.%n");
  if (rc == 0) {
    fill_listen(amcb->main_listen, amcb, s);
    rc = wqslist_DEST_443_22(s, -1);
  }
  int32_t bound = 0;
  if (rc == 0) rc = wqsgtpt_DEST_443_18(s, &bound);
  // Bind, listen and the port query fail into this one place. Zeroing the listener makes
  // accept_pending see it as closed.
  if (rc != 0) {
    wqsclos_DEST_443_4(s);
    memset(&amcb->main_listen, 0, sizeof amcb->main_listen);
    return rc;
  }
  if (asked_port) *port = bound;
  amcb->listen_port = static_cast<uint32_t>(bound);
  if (socket) *socket = s;
  return 0;
}

int32_t vqtzmpl(AMCB *amcb) { return vqtzmpl_on(amcb, false); }

// Sets up the session listener on a port from the range or the system's choice, reachable from
// this host alone unless every_address is set.
int32_t vqtzmpl_on(AMCB *amcb, bool every_address) {
  call_trace(amcb->trace_flags, amcb->trace_record, "TCP-vqtzmpl().%n");
  WqsHandle s = 0;
  if (int32_t rc = wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, amcb->reb, &s); rc != 0) return rc;
  sock_options(s, false, 0, 0);
  int32_t bound = 0;
  int32_t rc = bind_port(amcb, s, 0, "TCP-vqtzsok(): allowing OS to pick port.%n",
                         every_address ? kAnyAddress : kLoopbackAddress);
  if (rc == 0) rc = wqsgtpt_DEST_443_18(s, &bound);
  if (rc == 0) {
    fill_listen(amcb->session_listen, amcb, s);
    amcb->session_listen_everywhere = every_address;
    rc = wqslist_DEST_443_22(s, -1);
  }
  if (rc == 0 && amcb->trace_flags) vqtdlog(amcb->trace_record, "TCP-vqtzmpl: listen port is=%d.%n", bound);
  if (rc == 0) {
    amcb->session_port = static_cast<uint32_t>(bound);
    // Registered once the socket listens, so that the control block's gate is posted for
    // connections; the main listener is not registered here.
    rc = wqsrsoc_DEST_443_24(s, &amcb->gate);
    if (rc == 0) amcb->session_listen.registered = 1;
  }
  if (rc != 0) {
    wqsclos_DEST_443_4(s);
    memset(&amcb->session_listen, 0, sizeof amcb->session_listen);
  }
  return rc;
}

// Returns 0 both when nothing is waiting and when the accept failed; accept_pending tells the two
// apart through its third argument.
WqsHandle vqtzacc(AMCB *amcb, int32_t which) {
  bool none = false;
  const WqsHandle s = accept_pending(amcb, which, &none);
  if (s != 0) accepted_options(amcb, s);
  return s;
}

WqsHandle accept_pending(AMCB *amcb, int32_t which, bool *none) {
  call_trace(amcb->trace_flags, amcb->trace_record, "TCP-vqtzacc().%n");
  const SocketElement &listener = which == 0 ? amcb->main_listen : amcb->session_listen;
  WqsHandle s = 0;
  // A listener that is not open counts as a failed accept and is logged, without a call on its
  // stale handle.
  const int32_t rc = listener.open ? wqsacpt_DEST_443_2(listener.socket, amcb->reb, &s) : RC_SOCKET_BAD_HANDLE;
  *none = rc == RC_SOCKET_WOULD_BLOCK;
  if (rc != 0 || s == 0) {
    // Nothing waiting is no failure: a listener is read until it is empty.
    if (!*none) vqtzlog(amcb, "vqtcp: newlink: accept failed. sender will timeout.");
    return 0;
  }
  return s;
}

void accepted_options(AMCB *amcb, WqsHandle s) {
  sock_options(s, false, amcb->max_message, amcb->max_message);
  if (amcb->trace_flags & kTraceVerbose) vqtdlog(amcb->trace_record, "vqtzacc: accepted socket %xx.%n", &s, int64_t{8});
}

// Connects to the link's peer. The element is written after the connect has succeeded, so on
// failure it is still closed and vqtzgtc can hand it out again. Its owner must already be set, as
// vqtzgtc does.
int32_t vqtzcon(AMCB *amcb, QLNK *link, const char *port_word, SocketElement *element) {
  call_trace(amcb->trace_flags, amcb->trace_record, "TCP-vqtzcon().%n");
  SocketAddress sa{};
  int32_t port = 0;
  if (link->one_shot_port != 0) {
    port = link->one_shot_port;
    // The port an accepted sign-on left in the link is good for one attempt: cleared before the
    // connect, so the next call goes back to port_word even if this one fails.
    link->one_shot_port = 0;
  } else {
    const int32_t length = port_word ? static_cast<int32_t>(strnlen(port_word, kPortWordRoom)) : 0;
    if (int32_t rc = vqtzprt(&sa, port_word ? port_word : "", length); rc != 0) return rc;
    port = port_of(sa);
  }
  sa.family = 2;
  sa.address = address_of(link->peer);
  trace_address(amcb->trace_flags, amcb->trace_record, sa);
  WqsHandle s = 0;
  if (int32_t rc = wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, amcb->reb, &s); rc != 0) return rc;
  sock_options(s, false, link->receive_size, link->send_size);
  char text[16];
  int64_t length = sizeof text;
  int32_t rc = wqsin2a_DEST_443_21(address_of(link->peer), text, &length);
  if (rc == 0) rc = wqsconn_DEST_443_5(s, text, static_cast<int32_t>(length), 0, 0, port);
  if (rc != 0) {
    wqsclos_DEST_443_4(s);
    return rc;
  }
  element->state = 0;
  element->socket = s;
  element->open = 1;
  element->link = link;
  return 0;
}

namespace {

// A data dump of the connection; while credentials may cross it (the
// hello's steps on either side) every byte is shown masked.
void dump_data(const SocketElement *e, const char *title, const void *data, int64_t length) {
  if (!(e->flags & kElementFlagCredentials) && e->hello_kind == 0) {
    vqtdump(e->trace_record, title, nullptr, data, length);
    return;
  }
  const MaskedRange all{0, length};
  dump_masked(e->trace_record, title, nullptr, data, length, &all, 1);
}

}  // namespace

// Sends the send_count bytes at send_pointer. An empty write succeeds even on a closed element, as
// the count is tested first.
int32_t vqtzwr(SocketElement *e) {
  call_trace(e->trace_flags, e->trace_record, "TCP-vqtzwr().%n");
  if (e->send_count <= 0) return 0;
  if (!e->open) return RC_RLINK_WRITE_NOT_OPEN;
  if (e->trace_flags & kTraceDumpWritten) {
    const int64_t largest = e->link && e->link->max_message ? e->link->max_message : kDefaultMessageLength;
    // Dumped in pieces of the message limit: 10000 bytes with a limit of 4096 start at 0, 4096 and
    // 8192, the last piece being 1808 long.
    for (int64_t at = 0; at < e->send_count; at += largest)
      dump_data(e, "WRITE*****", e->send_pointer + at, e->send_count - at < largest ? e->send_count - at : largest);
  }
  // Taken by the socket, or queued for it: either way the element's.
  const WqsPiece whole{e->send_pointer, e->send_count};
  const int32_t rc = send_pieces(e, &whole, 1);
  if (rc != 0) return rc;
  // Moved on after success alone; after an error pointer and count still describe the same bytes.
  e->send_pointer += e->send_count;
  e->send_count = 0;
  return 0;
}

// Sends a list of pieces. Unlike vqtzwr it marks the element broken on failure, and tests for a
// closed element before an empty list.
int32_t vqtzwrv(SocketElement *e, int32_t count, const WqsPiece *list) {
  call_trace(e->trace_flags, e->trace_record, "TCP-vqtzwrv().%n");
  if (e->trace_flags & kTraceDumpWritten)
    for (int32_t i = 0; i < count; i++) dump_data(e, "WRITE*****", list[i].address, list[i].length);
  if (!e->open) {
    e->state = kElementBroken;
    return RC_RLINK_WRITE_NOT_OPEN;
  }
  if (count <= 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(WqsPiece);
  // Copies the descriptors, not the data they point to. The copy is freed right after the send, so
  // send_pieces must not keep a pointer to the list.
  auto *copy = static_cast<WqsPiece *>(vmalloc_handler(supervisor_pool(), bytes, WM_NOWAIT));
  if (!copy) return RC_NOMEM;
  memcpy(copy, list, bytes);
  const int32_t rc = send_pieces(e, copy, count);
  vmfree_handler(supervisor_pool(), copy, bytes, 0);
  // A positive code goes back to the caller with the element's state unchanged.
  if (rc < 0) e->state = kElementBroken;
  return rc;
}

namespace {

// Only the send/receive task's header receive of a greeted frame link reads
// ahead: the hello, the daemon's prefix and the terminals read as they
// always did, and a frame's later pieces (large data above all) go straight
// where they are asked for.
bool reads_ahead(const SocketElement *e) {
  // The pointer test lets a header that arrives in parts go on reading ahead, while a receive into
  // any other buffer does not.
  return e->state == kReceiveHeader && e->hello_kind == 0 && e->link && e->registered &&
         !(e->flags & kElementFlagScript) && e->receive_pointer >= e->header &&
         e->receive_pointer < e->header + kFrameHeaderBytes;
}

// Counts elements that hold bytes, not the bytes: up by one when a buffer fills, down by one when
// it empties or is dropped. It does not go below zero.
void count_holder(SocketElement *e, int32_t change) {
  if (e->owner && (change > 0 || e->owner->held_elements > 0)) e->owner->held_elements += change;
}

// Moves up to `count` held bytes to `into`.
int64_t take_held(SocketElement *e, uint8_t *into, int64_t count) {
  const int64_t held = held_bytes(e);
  if (held <= 0 || count <= 0) return 0;
  const int64_t n = held < count ? held : count;
  memcpy(into, e->ahead + e->held_from, static_cast<size_t>(n));
  e->held_from += static_cast<int32_t>(n);
  if (e->held_from == e->held_to) {
    e->held_from = e->held_to = 0;
    count_holder(e, -1);
  }
  return n;
}

// One receive from the socket for `count` bytes to `into`: through the
// element's buffer when it reads ahead, else straight.
int32_t receive_some(SocketElement *e, uint8_t *into, int64_t count, int64_t *length) {
  // A request as large as the buffer gains nothing from passing through it and would cost an extra
  // copy.
  if (!reads_ahead(e) || count >= kReadAheadRoom) {
    *length = count;
    return wqsrecv_DEST_443_23(e->socket, into, length);
  }
  // Asks for a full buffer whatever the caller wanted. Writing from its start loses nothing,
  // because vqtzrd comes here after it has used up the held bytes.
  int64_t got = kReadAheadRoom;
  const int32_t rc = wqsrecv_DEST_443_23(e->socket, e->ahead, &got);
  *length = 0;
  if (rc != 0 || got <= 0) return rc;
  e->held_from = 0;
  e->held_to = static_cast<int32_t>(got);
  // Counted before take_held, which counts it off again if the request empties the buffer. With
  // 100 bytes received and 16 wanted, 84 stay held for the next read.
  count_holder(e, 1);
  *length = take_held(e, into, count);
  return 0;
}

}  // namespace

void drop_held(SocketElement *e) {
  // Tested before the offsets are reset, since afterwards nothing would show that the element was
  // counted.
  if (held_bytes(e) > 0) count_holder(e, -1);
  e->held_from = e->held_to = 0;
}

// Reads up to receive_count bytes, capped at kLargestRead, and may deliver fewer or none. It does
// not move receive_pointer or receive_count; that is left to the caller.
int32_t vqtzrd(SocketElement *e, int32_t *received) {
  if (!e->open) return RC_RLINK_READ_NOT_OPEN;
  const int64_t asked = e->receive_count < kLargestRead ? e->receive_count : kLargestRead;
  int64_t length = 0;
  int32_t rc = 0;
  if (asked > 0) {
    // Held bytes come first, without a call; the socket gives only the rest.
    length = take_held(e, e->receive_pointer, asked);
    // With 100 bytes asked and 30 held, the 30 are copied first and the socket is asked for 70,
    // placed behind them.
    if (length < asked) {
      int64_t more = 0;
      rc = receive_some(e, e->receive_pointer + length, asked - length, &more);
      // Nothing waiting on a non-blocking socket is no failure: 0 bytes.
      if (rc == RC_SOCKET_WOULD_BLOCK) rc = 0;
      if (rc == 0) length += more;
    }
  }
  if (rc != 0) {
    // An error reports no bytes, even if held ones were already copied. The socket is unregistered
    // but stays open until vqtzclo.
    length = 0;
    e->state = kElementBroken;
    wqsureg_DEST_443_29(e->socket);
    e->registered = 0;
  } else if (length > 0 && (e->trace_flags & kTraceDumpRead)) {
    dump_data(e, "READ******", e->receive_pointer, length);
  }
  AMCB *amcb = e->owner;
  if (amcb && (amcb->trace_flags & kTraceStatistics) && amcb->counting) {
    // The table keeps the first kReadPairs reads, while the counters below go on past them. Each
    // pair holds the uncapped request and what came.
    if (amcb->read_pairs < kReadPairs) amcb->reads[amcb->read_pairs++] = {e->receive_count, length};
    amcb->message_reads++;
    if (length > 0) {
      amcb->message_segments++;
      amcb->total_segments++;
    }
  }
  if (received) *received = static_cast<int32_t>(length);
  return rc;
}

// A failed query also reads as 0, and bytes held in an element's buffer are not included.
int64_t vqtzrdy(WqsHandle socket) {
  int64_t bytes = 0;
  return wqsdrdy_DEST_443_6(socket, &bytes) == 0 ? bytes : 0;
}

// Waits until the socket is readable: 0 just looks, a negative timeout becomes kLongestSelect. A
// return of 0 with *ready 0 means the time ran out.
int32_t vqtzsel(SocketElement *e, WqsHandle socket, int32_t timeout_ms, int32_t *ready) {
  if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "TCP-vqtzsel: selecting on socket %xx.%n", &socket, int64_t{8});
  *ready = 0;
  if (socket == e->socket && held_bytes(e) > 0) {
    // Bytes read ahead are waiting: no wait, and no look at the socket.
    *ready = 1;
    if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "TCP-vqtzsel: socket %xx is ready.%n", &socket, int64_t{8});
    return e->owner && e->owner->interrupt_state == kInterruptAbort ? RC_RLINK_ABORTED : 0;
  }
  if (timeout_ms < 0) timeout_ms = kLongestSelect;
  ECB own{};
  ECB *link_ecb = e->link ? &e->link->ready : &own;
  // Cleared before the registration, so that a post left from earlier is not taken for new data.
  wtgclr(link_ecb);
  link_ecb->flags |= ECB_EXTERNAL_POST;
  if (int32_t rc = wqsrsoc_DEST_443_24(socket, link_ecb); rc != 0) return rc;
  int32_t rc = 0;
  if (timeout_ms == 0) {
    // Only a look: is the socket readable (or its connection ended) now?
    int64_t count = 0;
    WqsHandle *list = nullptr;
    rc = wqsgmsk_DEST_443_14(&count, &list);
    for (int64_t i = 0; rc == 0 && i < count; i++)
      if (list[i] == socket) *ready = 1;
    wqsfmsk_DEST_443_11(list);
  } else {
    ECB timer{};
    rc = wttimer(timeout_ms, kTimerKind, &timer);
    if (rc == 0) {
      ECB *both[2] = {link_ecb, &timer};
      int32_t index = -1;
      vtasync(0);
      rc = wtgwait(&index, 1, 2, both);
      // The ECB is tested rather than the index, so data that arrives together with the timeout
      // still counts. The timer must be cancelled because its ECB lives on this stack frame.
      if (link_ecb->posted) {
        wttimer(0, kTimerKind, nullptr);  // cancels the task's timer
        *ready = 1;
      }
    }
  }
  // Must happen before the return: without a link the registered ECB is a local variable.
  wqsureg_DEST_443_29(socket);
  if (e->trace_flags & kTraceCalls)
    vqtdlog(e->trace_record, *ready ? "TCP-vqtzsel: socket %xx is ready.%n" : "TCP-vqtzsel: select on socket %xx timed out.%n",
            &socket, int64_t{8});
  // An abort wins over the wait's own result, even when *ready is already 1.
  if (e->owner && e->owner->interrupt_state == kInterruptAbort) return RC_RLINK_ABORTED;
  return rc;
}

}  // namespace zyn::rlink
