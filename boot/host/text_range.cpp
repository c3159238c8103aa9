// The text range of a loaded object as the dynamic loader reports it: the
// executable segments of the object that holds a given address. The image
// manager's address look-ups use it, because the fixed range its records
// show matches no address of a position-independent program.
#include <link.h>

#include <cstdint>

#include "images_internal.h"

namespace {

struct Search {
  uint64_t address;
  uint64_t start;
  uint64_t end;
  bool found;
};

int visit(dl_phdr_info *info, size_t, void *data) {
  auto *s = static_cast<Search *>(data);
  uint64_t lo = UINT64_MAX, hi = 0;
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto &ph = info->dlpi_phdr[i];
    // Writable executable segments (the PLT of some processors) hold data.
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || (ph.p_flags & PF_W)) continue;
    uint64_t from = info->dlpi_addr + ph.p_vaddr;
    uint64_t to = from + ph.p_memsz;
    if (from < lo) lo = from;
    if (to > hi) hi = to;
    if (s->address >= from && s->address < to) holds = true;
  }
  if (!holds) return 0;
  s->start = lo;
  s->end = hi;
  s->found = true;
  return 1;
}

}  // namespace

namespace zyn::boot {

bool text_range(const void *inside, uint64_t *start, uint64_t *end) {
  Search s{reinterpret_cast<uint64_t>(inside), 0, 0, false};
  dl_iterate_phdr(visit, &s);
  *start = s.start;
  *end = s.end;
  return s.found;
}

}  // namespace zyn::boot
