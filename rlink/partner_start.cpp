// A link whose partner session is started for it, on this machine or on a
// grid: the session calls back on the session listen socket, and the
// allocation waits for the first of its call and the end of the start.
#include <cstring>

#include "children_services.h"
#include "link_allocate.h"
#include "partner_sessions.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "resolution.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "tasks_services.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kSettleMs = 100;

}  // namespace

int32_t start_partner(AMCB *amcb, QLNK *link) {
  const bool grid = link->flag_byte & kGridFlag;
  // The listener takes connections from this machine only, unless a grid
  // job on another machine is to call back: then it is opened again on
  // every address (each start waits for its own call, so no session
  // started before still needs the old one).
  if (amcb->session_listen.open && grid && !amcb->session_listen_everywhere) {
    if (amcb->session_listen.registered) wqsureg_DEST_443_29(amcb->session_listen.socket);
    wqsclos_DEST_443_4(amcb->session_listen.socket);
    memset(&amcb->session_listen, 0, sizeof amcb->session_listen);
  }
  if (!amcb->session_listen.open)
    if (int32_t rc = vqtzmpl_on(amcb, grid); rc != 0) return rc;
  SocketElement *e = nullptr;
  if (int32_t rc = vqtzgtc(amcb, &e); rc != 0) return rc;
  e->owner = amcb;
  e->trace_record = amcb->trace_record;
  e->trace_flags = amcb->trace_flags;
  e->link = link;
  link->element = e;
  wtgclr(&link->session_ready);
  if (amcb->host.family == 0) {
    char name[kHostNameRoom + 1] = {};
    vqtzhst(name, kHostNameRoom, &amcb->host, nullptr, nullptr, nullptr);
  }
  if (int32_t rc = start_listen(amcb); rc != 0) return rc;
  if (int32_t rc = grid ? vqtzgs(amcb, link) : vqtzmps(amcb, link); rc != 0) return rc;
  auto *ended = static_cast<ECB *>(grid ? link->grid_wait : link->child_wait);
  vtasync(0);
  ECB *events[2] = {&link->session_ready, ended};
  int32_t index = 0;
  const int32_t count = ended ? 2 : 1;
  if (grid)
    wtgwait(&index, 1, count, events);
  else
    wzasyncw(&index, 1, count, events);
  if (link->session_ready.posted) {
    if (!grid && link->script_element && link->script_element->registered) {
      wqsureg_DEST_443_29(link->script_element->socket);
      link->script_element->registered = 0;
    }
    return 0;
  }
  // The started session ended first: let its last output settle, then
  // give the reserved element back.
  wttimer(kSettleMs, 0, nullptr);
  e->client_number = 0;
  vqtzclo(e);
  link->element = nullptr;
  if (!grid && ended) wzfrcgt(ended);
  if (grid) drop_grid_job(amcb, link);
  link->child_wait = nullptr;
  return RC_RLINK_PARTNER_ENDED;
}

}  // namespace zyn::rlink
