// The hand-off of a message to the main image's kernel: EVENTTSK forwards an
// attention this way. The kernel REB's queue is found through the main
// image's object lookup in the message vector, so there is nothing to find
// until the main image has installed its vector.
#include "base_gcb.h"
#include "options_message_vector.h"
#include "rc_msgq.h"
#include "tasks_kernel_message.h"
#include "tasks_msgq.h"
#include "tasks_services.h"

namespace zyn::tasks {
namespace {

vy_find_object_fn find_object() {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->message_vector) return nullptr;
  return reinterpret_cast<vy_find_object_fn>(g->message_vector->slot[kMvFindObject]);
}

}  // namespace
}  // namespace zyn::tasks

extern "C" int32_t vt_send_kernel_message(REB *kernel_reb, const void *message, int32_t length) {
  vy_find_object_fn find = zyn::tasks::find_object();
  if (!find || !kernel_reb) return RC_MSGQ_NOT_FOUND;
  int32_t handle = 0;
  int32_t rc = find(kernel_reb, kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, &handle, 0);
  if (rc != 0) return rc;
  WhDescriptor d{};
  d.address = const_cast<void *>(message);
  d.length = length;
  return whsend(handle, &d, 0, nullptr);
}
