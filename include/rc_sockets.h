// Message set 2043: the socket services (destination 443). The stand-in
// answers these codes; callers treat any non-zero answer as failure.
#pragma once
#include "rc.h"

// The handle names no open socket of the module (never one, or closed).
constexpr rc_t RC_SOCKET_BAD_HANDLE = rc_code(0x803FD801u, 2043, 1);
// The peer closed the connection: nothing more can be received.
constexpr rc_t RC_SOCKET_PEER_CLOSED = rc_code(0x803FD802u, 2043, 2);
// Nothing arrived, or nothing could be sent, within the wait's limit.
constexpr rc_t RC_SOCKET_TIMED_OUT = rc_code(0x803FD803u, 2043, 3);
// Nothing is pending now on a socket that is never waited on (accept).
constexpr rc_t RC_SOCKET_WOULD_BLOCK = rc_code(0x803FD804u, 2043, 4);
// The host refused the call (socket, bind, listen, connect, send, recv).
constexpr rc_t RC_SOCKET_HOST_ERROR = rc_code(0x803FD805u, 2043, 5);
// Every handle of the module's table is in use.
constexpr rc_t RC_SOCKET_TABLE_FULL = rc_code(0x803FD806u, 2043, 6);
// A length, port, kind or pointer argument outside what the call takes.
constexpr rc_t RC_SOCKET_BAD_ARGUMENT = rc_code(0x803FD807u, 2043, 7);
// The socket's descriptor went away under the module: a readiness post
// carries it as a failure.
constexpr rc_t RC_SOCKET_DESCRIPTOR_GONE = rc_code(0x803FD808u, 2043, 8);
// The listening socket takes only peers that run as this process's user
// or as root, and this one does not (or its user cannot be found): wqsacpt
// still gives the connection, for the caller to answer before closing it.
constexpr rc_t RC_SOCKET_PEER_REFUSED = rc_code(0x803FD809u, 2043, 9);
// A host name, address or service the host's databases do not know.
constexpr rc_t RC_SOCKET_NOT_FOUND = rc_code(0x803FD80Au, 2043, 10);
// The address and port asked for are bound by another socket already.
constexpr rc_t RC_SOCKET_ADDRESS_IN_USE = rc_code(0x803FD80Bu, 2043, 11);
