// The DWARF line-table reader: hand-made objects of both ELF classes, both
// byte orders, DWARF versions 2 to 5 and the 64-bit DWARF format, with rows
// whose lines are known; damaged objects; and the test program's own line
// table, as the compiler wrote it for this target.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dwarf_lines.h"
#include "trace_internal.h"

namespace zyntest {
namespace {

using zyn::boot::dwarf_line_of;
using Bytes = std::vector<uint8_t>;

struct Writer {
  bool big_endian;
  Bytes bytes;
  void fixed(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      const int shift = big_endian ? (n - 1 - i) * 8 : i * 8;
      bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  void u8(uint64_t v) { fixed(v, 1); }
  void uleb(uint64_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      bytes.push_back(static_cast<uint8_t>(b | (v ? 0x80 : 0)));
    } while (v);
  }
  void sleb(int64_t v) {
    for (;;) {
      uint8_t b = v & 0x7F;
      v >>= 7;
      const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
      bytes.push_back(static_cast<uint8_t>(b | (done ? 0 : 0x80)));
      if (done) return;
    }
  }
  void text(const char *s) {
    for (; *s; ++s) bytes.push_back(static_cast<uint8_t>(*s));
    bytes.push_back(0);
  }
  void put(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      const int shift = big_endian ? (n - 1 - i) * 8 : i * 8;
      bytes[at + i] = static_cast<uint8_t>(v >> shift);
    }
  }
};

struct Layout {
  bool wide;        // ELF64
  bool big_endian;
  int version;      // DWARF 2..5
  bool dwarf64;     // 64-bit DWARF unit
  uint8_t line_range = 14;
};

// The line program of every case: two sequences with known rows.
//   [0x1000, 0x1010) line 10, [0x1010, 0x1013) line 15, [0x1013, 0x1018) line 16;
//   [0x2000, 0x2011) line 100, [0x2011, 0x2031) line 102.
constexpr int kOpcodeBase = 13;
constexpr int kLineBase = -5;

Bytes line_unit(const Layout &l, uint64_t base = 0) {
  Writer w{l.big_endian, {}};
  const int offset_size = l.dwarf64 ? 8 : 4;
  if (l.dwarf64) w.fixed(0xFFFFFFFFu, 4);
  const size_t length_at = w.bytes.size();
  w.fixed(0, offset_size);
  const size_t after_length = w.bytes.size();
  w.fixed(static_cast<uint64_t>(l.version), 2);
  const int address_size = l.wide ? 8 : 4;
  if (l.version >= 5) {
    w.u8(static_cast<uint64_t>(address_size));
    w.u8(0);
  }
  const size_t header_length_at = w.bytes.size();
  w.fixed(0, offset_size);
  const size_t header_start = w.bytes.size();
  w.u8(1);  // minimum instruction length
  if (l.version >= 4) w.u8(1);
  w.u8(1);  // default is_stmt
  w.u8(static_cast<uint8_t>(kLineBase));
  w.u8(l.line_range);
  w.u8(kOpcodeBase);
  for (int n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) w.u8(static_cast<uint64_t>(n));
  if (l.version >= 5) {
    w.u8(1);            // directory entry format: path as a string
    w.uleb(1), w.uleb(0x08);
    w.uleb(1), w.text("/src");
    w.u8(2);            // file entry format: path string, directory index data1
    w.uleb(1), w.uleb(0x08), w.uleb(2), w.uleb(0x0B);
    w.uleb(1), w.text("a.c"), w.u8(0);
  } else {
    w.text("/src"), w.u8(0);
    w.text("a.c"), w.uleb(1), w.uleb(0), w.uleb(0), w.u8(0);
  }
  w.put(header_length_at, w.bytes.size() - header_start, offset_size);

  auto set_address = [&](uint64_t a) {
    w.u8(0), w.uleb(static_cast<uint64_t>(1 + address_size)), w.u8(2), w.fixed(a, address_size);
  };
  auto end_sequence = [&] { w.u8(0), w.uleb(1), w.u8(1); };
  set_address(base + 0x1000);
  w.u8(3), w.sleb(9);     // line 10
  w.u8(1);                // row 0x1000
  w.u8(2), w.uleb(0x10);  // 0x1010
  w.u8(3), w.sleb(5);     // line 15
  w.u8(10);               // prologue end: no argument
  w.u8(1);                // row 0x1010
  w.u8(static_cast<uint64_t>((1 - kLineBase) + l.line_range * 3 + kOpcodeBase));  // row 0x1013, line 16
  w.u8(5), w.uleb(7);     // column: one argument
  w.u8(2), w.uleb(5);
  end_sequence();         // 0x1018
  set_address(base + 0x2000);
  w.u8(3), w.sleb(99);    // line 100
  w.u8(1);
  w.u8(8);                // constant add pc: (255 - 13) / 14 = 17
  w.u8(3), w.sleb(2);
  w.u8(1);                // row 0x2011, line 102
  w.u8(9), w.fixed(0x20, 2);
  end_sequence();         // 0x2031
  w.put(length_at, w.bytes.size() - after_length, offset_size);
  return w.bytes;
}

struct Object {
  Bytes image;
  size_t section_header_at;  // the .debug_line section header
  size_t line_offset;
};

// An ELF object holding the section name table and .debug_line.
Object elf_object(const Layout &l, const Bytes &lines) {
  Writer w{l.big_endian, {}};
  const size_t header_size = l.wide ? 64 : 52;
  const size_t entry_size = l.wide ? 64 : 40;
  const char names[] = "\0.shstrtab\0.debug_line\0";
  w.bytes.assign(header_size, 0);
  const size_t names_at = w.bytes.size();
  w.bytes.insert(w.bytes.end(), names, names + sizeof names);
  const size_t lines_at = w.bytes.size();
  w.bytes.insert(w.bytes.end(), lines.begin(), lines.end());
  while (w.bytes.size() % 8) w.bytes.push_back(0);
  const size_t sections_at = w.bytes.size();
  auto section = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    const int word = l.wide ? 8 : 4;
    w.fixed(name, 4), w.fixed(type, 4), w.fixed(0, word), w.fixed(0, word), w.fixed(offset, word),
        w.fixed(size, word), w.fixed(0, 4), w.fixed(0, 4), w.fixed(1, word), w.fixed(0, word);
  };
  section(0, 0, 0, 0);
  section(1, 3, names_at, sizeof names);
  section(11, 1, lines_at, lines.size());
  w.bytes[0] = 0x7F, w.bytes[1] = 'E', w.bytes[2] = 'L', w.bytes[3] = 'F';
  w.bytes[4] = l.wide ? 2 : 1;
  w.bytes[5] = l.big_endian ? 2 : 1;
  w.bytes[6] = 1;
  w.put(16, 1, 2);  // relocatable
  if (l.wide) {
    w.put(0x28, sections_at, 8);
    w.put(0x3A, entry_size, 2), w.put(0x3C, 3, 2), w.put(0x3E, 1, 2);
  } else {
    w.put(0x20, sections_at, 4);
    w.put(0x2E, entry_size, 2), w.put(0x30, 3, 2), w.put(0x32, 1, 2);
  }
  return {w.bytes, sections_at + 2 * entry_size, lines_at};
}

struct Probe {
  uint64_t address;
  uint32_t line;
};
constexpr Probe kProbes[] = {{0x0FFF, 0}, {0x1000, 10}, {0x100F, 10}, {0x1010, 15}, {0x1012, 15},
                             {0x1013, 16}, {0x1017, 16}, {0x1018, 0},  {0x1FFF, 0},  {0x2000, 100},
                             {0x2010, 100}, {0x2011, 102}, {0x2030, 102}, {0x2031, 0}, {~uint64_t{0}, 0}};

struct LayoutCase {
  const char *name;
  Layout layout;
};
const LayoutCase kLayouts[] = {
    {"Elf64LittleDwarf5", {true, false, 5, false}},
    {"Elf64BigDwarf4", {true, true, 4, false}},
    {"Elf32LittleDwarf2", {false, false, 2, false}},
    {"Elf32BigDwarf3", {false, true, 3, false}},
    {"Elf64BigDwarf5Format64", {true, true, 5, true}},
    {"Elf64LittleDwarf4Format64", {true, false, 4, true}},
};

TEST(DwarfLines, RowRangesOfEveryLayout) {
  for (const LayoutCase &c : kLayouts) {
    const Object o = elf_object(c.layout, line_unit(c.layout));
    for (const Probe &p : kProbes)
      EXPECT_EQ(dwarf_line_of(o.image.data(), o.image.size(), p.address), p.line)
          << c.name << " at 0x" << std::hex << p.address;
  }
}

TEST(DwarfLines, LaterUnitsAreSearchedToo) {
  const Layout l{true, false, 4, false};
  Bytes lines = line_unit(Layout{true, false, 2, false});
  const Bytes second = line_unit(l, 0x10000);
  lines.insert(lines.end(), second.begin(), second.end());
  const Object o = elf_object(l, lines);
  EXPECT_EQ(dwarf_line_of(o.image.data(), o.image.size(), 0x1000), 10u);
  EXPECT_EQ(dwarf_line_of(o.image.data(), o.image.size(), 0x11000), 10u);
  EXPECT_EQ(dwarf_line_of(o.image.data(), o.image.size(), 0x12011), 102u);
  EXPECT_EQ(dwarf_line_of(o.image.data(), o.image.size(), 0x12031), 0u);
}

TEST(DwarfLines, DamagedObjectsAnswerNoLine) {
  const Layout l{true, false, 4, false};
  const Object good = elf_object(l, line_unit(l));
  struct Damage {
    const char *name;
    void (*apply)(Object &o);
  };
  const Damage damages[] = {
      {"NotElf", [](Object &o) { o.image[1] = 'X'; }},
      {"UnknownClass", [](Object &o) { o.image[4] = 3; }},
      {"UnknownByteOrder", [](Object &o) { o.image[5] = 0; }},
      {"SectionTableBeyondTheEnd", [](Object &o) { o.image[0x28 + 3] = 0x7F; }},
      {"HugeSectionCount", [](Object &o) { o.image[0x3C] = 0xFF, o.image[0x3D] = 0xFF; }},
      {"NameTableIndexOutOfRange", [](Object &o) { o.image[0x3E] = 9; }},
      {"CompressedSection", [](Object &o) { o.image[o.section_header_at + 9] = 0x08; }},
      {"SectionBeyondTheEnd", [](Object &o) { o.image[o.section_header_at + 24 + 4] = 0x10; }},
      {"UnitLongerThanTheSection", [](Object &o) { o.image[o.line_offset + 3] = 0x7F; }},
      {"ReservedUnitLength", [](Object &o) { memcpy(&o.image[o.line_offset], "\xF5\xFF\xFF\xFF", 4); }},
      {"UnknownVersion", [](Object &o) { o.image[o.line_offset + 4] = 7; }},
      {"HeaderLongerThanTheUnit", [](Object &o) { o.image[o.line_offset + 9] = 0x7F; }},
      {"LineRangeZero", [](Object &o) { o.image[o.line_offset + 14] = 0; }},
  };
  for (const Damage &d : damages) {
    Object o = good;
    d.apply(o);
    EXPECT_EQ(dwarf_line_of(o.image.data(), o.image.size(), 0x1000), 0u) << d.name;
  }
  EXPECT_EQ(dwarf_line_of(nullptr, 100, 0x1000), 0u);
}

// Every prefix and every single-byte change of a good object is read
// without leaving the image (the sanitizer build checks the reads).
TEST(DwarfLines, TruncatedAndFlippedObjectsStayInBounds) {
  for (const LayoutCase &c : kLayouts) {
    const Object good = elf_object(c.layout, line_unit(c.layout));
    for (size_t n = 0; n <= good.image.size(); ++n) {
      Bytes prefix(good.image.begin(), good.image.begin() + static_cast<long>(n));
      const uint32_t line = dwarf_line_of(prefix.data(), prefix.size(), 0x1000);
      EXPECT_TRUE(line == 0 || line == 10) << c.name << " cut at " << n;
    }
    for (size_t i = 0; i < good.image.size(); ++i) {
      Bytes changed = good.image;
      changed[i] ^= 0xFF;
      dwarf_line_of(changed.data(), changed.size(), 0x1013);
    }
  }
}

// The compiler's own line table: the line of a routine's first
// instruction is the line its definition starts on.
__attribute__((noinline)) int line_marker() { return __LINE__; }

TEST(DwarfLines, TheTestProgramsOwnLineTable) {
  Dl_info info{};
  link_map *map = nullptr;
  auto *code = reinterpret_cast<void *>(&line_marker);
  ASSERT_NE(dladdr1(code, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP), 0);
  const char *path = map->l_name && *map->l_name ? map->l_name : "/proc/self/exe";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  void *image = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(image, MAP_FAILED);
  const uint64_t address = reinterpret_cast<uintptr_t>(code) - map->l_addr;
  EXPECT_EQ(dwarf_line_of(static_cast<const uint8_t *>(image), static_cast<size_t>(st.st_size), address),
            static_cast<uint32_t>(line_marker()));
  munmap(image, static_cast<size_t>(st.st_size));
}

__attribute__((noinline)) uintptr_t return_address() {
  return reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}

// Lines of calls in two objects in turn: the object mapped last is replaced
// each time, and an object without a line table gives line 0.
TEST(DwarfLines, CallsInObjectsTakenInTurn) {
  int line = __LINE__; const uintptr_t in_program = return_address();
  // Inside the C library, which carries no line table.
  const uintptr_t in_library = reinterpret_cast<uintptr_t>(&getpid) + 4;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(zyn::boot::source_line_of_call(in_program), static_cast<uint32_t>(line)) << round;
    EXPECT_EQ(zyn::boot::source_line_of_call(in_library), 0u) << round;
  }
  EXPECT_EQ(zyn::boot::source_line_of_call(0), 0u);
}

}  // namespace
}  // namespace zyntest
