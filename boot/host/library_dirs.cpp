// The system's own library directories, which plain shared libraries are
// looked for in before LD_LIBRARY_PATH: the directory the C library was
// loaded from, as the dynamic loader reports it. That is the folder of the
// processor's libraries on every target (under the emulator too, where the
// loader reports the guest's path).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "images_internal.h"

extern "C" const char *hv_library_directories(void) {
  static char directory[1024];
  if (directory[0]) return directory;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&fopen), &info) && info.dli_fname) {
    const char *slash = strrchr(info.dli_fname, '/');
    size_t n = slash ? static_cast<size_t>(slash - info.dli_fname) : 0;
    if (n > 0 && n < sizeof directory) {
      memcpy(directory, info.dli_fname, n);
      directory[n] = '\0';
    }
  }
  return directory;
}
