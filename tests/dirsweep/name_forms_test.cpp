// Which names the sweeper takes for ours, whose process id it reads from
// each, and what it does with them: one directory holding a table of names
// whose owners are a live child of the test or a reaped one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <cstring>

#include "scratch_dir.h"
#include "sweep_harness.h"
#include "sweeper.h"

namespace zyntest::sweep {
namespace {

enum class Fate { kIgnored, kInUse, kDead };

struct Name {
  std::string name;
  Fate fate;
  pid_t in_use_by = 0;  // for kInUse
  bool directory = true;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
  return s;
}

// Lays the names out in dir (directories with a file inside, or files).
void make_entries(const ScratchDir& scratch, const std::string& sub, const std::vector<Name>& names) {
  for (const Name& n : names) {
    if (n.directory)
      scratch.write(sub + "/" + n.name + "/session.lck", "lock");
    else
      scratch.write(sub + "/" + n.name, "utility");
  }
}

struct Expected {
  std::vector<std::string> out, err, remaining;
};

// The list, the in-use messages and what a removal run leaves.
Expected expected_for(const std::string& dir, const std::vector<Name>& names) {
  Expected e;
  std::string out, err;
  e.remaining.push_back(dir);
  for (const Name& n : names) {
    std::string path = dir + "/" + n.name;
    if (n.fate == Fate::kDead) out += path + "\n";
    if (n.fate == Fate::kInUse) err += "dirsweep: " + path + " is IN USE by process id " + std::to_string(n.in_use_by) + " \n";
    if (n.fate != Fate::kDead) {
      e.remaining.push_back(path);
      if (n.directory) e.remaining.push_back(path + "/session.lck");
    }
  }
  e.out = sorted_lines(out);
  e.err = sorted_lines(err);
  std::sort(e.remaining.begin(), e.remaining.end());
  return e;
}

TEST(NameForms, OwnersAreReadFromEachForm) {
  LiveChild live;
  const pid_t alive = live.pid();
  const pid_t dead = dead_pid();
  const std::string host = host_name();
  const std::string A = hex(alive, 8), D = hex(dead, 8);
  std::vector<Name> names = {
      // Work directories and utility files of this host.
      {work_name(0x0001, alive, host), Fate::kInUse, alive},
      {work_name(0xBEEF, dead, host), Fate::kDead},
      {util_name(0xFFFF, alive, host), Fate::kInUse, alive, false},
      {util_name(0x0000, dead, host), Fate::kDead, 0, false},
      // The shortest host-suffixed name: no counter at all.
      {"ZYN_work" + D + "_" + host, Fate::kDead},
      {"ZYN_work" + D.substr(1) + "_" + host, Fate::kIgnored},
      // Without a host suffix: the last 8 digits, 17 characters at least.
      {"ZYN_work0001" + A, Fate::kInUse, alive},
      {"ZYN_util0" + D, Fate::kDead, 0, false},
      {"ZYN_work" + D, Fate::kIgnored},
      // The older form: the last 8 digits from 17 characters on...
      {"ZYN#work" + std::string("anything") + A, Fate::kInUse, alive},
      {"ZYN#work0" + D, Fate::kDead},
      {"ZYN#work0_" + D.substr(1), Fate::kIgnored},
      // ...and the last 4 from 13 to 16: "0000" names process 0, whose null
      // signal reaches the caller's own group.
      {"ZYN#workXY0000", Fate::kInUse, 0},
      {"ZYN#work12340000", Fate::kInUse, 0},
      {"ZYN#work1234", Fate::kIgnored},
      {"ZYN#work12_34", Fate::kIgnored},
      // Lower case, in the id or in the counter, is not ours.
      {"ZYN_work00010000abcd_" + host, Fate::kIgnored},
      {"ZYN_work00ab" + D + "_" + host, Fate::kIgnored},
      {"ZYN_work00ab" + D, Fate::kIgnored},
      {"ZYN#work0000abcd", Fate::kIgnored},
      // The older form's free characters are visible ones: a blank or a
      // byte above 0x7E between the prefix and the id is not ours (new
      // lines: ListedAndReportedNamesAreEscaped).
      {"ZYN#work fake " + D, Fate::kIgnored},
      {"ZYN#work\xC3\xA9t\xC3\xA9" + D, Fate::kIgnored},
      // Other hosts, a host that merely ends like this one, case in the host.
      {"ZYN_workABCD0000ABCD_otherhost", Fate::kIgnored},
      {work_name(1, dead, "x" + host), Fate::kIgnored},
      {work_name(1, dead, host + "x"), Fate::kIgnored},
      // Not our prefixes.
      {"zyn_work0001" + D + "_" + host, Fate::kIgnored},
      {"ZYN-work0001" + D + "_" + host, Fate::kIgnored},
      {"XZYN_work0001" + D + "_" + host, Fate::kIgnored},
      {"ZYN_", Fate::kIgnored},
      // Ids that no process can have: above pid_max the owner is simply
      // gone; from 0x80000000 on the value would signal a process group or
      // every process, so the name is not ours.
      {work_name(2, 0x7FFFFFFF, host), Fate::kDead},
      {work_name(3, 0xFFFFFFFF, host), Fate::kIgnored},
      {work_name(4, 0x80000000, host), Fate::kIgnored},
      {"ZYN#work" + hex(0xFFFFFFFF, 8) + "0", Fate::kIgnored},
      {"ZYN#work00" + hex(0xFFFFFFFF, 8), Fate::kIgnored},
  };
  if (upper(host) != host) names.push_back({work_name(5, dead, upper(host)), Fate::kIgnored});
  if (lower(host) != host) names.push_back({work_name(6, dead, lower(host)), Fate::kIgnored});

  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  make_entries(scratch, "swept", names);
  std::vector<std::string> before = find_tree(dir);
  Expected e = expected_for(dir, names);

  ProcessResult listed = run({"-n", dir});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(sorted_lines(listed.out), e.out);
  EXPECT_EQ(sorted_lines(listed.err), e.err);
  EXPECT_EQ(find_tree(dir), before) << "list mode removed something";

  ProcessResult removed = run({dir});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "");
  EXPECT_EQ(sorted_lines(removed.err), e.err);
  EXPECT_EQ(find_tree(dir), e.remaining);
}

// The id is read only from the 8 digits right before the "_" that precedes
// the host name: a name of host "x" is never taken for one of host "B_x",
// whose names also end in "B_x" when the id's last digit is B.
TEST(NameForms, HostNameStartsRightAfterItsUnderscore) {
  using zyn::dirsweep::OwnerForm;
  struct Case {
    const char *name, *host;
    OwnerForm form;
    uint32_t id;
  } cases[] = {
      {"ZYN_work000000000000AB_x", "B_x", OwnerForm::kNotOurs, 0},
      {"ZYN_work0000000000AB_x", "B_x", OwnerForm::kNotOurs, 0},
      {"ZYN_work0000000000AB_x", "x", OwnerForm::kFullId, 0xAB},
      {"ZYN_work0000000000AB_B_x", "B_x", OwnerForm::kFullId, 0xAB},
      {"ZYN_work0000000000AB_B_x", "x", OwnerForm::kNotOurs, 0},
      {"ZYN_util00000000001B_x", "1B_x", OwnerForm::kNotOurs, 0},
      {"ZYN_work0000000000ABxx", "x", OwnerForm::kNotOurs, 0},
  };
  for (const Case& c : cases) {
    zyn::dirsweep::Owner o = zyn::dirsweep::owner_of(c.name, c.host, strlen(c.host));
    EXPECT_EQ(o.form, c.form) << c.name << " on " << c.host;
    if (c.form != OwnerForm::kNotOurs) {
      EXPECT_EQ(o.id, c.id) << c.name;
      EXPECT_TRUE(o.host_suffixed) << c.name;
    }
  }
}

// Names and paths are printed escaped, one line per entry: a directory
// whose name holds a new line, an entry holding a backslash.
TEST(NameForms, ListedAndReportedNamesAreEscaped) {
  LiveChild live;
  const pid_t dead = dead_pid();
  ScratchDir scratch;
  const std::string dir = scratch.mkdir("swept\nx\\y\x01");
  const std::string shown_dir = scratch / "swept\\nx\\\\y\\001";
  const std::string dead_name = "ZYN#work\\q" + hex(dead, 8);
  const std::string live_name = "ZYN#work0" + hex(live.pid(), 8);
  // New lines between the prefix and the id: not a name of ours.
  const std::string feeding = "ZYN#work\nZYN#work0\n" + hex(dead, 8);
  const std::string short_feeding = "ZYN#work\n0000";
  for (const std::string &name : {dead_name, live_name, feeding, short_feeding})
    ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0700), 0) << name;
  ProcessResult listed = run({"-n", dir});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, shown_dir + "/ZYN#work\\\\q" + hex(dead, 8) + "\n");
  EXPECT_EQ(listed.err, "dirsweep: " + shown_dir + "/" + live_name + " is IN USE by process id " +
                            std::to_string(live.pid()) + " \n");
  ProcessResult removed = run({dir});
  EXPECT_EQ(removed.exit_code, 0);
  struct stat st;
  EXPECT_NE(lstat((dir + "/" + dead_name).c_str(), &st), 0);
  for (const std::string &name : {live_name, feeding, short_feeding})
    EXPECT_EQ(lstat((dir + "/" + name).c_str(), &st), 0) << name;
}

// The short form names only the low 16 bits: the live owner is found among
// low16, low16 + 65536, ... (the first live candidate is named).
TEST(NameForms, ShortFormFindsTheOwnerAmongItsCandidates) {
  LiveChild live;
  const uint32_t low16 = static_cast<uint32_t>(live.pid()) & 0xFFFF;
  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  std::string name = "ZYN#workQ" + hex(low16, 4);
  scratch.mkdir("swept/" + name);
  ProcessResult r = run({dir});
  EXPECT_EQ(r.exit_code, 0);
  const std::string head = "dirsweep: " + dir + "/" + name + " is IN USE by process id ";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  long found = strtol(r.err.c_str() + head.size(), nullptr, 10);
  EXPECT_EQ(static_cast<uint32_t>(found) & 0xFFFF, low16);
  EXPECT_LE(found, live.pid());
  EXPECT_EQ(r.err.substr(r.err.size() - 2), " \n");
  struct stat st;
  EXPECT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
}

// -hostmatch names the host that suffixed names must end with. When that is
// another machine, the ids in those names mean nothing here: the entries are
// reported, never listed as removable, never removed.
TEST(NameForms, HostMatch) {
  const pid_t dead = dead_pid();
  const std::string host = host_name();
  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  const std::string other = work_name(0xABCD, 0xABCD, "otherhost");
  const std::string other_dead = util_name(1, dead, "otherhost");
  const std::string mine = work_name(1, dead, host);
  const std::string bare = "ZYN_work0001" + hex(dead, 8);
  scratch.mkdir("swept/" + other);
  scratch.write("swept/" + other_dead, "");
  scratch.mkdir("swept/" + mine);
  scratch.mkdir("swept/" + bare);
  const std::vector<std::string> before = find_tree(dir);
  auto other_host_lines = [&] {
    return sorted_lines("dirsweep: " + dir + "/" + other + " belongs to host otherhost; its owner cannot be tested here, not removed\n" +
                        "dirsweep: " + dir + "/" + other_dead +
                        " belongs to host otherhost; its owner cannot be tested here, not removed\n");
  };

  ProcessResult listed = run({"-n", "-hostmatch", "otherhost", dir});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, dir + "/" + bare + "\n");
  EXPECT_EQ(sorted_lines(listed.err), other_host_lines());
  EXPECT_EQ(find_tree(dir), before);

  ProcessResult removed = run({dir, "-hostmatch", "otherhost"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "");
  EXPECT_EQ(sorted_lines(removed.err), other_host_lines());
  std::vector<std::string> left = find_tree(dir);
  EXPECT_EQ(left, sorted_lines(dir + "\n" + dir + "/" + other + "\n" + dir + "/" + other_dead + "\n" + dir + "/" + mine + "\n"));

  // Naming this machine is the same as naming no host.
  ProcessResult own = run({"-hostmatch", host, dir});
  EXPECT_EQ(own.exit_code, 0);
  EXPECT_EQ(own.err, "");
  EXPECT_EQ(find_tree(dir), sorted_lines(dir + "\n" + dir + "/" + other + "\n" + dir + "/" + other_dead + "\n"));
}

}  // namespace
}  // namespace zyntest::sweep
