// The effective access check as an unprivileged user: this test program
// runs itself again through setpriv as user and group 65534, once with
// real and effective identities alike (the host's own check answers) and
// once with only the effective ones changed (the owner, group and others
// classes are worked out here), and both runs must give the same answers
// on files of chosen owners and modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "extio_host.h"
#include "other_user.h"
#include "process.h"
#include "scratch_dir.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak check stops the process's threads as a tracer would and reads
// its options from /proc: neither works in the probe run with only its
// effective identity changed (the process is not dumpable), which would
// fail the probe instead of finding a leak. Asked at the end of a run.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
  return geteuid() != getuid() ? 1 : 0;
}
#endif

namespace {

constexpr char kProbeDirectory[] = "ZYN_EACCESS_PROBE_DIR";
constexpr int32_t kModes[] = {0, 1, 2, 4};  // exists, execute, write, read

struct ProbeFile {
  const char *name;
  uid_t owner;
  gid_t group;
  mode_t mode;
  int32_t answers[4];  // for kModes, as user and group 65534 without other groups
};
constexpr uid_t kNobody = zyntest::kOtherUser;
const ProbeFile kProbeFiles[] = {
    {"owner_read", kNobody, 0, 0400, {0, EACCES, EACCES, 0}},
    {"owner_none", kNobody, 0, 0077, {0, EACCES, EACCES, EACCES}},
    {"group_write", 0, kNobody, 0020, {0, EACCES, 0, EACCES}},
    {"group_not_others", 0, kNobody, 0704, {0, EACCES, EACCES, EACCES}},
    {"others_read", 0, 0, 0604, {0, EACCES, EACCES, 0}},
    {"root_only", 0, 0, 0700, {0, EACCES, EACCES, EACCES}},
    {"run_by_all", 0, 0, 0755, {0, 0, EACCES, 0}},
    {"missing", 0, 0, 0, {ENOENT, ENOENT, ENOENT, ENOENT}},
};

// The child's part: one line "name mode answer" per file and mode. Only
// when the parent below starts it.
TEST(EffectiveAccessProbe, AnswersForTheParent) {
  const char *directory = getenv(kProbeDirectory);
  if (!directory) GTEST_SKIP() << "run by EffectiveAccess.AsAnotherUser only";
  for (const ProbeFile &f : kProbeFiles)
    for (int32_t mode : kModes) {
      const std::string path = std::string(directory) + "/" + f.name;
      printf("PROBE %s %d %d\n", f.name, mode, hx_eaccess(path.c_str(), mode));
    }
}

TEST(EffectiveAccess, AsAnotherUser) {
  std::string why;
  if (zyntest::as_other_user({}, &why).empty()) GTEST_SKIP() << why;
  zyntest::ScratchDir dir;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  for (const ProbeFile &f : kProbeFiles) {
    if (f.mode == 0) continue;
    const std::string path = dir.write(f.name, "probe");
    ASSERT_EQ(0, chown(path.c_str(), f.owner, f.group));
    ASSERT_EQ(0, chmod(path.c_str(), f.mode));
  }
  // The other user may not reach the build tree: a copy of the program
  // where every user can.
  zyntest::ScratchDir reachable;
  std::string root;
  const std::string program = zyntest::reachable_self(reachable, false, &root, &why);
  ASSERT_FALSE(program.empty()) << why;
  zyntest::ProcessOptions run;
  run.env[kProbeDirectory] = dir.path();
  run.limit = std::chrono::seconds(60);
  const std::vector<std::string> probe =
      zyntest::command_of(program, {"--gtest_filter=EffectiveAccessProbe.*"}, run);
  const std::string ids = std::to_string(kNobody);
  const std::vector<std::vector<std::string>> identities = {
      {"--reuid=" + ids, "--regid=" + ids, "--clear-groups"},  // real and effective alike
      {"--euid=" + ids, "--egid=" + ids, "--clear-groups"},    // effective only
  };
  run.emulate = false;  // the emulator is already in the probe's command
  for (const std::vector<std::string> &identity : identities) {
    std::vector<std::string> args = identity;
    args.insert(args.end(), probe.begin(), probe.end());
    const zyntest::ProcessResult r = zyntest::run_program("/usr/bin/setpriv", args, run);
    ASSERT_EQ(0, r.exit_code) << identity[0] << "\n" << r.out << r.err;
    std::map<std::string, int32_t> answers;
    for (const std::string &line : zyntest::lines_of(r.out)) {
      char name[64];
      int mode = 0, answer = 0;
      if (sscanf(line.c_str(), "PROBE %63s %d %d", name, &mode, &answer) == 3)
        answers[std::string(name) + " " + std::to_string(mode)] = answer;
    }
    for (const ProbeFile &f : kProbeFiles)
      for (size_t m = 0; m < 4; ++m) {
        const std::string key = std::string(f.name) + " " + std::to_string(kModes[m]);
        ASSERT_TRUE(answers.count(key)) << identity[0] << " " << key << "\n" << r.out << r.err;
        EXPECT_EQ(f.answers[m], answers[key]) << identity[0] << " " << key;
      }
  }
}

}  // namespace
