// ZYNCORVA's actions that reach the run-time deliverables: transcode,
// fxfil=<file>, library=<path> (deliverable_actions.cpp).
#pragma once

namespace zyn::zyncorva {

// True when `what` was one of them (and it ran).
bool run_deliverable_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva
