// For tests in a booted supervisor: while a NoModulePath lives, the image
// manager searches no module folder, so nothing not yet loaded can load;
// unload_idle_modules closes every module nobody uses.
#pragma once
#include "base_gcb.h"
#include "boot_images.h"

namespace zyntest {

class NoModulePath {
 public:
  NoModulePath() : saved_(v_global_gcb_anchor->image_block->paths) { v_global_gcb_anchor->image_block->paths = nullptr; }
  ~NoModulePath() { v_global_gcb_anchor->image_block->paths = saved_; }
  NoModulePath(const NoModulePath &) = delete;
  NoModulePath &operator=(const NoModulePath &) = delete;

 private:
  ModulePath *saved_;
};

// Closes every module nobody uses, as the resource thief's hook does: an
// idle module otherwise stays mapped, and the next test of the program
// would find it loaded, its state and counters those the last test left.
inline void unload_idle_modules() { virthf(1); }

}  // namespace zyntest
