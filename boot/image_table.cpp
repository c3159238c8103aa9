// The image table of the diagnostic display (`vicde`): one boxed row pair
// per mapped image (its code range, then its data range) with the image's
// application type, whether it is active, whether it could be unloaded and
// the task that loaded it; then the count and sizes. The whole table is
// built before the first line is written, since writing to the log
// allocates and could load or drop what the rows describe.
#include <cstring>

#include "images_internal.h"
#include "memory_pool.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

using namespace zyn::boot;

namespace {

constexpr int kNameField = 8;
constexpr int kTypeField = 5;
constexpr int kActiveField = 3;
constexpr int kTaskField = 20;

const char kRuler[] = "+--------+-----+------+---+--------------------+----------------+----------------+----+";
const char kTitle[] = "|Img Name|ApTyp|Active|Del|      TaskName      |     Address    |      Size      |Type|";
// The address columns are 16 hexadecimal digits ("%16lx"), the width the
// display has always had for an address.
const char kCodeRow[] = "|%8.8s|%5.5s|  %3.3s | %c |%20.20s|%16lx|%16lx|%4.4s|";
const char kDataRow[] = "|        |     |      |   |                    |%16lx|%16lx|%4.4s|";
const char kSummary[] = "Images = %d  Size = %dK, Deletable Images = %d Size = %dK";

// Component types and what the table calls them.
struct AppType {
  int64_t component_type;
  const char *shown;
};
constexpr AppType kAppTypes[] = {{2, "ENG  "}, {3, "PROC "}, {4, "CAPUS"}, {5, "OS   "}, {6, "OSALT"}, {7, "RES  "}};
constexpr int64_t kComponentNeverDeletable = 4;

struct ImageRow {
  uint64_t code_address;
  uint64_t code_size;
  uint64_t data_address;
  uint64_t data_size;
  int32_t deletable;
  char name[kNameField + 1];
  char app_type[kTypeField + 1];
  char active[kActiveField + 1];
  char task[kTaskField + 1];
};

const char *app_type_of(const PIDB *image) {
  const auto *component = static_cast<const ComponentDescriptor *>(image->component);
  if (!component) return "HOST ";
  for (const AppType &t : kAppTypes)
    if (t.component_type == component->type) return t.shown;
  return image->sub_next ? "BUNDL" : "CAP  ";
}

// The supervisor's own descriptor has no name: a zero byte followed by a
// zero or a blank.
void fill_name(char *out, const PIDB *image) {
  if (image->name[0] == '\0' && (image->name[1] == '\0' || image->name[1] == ' '))
    memset(out, ' ', kNameField);
  else
    memcpy(out, image->name, kNameField);
  out[kNameField] = '\0';
}

// The task of the oldest use made by loading; false when there is none, or
// its owner is no task any more.
bool fill_task(char *out, const PIDB *image) {
  memset(out, ' ', kTaskField);
  out[kTaskField] = '\0';
  const ImageUse *loaded = nullptr;
  for (const ImageUse *u = image->uses; u; u = u->next_of_image)
    if (u->kind == USE_LOADED) loaded = u;
  TaskInfo info{};
  if (!loaded || wtinfo(loaded->owner, &info) != 0) return false;
  if (info.name && info.name_length > 0)
    memcpy(out, info.name, static_cast<size_t>(info.name_length < kTaskField ? info.name_length : kTaskField));
  return true;
}

bool serves_destination_in_use(PIDB *image) {
  for (int32_t d = 0; d < kDestinations; ++d)
    if (serves(image, d) && destination_in_use(d)) return true;
  return false;
}

void fill_row(ImageRow &row, PIDB *image, bool no_unload) {
  row.code_address = image->code_address;
  row.code_size = image->code_size;
  row.data_address = image->data_address;
  row.data_size = image->data_size;
  fill_name(row.name, image);
  memcpy(row.app_type, app_type_of(image), kTypeField + 1);
  row.deletable = fill_task(row.task, image) ? 0 : 1;
  memset(row.active, ' ', kActiveField);
  row.active[kActiveField] = '\0';
  if (no_unload) {
    row.deletable = 0;
    return;
  }
  const bool active = image->uses || serves_destination_in_use(image);
  memcpy(row.active, active ? "YES" : " NO", kActiveField);
  const auto *component = static_cast<const ComponentDescriptor *>(image->component);
  if (component && component->type == kComponentNeverDeletable)
    row.deletable = 0;
  else if (component && !active)
    row.deletable = 1;
}

}  // namespace

extern "C" int32_t vicde(void) {
  ImageManagerBlock *ib = images();
  int64_t count = 0;
  for (PIDB *p = ib ? ib->loaded : nullptr; p; p = p->older)
    if (p->code_address) ++count;
  auto *scratch = static_cast<MemoryPool *>(gcb()->kernel_reb_pool);
  const uint64_t bytes = sizeof(ImageRow) * static_cast<uint64_t>(count);
  void *block = scratch ? scratch->allocate(scratch, bytes, static_cast<int32_t>(WM_NOWAIT)) : nullptr;
  if (!block) return RC_NOMEM;
  auto *rows = static_cast<ImageRow *>(block);  // a block for no rows is never read

  const bool no_unload = ib && (ib->widebug & WIDEBUG_NOIMGUNLOAD);
  int64_t n = 0;
  for (PIDB *p = ib ? ib->loaded : nullptr; p && n < count; p = p->older)
    if (p->code_address) fill_row(rows[n++], p, no_unload);

  MessageVector *mv = gcb()->message_vector;
  auto log = mv ? reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]) : nullptr;
  TaskManagerBlock *tb = gcb()->task_block;
  REB *reb = tb && tb->current_task ? tb->current_task->current_reb : nullptr;
  int64_t total_kib = 0, deletable_count = 0, deletable_kib = 0;
  if (log) {
    log(reb, kRuler);
    log(reb, kTitle);
    log(reb, kRuler);
  }
  for (int64_t i = 0; i < n; ++i) {
    const ImageRow &r = rows[i];
    const int64_t kib = static_cast<int64_t>((r.code_size + r.data_size) >> 10);
    total_kib += kib;
    if (r.deletable) {
      deletable_kib += kib;
      ++deletable_count;
    }
    if (!log) continue;
    log(reb, kCodeRow, r.name, r.app_type, r.active, static_cast<int64_t>(r.deletable ? 'Y' : 'N'), r.task,
        r.code_address, r.code_size, "CODE");
    log(reb, kRuler);
    log(reb, kDataRow, r.data_address, r.data_size, "DATA");
    log(reb, kRuler);
  }
  if (log) log(reb, kSummary, n, total_kib, deletable_count, deletable_kib);
  if (block != WM_EMPTY_BLOCK) scratch->free(scratch, block, bytes, 0);
  return 0;
}
