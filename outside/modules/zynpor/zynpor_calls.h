// The stand-in socket services' routines, as the module's vector holds
// them (their contract is include/socket_services.h).
#pragma once
#include <netinet/in.h>

#include "socket_services.h"

namespace zyn::zynpor {
// `enter` casts each of these to void * before storing it in the vector, so the compiler can't
// match a parameter list against its callers. The order here isn't the slot order either: this one
// sits in slot 26, `wqsbind` in slot 3.
int32_t wqssock(int32_t kind, int64_t options, int32_t protocol, void *reb, WqsHandle *out);
int32_t wqsbind(WqsHandle socket, uint32_t address, int32_t reserved, int32_t port, int32_t flags);
int32_t wqslist(WqsHandle socket, int32_t backlog);
// A read registration's ECB is posted with 0 once per service, or with RC_INTERNAL when the
// descriptor is gone, which also ends the registration.
int32_t wqsrsoc(WqsHandle socket, ECB *ecb);
int32_t wqsureg(WqsHandle socket);
int32_t wqsacpt(WqsHandle listening, void *reb, WqsHandle *connection);
// The two unnamed arguments keep `port` in its position for calls through the vector.
int32_t wqsconn(WqsHandle socket, const char *address, int32_t length, int64_t, int64_t, int32_t port);
int32_t wqsrecv(WqsHandle connection, void *buffer, int64_t *length);
int32_t wqssend(WqsHandle connection, const void *bytes, int64_t length, int64_t flags);
int32_t wqswrtv(WqsHandle connection, const WqsPiece *pieces, int64_t count, int64_t flags);
int32_t wqssnow(WqsHandle connection, const WqsPiece *pieces, int64_t count, int64_t *sent);
int32_t wqswrdy(WqsHandle connection, ECB *ecb);
int32_t wqspeer(WqsHandle connection, int64_t *address);
// A row already closing gets no post when its descriptor wait completes; `watch_ready` only tries
// to release it.
int32_t wqsclos(WqsHandle socket);
int32_t wqsdrdy(WqsHandle socket, int64_t *bytes);
int32_t wqsgtpt(WqsHandle socket, int32_t *port);
int32_t wqssopt(WqsHandle socket, int32_t code, int64_t value);
int32_t wqsgmsk(int64_t *count, WqsHandle **list);
int32_t wqsfmsk(WqsHandle *list);
int32_t wqsmksk(int64_t descriptor, void *reb, WqsHandle *out);
// Its parameters equal those of `wqsmksk`, so swapping slots 34 and 33 would go unnoticed.
int32_t wqsmkfd(int64_t descriptor, void *reb, WqsHandle *out);
int32_t wqsin2a(uint32_t address, char *text, int64_t *length);
int32_t wqshost(char *buffer, int64_t room);
int32_t wqsiadr(const char *text, int64_t length, int64_t *out);
int32_t wqsghbn(const char *name, int64_t length, int64_t, int64_t, int64_t *out);
int32_t wqsgsbn(const char *name, int64_t length, int64_t *out);
int32_t wqsgsbp(int32_t port, char *buffer, int64_t *length);

// A dotted IPv4 address of `length` bytes (no NUL needed); false for any other text.
bool dotted_address(const char *text, int64_t length, in_addr *out);
}  // namespace zyn::zynpor
