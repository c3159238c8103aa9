// What the host-path suites share: the current directory changed for one
// test, hx_expand_path as a string, and host tools run as peers (natively,
// also under the emulator).
#pragma once
#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "extio_host.h"
#include "process.h"
#include "scratch_dir.h"

namespace zyntest {

// The current directory for one test, put back at its end.
class InDirectory {
 public:
  explicit InDirectory(const std::string &dir) {
    char here[PATH_MAX];
    saved_ = getcwd(here, sizeof here) ? here : "/";
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  ~InDirectory() {
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
  InDirectory(const InDirectory &) = delete;
  InDirectory &operator=(const InDirectory &) = delete;

 private:
  std::string saved_;
};

struct Expanded {
  int32_t rc;
  std::string path;
};
// `length` -2: the text's own length.
inline Expanded expand(const std::string &text, int32_t length = -2) {
  char *out = nullptr;
  int32_t n = 0;
  int32_t rc = hx_expand_path(text.data(), length == -2 ? static_cast<int32_t>(text.size()) : length, &out, &n,
                              nullptr);
  Expanded e{rc, out ? std::string(out, static_cast<size_t>(n)) : std::string()};
  if (out) {
    EXPECT_EQ(out[n], '\0') << "the result is NUL-terminated";
  }
  hx_expand_path_free(out, n, nullptr);
  return e;
}

// Runs a program of the build machine (never through the emulator) in the
// current directory; its output lines, or a failure when it did not exit 0.
inline std::vector<std::string> host_tool(const std::string &program, const std::vector<std::string> &args) {
  ProcessOptions o;
  o.emulate = false;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here)) o.cwd = here;
  ProcessResult r = run_program(program, args, o);
  EXPECT_EQ(r.exit_code, 0) << program << ": " << r.err;
  return lines_of(r.out);
}

}  // namespace zyntest
