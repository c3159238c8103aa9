// Supervisor entry points the start-up already calls; listed in
// include/pending.h until their services are built.
#include <cstring>

#include "boot_supervisor.h"
#include "images_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_image.h"

extern "C" {
int32_t hainitbc(void) { return 0; }
void vatrhlt(void) {}
void vatrres(void) {}
int32_t vartrcs(void) { return 0; }
int32_t vartrcf(void) { return 0; }
int32_t vqinit(void) { return 0; }
int32_t vqterm(void) { return 0; }
int32_t wobinit(void) { return 0; }
int32_t httpStop(void) { return 0; }
// Reports of the host statements CDE and RTM: nothing to report yet.
int32_t vacde(int32_t, char **, char *, int32_t) { return 0; }
int32_t vartm(int32_t, char **, char *, int32_t) { return 0; }
// The installation directory as the install-time patch area holds it: a
// flag character, then the directory.
const char *hazynrt(void) {
  static const char kKey[] = "Install_Directory=";
  const char *area = tk_get_install_directory();
  return strncmp(area, kKey, sizeof kKey - 1) == 0 ? area + sizeof kKey - 1 : area;
}
// Until the supervisor's crash path exists: the queued lines to standard
// error and the crash exit code, as a fatal error ends.
void vacrash_no_tb(void) { vy_crash_path(); }
}

// Loading modules is not built yet: these serve the supervisor's own named
// sub-images (viname), so that system tasks can be created, and report any
// other name as missing.
using namespace zyn::boot;

namespace {

const ComponentDescriptor *component_of(const ImageUse *use) {
  return use && use->image ? static_cast<const ComponentDescriptor *>(use->image->component) : nullptr;
}

// Component descriptor word 8: these bits become task flag bits 0 to 15.
constexpr int kTaskFlagBits[] = {6, 9, 10, 12, 14, 15, 16, 18, 19, 21, 23, 24, 26, 27, 28, 30};

}  // namespace

extern "C" {

int32_t wiloadv(void **use, const char *name, int64_t, int32_t type, int64_t, void *owner) {
  if (!gcb() || !images() || !images()->use_pool) return RC_IMAGE_NOT_FOUND;
  char lowered[8];
  if (type >= 5 && type <= 7)
    memcpy(lowered, name, 8);
  else
    lower_name(name, lowered);
  PIDB *image = vvilkup(lowered);
  if (!image || !(image->flags & PIDB_NAMED_SUB)) return RC_IMAGE_NOT_FOUND;
  if (owner == reinterpret_cast<void *>(1)) owner = current_task();
  ImageUse *made = new_use(image, owner, USE_LOADED);
  if (!made) return RC_NOMEM;
  *use = made;
  return 0;
}

int32_t wiinfo(ImageUse *use, TaskAttributes *out) {
  memset(out, 0, sizeof *out);
  const ComponentDescriptor *c = component_of(use);
  if (!c) return 0;
  uint32_t flags = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (c->task_flag_source >> kTaskFlagBits[bit] & 1) flags |= 1u << bit;
  out->task_flags = flags ^ static_cast<uint8_t>(use->image->name[4]);
  out->component_type = static_cast<uint32_t>(c->type);
  out->attribute_c = static_cast<uint32_t>(c->attribute_c);
  PIDB *top = use->image->parent ? use->image->parent : use->image;
  if (auto *info = static_cast<const ImageInfoBlock *>(top->info_block))
    memcpy(out->build_id, info->build_id, sizeof out->build_id);
  out->attribute_a = c->attribute_a;
  out->attribute_b = c->attribute_b;
  out->stack_size = c->stack_size;
  return 0;
}

int32_t viidb2g(ImageUse *use, ComponentEntry *out) {
  *out = use && use->image ? use->image->entry : nullptr;
  return 0;
}

// Bundles are not built: no configuration is read, so every module loads
// under its own name.
int32_t vi_read_bundle_configurations(void) { return 0; }

int64_t vigcntlc(ImageUse *use) {
  const ComponentDescriptor *c = component_of(use);
  return c ? c->interrupt_wait : 0;
}

}  // extern "C"

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t hiopt_purge(WYR_CALLBACK *) { return 0; }
int32_t hiopt_widebug(WYR_CALLBACK *) { return 0; }
int32_t vartrce(WYR_CALLBACK *) { return 0; }
int32_t vartrcl(WYR_CALLBACK *) { return 0; }
int32_t haignbg(WYR_CALLBACK *) { return 0; }
int32_t vacdeo(WYR_CALLBACK *) { return 0; }
int32_t vio_loadmemsize(WYR_CALLBACK *) { return 0; }
int32_t vatrcls(WYR_CALLBACK *) { return 0; }
int32_t vatrloc(WYR_CALLBACK *) { return 0; }
int32_t vatrtxt(WYR_CALLBACK *) { return 0; }
int32_t vatrsuf(WYR_CALLBACK *) { return 0; }
}

// The communications layer keeps nothing per task yet.
extern "C" int32_t vqtterm(void *) { return 0; }
// REB end of the communications dispatcher.
extern "C" int32_t vqrterm(void *) { return 0; }
