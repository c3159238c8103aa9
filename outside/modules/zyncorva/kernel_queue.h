// The main image's kernel message queue: the queue the kernel REB registers
// under "__KERNEL_MSG_HDL", the object lookup of message-vector slot 50
// through which the supervisor finds it, and the wait for the shutdown
// request the supervisor sends there.
#pragma once
#include <cstdint>

#include "tasks_ecb.h"

namespace zyn::zyncorva {

// Creates the queue, owned by the running (kernel) task, with a reader and
// a writer, and registers it for the running task's current REB; false when
// any step fails (nothing is left registered then).
bool open_kernel_queue();
// Destroys the queue and forgets the registration.
void close_kernel_queue();

// Message-vector slot 50: (REB, kind, name, name length, &handle, 0). A
// queue (kind 2) the REB registered under the name answers 0 and the id of a
// handle open for writing; anything else RC_MSGQ_NOT_FOUND.
int32_t find_object(void *reb, int32_t kind, const char *name, int32_t name_length, int32_t *handle,
                    int64_t reserved);

// Waits for the shutdown request: 0 once it has arrived, non-zero when the
// queue fails (it was never opened, or went away under the wait). Anything
// else the queue receives is taken and dropped.
int32_t wait_for_shutdown_request();
// Has `ecb` posted (once) when the queue holds a message, so that a task
// can wait for the shutdown request beside other events; false when the
// queue fails.
bool watch_for_shutdown_request(ECB *ecb);
// Takes what the queue holds without waiting: true when the shutdown
// request was among it.
bool take_shutdown_request();

}  // namespace zyn::zyncorva
