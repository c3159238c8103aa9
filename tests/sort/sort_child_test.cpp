// The sort stand-ins' program runs as every child of the supervisor does:
// whatever the process that starts it ignores, blocks or holds open, it
// finds no signal ignored or blocked and descriptors 0 to 2 alone (the
// pipes to and from it), and it is waited for.
#include <gtest/gtest.h>

#include <string>

#include "child_report.h"
#include "scratch_dir.h"
#include "sort_standin.h"

namespace {

TEST(SortStandInChild, StartsWithDefaultSignalsAndDescriptorsZeroToTwoAlone) {
  zyntest::ScratchDir dir;
  const std::string program = ZYN_PRINT_ARGS;
  const std::string folder = program.substr(0, program.rfind('/'));
  const std::string report = dir / "report";
  std::string arg0 = "print_args", flag = "--report", file = report;
  char *argv[] = {arg0.data(), flag.data(), file.data(), nullptr};

  std::string output;
  bool ran;
  {
    zyntest::UnfitStartState unfit;
    ran = standin::run_filter(folder.c_str(), argv, "", output);
  }

  EXPECT_TRUE(ran) << "started, waited for, ended with 0";
  const zyntest::ChildReport r = zyntest::read_child_report(report);
  EXPECT_TRUE(zyntest::started_clean(r)) << zyntest::describe(r);
}

TEST(SortStandInChild, AProgramNotFoundAlongItsPathIsNotRun) {
  zyntest::ScratchDir dir;
  std::string arg0 = "print_args";
  char *argv[] = {arg0.data(), nullptr};
  std::string output;
  EXPECT_FALSE(standin::run_filter(dir.path().c_str(), argv, "x\n", output));
}

}  // namespace
