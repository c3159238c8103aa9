// Matching a received request to an application of the connection block,
// and numbering the requests an application is handed.
#include <cctype>
#include <cstring>

#include "framing.h"
#include "hello_record.h"
#include "rc_comms.h"
#include "resolution.h"
#include "tasks_queues.h"
#include "tasks_services.h"
#include "tasks_signals.h"
#include "tasks_tcb.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

struct Target {
  char name[8];        // cut at the first NUL, blank-padded, upper-cased
  char text[9];        // the raw text as far as the first NUL
  int32_t text_length;
  uint32_t number;     // header bytes 24 to 27
};

// Reads the same header bytes as text and as a big-endian number. A number below 2^24 starts with
// a zero byte and so leaves the text empty and the name blank: 00 00 13 92 gives number 5010 and
// text length 0.
Target read_target(const uint8_t *header) {
  Target t{};
  const uint8_t *bytes = header + 24;
  while (t.text_length < 8 && bytes[t.text_length] != 0) t.text_length++;
  memcpy(t.text, bytes, static_cast<size_t>(t.text_length));
  memset(t.name, ' ', sizeof t.name);
  for (int32_t i = 0; i < t.text_length; i++) t.name[i] = static_cast<char>(toupper(static_cast<unsigned char>(t.text[i])));
  t.number = get_be32(bytes);
  return t;
}

// A decimal number of at least one digit followed by nothing but blanks.
bool decimal(const char *text, int32_t length, uint64_t *value) {
  int32_t i = 0;
  *value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
    *value = *value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Stopping here keeps the next multiplication by ten within 64 bits, however many digits
    // follow.
    if (*value > 0xFFFFFFFFu) return false;
  }
  if (i == 0) return false;
  while (i < length && text[i] == ' ') i++;
  return i == length;
}

// A target can give the port as a binary number, as decimal digits behind two leading characters
// ("AB5010" gives 5010), or as a service name that vqtzgpt resolves.
bool names_port(const Target &t, uint32_t port) {
  if (t.number == port) return true;
  uint64_t value = 0;
  if (t.text_length > 2 && decimal(t.text + 2, t.text_length - 2, &value) && value == port) return true;
  if (t.text_length > 0 && isalpha(static_cast<unsigned char>(t.text[0]))) {
    int32_t service = 0;
    if (vqtzgpt(t.text, t.text_length, &service) == 0 && static_cast<uint32_t>(service) == port) return true;
  }
  return false;
}

bool start_matches(const RlinkApplicationRecord *app, const Target &t, uint32_t listen_port) {
  if (memcmp(app->name, t.name, sizeof t.name) == 0) return true;
  if (names_port(t, listen_port)) return true;
  uint64_t value = 0;
  // The reverse case: a target with at most two characters of text is compared by number with the
  // digits in the application's own name, so 5010 finds "AB5010".
  return t.text_length <= 2 && decimal(app->name + 2, sizeof app->name - 2, &value) && value == t.number;
}

RlinkApplicationRecord *scan(QCCB *ccb, RlinkConnectionBlock *connection, const Target &t, uint32_t listen_port) {
  TaskQueue *q = &connection->applications;
  // A queue whose owner field does not point back at the queue is taken as holding no
  // applications.
  if (q->owner != q) return nullptr;
  const bool start = ccb->request_code == kRlinkStart;
  TaskQueueElement *cursor = nullptr;
  while (wtqfwd(q, &cursor) == 0 && cursor) {
    auto *app = reinterpret_cast<RlinkApplicationRecord *>(cursor);
    if (memcmp(app->key, ccb->request_header + 16, sizeof app->key) != 0) continue;
    if (!(app->flags & (kRlinkAppStarts | kRlinkAppMessages))) continue;
    // A start is matched by name or port. Any other request must belong to the application already
    // stored in the control block, and that one must still be on the queue under the same key.
    if (start ? start_matches(app, t, listen_port) : ccb->application == app) return app;
  }
  return nullptr;
}

}  // namespace

RlinkApplicationRecord *find_appl(QCCB *ccb, RlinkConnectionBlock *connection) {
  AMCB *amcb = ccb->owner;
  const uint32_t port = amcb ? amcb->listen_port : 0;
  Target t = read_target(ccb->request_header);
  RlinkApplicationRecord *app = connection ? scan(ccb, connection, t, port) : nullptr;
  static constexpr char kBlank[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // A start that matched nothing is tried once more with a blank name, which reaches an
  // application registered under blanks. The number stays in place for the port comparison. A name
  // that was already blank would just repeat the first scan.
  if (!app && connection && ccb->request_code == kRlinkStart && memcmp(t.name, kBlank, sizeof kBlank) != 0) {
    memset(t.name, ' ', sizeof t.name);
    memset(t.text, 0, sizeof t.text);
    t.text_length = 0;
    app = scan(ccb, connection, t, port);
  }
  if (app) {
    ccb->application = app;
    return app;
  }
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, "TCP-find_appl(). Matching application not found.");
  ccb->return_code = RC_RLINK_NO_APPLICATION;
  ccb->minfo.retcode = RC_RLINK_NO_APPLICATION;
  if (ccb->request_code == kRlinkStart) {
    // An unmatched start becomes a reject, sent without answer data; any other request becomes an
    // end, and no message is put here.
    ccb->request_code = kRlinkStartReject;
    ccb->minfo.element[0].answer = nullptr;
    ccb->minfo.element[0].answer_length = 0;
    ccb->minfo.element[0].answer_conversion = nullptr;
    if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, "TCP-convrjct().");
    put_message(ccb, 1);
  } else {
    ccb->request_code = kRlinkEnd;
  }
  return nullptr;
}

void bump_isnum(RlinkApplicationRecord *app, QCCB *ccb) {
  // The sequence moves while polling is held off, so that no task signal
  // runs between the two stores.
  TCB *self = wtselfo();
  if (self) self->poll_hold++;
  // Incrementing INT64_MAX would overflow, so the count restarts at 1 and the flag records the
  // wrap.
  if (app->sequence >= INT64_MAX || app->sequence < 0) {
    app->sequence = 1;
    app->flags |= kRlinkAppWrapped;
  } else {
    app->sequence++;
  }
  ccb->sequence = app->sequence;
  // Polls only when the last hold is gone, so a caller's own hold stays effective.
  if (self && --self->poll_hold == 0) wtpoll();
}

}  // namespace zyn::rlink
