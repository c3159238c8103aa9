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

}  // extern "C"
