// The bound on connections that have not finished their log-on, as a
// secure shell daemon keeps it: at most kStartupsPerAddress from one peer
// address; past kStartupsBegin in all, a new connection is refused with a
// chance that grows from kStartupsRate percent to all at kStartupsFull.
// A refused connection is closed as soon as it is accepted, and the
// session log says so (logon_notes.h). A connection counts from its
// accept until its hello exchange is over or it is closed.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr int32_t kStartupsPerAddress = 10;
constexpr int32_t kStartupsBegin = 30;
constexpr int32_t kStartupsRate = 30;
constexpr int32_t kStartupsFull = 100;

// True when a new connection from `address` (IPv4, host order) may be
// served; false after noting its refusal.
bool startup_allowed(AMCB *amcb, uint32_t address);
// The accepted connection counts against the bound.
void startup_begins(AMCB *amcb, SocketElement *element);
// Its log-on is over, or it is closed: it counts no more.
void startup_ends(SocketElement *element);

}  // namespace zyn::rlink
