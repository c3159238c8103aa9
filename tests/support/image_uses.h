// Uses of a module made by loading it (wiloadv), held by anyone: how tests
// in a booted supervisor see that a module was loaded and given back.
#pragma once
#include "boot_images.h"

namespace zyntest {

inline int loaded_uses(const char *name) {
  PIDB *image = vvilkup(name);
  int n = 0;
  for (ImageUse *u = image ? image->uses : nullptr; u; u = u->next_of_image)
    if (u->kind == USE_LOADED) ++n;
  return n;
}

}  // namespace zyntest
