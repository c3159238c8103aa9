// What keeps a loaded image mapped while something may still call into it:
// routine addresses handed to a task or a REB pin the image (vid2g, vidv2g,
// vir2g, virv2g), a task that called into a destination gets a use of the
// serving image on request (wis2idb), and widelet ends one use, unloading
// the image when it was the last.
#include <cstring>

#include "images_internal.h"
#include "rc_common.h"
#include "rc_image.h"
#include "tasks_services.h"

using namespace zyn::boot;

namespace {

constexpr int32_t kUseByteReset = 1;  // vvtssiu mode: the task's byte back to 1

// The pin of this owner on the image, if it has one.
ImageUse *pin_of(PIDB *image, void *owner, int32_t kind) {
  for (ImageUse *u = image->uses; u; u = u->next_of_image)
    if (u->kind == kind && u->owner == owner) return u;
  return nullptr;
}

int32_t pin_task(void *task, PIDB *image) {
  if (task == reinterpret_cast<void *>(1)) task = current_task();
  if (pin_of(image, task, USE_TASK_PIN)) return 0;
  return new_use(image, task, USE_TASK_PIN) ? 0 : RC_NOMEM;
}

int32_t pin_reb(REB *reb, PIDB *image) {
  if (pin_of(image, reb, USE_REB_PIN)) return 0;
  return new_use_on(image, reb, USE_REB_PIN, reb_uses(reb)) ? 0 : RC_NOMEM;
}

// Unlinks a use from its owner's list.
void unlink_from_owner(ImageUse *use) {
  ImageUse **head = use->kind == USE_REB_PIN ? reb_uses(static_cast<REB *>(use->owner)) : task_uses(use->owner);
  for (ImageUse **p = head; *p; p = &(*p)->next_of_owner)
    if (*p == use) {
      *p = use->next_of_owner;
      return;
    }
}

// A named sub-image without uses leaves its parent's chain; the parent
// stands in for it from then on.
PIDB *drop_named_sub(PIDB *image) {
  if (!(image->flags & PIDB_NAMED_SUB) || !image->parent) return image;
  PIDB *parent = image->parent;
  vt_raise_attention_hold();
  if (image->sub_prev)
    image->sub_prev->sub_next = image->sub_next;
  else
    parent->sub_next = image->sub_next;
  if (image->sub_next) image->sub_next->sub_prev = image->sub_prev;
  vt_lower_attention_hold();
  free_pidb(image);
  return parent;
}

}  // namespace

namespace zyn::boot {

void free_use(ImageUse *use) { vmfree_handler(images()->use_pool, use, sizeof *use, 0); }

}  // namespace zyn::boot

extern "C" {

int32_t vid2g(void *routine, void **out, void *task, PIDB *image) {
  *out = routine;
  if (!routine) return 0;
  return pin_task(task, image);
}

int32_t vidv2g(void *const *source, void **target, int64_t count, void *task, PIDB *image) {
  int32_t rc = pin_task(task, image);
  if (rc != 0) return rc;
  for (int64_t i = 0; i < count; ++i) target[i] = source[i];
  return 0;
}

int32_t vir2g(void *routine, void **out, REB *reb, PIDB *image) {
  if (!image) {
    *out = nullptr;
    return RC_NOT_AVAILABLE;
  }
  *out = routine;
  if (!routine) return 0;
  return pin_reb(reb, image);
}

int32_t virv2g(void *const *source, void **target, int64_t count, REB *reb, PIDB *image) {
  if (!image) return RC_NOT_AVAILABLE;
  int32_t rc = pin_reb(reb, image);
  if (rc != 0) return rc;
  for (int64_t i = 0; i < count; ++i) target[i] = source[i];
  return 0;
}

int32_t wis2idb(void **out, int64_t destination) {
  int32_t d = static_cast<int32_t>(destination & 0xFFFF);
  if (d >= kDestinations || !pidb_table()[d]) return RC_IMAGE_NO_USE;
  void *task = current_task();
  for (ImageUse *u = *task_uses(task); u; u = u->next_of_owner)
    if (u->destination == d && u->kind == USE_LOADED) {
      *out = u;
      return 0;
    }
  // Before any task runs, the supervisor's own use array is the one marked.
  bool called_in = gcb()->running_tcb ? vvtssiu(d, task, 0) == 1 : gcb()->use_array[d] == 0;
  if (!called_in) return RC_IMAGE_NO_USE;
  ImageUse *use = new_use(pidb_table()[d], task, USE_LOADED);
  if (!use) return RC_IMAGE_NO_USE;
  use->destination = d;
  *out = use;
  return 0;
}

int32_t widelet(ImageUse *use, int32_t force) {
  vt_raise_attention_hold();
  if (!use || !use->image || !unlink_from_image(use)) {
    vt_lower_attention_hold();
    return RC_IMAGE_NO_USE;
  }
  unlink_from_owner(use);
  vt_lower_attention_hold();
  if (use->destination != 0) vvtssiu(use->destination, use->owner, kUseByteReset);
  PIDB *image = use->image;
  free_use(use);
  if (!image->uses) vviunld(drop_named_sub(image), force);
  return 0;
}

}  // extern "C"
