// Bundles: one shared object serving several components. The options
// BUNDLE and BUNDLEV each name a bundle whose configuration file (the
// bundle's path and ".sac") lists the components it serves; the loader maps
// the bundle in place of any of them (hibundl) and hangs the bundle's other
// components under it as sub-images (vvifake).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "images_internal.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_common.h"

using namespace zyn::boot;

namespace {

constexpr int64_t kMinConfigBytes = 16;
// A configuration lists 8-byte names; far fewer than this many exist.
constexpr int64_t kMaxConfigBytes = 1 << 20;
constexpr uint64_t kLoadPoolSecondary = 4096;
constexpr size_t kPathRoom = 1024 + 5;
const char kBlankName[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// One configuration read at start: a link to the one read before it, the
// content's length and the file's bytes.
struct BundleConfig {
  BundleConfig *older;
  uint64_t length;
  char content[8];  // continues past the record
};

[[noreturn]] void stop_bundle(rc_t code, const char *module, const char *text) { wynever(code, module, text); }

// Calls `visit` with each component name of a configuration, in file order,
// until the eight blanks or the end of the content.
template <typename Visit>
bool each_component(const BundleConfig *c, Visit visit) {
  for (uint64_t at = 8; at + 8 <= c->length; at += 8) {
    const char *name = c->content + at;
    if (memcmp(name, kBlankName, 8) == 0) break;
    if (visit(name)) return true;
  }
  return false;
}

void read_configuration(const char *option, bool list_it) {
  char *value = nullptr;
  int32_t length = 0;
  if (wyrcget(option, static_cast<int32_t>(strlen(option)), 0, 0, kOptionFreshMemory, &value, &length, nullptr) == 0 &&
      value && length > 0)
    vi_read_bundle(value, length, list_it);
  if (value) wyrfree(nullptr, value);
}

}  // namespace

namespace zyn::boot {

void vi_read_bundle(const char *value, int32_t length, bool list_it) {
  if (length > 8) stop_bundle(RC_INTERNAL, "HIINIT2", "MAXIMUM BUNDLE NAME LENGTH IS 8 CHARACTERS");
  char name[8];
  memset(name, ' ', 8);
  memcpy(name, value, static_cast<size_t>(length));

  int32_t path_length = 0;
  const char *found = hipath(name, &path_length, nullptr, 0, nullptr);
  if (!found) stop_bundle(RC_INTERNAL, "HIINIT2", "BUNDLE NOT FOUND");
  char path[kPathRoom];
  size_t n = strlen(found);
  if (n + 5 > sizeof path) stop_bundle(RC_INTERNAL, "HIINIT2", "BUNDLE CONFIG OPEN FAILED");
  memcpy(path, found, n);
  memcpy(path + n, ".sac", 5);

  int fd = hv_sysopen(path, O_RDONLY, 0);
  if (fd < 0) stop_bundle(RC_INTERNAL, "HIINIT2", "BUNDLE CONFIG OPEN FAILED");
  struct stat st{};
  if (fstat(fd, &st) != 0) stop_bundle(RC_INTERNAL, "HIINIT2", "BUNDLE CONFIG STAT FAILED");
  if (st.st_size < kMinConfigBytes || st.st_size > kMaxConfigBytes)
    stop_bundle(RC_INTERNAL, "HIINIT2", "INVALID BUNDLE CONFIG SIZE");

  ImageManagerBlock *ib = images();
  if (!ib->load_pool) {
    TaskManagerBlock *tb = gcb()->task_block;
    void *main_task = tb ? tb->main_tcb : nullptr;
    if (wmtpc(&ib->load_pool, 0, kLoadPoolSecondary, static_cast<int32_t>(WM_SYSTEM | WM_KEEPL), main_task) != 0)
      stop_bundle(RC_NOMEM, "HIINIT", "NO MEMORY FOR LOAD POOL");
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto *config = static_cast<BundleConfig *>(vmalloc_handler(ib->load_pool, offsetof(BundleConfig, content) + size, 0));
  if (!config) stop_bundle(RC_NOMEM, "HIINIT2", "NO MEMORY FOR BUNDLE CONFIG");
  uint64_t got = 0;
  while (got < size) {
    ssize_t r = read(fd, config->content + got, size - got);
    if (r <= 0) break;
    got += static_cast<uint64_t>(r);
  }
  if (got != size) stop_bundle(RC_INTERNAL, "HIINIT2", "BUNDLE CONFIG READ FAILED");
  close(fd);
  config->length = size;
  config->older = static_cast<BundleConfig *>(ib->bundles);
  ib->bundles = config;

  if (list_it) {
    console_line("BUNDLE PATH: %s", path);
    console_line("BUNDLE NAME: %.8s", config->content);
    each_component(config, [](const char *component) {
      console_line("BUNDLE COMPONENT: %.8s", component);
      return false;
    });
    console_line("");
  }
}

}  // namespace zyn::boot

extern "C" {

int32_t vi_read_bundle_configurations(void) {
  read_configuration("BUNDLE", false);
  read_configuration("BUNDLEV", true);
  return 0;
}

void hibundl(const char *name, char *bundle) {
  for (auto *c = static_cast<const BundleConfig *>(images()->bundles); c; c = c->older)
    if (each_component(c, [name](const char *component) { return memcmp(component, name, 8) == 0; })) {
      memcpy(bundle, c->content, 8);
      return;
    }
  memcpy(bundle, name, 8);
}

PIDB *vvifake(ComponentDescriptor *component, PIDB *parent) {
  return new_sub_image(component->entry_name, component->entry, component, 0, parent);
}

}  // extern "C"
