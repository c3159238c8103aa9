// The rows of the Python models of the foreign number forms
// (tools/gen_foreign_number_cases.py), for the utility services' tests and
// the code generator's run-time translations alike. Include it inside the
// test's own namespace (after <cstdint>): the tables are static.
#pragma once

struct ForeignWriterCase {
  uint64_t value, ibm, vax;
  int flags;
};
struct ForeignReaderCase {
  uint64_t image, value;
};
struct IeeeCase {
  uint64_t value;
  const char *big, *little;
};
#include "generated/foreign_number_cases.inc"
