// Small services the rest of the remote link stands on: exact reads from a
// socket element (recognising a telnet server at the other end), the log of
// a link's owner and the range of ports the listen sockets may use.
#pragma once
#include <chrono>
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Reads exactly the element's receive count into its receive area, waiting
// for readiness before each receive; `total` (optional) gets the bytes read.
// With `telnet` 1 the first three bytes tell a telnet server (255, 253 or
// 254) from a remote-link partner. On return the element's receive pointer
// and count are those it had on entry.
int32_t vqtzrb(AMCB *amcb, SocketElement *element, int64_t *total, int32_t telnet);
// Reads exactly `count` bytes into `into` as vqtzrb does, but no wait goes
// past `deadline`: RC_RLINK_TIMED_OUT once it has passed.
using Deadline = std::chrono::steady_clock::time_point;
int32_t read_exact_by(SocketElement *element, uint8_t *into, int64_t count, Deadline deadline);
// A line for the link's owner (a format as vqtzlog takes it): the log of
// the REB that allocated the link or, for a link a partner started, of the
// REB that started the server role; without either, the session logs.
int32_t owner_log(AMCB *amcb, const QLNK *link, const char *format, ...);
// The listen ports from PORTFIRST and PORTLAST, or, when both are 0, from
// the options TCPPORTFIRST and TCPPORTLAST.
void getports(AMCB *amcb);

}  // namespace zyn::rlink
