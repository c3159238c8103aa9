// Release hooks of the services that keep nothing the resource thief could
// take back: library I/O, message queues, return codes, tasks, the display,
// external I/O and the utilities answer 0 (nothing freed). The message
// files pass on what their own hook freed. The hooks of the image manager
// and the memory manager, which do free, live with their services.
#include "boot_thief.h"
#include "options_messages.h"

extern "C" {

int32_t vkrthf(int32_t kinds) {
  constexpr int32_t kMessageKinds = RTHF_STORAGE | RTHF_FILES;
  return (wkrthf() & kMessageKinds) ? kinds & kMessageKinds : 0;
}

int32_t vcrthf(int32_t) { return 0; }
int32_t vhrthf(int32_t) { return 0; }
int32_t vrrthf(int32_t) { return 0; }
int32_t vtrthf(int32_t) { return 0; }
int32_t vurthf(int32_t) { return 0; }
int32_t vxrthf(int32_t) { return 0; }
int32_t vzrthf(int32_t) { return 0; }

}  // extern "C"
