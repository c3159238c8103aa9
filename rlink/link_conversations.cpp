// A link's conversation queue (link_conversations.h).
#include "link_conversations.h"

#include "conversation_end.h"
#include "tasks_queues.h"

namespace zyn::rlink {

int32_t join_link(QCCB *ccb) {
  QLNK *link = ccb->link;
  if (!link) return 0;
  TaskQueue *queue = &link->conversations;
  if (ccb->link_element.owner == queue) return 0;
  // A client's link has had no conversation yet; a freed link's header was
  // cleared with it.
  if (queue->owner != queue) {
    if (const int32_t rc = wtqcret(queue, "ACCB", 0); rc != 0) return rc;
  }
  const int32_t rc = wtqadd(queue, &ccb->link_element);
  // On its link it is the link's to end when the link goes, not only to tell.
  if (rc == 0) ccb->flags |= kCcbConnected;
  return rc;
}

void leave_link(QCCB *ccb) {
  auto *queue = static_cast<TaskQueue *>(ccb->link_element.owner);
  if (!queue) return;
  TaskQueueElement *self = &ccb->link_element;
  wtqrem(queue, &self);
  ccb->link_element.owner = nullptr;
}

QCCB *conversation_of(TaskQueueElement *link_element) {
  return reinterpret_cast<QCCB *>(reinterpret_cast<uint8_t *>(link_element) - offsetof(QCCB, link_element));
}

}  // namespace zyn::rlink
