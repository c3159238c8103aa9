// The grid stand-in loaded into a booted stand-in kernel: a job's program,
// found along PATH, starts as every child of the supervisor does, whatever
// the process that launches it ignores, blocks or holds open, and is waited
// for (its end event is posted).
#include <gtest/gtest.h>

#include <string>

#include "child_report.h"
#include "kernel_loader.h"
#include "kernelhelp.h"
#include "outside_gridjob.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

std::u32string kernel_text(const std::string &ascii) { return std::u32string(ascii.begin(), ascii.end()); }

TEST(GridjobStandIn, AJobStartsWithDefaultSignalsAndDescriptorsZeroToTwoAlone) {
  zyntest::ScratchDir dir;
  zyntest::BootedKernel kernel;
  TKHandle *h = kernel.get();
  ASSERT_NE(nullptr, h) << kernel.message();
  // This program's bridge routines (the wait below) reach the kernel.
  tkextent(h);
  auto *grid = reinterpret_cast<GridjobExtension *>(h->load_extension(h, U"gridjob", 7, nullptr));
  ASSERT_NE(nullptr, grid);
  TKEventAttr attr{};
  TKEvent *started = h->create_event(h, &attr, nullptr, "job started");
  TKEvent *ended = h->create_event(h, &attr, nullptr, "job ended");
  ASSERT_NE(nullptr, started);
  ASSERT_NE(nullptr, ended);

  // The program by its bare name, along PATH.
  const std::string program = ZYN_PRINT_ARGS;
  const std::string folder = program.substr(0, program.rfind('/'));
  zyntest::ScopedEnv env({{"PATH", folder + ":/usr/bin:/bin"}});
  const std::string report = dir / "report";
  const std::u32string command = kernel_text("print_args --report " + report);

  const char32_t *host = nullptr;
  int64_t host_length = 0;
  void *job = nullptr;
  TKStatus launched;
  {
    zyntest::UnfitStartState unfit;
    launched = grid->launch(grid, command.data(), static_cast<int64_t>(command.size()), U"any", 3, nullptr, 0,
                            &host, &host_length, started, ended, &job, nullptr);
  }
  ASSERT_EQ(TK_OK, launched);

  void *objects[1] = {ended};
  uint32_t which = 0;
  EXPECT_EQ(TK_OK, tkWait(nullptr, 1, objects, &which, TK_WAIT_ANY, 60000)) << "the job's end is told";
  const zyntest::ChildReport r = zyntest::read_child_report(report);
  EXPECT_TRUE(zyntest::started_clean(r)) << zyntest::describe(r);
  grid->release(grid, job, 0);
  ended->release(ended);
  started->release(started);
  grid->header.release(&grid->header);
  tkextent(nullptr);
}

}  // namespace
