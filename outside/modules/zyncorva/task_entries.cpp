// Tasks modules run below a parent task: a handle on the module's named
// sub-image (loaded for the parent, with the REB the tasks start under) and
// the task made from a 120-byte task record, ending with its end ECB.
#include <cstring>
#include <new>

#include "base_message_vector.h"
#include "boot_images.h"
#include "rc_common.h"
#include "task_start.h"
#include "tasks_ecb.h"
#include "tasks_services.h"

namespace zyn::zyncorva {
namespace {

struct TaskEntryHandle {
  void *use;    // the image, loaded for the parent
  void *reb;
  void *parent;
};

void *task_entry(void *parent, void *reb, const char *name) {
  if (!name) return nullptr;
  void *use = nullptr;  // the image manager lowers the 8-character name itself
  if (wiloadv(&use, name, 256, 1, 0, parent) != 0 || !use) return nullptr;
  auto *handle = new (std::nothrow) TaskEntryHandle{use, reb, parent};
  if (!handle) widelet(static_cast<ImageUse *>(use), 0);
  return handle;
}

void task_entry_release(void *entry) {
  auto *handle = static_cast<TaskEntryHandle *>(entry);
  if (!handle) return;
  widelet(static_cast<ImageUse *>(handle->use), 0);
  delete handle;
}

int32_t task_create(MvTaskRecord *record, void **task) {
  if (!record || !task || !record->entry) return RC_NOT_AVAILABLE;
  *task = nullptr;
  auto *handle = static_cast<TaskEntryHandle *>(record->entry);
  TCB *t = nullptr;
  if (int32_t rc = wtcreat(&t, record->name, 8, record->parent, 0); rc != 0) return rc;
  if (int32_t rc = wtmerge(t, handle->use, record->parent, nullptr, static_cast<ECB *>(record->end_ecb), 0, nullptr,
                           handle->reb);
      rc != 0)
    return rc;
  *task = t;
  return 0;
}

// Nothing of the main image's is held by such a task when it ends.
void task_end_exit(int32_t, TCB *) {}

}  // namespace

void install_task_entries(void **vector) {
  vector[kMvTaskEntry] = reinterpret_cast<void *>(&task_entry);
  vector[kMvTaskCreate] = reinterpret_cast<void *>(&task_create);
  vector[kMvTaskEntryRelease] = reinterpret_cast<void *>(&task_entry_release);
  vector[kMvTaskEndExit] = reinterpret_cast<void *>(&task_end_exit);
}

}  // namespace zyn::zyncorva
