// The crash path's exit code, and the fatal stop of the base library that
// lower layers' hooks default to before start-up (see docs/ARCHITECTURE.md,
// "Calls upward").
#pragma once
#include <cstdint>

// The exit code of a process that ends through the crash path.
constexpr int ZYN_CRASH_EXIT_CODE = 5;

extern "C" {
// Writes "FATAL ERROR: WRCODE=<code>, MODULE='<module>': <text>" on standard
// error and ends the process with ZYN_CRASH_EXIT_CODE.
[[noreturn]] void zyn_crash_before_startup(int32_t code, const char *module, const char *text);
}
