// For tests in a booted supervisor: while a NoModulePath lives, the image
// manager searches no module folder, so nothing not yet loaded can load.
#pragma once
#include "boot_gcb.h"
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

}  // namespace zyntest
