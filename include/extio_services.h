// External file I/O (subsystem 7): the entry points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// External I/O blocks. Completed by external file I/O.
struct ExtioBlock {
  uint32_t flags;
};
struct HostExtioBlock {
  uint32_t flags;
};

int32_t vxinitbc(void);
int32_t hxinitbc(void);
int32_t hxtinit(void *task);
int32_t hxinit(void);
int32_t vxinit(void);
int32_t hxinit2(void);
int32_t vxterm(void);

}  // extern "C"
