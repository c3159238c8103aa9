// The resource-trace events external I/O reports, recorded in place of the
// supervisor's trace while a recorder lives: its hook goes into external
// I/O's hook table (the thief's stays) and the supervisor block's trace
// word is made non-zero, as when the trace runs. Both are put back after.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base_gcb.h"
#include "base_vagc.h"
#include "extio_hooks.h"

namespace zyntest {

struct TraceEvent {
  int32_t kind;
  std::string first, second;
  bool operator==(const TraceEvent &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const TraceEvent &e) {
  return out << "{" << e.kind << " " << e.first << (e.second.empty() ? "" : " ") << e.second << "}";
}

inline std::vector<TraceEvent> &trace_events() {
  static std::vector<TraceEvent> events;
  return events;
}

inline void record_trace_event(int32_t kind, const char *first, const char *second) {
  trace_events().push_back({kind, first ? first : "", second ? second : ""});
}

class TraceRecorder {
 public:
  TraceRecorder() {
    trace_events().clear();
    XioHooks hooks = vx_set_hooks(nullptr);
    saved_hooks_ = hooks;
    hooks.resource_trace = record_trace_event;
    vx_set_hooks(&hooks);
    GCB *g = v_global_gcb_anchor;
    if (g && !g->vagc) g->vagc = &own_block_;
    block_ = g ? g->vagc : nullptr;
    if (block_) {
      saved_state_ = block_->rtrace_state;
      block_->rtrace_state = 0x40000000;  // written as they come
    }
  }
  ~TraceRecorder() {
    vx_set_hooks(&saved_hooks_);
    if (block_) block_->rtrace_state = saved_state_;
    if (block_ == &own_block_) v_global_gcb_anchor->vagc = nullptr;
  }
  TraceRecorder(const TraceRecorder &) = delete;
  TraceRecorder &operator=(const TraceRecorder &) = delete;

  // The events recorded so far, forgotten.
  std::vector<TraceEvent> take() { return std::exchange(trace_events(), {}); }

 private:
  XioHooks saved_hooks_{};
  VAGC own_block_{};
  VAGC *block_ = nullptr;
  uint32_t saved_state_ = 0;
};

}  // namespace zyntest
