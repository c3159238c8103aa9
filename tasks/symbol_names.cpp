// Routine names from an object's own symbol table, for the traceback's
// frame labels. Each object file is mapped read-only once, on its first
// use, and stays mapped: a label may be asked for at any time, a fault
// handler included, so nothing is ever unmapped under a reader.
#include "symbol_names.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zyn::tasks {
namespace {

constexpr int kObjects = 32;
constexpr size_t kPathBytes = 256;

struct ObjectSymbols {
  char path[kPathBytes];
  uintptr_t load_base;
  const Elf64_Sym *symbols;  // null: the object has no usable table
  uint64_t count;
  const char *strings;
  uint64_t string_bytes;
  bool relocated;            // ET_DYN: symbol values are relative to the load base
};

ObjectSymbols objects[kObjects];
int object_count = 0;
std::atomic_flag busy = ATOMIC_FLAG_INIT;

bool within(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

// Maps the file and finds .symtab and its strings; false leaves `o` empty.
bool load(ObjectSymbols &o, const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  void *map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr)))
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  auto size = static_cast<uint64_t>(st.st_size);
  auto *image = static_cast<const unsigned char *>(map);
  Elf64_Ehdr header;
  memcpy(&header, image, sizeof header);
  bool usable = memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
                header.e_shentsize == sizeof(Elf64_Shdr) &&
                within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), size) &&
                header.e_shoff % alignof(Elf64_Shdr) == 0;
  if (usable) {
    auto *sections = reinterpret_cast<const Elf64_Shdr *>(image + header.e_shoff);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      const Elf64_Shdr &s = sections[i];
      if (s.sh_type != SHT_SYMTAB || s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= header.e_shnum) continue;
      const Elf64_Shdr &names = sections[s.sh_link];
      if (!within(s.sh_offset, s.sh_size, size) || s.sh_offset % alignof(Elf64_Sym) != 0 ||
          !within(names.sh_offset, names.sh_size, size) || names.sh_size == 0)
        continue;
      o.symbols = reinterpret_cast<const Elf64_Sym *>(image + s.sh_offset);
      o.count = s.sh_size / sizeof(Elf64_Sym);
      o.strings = reinterpret_cast<const char *>(image + names.sh_offset);
      o.string_bytes = names.sh_size;
      o.relocated = header.e_type == ET_DYN;
      return true;
    }
  }
  munmap(map, static_cast<size_t>(size));
  return false;
}

ObjectSymbols *find_or_load(const char *path, uintptr_t load_base) {
  for (int i = 0; i < object_count; ++i)
    if (objects[i].load_base == load_base && strcmp(objects[i].path, path) == 0) return &objects[i];
  if (object_count == kObjects || strlen(path) >= kPathBytes) return nullptr;
  ObjectSymbols &o = objects[object_count];
  memset(&o, 0, sizeof o);
  strcpy(o.path, path);
  o.load_base = load_base;
  load(o, path);  // a failed load is remembered as an object without names
  ++object_count;
  return &o;
}

}  // namespace

bool symbol_table_name(const char *object_path, uintptr_t load_base, uintptr_t address, const char **name,
                       uintptr_t *start) {
  if (!object_path || !*object_path) return false;
  if (busy.test_and_set(std::memory_order_acquire)) return false;
  bool found = false;
  ObjectSymbols *o = find_or_load(object_path, load_base);
  if (o && o->symbols) {
    uintptr_t bias = o->relocated ? load_base : 0;
    uintptr_t value = address - bias;
    for (uint64_t i = 0; i < o->count; ++i) {
      const Elf64_Sym &s = o->symbols[i];
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_name >= o->string_bytes) continue;
      if (value < s.st_value || value - s.st_value >= (s.st_size ? s.st_size : 1)) continue;
      const char *text = o->strings + s.st_name;
      if (!memchr(text, 0, o->string_bytes - s.st_name)) continue;
      *name = text;
      *start = s.st_value + bias;
      found = true;
      break;
    }
  }
  busy.clear(std::memory_order_release);
  return found;
}

}  // namespace zyn::tasks
