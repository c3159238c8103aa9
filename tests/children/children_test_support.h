// What the child-process suites share inside a booted supervisor: the log as
// lines of text (the writers of the message and output vector that these
// services use, replaced by recorders that format with the supervisor's own
// formatter), bounded waits for an event, and a pipe read to its end.
#pragma once
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "children_services.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_services.h"
#include "task_waits.h"

namespace childtest {

inline std::vector<std::string> &lines() {
  static std::vector<std::string> all;
  return all;
}

inline void keep(const char *format, int32_t length, va_list ap) {
  char out[2048];
  const int32_t n = zyn::vfmt(out, sizeof out - 1, format, length, ap);
  lines().emplace_back(out, n < 0 ? 0 : static_cast<size_t>(n));
}

// The message's text from the library, formatted with its values.
inline void keep_message(int32_t set, int32_t number, va_list ap) {
  char buffer[512];
  char *text = buffer;
  int32_t length = sizeof buffer;
  if (wkrread(set, number, &text, &length, nullptr) != 0) {
    lines().push_back("unreadable " + std::to_string(set) + "." + std::to_string(number));
    return;
  }
  keep(text, length, ap);
}

inline void record_message(int32_t set, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  keep_message(set, number, ap);
  va_end(ap);
}

inline void record_reb_message(void *, int32_t set, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  keep_message(set, number, ap);
  va_end(ap);
}

inline void record_reb_line(void *, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  keep(format, static_cast<int32_t>(strlen(format)), ap);
  va_end(ap);
}

// Replaces the three writers for its lifetime.
class LogCapture {
 public:
  LogCapture() {
    void **slot = v_global_gcb_anchor->message_vector->slot;
    for (int i = 0; i < 3; ++i) saved_[i] = slot[kSlots[i]];
    slot[kMvMessageLog] = reinterpret_cast<void *>(&record_message);
    slot[kMvRebLog] = reinterpret_cast<void *>(&record_reb_line);
    slot[kMvRebMessageLog] = reinterpret_cast<void *>(&record_reb_message);
    lines().clear();
  }
  ~LogCapture() {
    void **slot = v_global_gcb_anchor->message_vector->slot;
    for (int i = 0; i < 3; ++i) slot[kSlots[i]] = saved_[i];
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

 private:
  static constexpr int kSlots[3] = {kMvMessageLog, kMvRebLog, kMvRebMessageLog};
  void *saved_[3];
};

inline TCB *self() { return v_global_gcb_anchor->task_block->current_task; }
inline REB *my_reb() { return self()->current_reb; }

using zyntest::wait_for;

// Everything the pipe carries until its writers are gone.
inline std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

}  // namespace childtest
