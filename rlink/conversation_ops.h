// What the link, conversation and message routines of the operation vector
// share: the link flags they read and set, the per-request area of a
// conversation, and the conversion descriptors run on received data.
#pragma once
#include <cstdint>

#include "libio_datarep.h"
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

// Clears the per-request area; the CCB index and the message buffer stay.
void clear_request_area(QCCB *ccb);

// The partner's sequence of an outgoing conversation, as its request
// header holds it; 0 when the partner never answered.
uint32_t partner_sequence(const QCCB *ccb);

// The routine a conversion descriptor is run with; tests replace it
// (null: the data-representation routines' own).
using ConversionRoutine = int32_t (*)(WzxConvertBlock *descriptor);
void set_conversion_routine(ConversionRoutine routine);

// Fills a descriptor with its source and destination, runs it, and gives
// the converted length: 0, a positive warning or a negative error.
int32_t run_conversion(void *descriptor, const void *source, int64_t source_length, void *destination,
                       int64_t destination_size, int64_t *converted);
// Where a descriptor leaves the converted length.
int64_t &converted_length(WzxConvertBlock *descriptor);

}  // namespace zyn::rlink
