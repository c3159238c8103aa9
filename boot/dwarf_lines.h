// The source line of a code address, read from the DWARF line table of an
// ELF object held in memory. The developer trace's suffix names the line
// of the routine that wrote a trace line; no debugging library is linked
// for it (none exists for every target), so this is a small reader of our
// own: ELF32 and ELF64 of either byte order, line tables of DWARF 2 to 5.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zyn::boot {

// The line of the row of the object's line table that covers `address` (an
// address as the object was linked, before any load bias), or 0 when the
// image is not an ELF object, has no uncompressed .debug_line, or no
// sequence covers the address. Every offset and length read from the image
// is checked against `size`: damaged input answers 0 or some line, never
// reads outside the image.
uint32_t dwarf_line_of(const uint8_t *image, size_t size, uint64_t address);

}  // namespace zyn::boot
