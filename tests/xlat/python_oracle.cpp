// The Python references of the module's tests, run with the host's own
// interpreter (never the emulator): `env` answers 127 when there is none.
#include "process.h"
#include "xlat_fixture.h"

namespace xlattest {

bool python_oracle(const std::string &script, const std::vector<std::string> &args, std::string &out) {
  zyntest::ProcessOptions host;
  host.emulate = false;
  std::vector<std::string> argv = {"python3", zyntest::source_dir() + "/tests/xlat/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  zyntest::ProcessResult r = zyntest::run_program("/usr/bin/env", argv, host);
  if (r.exit_code == 127) return false;
  EXPECT_EQ(r.exit_code, 0) << script << ": " << r.err;
  out = r.exit_code == 0 ? r.out : std::string();
  return true;
}

}  // namespace xlattest
