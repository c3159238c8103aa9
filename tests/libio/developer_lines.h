// The lines library I/O writes through the developer trace writer
// (vc_swap_trace_writers), formatted as printf formats them.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace libiotest {

inline std::vector<std::string> &developer_lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void record_developer(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  developer_lines().emplace_back(line);
}

}  // namespace libiotest
