// The source line of a call in any loaded object: the dynamic loader names
// the object and its load bias, the object's file is mapped read-only and
// its DWARF line table read (dwarf_lines.cpp). The last object mapped stays
// mapped, since trace lines come from a few routines again and again.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "../dwarf_lines.h"
#include "../trace_internal.h"

namespace zyn::boot {
namespace {

// The object mapped last; trace lines are written one at a time.
struct MappedObject {
  char path[PATH_MAX];
  dev_t device;
  ino_t inode;
  const uint8_t *image;
  size_t size;
};
MappedObject last_object;

const uint8_t *map_object(const char *path, size_t *size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    return nullptr;
  }
  if (last_object.image && strcmp(last_object.path, path) == 0 && last_object.device == st.st_dev &&
      last_object.inode == st.st_ino) {
    close(fd);
    *size = last_object.size;
    return last_object.image;
  }
  void *image = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (image == MAP_FAILED) return nullptr;
  if (last_object.image) munmap(const_cast<uint8_t *>(last_object.image), last_object.size);
  last_object.image = static_cast<const uint8_t *>(image);
  last_object.size = static_cast<size_t>(st.st_size);
  last_object.device = st.st_dev;
  last_object.inode = st.st_ino;
  strncpy(last_object.path, path, sizeof last_object.path - 1);
  last_object.path[sizeof last_object.path - 1] = '\0';
  *size = last_object.size;
  return last_object.image;
}

}  // namespace

uint32_t source_line_of_call(uintptr_t return_address) {
  const uintptr_t site = call_site_of(return_address);
  Dl_info info{};
  link_map *map = nullptr;
  if (dladdr1(reinterpret_cast<void *>(site), &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 ||
      !map)
    return 0;
  // The main program's entry has no name; its own link names it from anywhere.
  const char *path = map->l_name && *map->l_name ? map->l_name : "/proc/self/exe";
  if (strlen(path) >= PATH_MAX) return 0;
  size_t size = 0;
  const uint8_t *image = map_object(path, &size);
  if (!image) return 0;
  return dwarf_line_of(image, size, site - map->l_addr);
}

}  // namespace zyn::boot
