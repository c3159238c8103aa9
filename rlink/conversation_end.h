// Ending a conversation (conversation_end.cpp).
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Flags of a conversation.
constexpr uint8_t kCcbConnected = 4;          // set by the connection layer: ended, not only told
constexpr uint8_t kCcbEnded = 8;
constexpr uint8_t kCcbSevered = 0x10;         // its link is gone
constexpr uint8_t kCcbApplicationEnded = 0x20;
constexpr uint8_t kCcbSeverAll = 0x40;

// Clears the per-request area of a conversation, its table index and
// message buffer kept.
void clear_request_area(QCCB *ccb);
// Clears the conversation's per-request area (its table index and message
// buffer kept), flags, link and application, and queues it as free.
void free_ccb(AMCB *amcb, QCCB *ccb);

}  // namespace zyn::rlink

extern "C" {
// Ends one conversation; `connection` is the connection layer's block.
void do_cterm(zyn::rlink::AMCB *amcb, zyn::rlink::QCCB *ccb, void *connection);
}
