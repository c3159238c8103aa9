// The stand-in socket services' routines, as the module's vector holds
// them (their contract is include/socket_services.h).
#pragma once
#include "socket_services.h"

namespace zyn::zynpor {
int32_t wqssock(int32_t kind, int64_t options, int32_t protocol, void *reb, WqsHandle *out);
int32_t wqsbind(WqsHandle socket, uint32_t address, int32_t reserved, int32_t port, int32_t flags);
int32_t wqslist(WqsHandle socket, int32_t backlog);
int32_t wqsrsoc(WqsHandle socket, ECB *ecb);
int32_t wqsureg(WqsHandle socket);
int32_t wqsacpt(WqsHandle listening, void *reb, WqsHandle *connection, int64_t address, int64_t reserved);
int32_t wqsconn(WqsHandle socket, uint32_t address, int32_t port);
int32_t wqsrecv(WqsHandle connection, void *buffer, int64_t *length, int64_t flags);
int32_t wqssend(WqsHandle connection, const void *bytes, int64_t length, int64_t flags);
int32_t wqsclos(WqsHandle socket);
int32_t wqsdrdy(WqsHandle socket, int64_t *bytes);
int32_t wqsgtpt(WqsHandle socket, int32_t *port);
int32_t wqssopt(WqsHandle socket, int32_t code, int64_t value);
}  // namespace zyn::zynpor
