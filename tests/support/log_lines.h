// The lines a unit under test writes through the log routine of slot 26
// (the message vector's formatted write to a REB's log), formatted as the
// log itself formats them. A test puts `record_log_line` in the slot (or
// holds a `LogLineCapture`) and reads `log_lines()`. Header only: a test
// that includes it links the option layer's formatter.
#pragma once
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "options_message_vector.h"

namespace zyntest {

inline std::vector<std::string> &log_lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void record_log_line(void *, const char *format, ...) {
  char line[1024] = {};
  va_list args;
  va_start(args, format);
  // The formatter writes a NUL after at most `room` bytes.
  int32_t n = zyn::vfmt(line, sizeof line - 1, format, static_cast<int32_t>(strlen(format)), args);
  va_end(args);
  // A line longer than the buffer keeps what fitted (-1 from the formatter).
  log_lines().emplace_back(line, n >= 0 ? static_cast<size_t>(n) : strnlen(line, sizeof line - 1));
}

// Slot 26 of a message vector records into log_lines() while this lives;
// the lines recorded before are dropped.
class LogLineCapture {
 public:
  // The running supervisor's vector (global control block word 11).
  LogLineCapture() : LogLineCapture(v_global_gcb_anchor->message_vector) {}
  explicit LogLineCapture(MessageVector *vector) : slot_(&vector->slot[kMvRebLog]), saved_(*slot_) {
    log_lines().clear();
    *slot_ = reinterpret_cast<void *>(&record_log_line);
  }
  ~LogLineCapture() { *slot_ = saved_; }
  LogLineCapture(const LogLineCapture &) = delete;
  LogLineCapture &operator=(const LogLineCapture &) = delete;

 private:
  void **slot_;
  void *saved_;
};

// The same for the console writer of slot 58 (no REB argument): its lines
// go to log_lines() too.
inline void record_console_line(const char *format, ...) {
  char line[1024] = {};
  va_list args;
  va_start(args, format);
  int32_t n = zyn::vfmt(line, sizeof line - 1, format, static_cast<int32_t>(strlen(format)), args);
  va_end(args);
  log_lines().emplace_back(line, n >= 0 ? static_cast<size_t>(n) : strnlen(line, sizeof line - 1));
}

class ConsoleLineCapture {
 public:
  ConsoleLineCapture() : slot_(&v_global_gcb_anchor->message_vector->slot[kMvConsole]), saved_(*slot_) {
    log_lines().clear();
    *slot_ = reinterpret_cast<void *>(&record_console_line);
  }
  ~ConsoleLineCapture() { *slot_ = saved_; }
  ConsoleLineCapture(const ConsoleLineCapture &) = delete;
  ConsoleLineCapture &operator=(const ConsoleLineCapture &) = delete;

 private:
  void **slot_;
  void *saved_;
};

}  // namespace zyntest
