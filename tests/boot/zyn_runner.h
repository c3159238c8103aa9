// Running zyn (or its sequence-test twin) as a process with a controlled
// environment and kernel search paths.
#pragma once
#include <string>
#include <vector>

#include "process.h"
#include "scratch_dir.h"

namespace zyntest {

// The installed program, its folder and the kernel library beside it.
std::string installed_zyn();
std::string seqtest_program();

// A copy of `program` in `dir` whose install-time areas get the values given
// as "NAME=VALUE". Empty string when the installer tool fails.
std::string patched_copy(const std::string& program, const ScratchDir& dir, const std::string& copy_name,
                         const std::vector<std::string>& assignments);

// Options that start from a clean boot environment: none of the kernel
// search variables or kernel test controls of the test's own environment.
ProcessOptions boot_env();

// True when the program has written the text on either output so far.
bool printed(const ProcessResult& so_far, const std::string& text);

// The clean boot environment with the main image's actions
// (ZYNCORVA_ACTION) set to `action`.
ProcessOptions with_action(const char* action);

// Runs the installed zyn with those actions and sends `signal` once, when
// the text `when` first appears; *sent counts what was sent.
ProcessResult run_signalled_once(const char* action, const char* when, int signal, int* sent);

}  // namespace zyntest
