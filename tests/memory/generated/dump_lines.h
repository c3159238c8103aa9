// Regenerate: python3 tools/gen_memory_dump_lines.py
// Made from the dump rules in the generator's description; do not edit.
#pragma once
#include <cstddef>
#include <cstdint>

namespace memtest::dump_lines {

// The byte at offset i of a dumped allocation.
inline uint8_t byte(uint64_t i) { return static_cast<uint8_t>((i * 29 + 7) % 256); }

// offset >= 0: a storage line whose address is the user address + offset,
// followed by text; -1: text is the whole line.
struct Line {
  int64_t offset;
  const char *text;
};
struct Case {
  uint64_t length;
  const Line *lines;
  size_t count;
};

inline constexpr Line kLines160[] = {
    {-1, "\nUser allocation (160 bytes):"},
    {0, ":  0724415E 7B98B5D2 EF0C2946 63809DBA  <.$A^{.....)Fc...>"},
    {16, ":  D7F4112E 4B6885A2 BFDCF916 33506D8A  <....Kh......3Pm.>"},
    {32, ":  A7C4E1FE 1B385572 8FACC9E6 03203D5A  <.....8Ur..... =Z>"},
    {48, ":  7794B1CE EB082542 5F7C99B6 D3F00D2A  <w.....%B_|.....*>"},
    {64, ":  4764819E BBD8F512 2F4C6986 A3C0DDFA  <Gd....../Li.....>"},
    {80, ":  1734516E 8BA8C5E2 FF1C3956 7390ADCA  <.4Qn......9Vs...>"},
    {96, ":  E704213E 5B7895B2 CFEC0926 43607D9A  <..!>[x.....&C`}.>"},
    {112, ":  B7D4F10E 2B486582 9FBCD9F6 13304D6A  <....+He......0Mj>"},
    {128, ":  87A4C1DE FB183552 6F8CA9C6 E3001D3A  <......5Ro......:>"},
    {144, ":  577491AE CBE80522 3F5C7996 B3D0ED0A  <Wt.....\"?\\y.....>"},
};

inline constexpr Line kLines161[] = {
    {-1, "\nUser allocation (161 bytes):"},
    {0, ":  0724415E 7B98B5D2 EF0C2946 63809DBA  <.$A^{.....)Fc...>"},
    {16, ":  D7F4112E 4B6885A2 BFDCF916 33506D8A  <....Kh......3Pm.>"},
    {32, ":  A7C4E1FE 1B385572 8FACC9E6 03203D5A  <.....8Ur..... =Z>"},
    {48, ":  7794B1CE EB082542 5F7C99B6 D3F00D2A  <w.....%B_|.....*>"},
    {-1, "   [33 bytes suppressed for sanity]"},
    {97, ":  04213E5B 7895B2CF EC092643 607D9AB7  <.!>[x.....&C`}..>"},
    {113, ":  D4F10E2B 4865829F BCD9F613 304D6A87  <...+He......0Mj.>"},
    {129, ":  A4C1DEFB 1835526F 8CA9C6E3 001D3A57  <.....5Ro......:W>"},
    {145, ":  7491AECB E805223F 5C7996B3 D0ED0A27  <t.....\"?\\y.....'>"},
};

inline constexpr Line kLines20[] = {
    {-1, "\nUser allocation (20 bytes):"},
    {0, ":  0724415E 7B98B5D2 EF0C2946 63809DBA  <.$A^{.....)Fc...>"},
    {16, ":  D7F4112E                             <....            >"},
};

inline constexpr Case kCases[] = {
    {160, kLines160, sizeof kLines160 / sizeof kLines160[0]},
    {161, kLines161, sizeof kLines161 / sizeof kLines161[0]},
    {20, kLines20, sizeof kLines20 / sizeof kLines20[0]},
};

}  // namespace memtest::dump_lines
