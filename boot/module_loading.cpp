// Loading modules and plain shared libraries: wiloadv in its steps, the
// dynamic loader's side (hiload, vvilder), and the questions that task
// creation and modules ask of a loaded image (wiinfo, wigtprd, viidb2g,
// vigcntlc, hiidb2f, hiidb2h).
//
// Loads of one image are serialised by the top descriptor's load latch; the
// task that loads holds its poll hold up meanwhile so that it is not deleted
// with the latch in hand. A task that queued on the latch of a load that then
// failed finds the descriptor marked discarded: it lets go of it (the last
// one out frees it) and looks the name up again.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boot_supervisor.h"
#include "boot_trace.h"
#include "boot_thief.h"
#include "images_internal.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_image.h"
#include "rc_supervisor.h"
#include "tasks_services.h"
#include "util_services.h"

using namespace zyn::boot;

namespace {

// Component descriptor word 8: these bits become task flag bits 0 to 15.
constexpr int kTaskFlagBits[] = {6, 9, 10, 12, 14, 15, 16, 18, 19, 21, 23, 24, 26, 27, 28, 30};

const ComponentDescriptor *component_of(const ImageUse *use) {
  return use && use->image ? static_cast<const ComponentDescriptor *>(use->image->component) : nullptr;
}

// The first name byte must be a letter or a digit.
bool name_starts_well(const char *name) {
  unsigned char c = static_cast<unsigned char>(name[0]);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void substitute_name(const char *name) { wrmksub(1, name, uint64_t{8}); }

// The running task's descriptor cell count of the loads it takes part in.
TCB *running() { return gcb() ? static_cast<TCB *>(gcb()->running_tcb) : nullptr; }

// Releases the latch and the poll hold of a load.
void end_load(PIDB *top) {
  vtsfr(latch(top));
  lower_poll_hold();
}

// Gives up a descriptor whose load failed (vvilder). When other tasks queue
// on its latch it stays allocated, marked discarded, and the last of them
// frees it.
void discard(PIDB *top) { vvilder(top); }

// Checks the information block mcn_main answered and records the
// components; 0 or the code the load fails with.
rc_t take_components(PIDB *top, const char *name, int32_t type) {
  auto *info = static_cast<const ImageInfoBlock *>(top->info_block);
  if (!info || info->magic != kImageMagic || !(info->flag_word & IMAGE_INFO_COMPONENTS)) {
    if (!(gcb()->option_block && (gcb()->option_block->flags & OPT_MAIN_VECTOR)))
      console_line("ERROR:  LOAD MODULE %8.8s NOT COMPATIBLE WITH ZYN SYSTEM REVISION.", name);
    return RC_IMAGE_INCOMPATIBLE;
  }
  ComponentDescriptor *own = nullptr;
  for (void *const *p = info->components; p && *p; ++p) {
    auto *c = static_cast<ComponentDescriptor *>(*p);
    if (c->flags & PIDB_SINGLE_OWNER) top->flags |= PIDB_SINGLE_OWNER;
    if (!own && memcmp(c->entry_name, top->name, 8) == 0) {
      own = c;
      top->component = c;
      top->entry = c->entry;
      top->flags |= c->flags;
    } else {
      vvifake(c, top);
    }
  }
  if (!own) return RC_IMAGE_NO_OWN_COMPONENT;
  if (type >= 2 && type <= 4 && own->type != type) return RC_IMAGE_WRONG_TYPE;
  return 0;
}

// An image that nothing holds and that the trimming of step 10 may close.
bool idle_for_trim(PIDB *top) {
  if (top->parent || top->uses || !top->handle || (top->flags & PIDB_NEVER_UNLOAD)) return false;
  for (int32_t d = 0; d < kDestinations; ++d)
    if (pidb_table()[d] && top_of(pidb_table()[d]) == top) return false;
  for (PIDB *sub = top->sub_next; sub; sub = sub->sub_next)
    if (sub->uses) return false;
  return true;
}

// Step 10: while the loaded-image memory is above LOADMEMSIZE, close idle
// images from the oldest on.
void trim_loaded_images() {
  ImageManagerBlock *ib = images();
  if (ib->loadmemsize == 0 || (ib->widebug & WIDEBUG_NOIMGUNLOAD)) return;
  PIDB *oldest = ib->loaded;
  while (oldest && oldest->older) oldest = oldest->older;
  for (PIDB *p = oldest; p && ib->loaded_memory > ib->loadmemsize;) {
    PIDB *newer = p->newer;
    if (idle_for_trim(p)) {
      hipurge(p);
      unlink_loaded(p);
      free_path(p->path);
      free_sub_images(p);
      free_pidb(p);
    }
    p = newer;
  }
}

}  // namespace

namespace zyn::boot {

void raise_poll_hold() {
  if (TCB *t = running()) ++t->poll_hold;
}

void lower_poll_hold() {
  TCB *t = running();
  if (!t || t->poll_hold <= 0) return;
  if (--t->poll_hold != 0) return;
  if (t->task_flags & TASK_DELETE_DEFERRED) {
    t->task_flags &= ~TASK_DELETE_DEFERRED;
    wtdelet(t, 0, 0);
  } else if (t->signal_count > 0) {
    wtpoll();
  }
}

}  // namespace zyn::boot

extern "C" {

int32_t wiloadv(void **out, const char *name, int64_t, int32_t type, int64_t, void *owner) {
  if (!name_starts_well(name)) {
    substitute_name(name);
    return RC_IMAGE_NOT_FOUND;
  }
  const bool plain = vi_plain_library(type);
  char lowered[8];
  if (plain)
    memcpy(lowered, name, 8);
  else
    lower_name(name, lowered);
  if (owner == reinterpret_cast<void *>(1)) owner = current_task();

  for (;;) {
    PIDB *found = vvilkup(lowered);
    if (!found) {
      found = new_pidb(static_cast<int32_t>(WM_NOWAIT));
      if (!found) {
        found = new_pidb(0);
        if (!found) {
          substitute_name(name);
          return RC_NOMEM;
        }
        // The allocation may have waited: another task may have made it.
        if (PIDB *other = vvilkup(lowered)) {
          free_pidb(found);
          found = other;
        }
      }
      if (!found->name[0]) {
        wtsini(latch(found));
        memcpy(found->name, lowered, 8);
        found->type = type;
        link_loaded(found);
      }
    }

    PIDB *top = top_of(found);
    raise_poll_hold();
    ++top->latch_waiters;
    vtsgt(latch(top), SEM_EXCLUSIVE);
    --top->latch_waiters;
    if (top->discarded) {
      // The load this task waited for failed and the descriptor is gone
      // from the lists: look again (and load anew).
      vtsfr(latch(top));
      if (top->latch_waiters == 0) free_pidb(top);
      lower_poll_hold();
      continue;
    }

    if (top->path || top == own_pidb()) {
      if (top->flags & PIDB_SINGLE_OWNER) {
        for (ImageUse *u = found->uses; u; u = u->next_of_image)
          if (u->kind == USE_LOADED && u->owner != owner) {
            end_load(top);
            substitute_name(name);
            return RC_IMAGE_SINGLE_OWNER;
          }
      }
      if (!image_mapped(top)) {
        wrmksub(1, top->name, uint64_t{8});
        wradle(RC_IMAGE_NO_OWN_COMPONENT);
        end_load(top);
        return RC_IMAGE_LOAD_FAILED;
      }
      if (type >= 2 && type <= 4) {
        auto *c = static_cast<const ComponentDescriptor *>(found->component);
        if (!c || c->type != type) {
          end_load(top);
          substitute_name(name);
          return RC_IMAGE_WRONG_TYPE;
        }
      }
    } else {
      char search[8];
      if (plain)
        memcpy(search, lowered, 8);
      else
        hibundl(lowered, search);
      int32_t code = 0;
      int32_t length = 0;
      char *path = hipath(search, &length, nullptr, type, &code);
      if (!path) {
        discard(top);
        return code;
      }
      top->path = copy_path(path);
      if (!top->path) {
        discard(top);
        substitute_name(name);
        return RC_NOMEM;
      }
      void *entry = nullptr;
      rc_t loaded = hiload(top->path, top, &entry);
      if (loaded != 0) {
        discard(top);
        wradle(loaded);
        substitute_name(name);
        return RC_IMAGE_LOAD_FAILED;
      }
      if (VAGC *v = gcb()->vagc; v && v->rtrace_state) vartrct(RTRACE_OPENED, top->path, nullptr);
      if (!plain) {
        top->info_block = reinterpret_cast<void *(*)(GCB *, PIDB *)>(entry)(gcb(), top);
        rc_t checked = take_components(top, lowered, type);
        if (checked != 0) {
          discard(top);
          substitute_name(name);
          return checked;
        }
      }
    }

    ImageUse *use = new_use(found, owner, USE_LOADED);
    if (!use) {
      end_load(top);
      substitute_name(name);
      return RC_NOMEM;
    }
    *out = use;
    trim_loaded_images();
    end_load(top);
    return 0;
  }
}

int32_t hiload(const char *path, PIDB *image, void **entry) {
  vt_raise_attention_hold();
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    varthst(RTHF_MODULES, RTHF_SELECT_IMAGES);
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) {
    const char *why = dlerror();
    log_line("Could not load %s (%d images loaded)", path, images()->loaded_count);
    log_line("Error: %s", why ? why : "");
    vt_lower_attention_hold();
    return RC_IMAGE_DLOPEN_FAILED;
  }
  void *main_entry = nullptr;
  if (!vi_plain_library(image->type)) {
    main_entry = dlsym(handle, "mcn_main");
    if (!main_entry) {
      log_line("ERROR: Cannot find main entry point.");
      dlclose(handle);
      vt_lower_attention_hold();
      return RC_IMAGE_DLOPEN_FAILED;
    }
  }
  image->handle = handle;
  image->code_address = reinterpret_cast<uint64_t>(handle);
  image->entry_symbol = main_entry;
  if (main_entry) text_range(main_entry, &image->text_start, &image->text_end);
  if (entry) *entry = main_entry;
  ++images()->loaded_count;
  vt_lower_attention_hold();
  return 0;
}

void vvilder(PIDB *image) {
  free_sub_images(image);
  if (image->handle) hipurge(image);
  unlink_loaded(image);
  free_path(image->path);
  image->path = nullptr;
  // A task queued on the latch gets it next and must find the descriptor
  // as discarded rather than freed under it.
  const bool waited_for = image->latch_waiters > 0;
  if (waited_for) image->discarded = 1;
  vtsfr(latch(image));
  lower_poll_hold();
  if (!waited_for) free_pidb(image);
}

int32_t wifind(const char *name) {
  char lowered[8];
  lower_name(name, lowered);
  if (vvilkup(lowered)) return 0;
  int32_t code = 0;
  int32_t length = 0;
  const char *path = hipath(lowered, &length, nullptr, LOAD_ANY_COMPONENT, &code);
  if (!path) return RC_IMAGE_NOT_FOUND_NOTE;
  if (VAGC *v = gcb()->vagc; v && v->rtrace_state) vartrct(RTRACE_REFERENCED, path, nullptr);
  return 0;
}

int32_t wisfind(const char *name) {
  if (vvilkup(name)) return 0;
  int32_t code = 0;
  int32_t length = 0;
  return hipath(name, &length, nullptr, LOAD_PLAIN_FIRST, &code) ? 0 : RC_IMAGE_NOT_FOUND_NOTE;
}

uint32_t wigtprd(ImageUse *use) {
  const ComponentDescriptor *c = component_of(use);
  if (!c) return 0;
  uint32_t flags = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (c->task_flag_source >> kTaskFlagBits[bit] & 1) flags |= 1u << bit;
  return flags ^ static_cast<uint8_t>(use->image->name[4]);
}

int32_t wiinfo(ImageUse *use, TaskAttributes *out) {
  memset(out, 0, sizeof *out);
  const ComponentDescriptor *c = component_of(use);
  if (!c) return 0;
  out->task_flags = wigtprd(use);
  out->component_type = static_cast<uint32_t>(c->type);
  out->attribute_c = static_cast<uint32_t>(c->attribute_c);
  PIDB *top = top_of(use->image);
  if (auto *info = static_cast<const ImageInfoBlock *>(top->info_block))
    memcpy(out->build_id, info->build_id, sizeof out->build_id);
  out->attribute_a = c->attribute_a;
  out->attribute_b = c->attribute_b;
  out->stack_size = c->stack_size;
  return 0;
}

int32_t viidb2g(ImageUse *use, ComponentEntry *out) {
  *out = nullptr;
  if (!use || !use->image) return RC_IMAGE_NO_USE;
  if (vi_plain_library(top_of(use->image)->type)) return RC_IMAGE_WRONG_TYPE;
  *out = use->image->entry;
  return 0;
}

int64_t vigcntlc(ImageUse *use) {
  const ComponentDescriptor *c = component_of(use);
  return c ? c->interrupt_wait : 0;
}

int32_t hiidb2f(ImageUse *use, const char *symbol, void **address) {
  void *handle = use && use->image ? top_of(use->image)->handle : nullptr;
  dlerror();
  void *found = handle ? dlsym(handle, symbol) : nullptr;
  if (address) *address = found;
  if (found) return 0;
  int error = errno;
  const char *why = dlerror();
  fprintf(stderr, "%s\n", why ? why : symbol);
  perror("dlsym");
  wrmksub(1, &error, uint64_t{4});
  wradle(RC_SYMBOL_LOOKUP_FAILED);
  return RC_IMAGE_NO_SYMBOL;
}

int32_t hiidb2h(ImageUse *use, void **handle) {
  *handle = use && use->image ? top_of(use->image)->handle : nullptr;
  return 0;
}

}  // extern "C"
