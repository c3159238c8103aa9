// Python as an oracle: a script, given as text or as a file of the source
// tree, run on the host (never under the emulator) by the interpreter the
// build found (host_python()), with its arguments. A test skips, with the
// reason python_missing() gives, only when that interpreter cannot run
// here; a script that fails or runs past its limit fails the test.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "process.h"
#include "test_environment.h"

namespace zyntest {

// Empty when the interpreter can run here, else why not.
inline std::string python_missing() {
  const std::string python = host_python();
  return access(python.c_str(), X_OK) == 0 ? std::string() : python + " cannot be run";
}

// Runs the interpreter with `line`: the script's standard output, or, with
// *ok false, its error output and how it ended.
inline std::string run_python_line(const std::vector<std::string> &line, bool *ok) {
  ProcessOptions options;
  options.emulate = false;
  const ProcessResult r = run_program(host_python(), line, options);
  *ok = r.exit_code == 0 && !r.timed_out;
  if (*ok) return r.out;
  return r.err + (r.timed_out ? "\n(the script ran past its limit)" : "\n(exit code " + std::to_string(r.exit_code) + ")");
}

// An inline script.
inline std::string run_python(const std::string &script, const std::vector<std::string> &args, bool *ok) {
  std::vector<std::string> line = {"-c", script};
  line.insert(line.end(), args.begin(), args.end());
  return run_python_line(line, ok);
}

// A script file, named from the top of the source tree.
inline std::string run_python_file(const std::string &script, const std::vector<std::string> &args, bool *ok) {
  std::vector<std::string> line = {source_dir() + "/" + script};
  line.insert(line.end(), args.begin(), args.end());
  return run_python_line(line, ok);
}

// Another process (Python) holds a whole-file write lock (fcntl) on the
// file while `while_held` runs with its process id; it is killed after.
// Answers whether the lock was held and `while_held` ran.
inline bool while_python_holds_lock(const std::string &path, const std::function<void(int pid)> &while_held,
                                    ProcessResult *result = nullptr) {
  ProcessOptions options;
  options.emulate = false;
  options.limit = std::chrono::seconds(30);
  bool ran = false;
  options.on_output = [&](int pid, const ProcessResult &so_far) {
    if (ran || so_far.out.find("LOCKED") == std::string::npos) return;
    ran = true;
    while_held(pid);
    kill(pid, SIGKILL);
  };
  const ProcessResult r = run_program(host_python(),
                                      {"-c",
                                       "import fcntl, signal, sys\n"
                                       "f = open(sys.argv[1], 'r+')\n"
                                       "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                       "print('LOCKED', flush=True)\n"
                                       "signal.pause()\n",
                                       path},
                                      options);
  if (result) *result = r;
  return ran && !r.timed_out;
}

}  // namespace zyntest
