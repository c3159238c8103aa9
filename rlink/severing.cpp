// Severing a link: conversations told, the cipher's context closed with
// the partner, the farewell frame sent, the connection closed and the link
// given back; and severing every link of an access method.
#include <cstring>

#include "attention.h"
#include "cipher.h"
#include "conversation_end.h"
#include "conversation_ops.h"
#include "credentials.h"
#include "framing.h"
#include "link_conversations.h"
#include "hello_record.h"
#include "resolution.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "tasks_queues.h"
#include "tasks_sem.h"
#include "tasks_services.h"
#include "partner_sessions.h"
#include "script_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kLinkExpectedToGo = 1;    // bit 0 of the flag byte: its loss ends no session
constexpr uint64_t kLinkMerl = 2, kLinkKeep = 4, kLinkNoFarewell = 8;
constexpr int32_t kElementFlagNoScriptSignOn = 4;

void sever_trace(const AMCB *amcb, const char *line) {
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, line);
}

// Gives a link whose conversations are gone back to the free queue, cleared.
void free_link(AMCB *amcb, QLNK *link) {
  forget_user(link);
  // A sign-on terminal or a started child's output pipe, and a grid job,
  // go with the link.
  clean_script(amcb, link);
  drop_grid_job(amcb, link);
  if (link->break_counted) release_break_trap(amcb);
  if (link->kernel_host && amcb->pool)
    vmfree_handler(static_cast<MemoryPool *>(amcb->pool), link->kernel_host, static_cast<uint64_t>(link->kernel_host_bytes), 0);
  memset(reinterpret_cast<uint8_t *>(link) + sizeof link->queue, 0, sizeof *link - sizeof link->queue);
  memcpy(link->eye, "QLNK", 4);
  memcpy(link->eye2, "QTCP", 4);
  wtqadd(&amcb->free_links, &link->queue);
}

void send_farewell(SocketElement *e) {
  uint8_t frame[kFrameHeaderBytes] = {};
  put_be32(frame, kFrameMagic);
  frame[12] = static_cast<uint8_t>(kFrameSever >> 8);
  frame[13] = static_cast<uint8_t>(kFrameSever & 0xff);
  if (e->trace_flags & 8) vqtdump(e->trace_record, "outb swansong", nullptr, frame, sizeof frame);
  write_bytes(e, frame, sizeof frame);
}

// The closing exchange of the link's security context. The socket leaves
// the readiness gate and the element a state the send/receive task does not
// read, so that the answer comes to this exchange alone; an element that
// stays open is given back to the gate afterwards.
int32_t close_context(AMCB *amcb, QLNK *link, SocketElement *e, bool stays_open) {
  const int32_t state = e->state;
  const bool registered = e->registered != 0;
  if (registered) {
    wqsureg_DEST_443_29(e->socket);
    e->registered = 0;
  }
  e->state = kReceiveClosing;
  const int32_t rc = close_cipher_context(link, e);
  if (e->state == kReceiveClosing) e->state = state;  // a failed send or receive left it broken
  if (registered && stays_open && amcb && e->state != kElementBroken) addbit(amcb, e, nullptr);
  return rc;
}

// The sign-off part of the link's script, under the link's semaphore. The
// terminal leaves the readiness gate first, so that the send/receive task
// does not show the answers the script waits for.
void sign_off(AMCB *amcb, QLNK *link) {
  if (!link->script_text || !link->script_block) return;
  if (SocketElement *terminal = link->script_element; terminal && terminal->registered) {
    wqsureg_DEST_443_29(terminal->socket);
    terminal->registered = 0;
  }
  vtsgt(&link->semaphore, SEM_EXCLUSIVE);
  do_script(link, 0);
  vtsfr(&link->semaphore);
  if (amcb) clean_script(amcb, link);
}

// A start still arriving when the link goes has reached no application:
// its block goes back at once, as for a start refused part-way.
void drop_unseen_start(AMCB *amcb, SocketElement *e) {
  QCCB *ccb = e ? e->conversation : nullptr;
  if (!amcb || !ccb || ccb->role != kCcbRoleAccepted || ccb->request_code != kRlinkStart || ccb->queued || ccb->application)
    return;
  e->conversation = nullptr;
  free_ccb(amcb, ccb);
}

}  // namespace

bool release_severed_link(QLNK *link) {
  AMCB *amcb = link->owner;
  if (!amcb || !(link->flag_word & kLinkSevered) || link->queue.owner) return false;
  TaskQueueElement *cursor = nullptr;
  if (link->conversations.owner == &link->conversations && wtqfwd(&link->conversations, &cursor) == 0 && cursor)
    return false;
  free_link(amcb, link);
  return true;
}

int32_t sever_all(AMCB *amcb) {
  int32_t first = 0;
  // Each severed link leaves the queue, so the first element is taken anew.
  for (int32_t guard = 0; guard < 1 << 20; guard++) {
    TaskQueueElement *cursor = nullptr;
    if (wtqfwd(&amcb->active_links, &cursor) != 0 || !cursor) break;
    auto *link = reinterpret_cast<QLNK *>(cursor);
    const int32_t rc = severlink(link, kSeverSendFrame);
    if (rc < 0 && first == 0) first = rc;
    if (link->queue.owner == &amcb->active_links) {
      // A link that stays active (kept, or expected to go) is taken off
      // here so that the walk ends; it is already severed.
      TaskQueueElement *e = cursor;
      wtqrem(&amcb->active_links, &e);
    }
  }
  return first;
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t severlink(QLNK *link, int32_t how) {
  if (!link) {
    AMCB *amcb = vqtzamp("TCP", 3);
    sever_trace(amcb, "severlink, but no link?");
    return 0;
  }
  AMCB *amcb = link->owner;
  sever_trace(amcb, "TCP-severlink().");
  if (amcb && amcb->daemon_element && amcb->daemon_element->open) vqtzclo(amcb->daemon_element);
  if (link->flag_word & kLinkSevered) {
    sever_trace(amcb, "TCP-severlink() link was WQLSEVR'ed.");
    return 0;
  }
  drop_unseen_start(amcb, link->element);
  report_unknown_codes(amcb, link);
  TaskQueueElement *cursor = nullptr;
  if (link->conversations.owner == &link->conversations && wtqfwd(&link->conversations, &cursor) != 0) cursor = nullptr;
  while (cursor) {
    // Ending a conversation may free it off the queue: the next one is
    // taken first.
    TaskQueueElement *next = cursor;
    if (wtqfwd(&link->conversations, &next) != 0) next = nullptr;
    QCCB *ccb = conversation_of(cursor);
    if (amcb && amcb->sever_all) ccb->flags |= kCcbSeverAll;
    if ((ccb->flags & kCcbConnected) && amcb) {
      do_cterm(amcb, ccb, amcb ? amcb->connection : nullptr);
    } else {
      ccb->flags |= kCcbSevered;
    }
    cursor = next;
  }
  SocketElement *e = link->element;
  if (link->link_flags & kLinkKeep) {
    if (e && e->registered) {
      wqsureg_DEST_443_29(e->socket);
      e->registered = 0;
    }
    return 0;
  }
  const bool stays_open = e && (e->flags & kElementFlagOnlyLink) && (link->flag_byte & kLinkExpectedToGo) &&
                          !(e->flags & kElementFlagNoScriptSignOn);
  int32_t result = 0;
  // Only a context that stands is closed: a partner that broke off while it
  // was being built gets no exchange to stall.
  if (link->cipher && e && e->open && e->state != kElementBroken && (e->flags & kElementContextDone))
    result = close_context(amcb, link, e, stays_open);
  drop_cipher(link);
  if (!(link->flag_byte & kLinkExpectedToGo) && amcb) {
    if (link->queue.owner == &amcb->active_links) {
      TaskQueueElement *self = &link->queue;
      wtqrem(&amcb->active_links, &self);
    }
  }
  const bool open = e && e->open && e->state != kElementBroken;
  if ((how & kSeverSendFrame) && !(link->link_flags & kLinkNoFarewell) && open) send_farewell(e);
  if (e && !stays_open) {
    release_secure_buffer(e);
    if (e->registered) wqsureg_DEST_443_29(e->socket);
    vqtzclo(e);  // clears the element, and with it its pointer to the link
    e = nullptr;
    // The element may carry another connection from now on, even while the
    // link waits below for its farewell.
    link->element = nullptr;
  }
  if ((how & kSeverByPartner) && (link->link_flags & kLinkMerl) && !(link->link_flags & kLinkNoFarewell)) return result;
  sign_off(amcb, link);
  if (e) e->link = nullptr;
  link->element = nullptr;
  link->flag_word |= kLinkSevered;
  // Conversations ended while it was severed leave the link free to go.
  release_severed_link(link);
  return result;
}
