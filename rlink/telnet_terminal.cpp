// The script's terminal callbacks other than typing: the open, the read of
// one character (refilling the line buffer and looking for the started
// partner session's announcement lines) and the parameters a script sets.
// In 3270 mode the open and the read go to the screen (tn3270_terminal.cpp),
// which reads the announcement lines as this does (announcement_lines.cpp).
#include <cmath>
#include <cstring>

#include "announcement_lines.h"
#include "attention.h"
#include "cipher_messages.h"
#include "options_services.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "socket_layer.h"
#include "telnet_terminal.h"
#include "tn3270_screen.h"
#include "trace.h"

namespace zyn::rlink {

const char *const kScriptParameterNames[kScriptParameters] = {
    "Delay", "Baud",  "Parity", "Stopbits", "Databits", "Handshaking", "Maxi",     "Maxo",    "Timeout",
    "Prompt", "Charwait", "Linewait", "Retry", "Msg", "Model", "Xclock", "Sopchar", "Cksm", "Eopchar",
    "Snapmsg", "Break", "Iobase", "Api", "Dtr", "Clockadj", "Xtime"};

namespace {

constexpr int32_t kLineEnd = 10;
constexpr int32_t kMessageIgnored = 269;
constexpr int32_t kMessageOutOfRange = 270;
constexpr double kLargestCharacter = 255;

void call_trace(const AMCB *amcb, const char *line) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, line);
}

// The messaging routines' text for a parameter, to the session log.
int32_t log_parameter(ScriptContext *context, int32_t number, int32_t index) {
  const char *name = index >= 0 && index < kScriptParameters ? kScriptParameterNames[index] : "?";
  return log_message(script_amcb(context), number, name);
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t vqtopen(ScriptContext *context) {
  AMCB *amcb = script_amcb(context);
  QLNK *link = script_link(context);
  call_trace(amcb, "TCP-vqtopen().%n");
  Attention attention(amcb);
  SocketElement *e = nullptr;
  int32_t rc = vqtzgtc(amcb, &e);
  if (rc == 0) {
    // The port the partner's name resolved to serves this connection only.
    const int32_t own = link->one_shot_port;
    if (link->peer_port != 0) link->one_shot_port = static_cast<int32_t>(link->peer_port);
    rc = vqtzcon(amcb, link, link->port_word, e);
    link->one_shot_port = own;
  }
  if (rc != 0) {
    vqtzclo(e);
    return attention.result(rc);
  }
  e->flags |= kElementFlagScript;
  link->script_element = e;
  TerminalLine &l = link->terminal;
  l.filled = l.consumed = l.held = 0;
  l.skipping = 0;
  l.options = context->options[kTerminalOptionByte];
  if (l.tn3270) {
    context->rows = kScreenRows;
    context->columns = kScreenColumns;
    context->cells = kScreenCells;
    if (rc = tn3270_open(context); rc != 0) {
      vqtzclo(e);
      link->script_element = nullptr;
      return attention.result(rc);
    }
  } else {
    context->end_of_prompt = kLineEnd;
  }
  amcb->current_script = e;
  context->connected = 1;
  return attention.result(0);
}

extern "C" int32_t vqtread(ScriptContext *context, int32_t timeout, int32_t *timed_out) {
  AMCB *amcb = script_amcb(context);
  QLNK *link = script_link(context);
  *timed_out = 0;
  SocketElement *e = link->script_element;
  if (!e || !(e->flags & kElementFlagScript)) return RC_RLINK_READ_NOT_OPEN;
  if (link->terminal.tn3270) {
    if (timeout == 0) return 0;
    Attention attention(amcb);
    return attention.result(tn3270_read(context, timeout, timed_out));
  }
  TerminalLine &l = link->terminal;
  int32_t rc = 0;
  if (l.consumed >= l.filled) {
    {
      Attention attention(amcb);
      rc = attention.result(readtelnet(amcb, link, e, timeout, timed_out));
    }
    if (rc < 0) return rc;
    const bool port_wanted = !(e->flags & kElementFlagOnlyLink);
    if (int32_t taken = take_announcement(link, l.bytes, l.filled, port_wanted); taken != 0) {
      vqtzclo(e);
      link->script_element = nullptr;
      return taken;
    }
    if (*timed_out || l.consumed >= l.filled) return rc;
  }
  const uint8_t c = l.bytes[l.consumed++];
  context->character = c;
  if (link->trace_flags & kTraceTerminal)
    vqtdlog(link->trace_record, "TCP-vqtread() bufn=%d, c='%c'.%n", l.consumed, static_cast<int32_t>(c));
  return rc;
}

extern "C" int32_t vqtparm(ScriptContext *context, int32_t index, double value) {
  if (index != kParameterEopchar) return log_parameter(context, kMessageIgnored, index);
  // A NaN compares as the largest value; no character is negative.
  if (!std::isnan(value) && value >= 0 && value <= kLargestCharacter) {
    context->end_of_prompt = static_cast<uint8_t>(value);
    return 0;
  }
  if (int32_t rc = log_parameter(context, kMessageOutOfRange, index); rc != 0) return rc;
  wrmksub(1, static_cast<const void *>(kScriptParameterNames[index]),
          static_cast<uint64_t>(strlen(kScriptParameterNames[index])));
  return RC_RLINK_SCRIPT_PARAMETER;
}
