// Task-manager entry points the start-up calls before their part of the
// task manager is built go here, listed in include/pending.h; none at
// present.
#include "base_gcb.h"
#include "options_message_vector.h"
#include "tasks_services.h"
#include "options_services.h"
#include "vt_internal.h"

// Services of the task manager's later parts that the built parts already
// call. Each does the least its callers need: nothing, success.
extern "C" {
}
