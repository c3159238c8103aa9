// The kernel image list (handle word 25): "qkrn" itself, then each
// extension the first time it is loaded. Sizes and addresses come from the
// program headers: executable PT_LOAD segments are code, writable ones data.
#include "kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>

namespace zyn::qkrn {

namespace {

struct Search {
  uintptr_t inside;  // an address within the wanted object
  TKImageEntry *entry;
  bool found;
};

int visit(struct dl_phdr_info *info, size_t, void *data) {
  Search *s = static_cast<Search *>(data);
  bool mine = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && s->inside >= lo && s->inside < lo + ph.p_memsz) mine = true;
  }
  if (!mine) return 0;
  uintptr_t code = UINTPTR_MAX, data_lo = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_flags & PF_X) {
      s->entry->code_size += ph.p_memsz;
      if (lo < code) code = lo;
    }
    if (ph.p_flags & PF_W) {
      s->entry->data_size += ph.p_memsz;
      if (lo < data_lo) data_lo = lo;
    }
  }
  s->entry->code_address = code == UINTPTR_MAX ? nullptr : reinterpret_cast<void *>(code);
  s->entry->data_address = data_lo == UINTPTR_MAX ? nullptr : reinterpret_cast<void *>(data_lo);
  s->found = true;
  return 1;
}

}  // namespace

void images_add(Kernel *k, const char *name, const void *address_inside) {
  if (k->image_count >= TK_IMAGE_LIST_CAPACITY) return;
  char *copy = area_strdup(k, name);
  if (!copy) return;
  TKImageEntry e{};
  Search s{reinterpret_cast<uintptr_t>(address_inside), &e, false};
  dl_iterate_phdr(visit, &s);
  e.name = copy;
  // The entry is complete before the end marker moves past it.
  TKImageEntry &slot = k->images[k->image_count];
  slot.code_size = e.code_size;
  slot.data_size = e.data_size;
  slot.code_address = e.code_address;
  slot.data_address = e.data_address;
  store(slot.name, e.name);
  ++k->image_count;
}

void images_boot(Kernel *k) {
  images_add(k, "qkrn", reinterpret_cast<const void *>(&images_boot));
  k->handle.image_list = k->images;
}

}  // namespace zyn::qkrn
