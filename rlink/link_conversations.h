// A link's conversation queue ("ACCB"): every conversation started or
// accepted on the link is on it, through the block's `link_element`, until
// its application ends it or the block goes back to the free queue, so that
// severing the link reaches each of them.
#pragma once

#include "records.h"

namespace zyn::rlink {

// Puts the conversation on its link's queue (made on first use) and marks
// it connected, so that severing the link ends it; nothing when it has no
// link or is on it already. Returns the queue's code.
int32_t join_link(QCCB *ccb);
// Takes the conversation off its link's queue, when it is on it.
void leave_link(QCCB *ccb);
// The conversation whose `link_element` this is.
QCCB *conversation_of(TaskQueueElement *link_element);

}  // namespace zyn::rlink
