// The grid stand-in loaded into a booted stand-in kernel: a job's program,
// found as a shell finds it (a bare name along PATH, a name with a "/" as
// written), starts as every child of the supervisor does, whatever the
// process that launches it ignores, blocks or holds open, and is waited for
// (its end event is posted).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "child_report.h"
#include "kernel_loader.h"
#include "kernelhelp.h"
#include "outside_gridjob.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

std::u32string kernel_text(const std::string &ascii) { return std::u32string(ascii.begin(), ascii.end()); }

class GridjobStandIn : public testing::Test {
 protected:
  void SetUp() override {
    h_ = kernel_.get();
    ASSERT_NE(nullptr, h_) << kernel_.message();
    // This program's bridge routines (the wait below) reach the kernel.
    tkextent(h_);
    grid_ = reinterpret_cast<GridjobExtension *>(h_->load_extension(h_, U"gridjob", 7, nullptr));
    ASSERT_NE(nullptr, grid_);
  }
  void TearDown() override {
    if (grid_) grid_->header.release(&grid_->header);
    tkextent(nullptr);
  }

  // Launches `command` from a state no child may inherit and, when it was
  // launched, waits for its end: the launch's answer, and whether the end
  // was told.
  TKStatus run_job(const std::string &command, bool *told) {
    *told = false;
    TKEventAttr attr{};
    TKEvent *started = h_->create_event(h_, &attr, nullptr, "job started");
    TKEvent *ended = h_->create_event(h_, &attr, nullptr, "job ended");
    if (!started || !ended) {
      ADD_FAILURE() << "no events";
      return TK_E_INVALID;
    }
    const std::u32string text = kernel_text(command);
    const char32_t *host = nullptr;
    int64_t host_length = 0;
    void *job = nullptr;
    TKStatus launched;
    {
      zyntest::UnfitStartState unfit;
      launched = grid_->launch(grid_, text.data(), static_cast<int64_t>(text.size()), U"any", 3, nullptr, 0, &host,
                               &host_length, started, ended, &job, nullptr);
    }
    if (launched == TK_OK) {
      void *objects[1] = {ended};
      uint32_t which = 0;
      *told = tkWait(nullptr, 1, objects, &which, TK_WAIT_ANY, 60000) == TK_OK;
      grid_->release(grid_, job, 0);
    }
    ended->release(ended);
    started->release(started);
    return launched;
  }

  zyntest::BootedKernel kernel_;
  TKHandle *h_ = nullptr;
  GridjobExtension *grid_ = nullptr;
};

TEST_F(GridjobStandIn, AJobStartsWithDefaultSignalsAndDescriptorsZeroToTwoAlone) {
  zyntest::ScratchDir dir;
  // The program by its bare name, along PATH.
  const std::string program = ZYN_PRINT_ARGS;
  const std::string folder = program.substr(0, program.rfind('/'));
  zyntest::ScopedEnv env({{"PATH", folder + ":/usr/bin:/bin"}});
  const std::string report = dir / "report";
  bool told = false;
  ASSERT_EQ(TK_OK, run_job("print_args --report " + report, &told));
  EXPECT_TRUE(told) << "the job's end is told";
  const zyntest::ChildReport r = zyntest::read_child_report(report);
  EXPECT_TRUE(zyntest::started_clean(r)) << zyntest::describe(r);
}

// A job's command that names its program with a "/" is taken as written,
// relative to the current folder as a shell takes it; a bare name is never
// looked for there.
TEST_F(GridjobStandIn, ANameWithASlashIsTakenAsWrittenABareOneOnlyAlongPath) {
  zyntest::ScratchDir dir;
  const std::string ran = dir / "ran";
  dir.write("job", "#!/bin/sh\necho \"$0\" >> '" + ran + "'\n", 0755);
  zyntest::ScopedEnv env({{"PATH", std::string("/usr/bin:/bin")}});
  const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  bool relative_told = false, bare_told = false;
  const TKStatus relative = run_job("./job", &relative_told);
  const TKStatus bare = run_job("job", &bare_told);
  EXPECT_EQ(0, fchdir(saved));
  close(saved);
  EXPECT_EQ(TK_OK, relative);
  EXPECT_TRUE(relative_told);
  EXPECT_NE(TK_OK, bare) << "a bare name was looked for in the current folder";
  EXPECT_EQ("./job\n", zyntest::read_file(ran));
}

}  // namespace
