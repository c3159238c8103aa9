// What a test module tells its tests (slot 2 of its vector answers it).
#pragma once
#include <cstdint>

#include "base_gcb.h"
#include "qkrn.h"

struct ModuleCounters {
  int32_t entries;        // component entries run
  int32_t terminations;   // termination routines run
  GCB *gcb;               // what mcn_main stored
  void *pidb;
  TKHandle *tk_handle;
};
using ReadCounters = ModuleCounters *(*)();
