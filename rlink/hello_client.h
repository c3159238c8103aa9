// The client side of the hello exchange (hello_client.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Runs the exchange on the link's connected element with the 184-byte hello
// the caller prepared (blanks, credentials zeroed or filled); `defer` 1
// holds the credentials back. On return the buffer holds the server's
// answer, with status 30 when the exchange itself failed.
int32_t helloxchg(uint8_t *hello, int32_t defer, QLNK *link);
// After a successful exchange: stores the agreed lengths and the partner's
// identity, trades the exchange vector when the server asks for it,
// registers the socket and starts the send/receive task.
int32_t hello_finish(QLNK *link, uint8_t *hello);
// Statuses 80 and 81: reads the server's offer, chooses a cipher, builds
// the security context and sends the held-back credentials under it. The
// hello in `wire` gets status 60 when status 80 ends without a cipher and
// encryption is not `required`, status 0 when the credentials are refused.
int32_t cipher_logon(SocketElement *element, QLNK *link, uint32_t status, bool required, const uint8_t *held,
                     uint8_t *wire);

// A sign-on connection that became the link's only connection (element
// flag 0x20) whose cipher needs a context: the cipher made anew for the
// same algorithm builds its context with the session, and the held-back
// credentials go under it; 0 at once for a link without such a cipher.
int32_t renew_logon(SocketElement *element, QLNK *link, const uint8_t *held, uint8_t *wire);
// Reads exactly `count` bytes into `into`, waiting as the exchange does:
// within the element's exchange deadline when it has one (a client's
// hello and log-on), else round by round as vqtzrb waits.
int32_t read_exact(SocketElement *element, uint8_t *into, int64_t count);
// A correlator from the system's random source that no active link holds.
bool new_correlator(AMCB *amcb, uint8_t *correlator);

}  // namespace zyn::rlink
