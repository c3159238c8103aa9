// The script way of a sign-on link's allocation: the sign-on script drives
// the telnet (or 3270) terminal until the remote host has started the
// partner session and named its port, or handed the terminal's connection
// over as the link's own.
#include <cstring>

#include "attention.h"
#include "link_allocate.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "script_control_block.h"
#include "script_services.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "telnet_terminal.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint64_t kLowTraceBits = 0xFFF;
constexpr char kScriptName[9] = "SIGNON  ";

// The terminal stays after the sign-on: its further output is shown by the
// send/receive task, so its socket joins the readiness gate; what the
// script left unread is shown at once.
void keep_terminal(AMCB *amcb, QLNK *link) {
  SocketElement *e = link->script_element;
  if (!e || !e->open) return;
  e->owner = amcb;
  show_terminal_rest(link);
  if (!e->registered) {
    if (wqsrsoc_DEST_443_24(e->socket, &amcb->gate) == 0) e->registered = 1;
  }
}

// Trace flags the script left set while tracing was not set up yet start
// the trace now; the link and the script's connection trace with them.
void trace_after_script(AMCB *amcb, QLNK *link, SocketElement *connection) {
  const uint64_t low = amcb->trace_flags & kLowTraceBits;
  if (low == 0 || amcb->trace.file) return;
  vqtdini(amcb, &amcb->trace, amcb->owner_task, low);
  amcb->trace_record = &amcb->trace;
  amcb->trace_flags = amcb->trace.flags;
  link->trace_record = amcb->trace_record;
  link->trace_flags = amcb->trace_flags;
  if (connection) {
    connection->trace_record = amcb->trace_record;
    connection->trace_flags = amcb->trace_flags;
  }
}

}  // namespace

int32_t sign_on_by_script(AMCB *amcb, QLNK *link) {
  link->terminal.tn3270 = vqtdnum("TCPTN3270", 0) != 0 ? 1 : 0;
  auto *block = static_cast<ScriptControlBlock *>(
      vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), sizeof(ScriptControlBlock), WM_ZERO | WM_NOWAIT));
  if (!block) return RC_NOMEM;
  if (amcb->trace_flags & kLowTraceBits)
    vqtdlog(amcb->trace_record, "TCPDEBUG: rem=%s tcpdbg=%d tcpport=%d fullscreen=%d.", link->host_name,
            static_cast<int32_t>(amcb->trace_flags & kLowTraceBits), link->one_shot_port,
            static_cast<int32_t>(link->terminal.tn3270));
  block->amcb = amcb;
  block->link = link;
  block->open = vqtopen;  // a script's own open finds the terminal connected
  block->type = vqttype;
  block->read = vqtread;
  block->parameter = vqtparm;
  memcpy(block->script_name, kScriptName, sizeof block->script_name);
  link->script_block = block;
  if (int32_t rc = vqtopen(block); rc != 0) return rc;

  amcb->current_link = link;
  const bool trap = link->break_enabled && amcb->break_routine;
  if (trap) take_break_trap(amcb);
  const int32_t rc = do_script(link, 1);
  if (trap) release_break_trap(amcb);
  if (rc < 0) return rc;

  SocketElement *e = link->script_element;
  if (e && e->open && (e->flags & kElementFlagOnlyLink)) {
    // The terminal's connection carries the link from here on; the cipher
    // its reader agreed is the link's already.
    e->state = kReceiveBetween;
    e->flags &= ~kElementFlagScript;
    e->link = link;
    link->element = e;
    link->script_element = nullptr;
    if (amcb->current_script == e) amcb->current_script = nullptr;
    trace_after_script(amcb, link, e);
    return rc;
  }
  if (link->one_shot_port == 0) return RC_RLINK_SCRIPT_NO_PORT;
  keep_terminal(amcb, link);
  trace_after_script(amcb, link, link->script_element);
  return rc;
}

}  // namespace zyn::rlink
