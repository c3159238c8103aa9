// The stand-in main image's answer to the supervisor's resource requests.
#pragma once
#include "boot_thief.h"

namespace zyn::zyncorva {

// Fills the kinds freed and the reply code of the request in the block as
// ZYNCORVA_RESOURCES says (resource_requests.cpp).
void answer_resource_request(ResourceRequestBlock *block);

}  // namespace zyn::zyncorva
