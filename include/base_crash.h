// The crash path's exit code, and the fatal stop of the base library that
// lower layers' hooks default to before start-up (see docs/ARCHITECTURE.md,
// "Calls upward").
#pragma once
#include <cstdint>

// The exit code of a process that ends through the crash path.
constexpr int ZYN_CRASH_EXIT_CODE = 5;
// The exit code a program fault stores: the process ends with it when a
// handler let the faulting task go on, and with the crash code when the
// fault brought the process down.
constexpr int ZYN_FAULT_EXIT_CODE = 2;

extern "C" {
// Writes "FATAL ERROR: WRCODE=<code>, MODULE='<module>': <text>" on standard
// error and ends the process with ZYN_CRASH_EXIT_CODE.
[[noreturn]] void zyn_crash_before_startup(int32_t code, const char *module, const char *text);
}
