// ZYNCORVA's actions that link two sessions through the remote link:
// linkserve=<port> and link=<host>:<port> (link_actions.cpp).
#pragma once

namespace zyn::zyncorva {

// True when `what` was one of them (and it ran).
bool run_link_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva
