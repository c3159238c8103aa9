/*
 * Collects log lines by putting a recording routine into the REB log slot of a message vector.
 * Installing swaps the process's whole GCB, while attaching swaps only the vector of a given
 * block. Either way the routine finds its target through one shared pointer, so one capture
 * records at a time and must be taken out before it is destroyed.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstring>

namespace cgtest {
namespace {

LogCapture *current = nullptr;

// The REB log routine: every argument a 64-bit word, formatted by the
// supervisor's formatter as the host's writer does.
void record(void *owner, const char *format, ...) {
  if (!current) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  const int32_t n = zyn::vfmt(text, sizeof text - 1, format, static_cast<int32_t>(strlen(format)), args);
  va_end(args);
  // A negative length from the formatter is stored as an empty line, keeping lines and owners in
  // step.
  current->lines.emplace_back(text, n < 0 ? 0 : static_cast<size_t>(n));
  current->owners.push_back(owner);
}

}  // namespace

void LogCapture::install() {
  previous = v_global_gcb_anchor;
  gcb.message_vector = &vector;
  gcb.codegen_block = &control;
  vector.slot[kMvRebLog] = reinterpret_cast<void *>(&record);
  current = this;
  v_global_gcb_anchor = &gcb;
}

void LogCapture::remove() {
  v_global_gcb_anchor = previous;
  current = nullptr;
}

void LogCapture::attach(GCB *into) {
  attached_ = into;
  attached_vector_ = into->message_vector;
  vector.slot[kMvRebLog] = reinterpret_cast<void *>(&record);
  into->message_vector = &vector;
  current = this;
}

void LogCapture::detach() {
  // Without a block attached this restores nothing, so a teardown may call it again after the test
  // has.
  if (attached_) attached_->message_vector = attached_vector_;
  attached_ = nullptr;
  current = nullptr;
}

}  // namespace cgtest
