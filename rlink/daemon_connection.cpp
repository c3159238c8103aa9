// A sign-on server started by a spawner connects back to the spawner's
// daemon, whose port (and host) the spawner put in the environment.
#include <cstring>

#include "host_text.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "resolution.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "target_start.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kLastDaemonPort = 65535;

void give_back(AMCB *amcb, QLNK *link, SocketElement *e) {
  if (e) vqtzclo(e);
  if (link) vmfree_handler(static_cast<MemoryPool *>(amcb->pool), link, sizeof(QLNK), 0);
}

}  // namespace

int32_t connect_daemon(AMCB *amcb) {
  int64_t port = 0;
  bool valid = false;
  if (!environment_number("ZYNDAEMONPORT", &port, &valid)) {
    if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): port variable not found");
    return 0;
  }
  // A port that is no number would otherwise connect to whatever the
  // service word names.
  if (!valid || port < 1 || port > kLastDaemonPort) return RC_RLINK_BAD_PORT_WORD;
  char host[kHostNameRoom + 1] = {};
  int32_t length = 0;
  if (!environment_value("ZYNDAEMONHOST", 13, host, sizeof host, &length) || length == 0) {
    if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-inittarg(): can't find ZYNDAEMONHOST.");
    length = 0;
    host[0] = '\0';
  } else if (length >= kHostNameRoom) {
    return RC_RLINK_HOST_NOT_FOUND;
  }
  auto *link = static_cast<QLNK *>(
      vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), sizeof(QLNK), WM_ZERO | WM_NOWAIT));
  if (!link) return RC_NOMEM;
  link->owner = amcb;
  link->trace_record = amcb->trace_record;
  link->trace_flags = amcb->trace_flags;
  // An empty name is the local host: vqtzhst writes it into the room given.
  int32_t rc = vqtzhst(host, length > 0 ? length : kHostNameRoom, &link->peer, nullptr, nullptr, link);
  SocketElement *e = nullptr;
  if (rc == 0) rc = vqtzgtc(amcb, &e);
  if (rc == 0) {
    e->owner = amcb;
    e->trace_record = amcb->trace_record;
    e->trace_flags = amcb->trace_flags;
    link->one_shot_port = static_cast<int32_t>(port);
    rc = vqtzcon(amcb, link, "", e);
  }
  if (rc != 0) {
    give_back(amcb, link, e);
    return rc;
  }
  vqtzlng(e->socket);
  link->element = e;
  amcb->daemon_port = static_cast<uint32_t>(port);
  amcb->daemon_link = link;
  amcb->daemon_element = e;
  return 0;
}

}  // namespace zyn::rlink
