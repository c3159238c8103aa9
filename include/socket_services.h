// The socket services of destination 443 as their callers see them: the
// routines reached through the vector-call stubs, the readiness
// registration, and the block the module anchors in word 5 of the
// extension block. A socket is an opaque 64-bit handle that only the
// module interprets; every routine answers 0 or a code of rc_sockets.h
// (wqsbind and wqslist answer a negative value on failure).
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"

extern "C" {

using WqsHandle = int64_t;

// The block in extension-block word 5 while the module is loaded; word 0 is
// the idle routine that the shutdown runs through wqskidle.
struct SocketServicesBlock {
  int32_t (*idle)(void);
  int32_t open_sockets;     // handles now open
  int32_t posts;            // readiness posts made so far
  int32_t failed_posts;     // of them, posts that carried a failure
  int32_t reserved;
};
static_assert(offsetof(SocketServicesBlock, idle) == 0 && offsetof(SocketServicesBlock, open_sockets) == 8 &&
              sizeof(SocketServicesBlock) == 24);

constexpr int32_t kSocketKindStream = 1;    // wqssock's first argument: a TCP/IPv4 stream
constexpr int64_t kSocketNonBlocking = -2147483648LL;  // wqssock options: bit 31, sign-extended
constexpr int32_t kSocketBindReuse = 0x1;   // wqsbind flags: reuse the address
constexpr int32_t kSocketBindListen = 0x2;  //   the socket is to listen
constexpr int32_t kSocketBindAnyAddress = 0x4;  //   every local address, whatever `address` says
// wqssopt code, value 1 on a listening socket: its connections are served
// only when their peer runs as this process's user or as root; wqsacpt
// answers RC_SOCKET_PEER_REFUSED (with the connection) for any other.
constexpr int32_t kSocketOptionTrustedPeersOnly = 0x00010000;
// The other wqssopt codes and the values they take.
constexpr int32_t kSocketOptionReuse = 0x40000000;       // 1: SO_REUSEADDR
constexpr int32_t kSocketOptionSendBuffer = 0x20000000;  // bytes: SO_SNDBUF
constexpr int32_t kSocketOptionReceiveBuffer = 0x10000000;  // bytes: SO_RCVBUF
constexpr int32_t kSocketOptionNoDelay = 0x08000000;     // 1: TCP_NODELAY
constexpr int32_t kSocketOptionLinger = 0x04000000;      // seconds a close waits for unsent data; 0 none
constexpr int32_t kSocketOptionNonBlocking = 0x02000000; // 1: receive answers RC_SOCKET_WOULD_BLOCK at once; 0 waits
constexpr int32_t kSocketOptionKeepAlive = 0x01000000;   // 1: SO_KEEPALIVE
constexpr int32_t kSocketOptionUrgentInline = 0x00800000;  // 1: SO_OOBINLINE
// Milliseconds that sent bytes may stay unacknowledged, or wait unsent for
// a window the peer keeps shut, before the connection fails
// (TCP_USER_TIMEOUT); 0: the host's own bound.
constexpr int32_t kSocketOptionUnacknowledged = 0x00020000;

// One piece of a gather write (wqswrtv).
struct WqsPiece {
  const void *address;
  int64_t length;
};
static_assert(sizeof(WqsPiece) == 16);

// Slot 26: a new socket of `kind` for `reb`, its handle through `out`.
int32_t wqssock_DEST_443_26(int32_t kind, int64_t options, int32_t protocol, void *reb, WqsHandle *out);
// Slot 3: binds to an IPv4 address (host order; 0, or the flag
// kSocketBindAnyAddress, names every local address) and port (0: the host
// chooses). Negative on failure: RC_SOCKET_ADDRESS_IN_USE when another
// socket holds the port.
int32_t wqsbind_DEST_443_3(WqsHandle socket, uint32_t address, int32_t reserved, int32_t port, int32_t flags);
// Slot 22: listens with the backlog (a negative one: the host's most).
// Negative on failure.
int32_t wqslist_DEST_443_22(WqsHandle socket, int32_t backlog);
// Slot 24: the module posts `ecb` (through the task manager's external
// post) once the socket is ready; again after each later accept, receive
// or registration. Slot 29 ends the registration.
int32_t wqsrsoc_DEST_443_24(WqsHandle socket, ECB *ecb);
int32_t wqsureg_DEST_443_29(WqsHandle socket);
// Slot 27: sets an option of the socket (codes above); an option the
// module does not know is refused.
int32_t wqssopt_DEST_443_27(WqsHandle socket, int32_t code, int64_t value);
// Slot 2: accepts a pending connection without waiting.
int32_t wqsacpt_DEST_443_2(WqsHandle listening, void *reb, WqsHandle *connection);
// Slot 5: connects to an IPv4 address given as dotted text (`length` bytes,
// no NUL needed) and port, bounded; the two reserved words are 0.
int32_t wqsconn_DEST_443_5(WqsHandle socket, const char *address, int32_t length, int64_t reserved1,
                           int64_t reserved2, int32_t port);
// Slot 23: receives at most *length bytes, waiting a bounded time (not at
// all on a socket set non-blocking); the count through *length. The peer's
// close is RC_SOCKET_PEER_CLOSED.
int32_t wqsrecv_DEST_443_23(WqsHandle connection, void *buffer, int64_t *length);
// Slot 25: sends all `length` bytes, each wait bounded.
int32_t wqssend_DEST_443_25(WqsHandle connection, const void *bytes, int64_t length, int64_t flags);
// Slot 4: closes the socket; its handle is dead at once.
int32_t wqsclos_DEST_443_4(WqsHandle socket);
// Slot 6: the bytes that can be received now, through *bytes.
int32_t wqsdrdy_DEST_443_6(WqsHandle socket, int64_t *bytes);
// Slot 18: the port the socket is bound to, through *port.
int32_t wqsgtpt_DEST_443_18(WqsHandle socket, int32_t *port);
// Slot 21: the IPv4 address (host order) as dotted text; *length is the
// room on entry (16 is always enough) and the bytes written, NUL excluded.
int32_t wqsin2a_DEST_443_21(uint32_t address, char *text, int64_t *length);
// Slot 30: sends every piece in order; 0 or a code (negative).
int32_t wqswrtv_DEST_443_30(WqsHandle connection, const WqsPiece *pieces, int64_t count, int64_t flags);
// Slot 31: sends what the socket takes now of the pieces, in order,
// without waiting; the bytes taken through *sent (0 when it takes nothing
// now). The peer's close is RC_SOCKET_PEER_CLOSED.
int32_t wqssnow_DEST_443_31(WqsHandle connection, const WqsPiece *pieces, int64_t count, int64_t *sent);
// Slot 32: the module posts `ecb` once, when the socket can take bytes
// again (or has failed), through the task manager's external post; a later
// call replaces the ECB, a null one ends the registration, and so does the
// close (wqsureg ends the readiness registration of slot 24 alone).
int32_t wqswrdy_DEST_443_32(WqsHandle connection, ECB *ecb);
// Slot 7: the IPv4 address (host order) of the connection's peer through
// *address.
int32_t wqspeer_DEST_443_7(WqsHandle connection, int64_t *address);
// Slot 14: the registered sockets that are readable now (or whose
// connection ended), in a list of the module's that slot 11 gives back.
int32_t wqsgmsk_DEST_443_14(int64_t *count, WqsHandle **list);
int32_t wqsfmsk_DEST_443_11(WqsHandle *list);
// Slot 19: the local host name, NUL-ended, in `room` bytes.
int32_t wqshost_DEST_443_19(char *buffer, int64_t room);
// Slot 20: 0 only when the text is a dotted IPv4 address; it through *out (host order).
int32_t wqsiadr_DEST_443_20(const char *text, int64_t length, int64_t *out);
// Slot 13: the first IPv4 address of a host name (host order) through *out.
int32_t wqsghbn_DEST_443_13(const char *name, int64_t length, int64_t reserved1, int64_t reserved2, int64_t *out);
// Slot 16: the TCP port of a service name through *out.
int32_t wqsgsbn_DEST_443_16(const char *name, int64_t length, int64_t *out);
// Slot 17: the service name of a TCP port; *length the room on entry (NUL
// included) and the bytes written, NUL excluded.
int32_t wqsgsbp_DEST_443_17(int32_t port, char *buffer, int64_t *length);
// Slot 33: a socket over a stream socket descriptor the spawner passed
// down; slot 34 over a pipe's descriptor. The module owns the descriptor
// from then on (wqsclos closes it).
int32_t wqsmksk_DEST_443_33(int64_t descriptor, void *reb, WqsHandle *out);
int32_t wqsmkfd_DEST_443_34(int64_t descriptor, void *reb, WqsHandle *out);

}  // extern "C"
