// Memory manager (subsystem 2): the entry points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// Memory block, eye-catcher "VM_GCB  ". Completed by the memory manager.
struct VM_GCB {
  char eye[8];
};

int32_t vminitbc(void);
int32_t vminit(void);
int32_t vminitad(void);
int32_t vmterm(void);

// Host memory layer.
void *hmgmem_noreserve(uint64_t length);

}  // extern "C"
