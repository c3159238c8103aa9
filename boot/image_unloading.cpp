// Unloading images: vviunld when nothing holds an image any more, the
// dynamic loader's close (hipurge), the resource thief's hook (virthf), and
// the options that steer unloading: WIDEBUG, LOADMEMSIZE and PURGE.
//
// An idle image loses its destinations (their termination routines run) but
// stays mapped unless something asks for the unload; the next call into a
// destination then starts it again without a new dlopen.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "images_internal.h"
#include "options_services.h"
#include "rc_image.h"
#include "rc_options.h"
#include "tasks_services.h"
#include "util_services.h"
#include "util_strings.h"

using namespace zyn::boot;

namespace {

constexpr uint64_t kLoadMemSizeLimit = uint64_t{1} << 53;
constexpr int32_t kLoadMemSizeEvery = 1;  // every idle image is unloaded at once
constexpr int32_t kForceUnload = 1;       // vviunld force bit 0

// Set while PURGE ends the uses of the image it purges, so that it learns
// when one of them already removed the image.
const PIDB *purge_target = nullptr;
bool purge_target_freed = false;

void forget(PIDB *top) {
  unlink_loaded(top);
  free_path(top->path);
  free_sub_images(top);
  if (top == purge_target) purge_target_freed = true;
  free_pidb(top);
}

bool any_sub_used(const PIDB *top) {
  for (const PIDB *sub = top->sub_next; sub; sub = sub->sub_next)
    if (sub->uses) return true;
  return false;
}

// Destinations served by the image, called through the termination routine
// of their vector (unless withdrawn already) and cleared.
void withdraw_destinations(PIDB *top) {
  for (int32_t d = 0; d < kDestinations; ++d) {
    if (!serves(top, d)) continue;
    if (!destination_unserved(d)) {
      auto **slot0 = static_cast<void **>(gcb()->dest_table[d]);
      if (slot0[1]) reinterpret_cast<void (*)(void)>(slot0[1])();
    }
    pidb_table()[d] = nullptr;
  }
}

bool pinned_or_called(const PIDB *top) {
  for (const PIDB *p = top; p; p = p == top ? top->sub_next : p->sub_next)
    for (const ImageUse *u = p->uses; u; u = u->next_of_image)
      if (u->kind != USE_LOADED) return true;
  for (int32_t d = 0; d < kDestinations; ++d)
    if (serves(const_cast<PIDB *>(top), d) && destination_in_use(d)) return true;
  return false;
}

}  // namespace

namespace zyn::boot {

bool serves(PIDB *top, int32_t destination) {
  PIDB *p = pidb_table()[destination];
  return p && top_of(p) == top;
}

bool destination_in_use(int32_t destination) {
  if (vvtssiu(destination, nullptr, 0) == 1) return true;
  TaskManagerBlock *tb = gcb()->task_block;
  if (auto *main = static_cast<TCB *>(tb ? tb->main_tcb : nullptr))
    if (main->use_array && main->use_array[destination] == 0) return true;
  return gcb()->use_array && gcb()->use_array[destination] == 0;
}

}  // namespace zyn::boot

extern "C" {

int32_t vviunld(PIDB *image, int32_t force) {
  PIDB *top = top_of(image);
  if (top->uses || any_sub_used(top)) return RC_IMAGE_KEPT;
  // The supervisor's own image: its vectors end the whole process (slot 1
  // of wtbl is vaterm), and it is never unloaded.
  if (top == own_pidb()) return RC_IMAGE_KEPT;
  for (int32_t d = 0; d < kDestinations; ++d)
    if (serves(top, d) && destination_in_use(d)) return RC_IMAGE_KEPT;

  ImageManagerBlock *ib = images();
  if (image_mapped(top)) {
    withdraw_destinations(top);
    const bool asked = (ib->widebug & WIDEBUG_IMGUNLOAD) || (top->flags & PIDB_SINGLE_OWNER) ||
                       (force & kForceUnload) || ib->loadmemsize == kLoadMemSizeEvery;
    if ((top->flags & PIDB_NEVER_UNLOAD) || (ib->widebug & WIDEBUG_NOIMGUNLOAD) || !asked) return RC_IMAGE_KEPT;
    hipurge(top);
  } else {
    for (int32_t d = 0; d < kDestinations; ++d)
      if (serves(top, d)) pidb_table()[d] = nullptr;
  }
  forget(top);
  return 0;
}

int32_t hipurge(PIDB *image) {
  if (!image->handle) return 0;
  if (dlclose(image->handle) != 0) {
    const char *why = dlerror();
    printf("dlclose() FAILED FOR: %s\n", image->path ? image->path : "");
    printf("%s\n", why ? why : "");
    fflush(stdout);
  } else {
    --images()->loaded_count;
  }
  // Forgotten either way: the handle is not used again.
  image->handle = nullptr;
  image->code_address = 0;
  return 0;
}

int32_t virthf(int32_t kinds) {
  if (!(kinds & 1) || (images()->widebug & WIDEBUG_NOIMGUNLOAD)) return 0;
  int32_t freed = 0;
  for (PIDB *top = images()->loaded; top;) {
    PIDB *older = top->older;
    if (top->handle && !top->uses && vviunld(top, kForceUnload) == 0) freed = 1;
    top = older;
  }
  return freed;
}

int32_t vi_set_widebug(const char *value, int32_t length) {
  static const struct {
    const char *word;
    uint32_t set, clear;
    bool listing;
  } kWords[] = {
      {"NOTTERMROLLOUT", 0, WIDEBUG_TTERMROLLOUT, false},
      {"TTERMROLLOUT", WIDEBUG_TTERMROLLOUT, 0, false},
      {"NOIMGUNLOAD", WIDEBUG_NOIMGUNLOAD, WIDEBUG_IMGUNLOAD, false},
      {"IMGUNLOAD", WIDEBUG_IMGUNLOAD, WIDEBUG_NOIMGUNLOAD, false},
      {"NOLISTIMAGES", 0, 1, true},
      {"LISTIMAGES", 1, 0, true},
      {"NOLISTDATES", 0, 2, true},
      {"LISTDATES", 2, 0, true},
  };
  ImageManagerBlock *ib = images();
  for (int32_t at = 0; at < length;) {
    const int32_t rest = length - at;
    bool matched = false;
    for (const auto &k : kWords) {
      const int32_t n = static_cast<int32_t>(strlen(k.word));
      if (rest < n) continue;
      bool same = true;
      for (int32_t i = 0; i < n && same; ++i) {
        char c = value[at + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        same = c == k.word[i];
      }
      if (!same) continue;
      uint32_t &flags = k.listing ? ib->listing : ib->widebug;
      flags = (flags & ~k.clear) | k.set;
      at += n + 1;  // the keyword and its one separator
      matched = true;
      break;
    }
    if (matched) continue;
    int32_t from = at;
    if (rest >= 2 && (value[at] == 'N' || value[at] == 'n') && (value[at + 1] == 'O' || value[at + 1] == 'o')) from += 2;
    log_line("ERROR:  INVALID WIDEBUG OPTION VALUE: %.*s ", length - from, value + from);
    return RC_OPTION_INVALID;
  }
  return 0;
}

int32_t vi_set_loadmemsize(int64_t value) {
  if (value < 0 || static_cast<uint64_t>(value) > kLoadMemSizeLimit) return RC_OPTION_INVALID;
  images()->loadmemsize = static_cast<uint64_t>(value);
  return 0;
}

int32_t vi_purge(const char *value, int32_t length) {
  char name[8];
  vzmp(value, length, name, 8);
  vz_lower_bytes(name, 8);
  PIDB *found = vvilkup(name);
  if (!found) {
    log_line("WARNING:  MODULE %.8s NOT LOADED.", name);
    return 0;
  }
  PIDB *top = top_of(found);
  if (top->flags & PIDB_NEVER_UNLOAD) return 0;
  // Code still reachable through a handed-out address or a called
  // destination must stay mapped: the purge is refused.
  if (pinned_or_called(top)) {
    log_line("WARNING:  MODULE %.8s IS IN USE AND IS NOT PURGED.", top->name);
    return 0;
  }
  log_line("NOTE:  PURGING MODULE %.8s", top->name);
  for (int32_t d = 1; d < kDestinations; ++d) {
    if (!serves(top, d)) continue;
    pidb_table()[d] = nullptr;
    gcb()->dest_table[d] = gcb()->demand_load_vector + kVectorHeaderWords;
  }
  purge_target = top;
  purge_target_freed = false;
  // Ending a use may free a named sub-image or the image itself: look for
  // the next use from the top every time.
  while (!purge_target_freed) {
    ImageUse *use = top->uses;
    for (PIDB *sub = top->sub_next; sub && !use; sub = sub->sub_next) use = sub->uses;
    if (!use) break;
    widelet(use, 0);
  }
  purge_target = nullptr;
  if (purge_target_freed) return 0;

  free_sub_images(top, true);
  hipurge(top);
  unlink_loaded(top);
  free_path(top->path);
  free_pidb(top);
  return 0;
}

int32_t hiopt_widebug(WYR_CALLBACK *record) {
  if (!record->value.text || record->value_length <= 0) return 0;
  return vi_set_widebug(record->value.text, record->value_length);
}

int32_t vio_loadmemsize(WYR_CALLBACK *record) { return vi_set_loadmemsize(record->value.number); }

int32_t hiopt_purge(WYR_CALLBACK *record) {
  if (!record->value.text || record->value_length <= 0) return 0;
  return vi_purge(record->value.text, record->value_length);
}

}  // extern "C"
