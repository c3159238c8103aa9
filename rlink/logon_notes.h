// What a serving session's log says of partners it refused: failed
// log-ons with the peer's address and user, and connections the start-up
// bound refused. A peer that fails without end cannot fill the log: after
// a note, the next of its kind waits kNoteIntervalMs, and the notes held
// back meanwhile are counted in it (or in a line of their own when the
// interval ends without another).
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr int64_t kNoteIntervalMs = 10000;

// A log-on from `address` (IPv4, host order) was refused; `unchecked`: no
// worker was free to check it. The user name is host text (any bytes).
void note_failed_logon(AMCB *amcb, uint32_t address, const char *user, int32_t user_length, bool unchecked);
// A connection from `address` was refused by the start-up bound, which
// `from_address` connections of that address and `total` in all held.
void note_startup_refusal(AMCB *amcb, uint32_t address, int32_t from_address, int32_t total);
// The send/receive task's clock: notes held back whose interval is over.
void flush_notes(AMCB *amcb, int64_t now_ms);
// When notes held back are due; 0 none.
int64_t notes_deadline(const AMCB *amcb);

}  // namespace zyn::rlink
