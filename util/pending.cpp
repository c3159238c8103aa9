// Utility-service entry points the start-up already calls; listed in
// include/pending.h until the utility services are built.
#include "util_services.h"

// No host-command waits are kept yet.
extern "C" int64_t hzclnwt(int64_t key) { return key; }
// No child processes are watched yet: nothing to post.
extern "C" void hzchkcld(void) {}
