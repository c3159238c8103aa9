// ZYNCORVA's actions for the tests of host signals and the crash path: a
// main image that never answers a shutdown, one that crashes and then never
// answers, and one that overflows its stack.
//
//   hold       holds its poll point (a deletion asked of it is deferred),
//              writes "NOTE: ZYNCORVA holds." and waits for ever;
//   crashhold  the same, then takes the crash path (wtbl slot 2) and waits
//              for ever when the crash returns;
//   overflow   recurses until the stack's guard page stops it.
#include <cstring>

#include "boot_supervisor.h"
#include "options_message_vector.h"
#include "tasks_services.h"
#include "signal_actions.h"

namespace zyn::zyncorva {

namespace {

[[noreturn]] void wait_for_ever() {
  ECB never{};
  ECB *wait[1] = {&never};
  int32_t which = 0;
  for (;;) wtgwait(&which, 1, 1, wait);
}

void hold(void (*log)(const char *format, ...)) {
  wtselfo()->poll_hold = 1;
  log("NOTE: ZYNCORVA holds.%n");
}

// Each frame keeps a page of its own alive across the call, so the
// recursion can be neither flattened nor turned into a loop. It never ends
// by design: it runs the stack into its guard page.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int64_t descend(int64_t depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  page[sizeof page - 1] = page[0];
  return descend(depth + 1) + page[sizeof page - 1];
}
#pragma GCC diagnostic pop

}  // namespace

bool run_signal_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "hold") == 0) {
    hold(log);
    wait_for_ever();
  }
  if (strcmp(what, "crashhold") == 0) {
    hold(log);
    vacrash();
    wait_for_ever();
  }
  if (strcmp(what, "overflow") == 0) {
    descend(0);
    return true;
  }
  return false;
}

}  // namespace zyn::zyncorva
