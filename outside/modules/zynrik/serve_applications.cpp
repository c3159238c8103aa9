// The driver's applications (serve_applications.h).
#include "serve_applications.h"

#include <initializer_list>

#include "rc_common.h"
#include "tasks_queues.h"

namespace zynrik {

int32_t applications(void *amcb, RlinkConnectionBlock *connection, RlinkDriverApplicationRequest *r) {
  RlinkApplicationRecord *app = r->application;
  if (!app) return r->result = RC_INVALID_VALUE;
  if (r->code == kRlinkDriverApplication) {
    TaskQueueElement *e = &app->queue;
    if (r->remove) return r->result = e->owner ? wtqrem(&connection->applications, &e) : 0;
    for (TaskQueue *q : {&app->starts, &app->messages, &app->ends})
      if (q->owner != q && wtqcret(q, "APPQ", 0) != 0) return r->result = RC_NOMEM;
    if (app->sequence < 0) app->sequence = 0;
    return r->result = wtqadd(&connection->applications, e);
  }
  (void)amcb;
  return r->result = RC_NOT_AVAILABLE;
}

}  // namespace zynrik
