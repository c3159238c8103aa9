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

inline void record_formatted_line(const char *format, va_list args) {
  char line[1024] = {};
  // The formatter writes a NUL after at most `room` bytes.
  int32_t n = zyn::vfmt(line, sizeof line - 1, format, static_cast<int32_t>(strlen(format)), args);
  // A line longer than the buffer keeps what fitted (-1 from the formatter).
  log_lines().emplace_back(line, n >= 0 ? static_cast<size_t>(n) : strnlen(line, sizeof line - 1));
}

inline void record_log_line(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  record_formatted_line(format, args);
  va_end(args);
}

// A slot of a message vector holds a recorder while this lives; the lines
// recorded before are dropped.
class SlotLineCapture {
 public:
  SlotLineCapture(void **slot, void *recorder) : slot_(slot), saved_(*slot) {
    log_lines().clear();
    *slot_ = recorder;
  }
  ~SlotLineCapture() { *slot_ = saved_; }
  SlotLineCapture(const SlotLineCapture &) = delete;
  SlotLineCapture &operator=(const SlotLineCapture &) = delete;

 private:
  void **slot_;
  void *saved_;
};

// Slot 26 of a message vector records into log_lines() while this lives.
class LogLineCapture : public SlotLineCapture {
 public:
  // The running supervisor's vector (global control block word 11).
  LogLineCapture() : LogLineCapture(v_global_gcb_anchor->message_vector) {}
  explicit LogLineCapture(MessageVector *vector)
      : SlotLineCapture(&vector->slot[kMvRebLog], reinterpret_cast<void *>(&record_log_line)) {}
};

// The same for the console writer of slot 58 (no REB argument): its lines
// go to log_lines() too.
inline void record_console_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  record_formatted_line(format, args);
  va_end(args);
}

class ConsoleLineCapture : public SlotLineCapture {
 public:
  ConsoleLineCapture()
      : SlotLineCapture(&v_global_gcb_anchor->message_vector->slot[kMvConsole],
                        reinterpret_cast<void *>(&record_console_line)) {}
};

}  // namespace zyntest
