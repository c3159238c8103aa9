// The recording journal's two report operations.
#include "recording_journal.h"

#include <cstdarg>

namespace zyntest {

RecordingJournal::RecordingJournal() {
  // The callbacks receive only the address of pub. As pub is the first member of the object, of()
  // can cast that address back and reach self.
  object_.self = this;
  object_.pub.tag = TK_TAG;
  object_.pub.kind = TK_KIND_JOURNAL;
  object_.pub.message_to_jnl = message_to_jnl;
  object_.pub.status_to_jnl = status_to_jnl;
}

TKStatus RecordingJournal::message_to_jnl(TKJournal *j, int32_t level, const char32_t *text, uint64_t len,
                                          va_list *args) {
  std::u32string t(text, len);
  int value = 0;
  if (args && t.find(U"%d") != std::u32string::npos) {
    // Reading from a copy leaves the caller's argument list where it was. Only the first argument
    // is taken, as an int.
    va_list copy;
    va_copy(copy, *args);
    value = va_arg(copy, int);
    va_end(copy);
  }
  of(j)->reports.push_back({level, 0, t, value});
  return TK_OK;
}

TKStatus RecordingJournal::status_to_jnl(TKJournal *j, int32_t level, int32_t status, va_list *) {
  of(j)->reports.push_back({level, status, {}});
  return TK_OK;
}

bool RecordingJournal::has_status(int32_t status) const {
  for (const Report &r : reports)
    if (r.status == status) return true;
  return false;
}

// Compares the unexpanded format: a report of "count %d" with 5 matches "count %d", not "count 5".
bool RecordingJournal::has_message(const std::u32string &text) const {
  for (const Report &r : reports)
    if (r.status == 0 && r.text == text) return true;
  return false;
}

}  // namespace zyntest
