// Python as an oracle: a script run by the system's interpreter on the
// host (never under the emulator), with its arguments; what it printed, or
// the reason it could not run (the test then skips with that reason).
#pragma once
#include <signal.h>
#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "other_user.h"
#include "process.h"

namespace zyntest {

// Empty when the interpreter can run here, else why not.
inline std::string python_missing() {
  return access(kSystemPython, X_OK) == 0 ? std::string() : std::string(kSystemPython) + " is not installed";
}

// The script's standard output; a failing script fails the calling test.
inline std::string run_python(const std::string &script, const std::vector<std::string> &args, bool *ok) {
  ProcessOptions options;
  options.emulate = false;
  options.limit = std::chrono::seconds(30);
  std::vector<std::string> line = {"-c", script};
  line.insert(line.end(), args.begin(), args.end());
  const ProcessResult r = run_program(kSystemPython, line, options);
  *ok = r.exit_code == 0 && !r.timed_out;
  return *ok ? r.out : r.err;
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
  const ProcessResult r = run_program(kSystemPython,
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
