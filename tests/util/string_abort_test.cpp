// The fatal stop for a string routine called with the length -1: the
// traceback through the hook the task manager registers, an empty console
// line, the supervisor's abort hook, and an abort in every case.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "base_gcb.h"
#include "options_message_vector.h"
#include "util_services.h"
#include "util_strings.h"

namespace {

// What the hooks and the console saw, written to standard error as it
// happens so that the death test can match the order.
void note(const std::string &s) { fputs((s + "|").c_str(), stderr); }

void record_console(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  note("console:" + std::string(line));
}
int32_t record_traceback(void *task, const char *heading, int32_t frames, const char *from, int64_t, int64_t) {
  note("traceback:" + std::string(heading) + ":" + std::to_string(frames) + (task ? ":task" : ":none") + ":from-" +
       (from ? from : "null"));
  return 0;
}
void record_abort() { note("abort-hook"); }

void stop_with_hooks() {
  GCB gcb{};
  MessageVector mv{};
  mv.slot[kMvConsole] = reinterpret_cast<void *>(&record_console);
  gcb.message_vector = &mv;
  v_global_gcb_anchor = &gcb;
  VzNeighbours hooks{};
  hooks.traceback = record_traceback;
  hooks.abort_process = record_abort;
  vz_set_neighbours(&hooks);
  vvztrbk();
}

TEST(StringAbortDeathTest, TracebackConsoleLineAndAbortHookInOrder) {
  EXPECT_EXIT(stop_with_hooks(),
      testing::KilledBySignal(SIGABRT),
      "traceback:WZ String Routines do not accept -1 anymore\\.:50:task:from-vvztrbk\\|console:\\|abort-hook\\|");
}

// Before start-up nothing is registered and there may be no control block:
// the stop is still an abort, never a call through a null hook.
TEST(StringAbortDeathTest, WithoutHooksOrControlBlockStillAborts) {
  EXPECT_EXIT(
      {
        v_global_gcb_anchor = nullptr;
        vz_set_neighbours(nullptr);
        vvztrbk();
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
