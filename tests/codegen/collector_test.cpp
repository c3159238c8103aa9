// Start-up's look for the performance collector, in a program linked with
// the collector stand-in so that collector_func_load is in the process:
// found only when asked for, the listing directory made the process's own,
// and an unset or
// over-long experiment name skipping profiling without overrunning the
// path buffer.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "collector.h"
#include "collector_standin.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "shared_folder.h"

namespace {

using zyn::codegen::find_collector;

class Collector : public ::testing::Test {
 protected:
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  static void forget() {
    collector_func_ptr = nullptr;
    col_expname = nullptr;
    collector_src[0] = 0;
  }
  static bool is_directory(const std::string &path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
  }
  zyntest::ScratchDir dir_;
};

TEST_F(Collector, FoundWhenProfilingIsAskedForAndTheListingDirectoryMade) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", "1"}, {"SP_COLLECTOR_EXPNAME", dir_.path()}});
  find_collector();
  EXPECT_EQ(reinterpret_cast<void *>(&collector_func_load), collector_func_ptr);
  EXPECT_EQ(dir_.path() + "/ZYN", collector_src);
  ASSERT_NE(nullptr, col_expname);
  EXPECT_EQ(dir_.path(), col_expname);
  EXPECT_TRUE(is_directory(dir_ / "ZYN"));
  // Found once: a later start-up leaves it.
  collector_src[0] = 0;
  find_collector();
  EXPECT_EQ(0, collector_src[0]);
}

// The listing directory is the process's own: one of ours that was there
// is taken and made private; one that cannot be made, or one another user
// made first, turns profiling off.
TEST_F(Collector, TheListingDirectoryIsTheProcesssOwnOrProfilingIsOff) {
  const std::string listings = dir_.mkdir("ZYN");
  ASSERT_EQ(0, chmod(listings.c_str(), 0755));
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", ""}, {"SP_COLLECTOR_EXPNAME", dir_.path()}});
  find_collector();
  EXPECT_NE(nullptr, collector_func_ptr);
  struct stat st {};
  ASSERT_EQ(0, stat(listings.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  forget();
  env.set("SP_COLLECTOR_EXPNAME", dir_.path() + "/no/such/folder");
  find_collector();
  EXPECT_EQ(nullptr, collector_func_ptr);
  EXPECT_FALSE(is_directory(dir_ / "no"));
  zyntest::SharedFolder shared;
  if (shared.why_not().empty()) {
    forget();
    ASSERT_TRUE(shared.folder("ZYN", 0777));
    env.set("SP_COLLECTOR_EXPNAME", shared.path());
    find_collector();
    EXPECT_EQ(nullptr, collector_func_ptr) << "another user's listing directory";
    EXPECT_EQ(nullptr, col_expname);
  }
}

TEST_F(Collector, NotAskedForNothingIsLookedUpOrMade) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", std::nullopt}, {"SP_COLLECTOR_EXPNAME", dir_.path()}});
  find_collector();
  EXPECT_EQ(nullptr, collector_func_ptr);
  EXPECT_FALSE(is_directory(dir_ / "ZYN"));
}

TEST_F(Collector, WithoutAnExperimentNameProfilingIsSkipped) {
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", "1"}, {"SP_COLLECTOR_EXPNAME", std::nullopt}});
  find_collector();
  EXPECT_EQ(nullptr, collector_func_ptr);
  EXPECT_EQ(nullptr, col_expname);
}

TEST_F(Collector, ANameTooLongForThePathBufferSkipsProfiling) {
  // 251 bytes and "/ZYN" fill the 256-byte buffer with its terminator; one
  // more does not fit.
  const std::string fits = dir_.path() + "/" + std::string(250 - dir_.path().size(), 'x');
  ASSERT_EQ(251u, fits.size());
  dir_.mkdir(fits.substr(dir_.path().size() + 1));
  zyntest::ScopedEnv env({{"ZYN_PROFILE_CODESTREAMS", "1"}, {"SP_COLLECTOR_EXPNAME", fits + "y"}});
  find_collector();
  EXPECT_EQ(nullptr, collector_func_ptr);
  EXPECT_EQ(0, collector_src[0]);
  env.set("SP_COLLECTOR_EXPNAME", std::string(100000, 'z'));
  find_collector();
  EXPECT_EQ(nullptr, collector_func_ptr);
  env.set("SP_COLLECTOR_EXPNAME", fits);
  find_collector();
  EXPECT_NE(nullptr, collector_func_ptr);
  EXPECT_EQ(fits + "/ZYN", collector_src);
}

TEST_F(Collector, TheStandInRecordsItsCalls) {
  collector_standin_reset();
  int code = 0;
  collector_func_load("CodeStream_1", nullptr, "/x/ZYN/CodeStream_1", &code, 64, 4, nullptr);
  collector_func_unload(&code);
  CollectorCall calls[4];
  ASSERT_EQ(2, collector_standin_calls(calls, 4));
  EXPECT_EQ('L', calls[0].kind);
  EXPECT_STREQ("CodeStream_1", calls[0].name);
  EXPECT_STREQ("/x/ZYN/CodeStream_1", calls[0].listing);
  EXPECT_EQ(64, calls[0].size);
  EXPECT_EQ('U', calls[1].kind);
  EXPECT_EQ(&code, calls[1].code);
  collector_standin_reset();
}

}  // namespace
