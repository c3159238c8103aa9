// The cases tools/gen_util_format_cases.py makes from Python's decimal,
// fractions and float(), with the records they fill. Included inside a
// test's unnamed namespace, after <cstdint>.
#pragma once

struct DigitCase {
  uint64_t bits;
  const char *integer;
  const char *fraction;
};
struct TextCase {
  const char *text;
  uint64_t bits;
  bool exact;
};
struct QuadCase {
  uint64_t m;
  int power;
  bool divide;
  uint64_t high, low;
};
#include "generated/format_cases.inc"
