// The driver's applications: records the tests own, queued on the
// connection block, and the echo and recording services over them.
#pragma once
#include <cstdint>

#include "rlink_access_method.h"
#include "rlink_conversations.h"

namespace zynrik {
// A request of code kRlinkDriverApplication or kRlinkDriverServe; its result.
int32_t applications(void *amcb, RlinkConnectionBlock *connection, RlinkDriverApplicationRequest *request);
}  // namespace zynrik
