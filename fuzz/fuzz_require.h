// The fuzz targets' check of what they can know: a failed one names its
// line and aborts, which libFuzzer reports as a crash with its input.
#pragma once
#include <cstdio>
#include <cstdlib>

#define REQUIRE(c)                                                      \
  do {                                                                  \
    if (!(c)) {                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
      abort();                                                          \
    }                                                                   \
  } while (0)
