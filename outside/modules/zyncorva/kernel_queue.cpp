// The kernel REB's message queue of the stand-in main image. The supervisor
// asks the main image to end by sending this queue the shutdown request
// (EVENTTSK does so the first time it forwards an attention); the queue is
// found through the main image's object lookup, which answers only for the
// REB that registered it.
#include "kernel_queue.h"

#include <cstring>

#include "options_message_vector.h"
#include "rc_msgq.h"
#include "tasks_kernel_message.h"
#include "tasks_msgq.h"
#include "tasks_services.h"

namespace zyn::zyncorva {
namespace {

// The one registered object. The queue ids are checked by every queue
// routine, so a registration that outlives its queue answers a stale id
// that whsend refuses, never a freed record.
struct Registration {
  void *reb;
  int32_t queue;
  int32_t reader;
  int32_t writer;
};
Registration kernel{};

}  // namespace

bool open_kernel_queue() {
  REB *reb = wtrcgov(reinterpret_cast<void *>(1));
  if (!reb || kernel.queue != 0) return false;
  Registration r{reb, 0, 0, 0};
  if (whcreat(0, &r.queue, 0, 0, nullptr, 0) != 0) return false;
  if (whopen(r.queue, &r.reader, WH_ACCESS_READ, nullptr) != 0 ||
      whopen(r.queue, &r.writer, WH_ACCESS_WRITE, nullptr) != 0) {
    whdstry(r.queue);
    return false;
  }
  kernel = r;
  return true;
}

void close_kernel_queue() {
  int32_t queue = kernel.queue;
  kernel = Registration{};
  if (queue != 0) whdstry(queue);
}

int32_t find_object(void *reb, int32_t kind, const char *name, int32_t name_length, int32_t *handle, int64_t) {
  if (!handle || !name || kernel.queue == 0 || reb != kernel.reb || kind != kObjectMessageQueue ||
      name_length != kKernelQueueNameLength || memcmp(name, kKernelQueueName, kKernelQueueNameLength) != 0)
    return RC_MSGQ_NOT_FOUND;
  *handle = kernel.writer;
  return 0;
}

namespace {

// Takes one message: 0 and *shutdown set when it was the request; a code
// when none could be taken (RC_MSGQ_NO_MESSAGE: none waits, without `wait`).
int32_t take_one(bool wait, bool *shutdown) {
  *shutdown = false;
  if (kernel.queue == 0) return RC_MSGQ_NO_QUEUE;
  // One word more than the request, so that a longer message shows as
  // longer rather than cut to the request's size.
  int32_t words[kKernelMessageBytes / 4 + 1] = {};
  WhDescriptor d{};
  d.address = words;
  d.length = sizeof words;
  int32_t rc = whrecv(kernel.reader, &d, (wait ? WH_RECV_WAIT : 0) | WH_RECV_TRUNCATE, nullptr);
  if (rc != 0) return rc;
  // Read before a synchronous sender is released: from then on its
  // message (one sent by reference is the sender's own storage) may be gone.
  int32_t first = 0;
  if (d.address && d.length >= static_cast<int64_t>(sizeof first)) memcpy(&first, d.address, sizeof first);
  if (d.flags & WH_MSG_SYNC) whsync(kernel.reader, d.sync_number, 0);
  *shutdown = d.length == kKernelMessageBytes && first == kKernelShutdownRequest;
  return 0;
}

}  // namespace

int32_t wait_for_shutdown_request() {
  for (;;) {
    bool shutdown = false;
    if (int32_t rc = take_one(true, &shutdown); rc != 0) return rc;
    if (shutdown) return 0;
  }
}

bool watch_for_shutdown_request(ECB *ecb) {
  if (kernel.queue == 0) return false;
  // The watch keeps the handle list and writes to it when it ends: a list
  // of the module's own, never a caller's stack.
  static int32_t watched[1];
  watched[0] = kernel.reader;
  return whslct(1, watched, 0, ecb) == 0;
}

bool take_shutdown_request() {
  bool any = false;
  for (bool shutdown = false; take_one(false, &shutdown) == 0;) any = any || shutdown;
  return any;
}

}  // namespace zyn::zyncorva
