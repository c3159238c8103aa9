// The kernel the kernel extensions' tests run under: booted with TKPATH at
// the installation root, so that it loads the real lxloc (path and text
// conversions need it), with the kernel helpers' extents registered. Header
// only: the suites that include it link the kernel helpers.
#pragma once
#include "kernel_loader.h"
#include "kernelhelp.h"
#include "process.h"

namespace zyntest {

// Null when the boot fails.
inline TKHandle *boot_extension_kernel() {
  TKHandle *h = boot_kernel({{"TKPATH", root_dir()}});
  if (h) tkextent(h);
  return h;
}

}  // namespace zyntest
