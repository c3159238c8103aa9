// The DWARF line-table reader under fuzzing: the input's first eight bytes
// are the address asked for, the rest is the object image, copied into a
// block of exactly its size so that any read past it is reported.
#include <cstdint>
#include <cstring>

#include "dwarf_lines.h"
#include "fuzz_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint64_t address = 0;
  const size_t head = size < sizeof address ? size : sizeof address;
  memcpy(&address, data, head);
  zynfuzz::Blocks blocks;
  const auto *image = static_cast<const uint8_t *>(blocks.copy(data + head, size - head));
  zyn::boot::dwarf_line_of(image, size - head, address);
  // The whole input as an image too: the address bytes then read as the ELF header.
  zyn::boot::dwarf_line_of(static_cast<const uint8_t *>(blocks.copy(data, size)), size, 0);
  return 0;
}
