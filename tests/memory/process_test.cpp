// zyn as a process with the real memory start-up: the whole start-up still
// runs to its end, the memory options reach it from the command line, and an initial area that cannot be mapped stops the
// process before anything else with exit code 42.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

zyntest::ProcessOptions clean_env() {
  zyntest::ProcessOptions o;
  for (const char *name : {"QKRN", "TKPATH", "WHICHTK", "QKRN_FAIL", "QKRN_FAIL_BOOT", "QKRN_REGISTRY",
                           "ZYN_MEMORY_INITIAL", "ZYN_MEMORY_DEBUG"})
    o.env[name] = std::nullopt;
  return o;
}

TEST(MemoryProcess, StartupRunsThroughWithTheMemoryManager) {
  zyntest::ProcessOptions o = clean_env();
  o.env["ZYN_MEMORY_DEBUG"] = "scanfrees";
  zyntest::ProcessResult r = zyntest::run_program(zyntest::root_dir() + "/zyn", {}, o);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("NOTE: ZYNCORVA ran as the kernel task.")) << r.err;
}

// The reserves come from the command line through the option engine: more
// than the limit, and the memory start-up drops both, saying so.
TEST(MemoryProcess, ReservesFromTheCommandLineAboveTheLimitAreDropped) {
  zyntest::ProcessResult r = zyntest::run_program(
      zyntest::root_dir() + "/zyn", {"-memsize", "16M", "-sysleave", "10M", "-procleave", "8M"}, clean_env());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("SYSLEAVE + PROCLEAVE greater than MEMSIZE")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("SYSLEAVE and PROCLEAVE set to zero.")) << r.err;
  r = zyntest::run_program(zyntest::root_dir() + "/zyn", {"-memsize", "64M", "-sysleave", "10M", "-procleave", "8M"},
                           clean_env());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("PROCLEAVE")) << r.err;
}

TEST(MemoryProcess, NoInitialAreaExits42) {
  zyntest::ProcessOptions o = clean_env();
  o.env["ZYN_MEMORY_INITIAL"] = "4000T";
  zyntest::ProcessResult r = zyntest::run_program(zyntest::root_dir() + "/zyn", {}, o);
  EXPECT_EQ(42, r.exit_code);
  EXPECT_EQ(std::string("ERROR: NO MEMORY\n", 18), r.err);
}

}  // namespace
