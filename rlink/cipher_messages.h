// The messaging routines of destination 297 (module ZYNWQMSG), bound on
// first use: numbered texts written with one value to the session log.
#pragma once
#include <cstdint>

#include "records.h"

extern "C" {
int32_t wqwmsg_DEST_297_8(int32_t number, char *text, int32_t *length);
int32_t wqpslog_DEST_297_3(const char *text, int32_t length, const char *value, int32_t value_length,
                           void (*writer)(void *context, const char *line), void *context);
}

namespace zyn::rlink {

// Message `number` of the messaging routines with `value` (NUL-ended)
// written to the session log: 0, RC_NOMEM without room, or the routines'
// code.
int32_t log_message(AMCB *amcb, int32_t number, const char *value);
// Message 68: the cipher chosen for a link.
inline int32_t log_cipher_choice(AMCB *amcb, const char *name) { return log_message(amcb, 68, name); }

}  // namespace zyn::rlink
