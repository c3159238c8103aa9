// The remote terminal's output: what the sign-on terminal (or a started
// session's output pipe) sends after the sign-on is shown in the log of
// the link's owner, line by line, as REMOTE lines.
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "macro_variable.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "script_control_block.h"
#include "script_services.h"
#include "trace.h"
#include "util_transcoding.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kLineBufferRoom = 1023;
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;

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

// Takes the telnet commands out of the bytes (from each IAC), answering
// every option the remote side asks for or offers with a refusal; an
// IAC IAC is a data byte 255. A command cut off at the end stays for the
// next read. The bytes kept.
int32_t strip_telnet(SocketElement *e, uint8_t *bytes, int32_t length, int32_t *kept_tail) {
  int32_t out = 0, i = 0;
  uint8_t reply[3 * kLineBufferRoom];
  int32_t reply_length = 0;
  *kept_tail = 0;
  while (i < length) {
    if (bytes[i] != kIac) {
      bytes[out++] = bytes[i++];
      continue;
    }
    if (i + 1 >= length) break;
    const uint8_t command = bytes[i + 1];
    if (command == kIac) {
      bytes[out++] = kIac;
      i += 2;
    } else if (command >= kWill && command <= kDont) {
      if (i + 2 >= length) break;
      reply[reply_length++] = kIac;
      reply[reply_length++] = command == kDo || command == kDont ? kWont : kDont;
      reply[reply_length++] = bytes[i + 2];
      i += 3;
    } else if (command == kSb) {
      int32_t k = i + 2;
      while (k + 1 < length && !(bytes[k] == kIac && bytes[k + 1] == kSe)) k++;
      if (k + 1 >= length) break;
      i = k + 2;
    } else {
      i += 2;
    }
  }
  // An unfinished command: kept after the data for the next read.
  const int32_t tail = length - i;
  if (tail > 0) memmove(bytes + out, bytes + i, static_cast<size_t>(tail));
  *kept_tail = tail;
  if (reply_length > 0) wqssend_DEST_443_25(e->socket, reply, reply_length, 0);
  return out;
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

}  // namespace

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
  auto *pool = static_cast<MemoryPool *>(amcb->pool);
  if (!link->terminal_buffer) {
    link->terminal_buffer = static_cast<uint8_t *>(vmalloc_handler(pool, kLineTerminalBytes, WM_ZERO | WM_NOWAIT));
    link->terminal_fill = link->terminal_examined = 0;
    if (!link->terminal_buffer) return;
  }
  uint8_t *buffer = link->terminal_buffer;
  // Output nobody could be shown is dropped once the buffer is full.
  if (link->terminal_examined >= kLineBufferRoom) link->terminal_fill = link->terminal_examined = 0;
  int64_t received = kLineBufferRoom - link->terminal_examined;
  const int32_t rc = wqsrecv_DEST_443_23(e->socket, buffer + link->terminal_examined, &received);
  if (rc != 0 || received <= 0) {
    clean_script(amcb, link);
    return;
  }
  int32_t tail = 0;
  const int32_t held = link->terminal_examined;
  const int32_t data = held + strip_telnet(e, buffer + held, static_cast<int32_t>(received), &tail);
  if (!can_show_remote()) {
    link->terminal_examined = data + tail;
    return;
  }
  const int32_t rest = show_lines(link, reinterpret_cast<char *>(buffer), data);
  memmove(buffer, buffer + data - rest, static_cast<size_t>(rest + tail));
  link->terminal_fill = 0;
  link->terminal_examined = rest + tail;
}
