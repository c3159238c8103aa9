// A journal made by the test: records every report sent to it, so a test
// can see what a kernel, an extension or a service reported.
#pragma once
#include <qkrn.h>

#include <string>
#include <vector>

namespace zyntest {

struct Report {
  int32_t level;
  int32_t status;       // 0 for a message report
  std::u32string text;  // message reports: the message (format) text
  int value = 0;        // message reports whose text holds "%d": the first argument
};

class RecordingJournal {
 public:
  RecordingJournal();
  RecordingJournal(const RecordingJournal &) = delete;
  RecordingJournal &operator=(const RecordingJournal &) = delete;

  TKJournal *journal() { return &object_.pub; }
  bool has_status(int32_t status) const;
  bool has_message(const std::u32string &text) const;

  std::vector<Report> reports;

 private:
  // The object handed out, with the way back to its recorder.
  struct Object {
    TKJournal pub;
    RecordingJournal *self;
  } object_{};
  static RecordingJournal *of(TKJournal *j) { return reinterpret_cast<Object *>(j)->self; }
  static TKStatus message_to_jnl(TKJournal *j, int32_t level, const char32_t *text, uint64_t len, va_list *);
  static TKStatus status_to_jnl(TKJournal *j, int32_t level, int32_t status, va_list *);
};

// Kernel text from ASCII.
inline std::u32string K(const std::string &s) { return std::u32string(s.begin(), s.end()); }

}  // namespace zyntest
