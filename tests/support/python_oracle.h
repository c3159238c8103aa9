// Python as an oracle: a script run by the system's interpreter on the
// host (never under the emulator), with its arguments; what it printed, or
// the reason it could not run (the test then skips with that reason).
#pragma once
#include <unistd.h>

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

}  // namespace zyntest
