// The host memory layer's mapper: what hmgmem and hmfmem map and unmap
// with. Only tests replace it (to place lakes at addresses of their
// choosing), so it is private to this folder; null restores the host's.
#pragma once
#include <cstdint>

extern "C" {

struct HmMapper {
  void *(*map)(void *context, uint64_t length);                     // readable, writable, zero; null on failure
  int32_t (*unmap)(void *context, void *address, uint64_t length);  // 0 on success
  void *context;
};
void hm_set_mapper(const HmMapper *mapper);

}  // extern "C"
