// lxloc as the stand-in kernel loads it at boot: found along TKPATH or
// beside qkrn.so, published in handle word 27, and absent (word 27 null)
// whenever it cannot be loaded or created. Each case boots in a child.
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "scratch_dir.h"

namespace {

std::string run_kernel_probe(const std::string &qkrn, std::map<std::string, std::optional<std::string>> env) {
  zyntest::ProcessOptions options;
  options.env = std::move(env);
  for (const char *v : {"QKRN_NO_NLS", "QKRN_FAIL", "QKRN_VERSION", "QKRN_REGISTRY", "QKRN_REGISTRY_FILE"})
    if (!options.env.count(v)) options.env[v] = std::nullopt;
  if (!options.env.count("TKPATH")) options.env["TKPATH"] = std::nullopt;
  if (!options.env.count("LC_ALL")) options.env["LC_ALL"] = "C";
  zyntest::ProcessResult r = zyntest::run_program(zyntest::build_dir() + "/tests/nls/nls_kernel_probe", {qkrn}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

std::string root_kernel() { return zyntest::root_dir() + "/qkrn.so"; }

TEST(KernelBoot, PublishesTheInstanceInWord27) {
  EXPECT_EQ(run_kernel_probe(root_kernel(), {}), "nls=1 tag=6f76656e handle=1 release=1 version=3.0.0 session=28\n");
}

struct Absent {
  const char *name;
  const char *variable;
  const char *value;
};

class KernelBootWithout : public ::testing::TestWithParam<Absent> {};

TEST_P(KernelBootWithout, LeavesWord27Null) {
  EXPECT_EQ(run_kernel_probe(root_kernel(), {{GetParam().variable, GetParam().value}}), "nls=0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, KernelBootWithout,
    ::testing::Values(Absent{"no_nls", "QKRN_NO_NLS", "1"}, Absent{"not_loadable", "QKRN_FAIL", "load:lxloc"},
                      Absent{"no_pool", "QKRN_FAIL", "pool:lxloc pool"},
                      Absent{"no_list", "QKRN_FAIL", "list:Locale instances"},
                      Absent{"no_locale_database", "QKRN_FAIL", "load:qelvarin"},
                      Absent{"old_kernel", "QKRN_VERSION", "3.0.0"}),
    [](const ::testing::TestParamInfo<Absent> &i) { return std::string(i.param.name); });

// A kernel whose folder holds no lxloc.so finds it only along TKPATH.
TEST(KernelBoot, FindsTheExtensionAlongTkpath) {
  zyntest::ScratchDir dir;
  dir.mkdir("kernel");
  dir.mkdir("extensions");
  ASSERT_TRUE(zyntest::copy_file(root_kernel(), dir / "kernel/qkrn.so"));
  EXPECT_EQ(run_kernel_probe(dir / "kernel/qkrn.so", {}), "nls=0\n");
  for (const char *so : {"lxloc.so", "qelvarin.so"})
    ASSERT_TRUE(zyntest::copy_file(zyntest::root_dir() + "/" + so, dir / (std::string("extensions/") + so)));
  std::string out = run_kernel_probe(dir / "kernel/qkrn.so", {{"TKPATH", dir / "nowhere" + ":" + dir / "extensions"}});
  EXPECT_EQ(out.substr(0, 6), "nls=1 ");
}

}  // namespace
