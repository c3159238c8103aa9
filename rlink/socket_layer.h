// The remote link's socket layer: every connection, listen socket and pipe
// of the access method is held in a socket element, handed out from the
// control block's growing table and driven over the socket services.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr int32_t kLongestSelect = 900000;     // ms: a negative time-out
constexpr int32_t kLargestRead = 2147483647;

int32_t vqtzini();
int32_t vqtztrm();
// A free element bound to the control block; RC_NOMEM when the table cannot
// grow (it stays as it was).
int32_t vqtzgtc(AMCB *amcb, SocketElement **element);
// Closes and clears an element; null is ignored.
void vqtzclo(SocketElement *element);
// The main listen socket; *port 0 asks for the service word's port (or the
// range), nonzero for the system's choice, which it then receives.
int32_t vqtzsok(AMCB *amcb, WqsHandle *socket, int32_t *port, char *address_text);
// The listen socket for locally started sessions: on the loopback address
// only, unless `every_address` (partners on other machines call back).
int32_t vqtzmpl(AMCB *amcb);
int32_t vqtzmpl_on(AMCB *amcb, bool every_address);
// Accepts on the main (which 0) or the session listen socket; 0 on failure.
WqsHandle vqtzacc(AMCB *amcb, int32_t which);
// vqtzacc in two steps: the accept alone (0 and *none when nothing was
// waiting, which is not logged), and the standard options of an accepted
// connection.
WqsHandle accept_pending(AMCB *amcb, int32_t which, bool *none);
void accepted_options(AMCB *amcb, WqsHandle socket);
// Connects the element to the link's host at the one-shot port or the port word.
int32_t vqtzcon(AMCB *amcb, QLNK *link, const char *port_word, SocketElement *element);
// Sends the element's send bytes in pieces of at most the link's message
// length; on failure the pointer and count name what was not sent.
int32_t vqtzwr(SocketElement *element);
int32_t vqtzwrv(SocketElement *element, int32_t count, const WqsPiece *list);
// Receives into the element's receive pointer, at most its count: bytes
// held from an earlier read ahead first, then the socket. A frame header's
// receive on a greeted link takes what follows it into the element as well.
int32_t vqtzrd(SocketElement *element, int32_t *received);
int64_t vqtzrdy(WqsHandle socket);
// The bytes the element holds read ahead; its socket's readiness does not
// show them.
inline int64_t held_bytes(const SocketElement *element) { return element->held_to - element->held_from; }
// Forgets the held bytes (a closed, severed or reused element).
void drop_held(SocketElement *element);
// Waits at most `timeout_ms` (negative: 900,000; 0: only looks) for the
// socket to become readable; an element holding bytes is readable at once.
int32_t vqtzsel(SocketElement *element, WqsHandle socket, int32_t timeout_ms, int32_t *ready);
// The standard options: reuse when asked, the two sizes (plus 256) when given.
void sock_options(WqsHandle socket, bool reuse, int64_t first_size, int64_t second_size);
void vqtzlng(WqsHandle socket);

}  // namespace zyn::rlink
