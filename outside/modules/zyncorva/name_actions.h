// ZYNCORVA's actions for the tests of the logical names and standard
// streams a session starts with.
#pragma once

namespace zyn::zyncorva {

// Runs "names": enumerates the logical names the main image sees (wxnext
// from its task's REB up through the ancestors) and writes one line per
// path: "NOTE: ZYNCORVA name=<name> rc=<rc> device=<id> bflags=<hex>
// path=<path>."; runs "streams": one line "NOTE: ZYNCORVA option=<name>
// value=<text>." for each of SYSIN, LOG and PRINT; false for any other
// action.
bool run_name_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva
