// Tasks the main image starts for itself: a sub-image of its own named for
// the task, loaded under the running task and started as a task under the
// main image's REB (a task without one would never start).
#pragma once
#include <cstdint>

#include "boot_module_entry.h"
#include "tasks_tcb.h"

namespace zyn::zyncorva {

// `name` is the task's 8-character name (blank padded), `load_name` the
// sub-image's name in lower case; `component` lives as long as the task.
// Null when any step fails.
TCB *start_module_task(const char *name, const char *load_name, ComponentEntry entry,
                       ComponentDescriptor *component, int32_t flags);

}  // namespace zyn::zyncorva

namespace zyn::zyncorva {

// Words 36, 37, 48 and 49 of the message vector: named images and tasks
// made below a parent for the modules that run tasks of their own.
void install_task_entries(void **vector);

}  // namespace zyn::zyncorva
