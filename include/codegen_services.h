// Code generator (subsystem 9): the entry points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// Code-generator block: begins with the flag word that option WGDEBUG sets.
struct CodegenBlock {
  uint32_t flags;
};

int32_t vginit(void);
int32_t vgterm(void);
// Handles a program exception inside generated code (a task-signal record):
// 0x300E passes it on, 0x4C4E6F65 resumes at a new program counter.
int32_t hgexcept(void *record);

}  // extern "C"
