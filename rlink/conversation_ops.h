// What the link, conversation and message routines of the operation vector
// share: the link flags they read and set, the conversation's role and
// pending event.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Link flags (QLNK::link_flags).
constexpr uint64_t kLinkFlagSignOn = 2;      // a ZYNMERL link
constexpr uint64_t kLinkFlagKept = 4;        // takes no new conversations; severing only withdraws it
constexpr uint64_t kLinkFlagNoFarewell = 8;  // severing closes without the farewell frame

// A link whose loss ends no session (QLNK::flag_byte bit 0).
constexpr uint8_t kLinkByteExpectedToGo = 1;

// Role of a conversation the partner started, and the pending-event bit.
constexpr uint8_t kCcbRoleAccepted = 2;
constexpr uint8_t kCcbEventPending = 0x80;

// Pending event kinds (QCCB::pending_event).
constexpr uint32_t kEventNone = 0;
constexpr uint32_t kEventConvert = 1;
constexpr uint32_t kEventWarning = 2;

}  // namespace zyn::rlink
