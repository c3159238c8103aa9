// The driver's applications (serve_applications.h). Serving one takes
// every conversation its queues hold, once: a start is received into the
// driver's buffers and accepted, a message received and replied to, an
// ended conversation let go; the echo application answers with the data
// it received, whatever its length up to the link's largest request data,
// the recording one keeps a copy of the last message (of at most
// kRlinkRecordRoom bytes) and answers with nothing. Data an application
// cannot take whole, and a receive that fails, are refused to the partner
// with the reason as the return code: the partner always hears back. Ending a conversation (convterm) is the
// application's last use of it. Conversation blocks are reached through the
// positions rlink_conversations.h fixes, the access method's routines
// through its operation vector.
#include "serve_applications.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "rc_common.h"
#include "rc_comms.h"
#include "tasks_queues.h"

namespace zynrik {
namespace {

// The largest data of one element the echo takes: the link's bound on a
// request's data.
constexpr int64_t kLongestEchoed = int64_t{1} << 24;

// Per element, storage that grows to the longest data received so far.
struct Buffer {
  uint8_t *data;
  int64_t room;
};
// Given back when the module is unloaded: the driver's storage lives as
// long as the module does, and nothing else can reach it after that.
struct Buffers {
  Buffer element[kRlinkMinfoElements];
  ~Buffers() {
    for (Buffer &b : element) free(b.data);
  }
  Buffer &operator[](int32_t i) { return element[i]; }
};
Buffers g_buffers;
uint8_t g_recorded[kRlinkRecordRoom];

// Room for `length` bytes in `b`; false without storage.
bool fit(Buffer &b, int64_t length) {
  if (length <= b.room) return true;
  auto *grown = static_cast<uint8_t *>(realloc(b.data, static_cast<size_t>(length)));
  if (!grown) return false;
  b.data = grown;
  b.room = length;
  return true;
}

uint8_t *block_of(TaskQueueElement *e) { return reinterpret_cast<uint8_t *>(e) - kRlinkCcbQueueOffset; }
RlinkMessageInfo *minfo_of(uint8_t *ccb) { return reinterpret_cast<RlinkMessageInfo *>(ccb + kRlinkCcbMinfoOffset); }
void set_code(uint8_t *ccb, int16_t code) { memcpy(ccb + kRlinkCcbRequestCodeOffset, &code, sizeof code); }
int16_t code_of(const uint8_t *ccb) {
  int16_t code = 0;
  memcpy(&code, ccb + kRlinkCcbRequestCodeOffset, sizeof code);
  return code;
}

int32_t call(void *amcb, int32_t slot, uint8_t *ccb) {
  RlinkOperation routine = nullptr;
  memcpy(&routine, static_cast<uint8_t *>(amcb) + kAmcbVectorOffset + 8 * static_cast<size_t>(slot), sizeof routine);
  return routine ? routine(ccb) : RC_NOT_AVAILABLE;
}

// The received data into the driver's buffers: whole, up to `most` bytes an
// element. Data longer than that (or than storage allows) is received cut,
// to drain it, and the answer is RC_RLINK_MESSAGE_CUT: a refusal.
int32_t receive(void *amcb, uint8_t *ccb, int64_t most) {
  RlinkMessageInfo *m = minfo_of(ccb);
  const int32_t count = m->count < 0 ? 0 : (m->count > kRlinkMinfoElements ? kRlinkMinfoElements : m->count);
  bool cut = false;
  for (int32_t i = 0; i < count; i++) {
    RlinkMinfoElement &e = m->element[i];
    Buffer &b = g_buffers[i];
    if (e.message_length > most || !fit(b, e.message_length)) {
      cut = true;
      e.message_length = b.room < most ? b.room : most;
      if (!fit(b, e.message_length)) e.message_length = 0;
    }
    e.message = e.message_length > 0 ? b.data : nullptr;
  }
  const int32_t rc = call(amcb, kRlinkMessageReceive, ccb);
  return cut && rc >= 0 ? static_cast<int32_t>(RC_RLINK_MESSAGE_CUT) : rc;
}

// Tells the partner its start or message was not taken, and why (`reason`,
// the receive's failure), with no answer data.
int32_t refuse(void *amcb, uint8_t *ccb, int16_t code, int32_t reason) {
  for (RlinkMinfoElement &e : minfo_of(ccb)->element) {
    e.answer = nullptr;
    e.answer_length = 0;
    e.answer_conversion = nullptr;
  }
  minfo_of(ccb)->retcode = static_cast<uint32_t>(reason);
  set_code(ccb, code);
  return call(amcb, kRlinkMessageReply, ccb);
}

// The answer halves: the data received (echo) or nothing.
void answer_with(uint8_t *ccb, bool echo) {
  RlinkMinfoElement *elements = minfo_of(ccb)->element;
  for (int32_t i = 0; i < kRlinkMinfoElements; i++) {
    RlinkMinfoElement &e = elements[i];
    const bool has = echo && i < minfo_of(ccb)->count && e.message_length > 0;
    e.answer = has ? e.message : nullptr;
    e.answer_length = has ? e.message_length : 0;
    e.answer_conversion = nullptr;
  }
  minfo_of(ccb)->retcode = 0;
}

void record(RlinkDriverApplicationRequest *r, uint8_t *ccb) {
  RlinkMessageInfo *m = minfo_of(ccb);
  const int64_t n = m->count > 0 && m->element[0].message ? m->element[0].message_length : 0;
  r->recorded_length = n;
  if (n > 0) memcpy(g_recorded, m->element[0].message, static_cast<size_t>(n));
  r->recorded = g_recorded;
}

// A start or message whose conversation ended while it waited (its link
// went) is taken as the end it now is.
int32_t end(void *amcb, uint8_t *ccb, RlinkDriverApplicationRequest *r) {
  r->ends++;
  return call(amcb, kRlinkConversationEnd, ccb);
}

int32_t serve(void *amcb, RlinkApplicationRecord *app, RlinkDriverApplicationRequest *r) {
  if (!amcb) return RC_NOT_AVAILABLE;
  const bool echo = app->kind == kRlinkServeEcho;
  const int64_t most = app->kind == kRlinkServeRecord ? kRlinkRecordRoom : kLongestEchoed;
  int32_t last = 0;
  TaskQueueElement *e = nullptr;
  while (wtqrem(&app->starts, &e) == 0 && e) {
    uint8_t *ccb = block_of(e);
    e = nullptr;
    r->starts++;
    if (code_of(ccb) == kRlinkEnd) {
      last = end(amcb, ccb, r);
      continue;
    }
    last = receive(amcb, ccb, most);
    if (last < 0) {
      refuse(amcb, ccb, kRlinkStartReject, last);
      continue;
    }
    answer_with(ccb, echo);
    set_code(ccb, kRlinkAccept);
    last = call(amcb, kRlinkMessageReply, ccb);
  }
  while (wtqrem(&app->messages, &e) == 0 && e) {
    uint8_t *ccb = block_of(e);
    e = nullptr;
    r->messages++;
    if (code_of(ccb) == kRlinkEnd) {
      last = end(amcb, ccb, r);
      continue;
    }
    last = receive(amcb, ccb, most);
    if (last < 0) {
      refuse(amcb, ccb, kRlinkMessageReject, last);
      continue;
    }
    if (app->kind == kRlinkServeRecord) record(r, ccb);
    answer_with(ccb, echo);
    set_code(ccb, kRlinkReply);
    last = call(amcb, kRlinkMessageReply, ccb);
  }
  while (wtqrem(&app->ends, &e) == 0 && e) {
    uint8_t *ccb = block_of(e);
    e = nullptr;
    last = end(amcb, ccb, r);
  }
  r->last_code = last;
  return 0;
}

}  // namespace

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
  r->starts = r->messages = r->ends = 0;
  if (app->kind == kRlinkServeNone) return r->result = 0;
  return r->result = serve(amcb, app, r);
}

}  // namespace zynrik
