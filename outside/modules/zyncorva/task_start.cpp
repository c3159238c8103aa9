// Tasks the main image starts for itself.
#include "task_start.h"

#include "base_gcb.h"
#include "boot_images.h"
#include "tasks_services.h"

namespace zyn::zyncorva {

TCB *start_module_task(const char *name, const char *load_name, ComponentEntry entry,
                       ComponentDescriptor *component, int32_t flags) {
  // Overwrites whatever stack size the caller put in the descriptor.
  component->stack_size = 0;
  // The name is set up with its entry and descriptor before the load below asks for the sub-image
  // by name.
  if (viname(name, entry, component, static_cast<PIDB *>(v_global_pidb_anchor)) != 0) return nullptr;
  void *use = nullptr;
  if (wiloadv(&use, load_name, 256, 1, 0, reinterpret_cast<void *>(1)) != 0) return nullptr;
  TCB *task = nullptr;
  if (wtcreat(&task, name, 8, reinterpret_cast<void *>(1), flags) != 0) return nullptr;
  // The new task gets its REB through the last argument, taken from the same parent value 1 that
  // the load and the creation use.
  if (wtmerge(task, use, reinterpret_cast<void *>(1), nullptr, nullptr, 0, nullptr,
              wtrcgov(reinterpret_cast<void *>(1))) != 0)
    return nullptr;
  return task;
}

}  // namespace zyn::zyncorva
