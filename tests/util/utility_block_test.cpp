// The utility block's start-up and shutdown steps, the host-information
// vector against the host's own tools, and the small host queries.
#include <gtest/gtest.h>

#include <fenv.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_info.h"
#include "process.h"
#include "rc_common.h"
#include "utility_fixture.h"

namespace {

using utiltest::UtilityGcb;

// Runs the start-up routines on a private control block and compares what they store with the
// output of the host's uname and id. UtilityGcb publishes the block through the global anchor, and
// the tests read the results from its fields. UtilityStart also hands over record_install as a
// callback, so module installations are logged in g_installs and answered from g_install_answer.
// The helper here runs a tool with emulation off and strips trailing newlines, so its output
// compares directly with a field. The UtilityHost tests call single routines without that
// callback.
std::string host_tool(const std::string &program, const std::vector<std::string> &args) {
  zyntest::ProcessOptions host;
  host.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program(program, args, host);
  EXPECT_EQ(r.exit_code, 0) << program << ": " << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct Install {
  int64_t destination;
  std::string name;
  int32_t mode;
};
std::vector<Install> g_installs;
// One answer for each of the two installations vzinit makes, indexed by call order. SetUp does not
// reset it, so a test that depends on the answers sets both.
int32_t g_install_answer[2];

int32_t record_install(int64_t destination, const char *name, int32_t mode) {
  // The name is taken as exactly eight bytes, blanks included, so it needs no terminator.
  g_installs.push_back({destination, std::string(name, 8), mode});
  return g_install_answer[g_installs.size() - 1];
}

class UtilityStart : public testing::Test {
 protected:
  void SetUp() override {
    g_installs.clear();
    VzNeighbours n{};
    n.install_module = record_install;
    vz_set_neighbours(&n);
  }
  // Withdraws the callback before the fixture's control block is destroyed, so later tests do not
  // reach record_install.
  void TearDown() override { vz_set_neighbours(nullptr); }
  UtilityGcb g;
};

TEST_F(UtilityStart, FirstStepFillsTablesMissingValuesAndTimeZone) {
  fenv_t saved;
  fegetenv(&saved);  // the step sets the thread's floating-point mode
  // A value no time zone has, so the comparison with hztz below proves that the step stored the
  // offset.
  g.vz.tz_offset = 123456789;
  EXPECT_EQ(vzinitbc(), 0);
  fesetenv(&saved);
  EXPECT_EQ(memcmp(g.tables[2], vz_upshift, 256), 0);
  EXPECT_EQ(memcmp(g.tables[4], vz_u_ctype, 256), 0);
  EXPECT_EQ(g.gcb.missing_values, static_cast<const void *>(foo));
  int64_t west = 0;
  hztz(&west);
  EXPECT_EQ(g.vz.tz_offset, west);
  EXPECT_TRUE(g_installs.empty()) << "nothing is installed before the vectors exist";
}

TEST_F(UtilityStart, SecondStepWritesTheBlockAndInstallsBothModules) {
  g_install_answer[0] = RC_NOT_AVAILABLE;  // a failing first installation does not stop the step
  g_install_answer[1] = 0x1234;
  EXPECT_EQ(vzinit(), 0x1234) << "the answer of the second installation";
  ASSERT_EQ(g_installs.size(), 2u);
  EXPECT_EQ(g_installs[0].destination, 2);
  EXPECT_EQ(g_installs[0].name, "ZYNKOB  ");
  EXPECT_EQ(g_installs[1].destination, 21);
  EXPECT_EQ(g_installs[1].name, "ZYNXLAT ");
  EXPECT_EQ(g_installs[1].mode, 2);

  EXPECT_EQ(std::string(g.vz.eye, 8), "VZ_GCB  ");
  EXPECT_STREQ(g.vz.missing_text, ".");
  const HostInfoVector &h = g.vz.host_info;
  EXPECT_STREQ(h.maker, "SUN");
  // The text is measured by its length field, so the check does not depend on a terminator.
  EXPECT_EQ(std::string(h.platform, static_cast<size_t>(h.platform_length)), "SUN 64");
  EXPECT_STREQ(h.reserved_text, "");
  EXPECT_EQ(std::string(h.short_release, 16), std::string(kVzShortReleaseId, 16));
  EXPECT_EQ(std::string(h.long_release, 18), std::string(kVzLongReleaseId, 18));
  EXPECT_EQ(h.command_line, nullptr);
  EXPECT_EQ(h.command_line_length, 0);
}

TEST_F(UtilityStart, HostFactsMatchTheHostTools) {
  vzinit();
  const HostInfoVector &h = g.vz.host_info;
  std::string os(h.os_name, static_cast<size_t>(h.os_name_length));
  std::string release(h.os_release, static_cast<size_t>(h.os_release_length));
  EXPECT_EQ(os + " " + release, host_tool("/bin/uname", {"-sr"}));
  // Under the emulator the machine is the emulated processor's.
  std::string machine(h.machine, strnlen(h.machine, 32));
  if (zyntest::emulated())
    EXPECT_EQ(machine, "sparc64");
  else
    EXPECT_EQ(machine, host_tool("/bin/uname", {"-m"}));
  EXPECT_EQ(std::string(h.process_id, static_cast<size_t>(h.process_id_length)), std::to_string(getpid()));
  EXPECT_EQ(std::string(h.user_name, static_cast<size_t>(h.user_name_length)), host_tool("/usr/bin/id", {"-un"}));
  // Equal lengths show that a NUL directly follows the name.
  EXPECT_EQ(strlen(h.user_name), static_cast<size_t>(h.user_name_length));
  std::string node = host_tool("/bin/uname", {"-n"});
  EXPECT_EQ(std::string(g.vz.node_name), node.substr(0, 15)) << "at most 15 characters and a NUL";
  EXPECT_EQ(g.vz.node_name[15], '\0');
  EXPECT_EQ(g.vz.os_version[15], '\0');

  HostInfoVector copy;
  // The filler makes any byte wzosinf leaves unwritten show up in the comparison of the whole
  // structure.
  memset(&copy, 0xEE, sizeof copy);
  EXPECT_EQ(wzosinf(&copy), 0);
  EXPECT_EQ(memcmp(&copy, &h, sizeof copy), 0);
}

TEST(UtilityHost, LongSystemNamesAreCutToTheirFields) {
  UtilityGcb g;
  // Fills the machine field and the one behind it with 'x', so a missing terminator or an overrun
  // shows in the checks below.
  memset(&g.vz.machine_text, 'x', sizeof g.vz.machine_text + sizeof g.vz.os_name_text);
  struct utsname u{};
  // 40 bytes exceed the 32-byte machine field and 20 exceed the 15 characters kept of the node
  // name, while the release of 31 must survive whole.
  std::string machine(40, 'M'), node = "node-name-of-20chars", release(31, 'r');
  memcpy(u.machine, machine.c_str(), machine.size() + 1);
  memcpy(u.nodename, node.c_str(), node.size() + 1);
  memcpy(u.release, release.c_str(), release.size() + 1);
  memcpy(u.sysname, "Linux", 6);
  memcpy(u.version, "#1 SMP", 7);
  zyn::util::keep_system_names(&g.vz, u);
  const HostInfoVector &h = g.vz.host_info;
  EXPECT_EQ(std::string(h.machine, 32), std::string(32, 'M')) << "cut to 32 bytes, no room for a NUL";
  EXPECT_STREQ(h.os_name, "Linux") << "the next field is NUL-terminated, nothing ran over into it";
  EXPECT_EQ(h.os_name_length, 5);
  EXPECT_EQ(h.os_release_length, 31);
  EXPECT_STREQ(g.vz.node_name, "node-name-of-20");
  EXPECT_STREQ(g.vz.os_version, "#1 SMP");
}

TEST(UtilityHost, UserNameOfAnIdWithoutEntryIsItsDigits) {
  char name[kVzUserNameMax + 1];
  memset(name, 'x', sizeof name);
  // The answer is the length of the name: ten digits here, four for "root" below. The id is above
  // the signed 32-bit range, so the digits also show that it is treated as unsigned.
  EXPECT_EQ(hzuname(4242424242u, name), 10);
  EXPECT_STREQ(name, "4242424242");
  EXPECT_EQ(hzuname(0, name), 4);
  EXPECT_STREQ(name, "root");
}

TEST(UtilityHost, DefaultEncodingLeavesTheInformationAreaAlone) {
  int32_t encoding = 0;
  uint8_t info[16];
  memset(info, 0xA5, sizeof info);
  EXPECT_EQ(wzosenc(&encoding, info), 0);
  EXPECT_EQ(encoding, 29);
  for (uint8_t b : info) EXPECT_EQ(b, 0xA5);
}

TEST(UtilityHost, ExitCodeByType) {
  struct Row {
    int32_t type, fallback, code, before, after;
  };
  // Types 0 to 2 store themselves whatever the code. Type 5 stores a nonzero code, else 5; type 6
  // stores a nonzero code, else the fallback, so {6, 7, 0} gives 7 and {6, 7, 9} gives 9. The last
  // three types are unknown and leave the old value. In the other rows before and after differ, so
  // a missing store is noticed.
  const Row rows[] = {{0, 5, 5, 9, 0},  {1, 5, 5, 9, 1},  {2, 5, 5, 9, 2},   {3, 7, 0, 9, 3},
                      {4, 7, 0, 9, 4},  {5, 7, 0, 9, 5},  {5, 7, 11, 9, 11}, {6, 7, 0, 9, 7},
                      {6, 7, 9, 0, 9},  {9, 1, 1, 4, 4},  {-1, 1, 1, 4, 4},  {7, 1, 1, 4, 4}};
  UtilityGcb g;
  for (const Row &r : rows) {
    g.vagc.exit_code = r.before;
    EXPECT_EQ(wzosrc(r.type, r.fallback, r.code), 0);
    EXPECT_EQ(g.vagc.exit_code, r.after) << "type " << r.type;
  }
}

TEST(UtilityHost, RoutinesWithoutAGcbAnswerAndStoreNothing) {
  GCB *saved = v_global_gcb_anchor;
  // The checks up to the restore are EXPECT, because an ASSERT would return early and leave the
  // anchor null for later tests.
  v_global_gcb_anchor = nullptr;
  EXPECT_EQ(vzinit(), 0);
  EXPECT_EQ(wzosrc(3, 0, 0), 0);
  HostInfoVector copy{};
  EXPECT_EQ(wzosinf(&copy), 0);
  // The structure started zeroed, so a null maker shows that the vector was not copied despite the
  // 0 answer.
  EXPECT_EQ(copy.maker, nullptr);
  EXPECT_EQ(vzterm(), 0);
  v_global_gcb_anchor = saved;
}

}  // namespace
