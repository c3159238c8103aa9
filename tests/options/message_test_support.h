// What the message-file suites share in a booted supervisor: a REB of the
// test's own with a library written into a scratch directory, and a
// recorder in place of the log writer (slot 0 of the message and output
// vector) that keeps each line's format and values.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "extio_members.h"
#include "message_library_builder.h"
#include "options_message_vector.h"
#include "options_messages.h"
#include "options_services.h"
#include "scratch_dir.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"

namespace msgtest {

inline std::vector<std::string> &logged() {
  static std::vector<std::string> lines;
  return lines;
}

// A log writer that keeps "format|value|value": "%d" values as numbers,
// "%s" values as text.
inline void record_log(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string line = format;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == 'd') line += "|" + std::to_string(va_arg(ap, int64_t));
    if (*p == 's') line += std::string("|") + va_arg(ap, const char *);
  }
  va_end(ap);
  logged().push_back(line);
}

class LogRecorder {
 public:
  LogRecorder() {
    slot_ = &v_global_gcb_anchor->message_vector->slot[kMvLog];
    saved_ = *slot_;
    *slot_ = reinterpret_cast<void *>(&record_log);
    logged().clear();
  }
  ~LogRecorder() { *slot_ = saved_; }

 private:
  void **slot_;
  void *saved_;
};

inline TCB *self() { return v_global_gcb_anchor->task_block->current_task; }

inline REB *new_reb(REB *parent) {
  REB *r = nullptr;
  if (wtrcrt(self(), parent, "MSGTEST", 7, REB_OWN_POOL_FLAG, 65536, 65536, &r) != 0) return nullptr;
  return r;
}

inline MessageLanguage *language(REB *r) { return static_cast<MessageLanguage *>(r->builtin_slots[kRebSlotMessages]); }

// Sets MSG (restored by the destructor).
class MsgOption {
 public:
  explicit MsgOption(const std::string &value) {
    char *old = nullptr;
    int32_t n = 0;
    if (wyrcget("MSG", 3, 0, 0, WYR_GET_MEMORY, &old, &n, nullptr) == 0 && old) {
      saved_.assign(old, static_cast<size_t>(n));
      wyrfree(nullptr, old);
    }
    wyrcset("MSG", 3, 0, 0, 0, value.data(), static_cast<int32_t>(value.size()), nullptr);
  }
  ~MsgOption() { wyrcset("MSG", 3, 0, 0, 0, saved_.data(), static_cast<int32_t>(saved_.size()), nullptr); }

 private:
  std::string saved_;
};

// A library in a scratch directory and a REB whose language it is.
class LibraryTest {
 public:
  zyntest::ScratchDir dir;
  REB *reb = nullptr;

  // Writes the library (after `patch` has changed its files) and selects
  // it for a new REB under the running task's REB; the selection's code.
  template <typename Patch>
  int32_t select(const LibrarySpec &spec, Patch patch) {
    std::map<std::string, std::string> files = build_library(spec);
    patch(files);
    for (const auto &[name, bytes] : files) dir.write("lib/" + name, bytes);
    MsgOption msg(dir / "lib");
    reb = new_reb(self()->current_reb);
    return reb ? wkslang(reb) : -1;
  }
  int32_t select(const LibrarySpec &spec) {
    return select(spec, [](std::map<std::string, std::string> &) {});
  }
  ~LibraryTest() {
    if (reb) {
      wkclang(reb);
      wtrdel(reb);
    }
  }

  // Reads (set, number) into a buffer of `room` bytes: the code and the text.
  std::pair<int32_t, std::string> read(int32_t set, int32_t number, int32_t room = 510) {
    std::string buffer(static_cast<size_t>(room > 0 ? room : 1), '#');
    char *text = buffer.data();
    int32_t length = room;
    int32_t rc = wkrread(set, number, &text, &length, reb);
    return {rc, rc == 0 ? std::string(text, static_cast<size_t>(length)) : std::string()};
  }
};

}  // namespace msgtest
