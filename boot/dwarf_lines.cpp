// A reader of DWARF line tables: finds .debug_line through the ELF section
// headers and runs each unit's line program until a row range holds the
// address. The directory and file tables are skipped through the header
// length: only line numbers are wanted, so the forms of DWARF 5's entry
// formats never need to be understood.
#include "dwarf_lines.h"

#include <cstring>

namespace zyn::boot {
namespace {

// A bounded cursor over the image; a read past the end sets `bad` and
// answers 0, so callers test `bad` once after a group of reads.
struct Cursor {
  const uint8_t *base;
  size_t end;
  size_t at;
  bool big_endian;
  bool bad;

  bool has(size_t n) const { return !bad && at <= end && end - at >= n; }
  uint64_t fixed(size_t n) {
    if (!has(n)) {
      bad = true;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = base[at + (big_endian ? i : n - 1 - i)];
      v = v << 8 | b;
    }
    at += n;
    return v;
  }
  uint64_t u8() { return fixed(1); }
  uint64_t u16() { return fixed(2); }
  uint64_t u32() { return fixed(4); }
  uint64_t u64() { return fixed(8); }
  uint64_t uleb() {
    uint64_t v = 0;
    for (unsigned shift = 0; shift < 70; shift += 7) {
      const uint64_t b = u8();
      if (bad) return 0;
      if (shift < 64) v |= (b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    bad = true;
    return 0;
  }
  int64_t sleb() {
    uint64_t v = 0;
    unsigned shift = 0;
    uint64_t b = 0;
    do {
      b = u8();
      if (bad) return 0;
      if (shift < 64) v |= (b & 0x7F) << shift;
      shift += 7;
      if (shift > 70) {
        bad = true;
        return 0;
      }
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= ~uint64_t{0} << shift;
    return static_cast<int64_t>(v);
  }
  void skip(uint64_t n) {
    if (!has(0) || n > end - at) {
      bad = true;
      return;
    }
    at += static_cast<size_t>(n);
  }
};

constexpr uint64_t kShfCompressed = 0x800;

struct Section {
  size_t offset;
  size_t size;
};

// The .debug_line section of an ELF image; false when there is none that
// can be read.
bool find_debug_line(const uint8_t *image, size_t size, Section *out, bool *big_endian) {
  if (size < 16 || memcmp(image, "\x7f" "ELF", 4) != 0) return false;
  const uint8_t elf_class = image[4];
  const uint8_t data = image[5];
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return false;
  const bool wide = elf_class == 2;
  *big_endian = data == 2;
  Cursor c{image, size, 0, *big_endian, false};
  uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
  if (wide) {
    c.at = 0x28;
    shoff = c.u64();
    c.at = 0x3A;
  } else {
    c.at = 0x20;
    shoff = c.u32();
    c.at = 0x2E;
  }
  shentsize = c.u16();
  shnum = c.u16();
  shstrndx = c.u16();
  const uint64_t least_entry = wide ? 64 : 40;
  if (c.bad || shentsize < least_entry || shnum == 0 || shstrndx >= shnum) return false;
  if (shoff > size || shnum > (size - shoff) / shentsize) return false;

  auto header = [&](uint64_t index, uint64_t *name, uint64_t *flags, uint64_t *offset, uint64_t *length) {
    Cursor h{image, size, static_cast<size_t>(shoff + index * shentsize), *big_endian, false};
    *name = h.u32();
    h.u32();  // type
    if (wide) {
      *flags = h.u64();
      h.u64();  // address
      *offset = h.u64();
      *length = h.u64();
    } else {
      *flags = h.u32();
      h.u32();
      *offset = h.u32();
      *length = h.u32();
    }
    return !h.bad && *offset <= size && *length <= size - *offset;
  };

  uint64_t name = 0, flags = 0, strings = 0, strings_size = 0;
  if (!header(shstrndx, &name, &flags, &strings, &strings_size)) return false;
  static constexpr char kWanted[] = ".debug_line";
  for (uint64_t i = 0; i < shnum; ++i) {
    uint64_t offset = 0, length = 0;
    if (!header(i, &name, &flags, &offset, &length)) continue;
    if (name >= strings_size || strings_size - name < sizeof kWanted) continue;
    if (memcmp(image + strings + name, kWanted, sizeof kWanted) != 0) continue;
    if (flags & kShfCompressed) return false;
    out->offset = static_cast<size_t>(offset);
    out->size = static_cast<size_t>(length);
    return true;
  }
  return false;
}

// One row range of a sequence: rows at `from` and the next row's address.
struct Row {
  uint64_t address;
  int64_t line;
  bool valid;
};

// Runs one unit's line program; the cursor stands after the unit length,
// `end` is the unit's end and `offset_size` 4 or 8 (32- or 64-bit DWARF).
// Answers the line of the row range that holds the address, or 0.
uint32_t run_unit(Cursor &c, size_t end, unsigned offset_size, uint64_t address) {
  const uint64_t version = c.u16();
  if (c.bad || version < 2 || version > 5) return 0;
  if (version >= 5) {
    c.u8();  // address size: DW_LNE_set_address carries its own width
    c.u8();  // segment selector size
  }
  const uint64_t header_length = c.fixed(offset_size);
  const size_t program_start = c.at;
  const uint64_t min_length = c.u8();
  if (version >= 4) c.u8();  // operations per instruction: only 1 is met outside VLIW machines
  c.u8();  // default is_stmt: every row counts, as for addr2line
  const int64_t line_base = static_cast<int8_t>(c.u8());
  const uint64_t line_range = c.u8();
  const uint64_t opcode_base = c.u8();
  if (c.bad || line_range == 0 || opcode_base == 0) return 0;
  uint8_t argument_counts[256] = {};
  for (uint64_t op = 1; op < opcode_base; ++op) argument_counts[op] = static_cast<uint8_t>(c.u8());
  if (c.bad || header_length > end - program_start) return 0;
  c.at = program_start + static_cast<size_t>(header_length);
  const size_t saved_end = c.end;
  c.end = end;

  Row previous{0, 0, false};
  uint64_t pc = 0;
  int64_t line = 1;
  uint32_t found = 0;
  // A row closes the range the previous row opened.
  auto emit = [&](bool end_sequence) {
    if (previous.valid && previous.address <= address && address < pc && previous.line > 0 && !found)
      found = previous.line > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(previous.line);
    if (end_sequence) {
      previous.valid = false;
      pc = 0;
      line = 1;
    } else {
      previous = {pc, line, true};
    }
  };
  while (!found && c.has(1)) {
    const uint64_t op = c.u8();
    if (op >= opcode_base) {
      const uint64_t adjusted = op - opcode_base;
      pc += adjusted / line_range * min_length;
      line += line_base + static_cast<int64_t>(adjusted % line_range);
      emit(false);
      continue;
    }
    switch (op) {
      case 0: {  // extended opcode
        const uint64_t length = c.uleb();
        if (c.bad || length == 0 || length > c.end - c.at) {
          c.bad = true;
          break;
        }
        const size_t next = c.at + static_cast<size_t>(length);
        const uint64_t sub = c.u8();
        if (sub == 1) {
          emit(true);
        } else if (sub == 2) {
          const uint64_t width = length - 1;
          if (width == 8 || width == 4 || width == 2 || width == 1) pc = c.fixed(static_cast<size_t>(width));
        }
        c.at = next;
        break;
      }
      case 1:  // copy
        emit(false);
        break;
      case 2:  // advance pc
        pc += c.uleb() * min_length;
        break;
      case 3:  // advance line
        line += c.sleb();
        break;
      case 8:  // constant add pc
        pc += (255 - opcode_base) / line_range * min_length;
        break;
      case 9:  // fixed advance pc
        pc += c.u16();
        break;
      default:  // the rest take unsigned arguments the header counts
        for (unsigned k = 0; k < argument_counts[op]; ++k) c.uleb();
        break;
    }
    if (c.bad) break;
  }
  c.end = saved_end;
  return found;
}

}  // namespace

uint32_t dwarf_line_of(const uint8_t *image, size_t size, uint64_t address) {
  if (!image) return 0;
  Section lines{};
  bool big_endian = false;
  if (!find_debug_line(image, size, &lines, &big_endian)) return 0;
  const size_t section_end = lines.offset + lines.size;
  Cursor c{image, section_end, lines.offset, big_endian, false};
  while (c.has(4)) {
    uint64_t unit_length = c.u32();
    unsigned offset_size = 4;
    if (unit_length == 0xFFFFFFFFu) {
      unit_length = c.u64();
      offset_size = 8;
    } else if (unit_length >= 0xFFFFFFF0u) {
      return 0;  // reserved lengths
    }
    if (c.bad || unit_length > section_end - c.at) return 0;
    const size_t unit_end = c.at + static_cast<size_t>(unit_length);
    Cursor unit{image, unit_end, c.at, big_endian, false};
    if (uint32_t line = run_unit(unit, unit_end, offset_size, address)) return line;
    c.at = unit_end;
  }
  return 0;
}

}  // namespace zyn::boot
