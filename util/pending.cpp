// Utility-service entry points the start-up already calls; listed in
// include/pending.h until the utility services are built.
#include "util_services.h"

extern "C" {
int32_t wztxfree(void) { return 0; }
// The encoding tables and the UUID generator come with their services: until
// then there is nothing to build at start-up and nothing to release.
int32_t wztxini(void) { return 0; }
int32_t wzuutrm(void) { return 0; }

}

// No host-command waits are kept yet.
extern "C" int64_t hzclnwt(int64_t key) { return key; }
// No child processes are watched yet: nothing to post.
extern "C" void hzchkcld(void) {}
