// The started session's side of the message a locally started session
// sends back to its starter (daemon_message.cpp).
#pragma once
#include <cstdint>

#include "records.h"

extern "C" {
// Sends the 8-byte prefix (8 + `length`, the client number ZYNCLIENTPORT
// names, 0 when unset) and the text on the control block's daemon
// connection. A failed send closes that connection and gives its link
// back.
int32_t send2daemon(zyn::rlink::AMCB *amcb, const char *text, int32_t length);
}
