// Fatal stops seen on standard error: a death test calls show_fatal_errors()
// in the dying child so that the stop's text ("Bad Checksum." ...) reaches
// the matcher, as the host's log would get it.
#pragma once
#include <cstdarg>
#include <cstdio>

#include "options_services.h"

namespace zyntest {

inline void fatal_to_stderr(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

inline void show_fatal_errors() {
  VyNeighbours vy{};
  vy.log_error = fatal_to_stderr;
  vy_set_neighbours(&vy);
}

}  // namespace zyntest
