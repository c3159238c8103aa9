// Hand-made tasks for the attention, ABORT and error-policy tests: the
// program is linked with the dispatcher's and the reporters' entry points
// wrapped, so that each test reads what the code under test asked for (a
// yield, a post, a task signal, a deletion, a traceback, a dump, a log line)
// instead of having it happen. The message reader answers "M<set>.<number>"
// and the shutdown entries jump back into the test.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "fake_tasks.h"
#include "options_message_vector.h"
#include "tasks_attention.h"

namespace attntest {

struct Calls {
  int yields = 0;
  int syncs = 0;
  int crashes = 0;
  int dumps = 0;
  std::vector<std::pair<ECB *, int32_t>> posts;       // (ECB, code)
  std::vector<std::pair<int32_t, int32_t>> signals;    // (task signal, host signal)
  std::vector<std::pair<TCB *, int32_t>> sent;         // task signals sent to another task
  std::vector<std::pair<TCB *, int32_t>> deletions;   // (task, code)
  std::vector<std::string> tracebacks;                // "header/frames/from"
  std::vector<std::string> log;                       // rendered lines
  std::vector<std::string> syslog;
  int exit_code = -1;
  int updates = 0;         // accounting updates
  int monitor_starts = 0;  // the monitor's socket image
  std::vector<std::string> counters;                  // "on" / "off"
  std::vector<std::pair<REB *, int64_t>> cleanups;    // clean-up routines set (REB, slot)
};
Calls &calls();

// Message texts the reader double returns instead of "M<set>.<number>".
void set_message_text(int32_t set, int32_t number, const std::string &text);
// Values the option reader answers (absent: not set).
void set_option_value(const std::string &name, double value);

class AttentionWorld : public tasktest::TaskWorld {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs `body`; true when it ended through the process-exit entry.
  template <class F>
  bool exits(F body) {
    exiting_ = true;
    if (setjmp(exit_jump_) == 0) {
      body();
      exiting_ = false;
      return false;
    }
    exiting_ = false;
    return true;
  }
  // A task whose full name is `name`, made the running task.
  TCB *run_named(const char *name);

  MessageVector mv_{};

 public:
  static std::jmp_buf exit_jump_;
  static bool exiting_;
};

}  // namespace attntest
