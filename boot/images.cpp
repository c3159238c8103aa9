// The image manager's records and life cycle: the supervisor's own image
// descriptor, the pools of descriptors and uses, the module path list, the
// bindings of the first destinations, the end hooks of tasks and REBs, the
// look-ups by name and by code address, and named sub-images.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "boot_supervisor.h"
#include "images_internal.h"
#include "memory_services.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_image.h"
#include "tasks_services.h"

using namespace zyn::boot;

namespace {

constexpr uint64_t kPidbCells = 75;
constexpr uint64_t kUseCells = 200;
constexpr uint64_t kPathPoolBytes = 4096;
constexpr int kNameRoom = 8 + 1;  // a module name and its zero behind a path

// Does not return, so start-up code can use a pool or a node straight after its check without
// handling the failure again.
[[noreturn]] void stop(rc_t code, const char *module, const char *text) { wynever(code, module, text); }

// The own image information block: magic and the component-list flag, an
// empty component list.
void *const own_components[] = {nullptr};
ImageInfoBlock own_info = {
    {'Z', 'Y', 'N', '_', 'I', 'm', 'a', 'g', 'e', '_', 'I', 'n', 'f', 'o', 'r', 'm', 'a', 't', 'i', 'o', 'n', '='},
    kImageMagic,
    IMAGE_INFO_COMPONENTS,
    {},
    {},
    {},
    own_components,
    nullptr,
    {}};

}  // namespace

namespace zyn::boot {

// The flags here steer the allocation and are not the descriptor's own flags. WM_ZERO is added
// each time, so a new descriptor starts with null links and no uses.
PIDB *new_pidb(int32_t flags) {
  return static_cast<PIDB *>(vmalloc_handler(images()->pidb_pool, sizeof(PIDB), static_cast<int32_t>(WM_ZERO) | flags));
}

void free_pidb(PIDB *image) { vmfree_handler(images()->pidb_pool, image, sizeof(PIDB), 0); }

// The size is not stored: free_path works it out again from the string, so a copy must keep its
// length until it is freed.
char *copy_path(const char *path) {
  size_t n = strlen(path) + 1;
  auto *copy = static_cast<char *>(vmalloc_handler(images()->path_pool, n, 0));
  if (copy) memcpy(copy, path, n);
  return copy;
}

void free_path(char *path) {
  if (path) vmfree_handler(images()->path_pool, path, strlen(path) + 1, 0);
}

// Takes the use off the image's chain only; the owner's chain is left to the caller. False means
// that it was not on the chain, which widelet answers with RC_IMAGE_NO_USE. The caller holds
// attentions off meanwhile.
bool unlink_from_image(ImageUse *use) {
  for (ImageUse **p = &use->image->uses; *p; p = &(*p)->next_of_image)
    if (*p == use) {
      *p = use->next_of_image;
      return true;
    }
  return false;
}

// The supervisor's own image was not opened through the dynamic loader and has no handle, yet it
// counts as mapped.
bool image_mapped(const PIDB *image) { return image->handle != nullptr || image == own_pidb(); }

// The chain is cut from the parent under the hold and freed afterwards, so a walk from the parent
// cannot reach a freed descriptor. Uses are not looked at: callers make sure first that none are
// left.
void free_sub_images(PIDB *top, bool note) {
  vt_raise_attention_hold();
  PIDB *sub = top->sub_next;
  top->sub_next = nullptr;
  vt_lower_attention_hold();
  while (sub) {
    PIDB *next = sub->sub_next;
    if (note) log_line("NOTE:  PURGING BUNDLED MODULE %.8s", sub->name);
    free_pidb(sub);
    sub = next;
  }
}

// The new descriptor is filled in before it is linked at the front of the parent's chain. Its
// sub_prev stays null, which tells drop_named_sub to mend the parent's sub_next instead of a
// neighbour's.
PIDB *new_sub_image(const char name[8], ComponentEntry entry, void *component, int32_t flags, PIDB *parent) {
  PIDB *sub = new_pidb(0);
  if (!sub) return nullptr;
  memcpy(sub->name, name, 8);
  sub->entry = entry;
  sub->component = component;
  sub->flags = flags;
  sub->parent = parent;
  vt_raise_attention_hold();
  sub->sub_next = parent->sub_next;
  if (parent->sub_next) parent->sub_next->sub_prev = sub;
  parent->sub_next = sub;
  vt_lower_attention_hold();
  return sub;
}

// The head moves only if it is this very descriptor. One that was never linked has no newer
// neighbour either, and must not empty the list.
void unlink_loaded(PIDB *top) {
  ImageManagerBlock *ib = images();
  vt_raise_attention_hold();
  if (top->newer)
    top->newer->older = top->older;
  else if (ib->loaded == top)
    ib->loaded = top->older;
  if (top->older) top->older->newer = top->newer;
  top->newer = top->older = nullptr;
  vt_lower_attention_hold();
}

void link_loaded(PIDB *top) {
  ImageManagerBlock *ib = images();
  vt_raise_attention_hold();
  top->older = ib->loaded;
  top->newer = nullptr;
  if (ib->loaded) ib->loaded->newer = top;
  ib->loaded = top;
  vt_lower_attention_hold();
}

// Text beyond 511 characters is cut. The finished line is passed as an argument, not as the
// format, so a percent sign in a module name or option value is not interpreted.
void log_line(const char *format, ...) {
  GCB *g = gcb();
  if (!g->message_vector || !g->message_vector->slot[kMvRebLog]) return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  reinterpret_cast<vy_reb_log_fn>(g->message_vector->slot[kMvRebLog])(nullptr, "%s%n", line);
}

// The value 1 stands for the owner when no task is known yet; pin_task takes the same value as a
// request for the current task.
void *current_task() {
  GCB *g = gcb();
  if (g->current_task_cell && *g->current_task_cell) return *g->current_task_cell;
  if (g->running_tcb) return g->running_tcb;
  return reinterpret_cast<void *>(1);
}

// The writer is fetched from the slot for each line because haignbg switches it between the
// console and the log.
void console_line(const char *format, ...) {
  GCB *g = gcb();
  if (!g->message_vector || !g->message_vector->slot[kMvConsole]) return;
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  reinterpret_cast<vy_console_fn>(g->message_vector->slot[kMvConsole])("%s%n", line);
}

// Gives the address of the list head, not the first use, so that callers can push to the list or
// unlink its first entry.
ImageUse **task_uses(void *task) { return reinterpret_cast<ImageUse **>(vt_task_image_uses(task)); }
ImageUse **reb_uses(REB *reb) { return reinterpret_cast<ImageUse **>(vt_reb_image_uses(reb)); }

ImageUse *new_use(PIDB *image, void *owner, int32_t kind) { return new_use_on(image, owner, kind, task_uses(owner)); }

// Each use sits on two chains, its image's and its owner's, and joins both under one hold. Both
// grow at the front, so the last entry of an image's chain is its oldest. The destination stays 0
// until wis2idb sets it, and widelet resets no task byte for 0.
ImageUse *new_use_on(PIDB *image, void *owner, int32_t kind, ImageUse **owner_list) {
  auto *use = static_cast<ImageUse *>(vmalloc_handler(images()->use_pool, sizeof(ImageUse), static_cast<int32_t>(WM_ZERO)));
  if (!use) return nullptr;
  use->image = image;
  use->owner = owner;
  use->kind = kind;
  vt_raise_attention_hold();
  use->next_of_image = image->uses;
  image->uses = use;
  use->next_of_owner = *owner_list;
  *owner_list = use;
  vt_lower_attention_hold();
  return use;
}

}  // namespace zyn::boot

extern "C" {

// A named sub-image must have a parent and stay off the loaded list, and the uses on an image's
// chain must point back to it.
bool vi_pidb_sane(const PIDB *image) {
  if (!image) return false;
  if (image->flags & PIDB_NAMED_SUB) {
    if (!image->parent || image->newer || image->older) return false;
  }
  for (const ImageUse *u = image->uses; u; u = u->next_of_image)
    if (u->image != image) return false;
  return true;
}

void *mcn_main(GCB *, PIDB *) { return &own_info; }

// Needs the path pool, from which the nodes come, but not yet the descriptor and use pools.
int32_t hiinit(void) {
  PIDB *own = own_pidb();
  GCB *g = gcb();
  own->entry_symbol = reinterpret_cast<void *>(&mcn_main);
  own->code_address = kOwnCodeAddress;
  own->code_size = kOwnCodeSize;
  own->path = g->vagc && g->vagc->argv ? g->vagc->argv[0] : nullptr;
  // The address of this routine lies in the supervisor's own text, so it finds the real range that
  // vipcinpidb compares with; code_address and code_size are fixed values.
  text_range(reinterpret_cast<const void *>(&hiinit), &own->text_start, &own->text_end);

  int32_t count = 0;
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  if (hyr_get_paths("PATH", 4, &count, &paths, &lengths) != 0) stop(RC_NOMEM, "HIINIT", "PATH OPTION UNAVAILABLE");
  if (count > 256) count = 256;
  // Pushed from the last path to the first, so the list ends in option order.
  for (int32_t i = count - 1; i >= 0; --i) {
    int32_t length = lengths[i] > 0 ? lengths[i] : 0;
    // The node's length field holds the text and its "/" in 16 bits.
    if (length > 0xFFFF - 1) stop(RC_NOMEM, "HIINIT", "NO MEMORY PATH");
    // For a path of 8 characters this is 18 bytes after the header: the path, its slash and 9
    // spare. The slash goes to text[8] and the length becomes 9.
    uint64_t bytes = offsetof(ModulePath, text) + static_cast<uint64_t>(length) + 1 + kNameRoom;
    auto *node = static_cast<ModulePath *>(vmalloc_handler(images()->path_pool, bytes, static_cast<int32_t>(WM_ZERO)));
    if (!node) stop(RC_NOMEM, "HIINIT", "NO MEMORY PATH");
    memcpy(node->text, paths[i], static_cast<size_t>(length));
    node->text[length] = '/';
    node->length = static_cast<uint16_t>(length + 1);
    node->next = images()->paths;
    images()->paths = node;
  }
  if (paths) {
    for (int32_t i = 0; i < count; ++i) wyrfree(nullptr, paths[i]);
    wyrfree(nullptr, reinterpret_cast<char *>(paths));
  }
  if (lengths) wyrfree(nullptr, reinterpret_cast<char *>(lengths));
  return 0;
}

int32_t hiinit2(void) {
  static const struct {
    int32_t destination;
    const char *name;
    const char *text;
  } bindings[] = {{10, "ZYNKELP ", "ZYNKELP"}, {9, "ZYNMORA ", "ZYNMORA"}, {11, "ZYNDUST ", "ZYNDUST"},
                  {12, "ZYNPIKE ", "ZYNPIKE"}};
  // Start-up ends if one of these names cannot be bound.
  for (const auto &b : bindings)
    if (wiinstl(b.destination, b.name, 2) != 0) stop(RC_IMAGE_NOT_FOUND, "HIINIT2", b.text);
  return vi_read_bundle_configurations();
}

// The order matters: the path pool comes before hiinit, the use pool before the own image's first
// use, and the own descriptor is complete before destinations 0 and 1 are bound to it.
int32_t viinit(void) {
  ImageManagerBlock *ib = images();
  void *main_task = gcb()->task_block ? gcb()->task_block->main_tcb : nullptr;
  if (wmtpc(&ib->path_pool, kPathPoolBytes, kPathPoolBytes, static_cast<int32_t>(WM_SYSTEM), main_task) != 0)
    stop(RC_NOMEM, "VIINIT", "NO MEMORY FOR PATH POOL");
  hiinit();
  if (wmtpcf(&ib->pidb_pool, sizeof(PIDB), kPidbCells, kPidbCells, 0, main_task) != 0)
    stop(RC_NOMEM, "VIINIT", "NO MEMORY FOR PIDB POOL");
  if (wmtpcf(&ib->use_pool, sizeof(ImageUse), kUseCells, kUseCells, 0, main_task) != 0)
    stop(RC_NOMEM, "VIINIT", "NO MEMORY FOR IDB POOL");

  PIDB *own = own_pidb();
  v_global_pidb_anchor = own;
  ib->loaded = own;
  // This flag also makes vi_purge turn back before free_path, which must not see this path: it
  // points to argv[0], not into the path pool.
  own->flags = PIDB_NEVER_UNLOAD;
  own->info_block = mcn_main(gcb(), own);
  if (!new_use(own, main_task ? main_task : reinterpret_cast<void *>(1), USE_LOADED))
    stop(RC_NOMEM, "VIINIT", "NO MEMORY FOR IDB");
  // The own component list is empty: no sub-images to make.

  hiexprt(0, wtbl, own);
  hiexprt(1, vtbl, own);
  hiinit2();
  return 0;
}

int32_t hiterm(void) { return 0; }

int32_t viterm(void) { return hiterm(); }

int32_t vitterm(void *task) {
  ImageUse *use = *task_uses(task);
  if (!use) return 0;
  // Becomes the force argument of vviunld: with TTERMROLLOUT, an image that loses its last use
  // here is unloaded rather than left idle, unless it is marked never to unload or NOIMGUNLOAD is
  // set.
  int32_t rollout = images()->widebug & WIDEBUG_TTERMROLLOUT ? 1 : 0;
  while (use) {
    // Read before widelet, which frees the use.
    ImageUse *next = use->next_of_owner;
    widelet(use, rollout);
    use = next;
  }
  return 0;
}

int32_t virterm(REB *reb) {
  ImageUse *use = *reb_uses(reb);
  while (use) {
    ImageUse *next = use->next_of_owner;
    widelet(use, 0);
    use = next;
  }
  return 0;
}

// Compares exactly 8 bytes, case included, so the name must be padded and lowered beforehand, as
// vi_purge and viname do. The newest image is tried first, each one before its sub-images.
PIDB *vvilkup(const char *name) {
  for (PIDB *top = images()->loaded; top; top = top->older) {
    if (memcmp(top->name, name, 8) == 0) return top;
    for (PIDB *sub = top->sub_next; sub; sub = sub->sub_next)
      if (memcmp(sub->name, name, 8) == 0) return sub;
  }
  return nullptr;
}

// The name must be free among loaded images and sub-images alike. The entry lasts until its last
// use ends, when drop_named_sub removes it.
int32_t viname(const char *name, ComponentEntry entry, void *component, PIDB *parent) {
  char lowered[8];
  lower_name(name, lowered);
  if (vvilkup(lowered)) return RC_IMAGE_NAME_TAKEN;
  return new_sub_image(lowered, entry, component, PIDB_NAMED_SUB, parent) ? 0 : RC_NOMEM;
}

// The end is exclusive: with a range of 0x1000 to 0x3000, 0x2fff is inside and 0x3000 is not. An
// empty range matches nothing.
int32_t vipcinpidb(const PIDB *image, const void *address) {
  auto a = reinterpret_cast<uint64_t>(address);
  return image && a >= image->text_start && a < image->text_end ? 1 : 0;
}

// Sub-images are not searched, so an address in bundled code yields the top image.
PIDB *vipcgtpidb(const void *address) {
  for (PIDB *top = images()->loaded; top; top = top->older)
    if (vipcinpidb(top, address)) return top;
  return nullptr;
}

}  // extern "C"
