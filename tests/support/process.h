// Runs a built program as a child process, the way a user would start it,
// and collects what it printed and how it ended. Under the sparc64 target
// the program is started through $ZYN_TEST_EMULATOR.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zyntest {

struct ProcessResult {
  int exit_code = -1;      // exit status when the program exited
  int signal = 0;          // terminating signal, 0 when it exited
  bool timed_out = false;  // killed after the time limit
  std::string out;         // standard output
  std::string err;         // standard error
};

struct ProcessOptions {
  // Environment changes on top of the test's own environment: a value sets
  // the variable, std::nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;  // empty: the test's own directory
  std::chrono::seconds limit{60};
  bool emulate = true;  // prefix $ZYN_TEST_EMULATOR (false for host tools)
  int open_files = 0;   // > 0: the program's descriptor limit, with only 0-2 open
  // Called with the program's process id and what it printed so far each
  // time more arrives, and every `tick` while it prints nothing (a zero tick:
  // only on output); a test that signals the program does so from here.
  std::function<void(int pid, const ProcessResult& so_far)> on_output;
  std::chrono::milliseconds tick{0};
};

// For a program a sanitized build's leak checker cannot judge, so it is
// switched off, other settings kept: one run under ptrace (strace), or one
// that ends the process from inside the supervisor (the crash path, a
// server session's end: what only the ended supervisor thread's stacks held
// looks lost).
void without_leak_checks(ProcessOptions& options);

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// What run_program starts: the environment ("NAME=VALUE" entries) and the
// argument vector (the emulator first when the options ask for it).
std::vector<std::string> environment_of(const ProcessOptions& options);
std::vector<std::string> command_of(const std::string& program, const std::vector<std::string>& args,
                                    const ProcessOptions& options);

// Folders of the build, from the test environment.
std::string root_dir();    // installation root: zyn, qkrn.so, modules
std::string build_dir();   // the preset's build tree
std::string source_dir();  // the source tree
bool emulated();           // tests run under qemu-sparc64
size_t open_descriptors();  // descriptors open in this process (/proc/self/fd)
std::string self_program();  // this test program's path, or empty

}  // namespace zyntest
