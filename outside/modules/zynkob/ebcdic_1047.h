// Text between ISO 8859-1 and EBCDIC 1047, byte for byte (both tables are
// generated: tools/gen_ebcdic_1047.py).
#pragma once
#include <cstdint>

extern const uint8_t kLatin1ToEbcdic1047[256];
extern const uint8_t kEbcdic1047ToLatin1[256];
