// System tasks: vtcrtsk makes one as a sub-image of the supervisor's own
// image (so it runs, is listed and is deleted like any task), and the event
// task is created at start and again whenever it is deleted while the task
// manager runs.
#include <cstring>

#include "options_services.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int64_t kDefaultSystemStack = 16384;
constexpr int32_t kNameLength = 8;
constexpr int32_t kEventPriority = 0;
constexpr int64_t kEventStack = 0x4000;

// The pseudo-image control record of the system tasks, which the image
// manager reads as their component descriptor (ten words): the stack size
// of the task being made, the rest zero.
int64_t control_record[10];

}  // namespace

extern "C" {

int32_t vtcrtsk(void *parent, const char *name, TaskEntry entry, int32_t priority, int64_t stack_size, TCB **out) {
  const VtNeighbours &n = neighbours();
  if (!n.name_image || !n.load_image) {
    if (out) *out = nullptr;
    return 0;
  }
  control_record[0] = stack_size == 0 ? kDefaultSystemStack : stack_size;
  TCB *t = nullptr;
  const auto length = static_cast<int32_t>(strnlen(name, kNameLength));
  // Image names are eight bytes, blank-padded; a shorter name is read no
  // further than its end.
  char image_name[kNameLength];
  memset(image_name, ' ', sizeof image_name);
  memcpy(image_name, name, static_cast<size_t>(length));
  if (int32_t rc = wtcreat(&t, name, length, parent, WTCREAT_SYSTEM)) return rc;
  if (int32_t rc = wtstpri(t, priority)) return rc;
  if (int32_t rc = n.name_image(image_name, entry, control_record)) return rc;
  void *image = nullptr;
  if (int32_t rc = n.load_image(&image, image_name, t)) return rc;
  TCB *creator = resolve(parent);
  REB *reb = creator ? creator->current_reb : nullptr;
  if (int32_t rc = wtmerge(t, image, parent, nullptr, nullptr, 0, nullptr, reb)) return rc;
  if (out) *out = t;
  return 0;
}

void vvtcevnt(void) {
  TaskManagerBlock *b = tmb();
  // A deletion the previous event task left half done is finished first.
  TCB *unfinished = b->task_being_deleted;
  b->task_being_deleted = nullptr;
  TCB *t = nullptr;
  int32_t rc = vtcrtsk(b->main_task, "EVENTTSK", vvtevnt, kEventPriority, kEventStack, &t);
  if (rc != 0) wynever(rc, "vtinit", "Cannot Create event task");
  b->event_task = t;
  if (unfinished && unfinished->state != TASK_ZOMBIE && unfinished->deletion_phase != DELETION_FINISHED) {
    unfinished->deletion_link = b->deletion_queue;
    b->deletion_queue = unfinished;
    b->flags |= TM_EVENT_WORK;
  }
}

}  // extern "C"
