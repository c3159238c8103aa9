// The remote terminal's output: what the sign-on terminal (or a started
// session's output pipe) sends after the sign-on is shown in the log of
// the link's owner, line by line, as REMOTE lines.
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "byte_strings.h"
#include "macro_variable.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "script_control_block.h"
#include "script_services.h"
#include "telnet_terminal.h"
#include "tn3270_screen.h"
#include "trace.h"
#include "util_transcoding.h"

namespace zyn::rlink {
namespace {


vy_reb_log_fn log_writer() {
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]) : nullptr;
}

const char *remote_name(const QLNK *link, char *room, size_t size) {
  if (link->host_name[0]) return link->host_name;
  size_t n = link->remote_length < 0 ? 0 : static_cast<size_t>(link->remote_length);
  if (n > sizeof link->remote_text) n = sizeof link->remote_text;
  while (n > 0 && link->remote_text[n - 1] == ' ') n--;
  if (n >= size) n = size - 1;
  memcpy(room, link->remote_text, n);
  room[n] = '\0';
  return room;
}

// Takes the telnet commands out of the bytes [from, end) of the line,
// answering each as the terminal's own reader does; IAC IAC is a data
// byte 255. A command cut off at the end is held for the next read. The
// end of the text.
int32_t strip_telnet(SocketElement *e, TerminalLine &l, int32_t from, int32_t end) {
  uint8_t *b = l.bytes;
  int32_t r = from, w = from;
  uint8_t options[kTerminalOptionByte + 1] = {};
  options[kTerminalOptionByte] = l.options;
  l.held = 0;
  while (r < end) {
    if (b[r] != kIac) {
      b[w++] = b[r++];
      continue;
    }
    uint8_t reply[kTelnetReplyRoom];
    int32_t eaten = 0, reply_length = 0, flags = e->flags;
    const int32_t rc = vqtztpr(nullptr, options, b + r, end - r, &eaten, reply, &reply_length, &flags);
    // An output pipe takes no answers; what cannot be sent is dropped.
    if (reply_length > 0) wqssend_DEST_443_25(e->socket, reply, reply_length, 0);
    if (rc < 0) break;
    r += eaten;
    if (rc == kTelnetPartial) {
      l.held = end - r;
      wzbmndi(b + r, b + w, l.held);
      break;
    }
    if (eaten == 0) {
      b[w++] = kIac;
      r += 2;
    }
  }
  return w;
}

bool blank(const char *text, int32_t length) {
  for (int32_t i = 0; i < length; i++)
    if (text[i] != ' ') return false;
  return true;
}

// Writes the complete lines of `text` and the 132-character pieces of the
// last one; the length of the unfinished rest at its end.
int32_t show_lines(const QLNK *link, char *text, int32_t length) {
  for (int32_t i = 0; i < length; i++)
    if (text[i] == '\0') text[i] = ' ';
  bool shown = false;
  int32_t start = 0;
  int32_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      const int32_t line = i - start;
      if (shown || !blank(text + start, line)) {
        show_remote(link, text + start, line);
        shown = true;
      }
      i++;
      if (i < length && (text[i] == '\r' || text[i] == '\n') && text[i] != c) i++;
      start = i;
      continue;
    }
    if (i - start + 1 == kRemotePiece) {
      show_remote(link, text + start, kRemotePiece);
      shown = true;
      start = i + 1;
    }
    i++;
  }
  return length - start;
}

void log_text(const QLNK *link, const char *text) {
  if (vy_reb_log_fn log = log_writer()) log(link->owner_reb ? link->owner_reb : current_reb(), "%s", text);
}

// The screen after a change: the heading, then every row that does not
// begin with an empty cell, without its trailing blanks.
void show_screen(const QLNK *link, const Screen3270 *s) {
  char name_room[sizeof link->remote_text + 1];
  char line[kScreenColumns + kHostNameRoom + 16];
  snprintf(line, sizeof line, "REMOTE(%s):", remote_name(link, name_room, sizeof name_room));
  log_text(link, line);
  for (int32_t row = 0; row < kScreenRows; row++) {
    const int32_t first = row * kScreenColumns;
    if (s->characters[first] == 0) continue;
    int32_t n = kScreenColumns;
    while (n > 0 && s->text[first + n - 1] == ' ') n--;
    memcpy(line, s->text + first, static_cast<size_t>(n));
    line[n] = '\0';
    log_text(link, line);
  }
}

// Full-screen mode: the host's data goes to the screen; a failed read ends
// the terminal.
void screen_noise(AMCB *amcb, QLNK *link, SocketElement *e) {
  int32_t flags = 1;
  if (rd3270(amcb, link, e, 0, nullptr, &flags) != 0) {
    clean_script(amcb, link);
    return;
  }
  const Screen3270 *s = screen_of(link);
  if (s && (flags & 2) && can_show_remote()) show_screen(link, s);
}

}  // namespace

void show_terminal_rest(QLNK *link) {
  TerminalLine &l = link->terminal;
  if (l.tn3270) return;
  const int32_t unread = l.filled - l.consumed;
  wzbmndi(l.bytes + l.consumed, l.bytes, unread + l.held);
  l.consumed = 0;
  l.filled = unread;
  if (!can_show_remote() || unread <= 0) return;
  const int32_t rest = show_lines(link, reinterpret_cast<char *>(l.bytes), unread);
  wzbmndi(l.bytes + unread - rest, l.bytes, rest + l.held);
  l.filled = rest;
}

bool can_show_remote() { return log_writer() != nullptr; }

void show_remote(const QLNK *link, const char *text, int32_t length) {
  vy_reb_log_fn log = log_writer();
  if (!log || !link || length < 0) return;
  char name_room[sizeof link->remote_text + 1];
  char line[kRemotePiece + kHostNameRoom + 16];
  const int32_t n = length > kRemotePiece ? kRemotePiece : length;
  snprintf(line, sizeof line, "REMOTE(%s): %.*s", remote_name(link, name_room, sizeof name_room), n, text);
  log(link->owner_reb ? link->owner_reb : current_reb(), "%s", line);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" void do_noise(SocketElement *e) {
  if (!e || !e->link || !e->owner) return;
  QLNK *link = e->link;
  AMCB *amcb = e->owner;
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-do_noise().");
  if (link->terminal.tn3270) {
    screen_noise(amcb, link, e);
    return;
  }
  TerminalLine &l = link->terminal;
  // Output nobody could be shown is dropped once the buffer is full.
  if (l.filled + l.held >= kTerminalLineRoom) l.filled = l.consumed = l.held = 0;
  int64_t received = kTerminalLineRoom - l.filled - l.held;
  const int32_t rc = wqsrecv_DEST_443_23(e->socket, l.bytes + l.filled + l.held, &received);
  if (rc != 0 || received <= 0) {
    clean_script(amcb, link);
    return;
  }
  const int32_t data = strip_telnet(e, l, l.filled, l.filled + l.held + static_cast<int32_t>(received));
  if (!can_show_remote()) {
    l.filled = data;
    return;
  }
  // The shown lines go; an unfinished line waits at the start for its end.
  const int32_t rest = show_lines(link, reinterpret_cast<char *>(l.bytes), data);
  wzbmndi(l.bytes + data - rest, l.bytes, rest + l.held);
  l.consumed = 0;
  l.filled = rest;
}
