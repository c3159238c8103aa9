// The two traces of a whole run of the installed zyn: the resource trace's
// file from start to end (and, natively, beside the system's own record of
// the files the run opened), and developer-trace lines given on the command
// line, which come before the trace is resumed and are dropped.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "text_pattern.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

ProcessResult run_zyn(const std::vector<std::string> &args) { return run_program(installed_zyn(), args, boot_env()); }

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ResourceTraceRun, TheFileRunsFromTheStartRecordToTheEndRecord) {
  ScratchDir dir;
  const std::string trace = dir / "rtrace.out";
  ProcessResult r = run_zyn({"-RTRACE", "ALL", "-RTRACELOC", trace});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(read_file(trace));
  ASSERT_GE(lines.size(), 3u) << read_file(trace);
  // The program's own records: the start record names the program, and so
  // does the end record, the last line.
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("FILE OPENED: ", 0) == 0 && ends_with(lines[i], "/zyn")) {
      start = i;
      break;
    }
  ASSERT_LT(start, lines.size()) << read_file(trace);
  const std::string program = lines[start].substr(13);
  EXPECT_EQ(lines.back(), "FILE CLOSED: " + program);
  // The main image is loaded after the trace started.
  bool main_image = false;
  for (size_t i = start + 1; i + 1 < lines.size(); ++i)
    if (lines[i] == "FILE OPENED: " + root_dir() + "/zyncorva") main_image = true;
  EXPECT_TRUE(main_image) << read_file(trace);
}

// The files read before the trace starts are queued and written: the
// configuration file (examined, opened and closed) and the message files,
// each opened before it is closed.
TEST(ResourceTraceRun, ConfigurationAndMessageFilesAreListed) {
  ScratchDir dir;
  const std::string trace = dir / "rtrace.out";
  ProcessResult r = run_zyn({"-RTRACE", "ALL", "-RTRACELOC", trace});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(read_file(trace));
  auto at = [&](const std::string &line) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return static_cast<long>(i);
    return -1L;
  };
  const std::string config = root_dir() + "/zynv9.cfg", directory = root_dir() + "/msg/en/msgdir.msg";
  EXPECT_GE(at("FILE REFERENCED: " + config), 0) << read_file(trace);
  EXPECT_GE(at("FILE OPENED: " + config), 0) << read_file(trace);
  EXPECT_GT(at("FILE CLOSED: " + config), at("FILE OPENED: " + config)) << read_file(trace);
  EXPECT_GE(at("FILE OPENED: " + directory), 0) << read_file(trace);
  EXPECT_GT(at("FILE CLOSED: " + directory), at("FILE OPENED: " + directory)) << read_file(trace);
  EXPECT_GE(at("FILE OPENED: " + root_dir() + "/msg/en/zyncore.msg"), 0) << read_file(trace);
  // The trace's own file is never listed.
  EXPECT_EQ(read_file(trace).find(trace), std::string::npos) << read_file(trace);
}

// NONE after ALL (a configuration file's ALL, say) changes nothing.
TEST(ResourceTraceRun, NoneAfterAllLeavesTheTraceOn) {
  ScratchDir dir;
  const std::string trace = dir / "rtrace.out";
  ProcessResult r = run_zyn({"-RTRACE", "ALL", "-RTRACE", "NONE", "-RTRACELOC", trace});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(read_file(trace));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("FILE CLOSED: ", 0), 0u) << read_file(trace);
}

TEST(ResourceTraceRun, ALocationThatCannotBeOpenedSendsTheLinesToTheLog) {
  ScratchDir dir;
  ProcessResult r = run_zyn({"-RTRACE", "ALL", "-RTRACELOC", dir / "no/such/dir/rtrace.out"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("FILE OPENED: " + root_dir() + "/zyncorva"), std::string::npos) << r.out << r.err;
}

// The names in the resource trace against the files the process opened as
// the system call tracer saw them: every name traced was opened, and every
// module the run opened from the installation root is traced.
TEST(ResourceTraceRun, TheTraceNamesTheModulesTheSystemSawOpened) {
  if (emulated()) GTEST_SKIP() << "the system call tracer follows native programs only";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (tools/setup-debian.sh)";
  ScratchDir dir;
  const std::string trace = dir / "rtrace.out";
  const std::string calls = dir / "strace.out";
  ProcessOptions o = boot_env();
  o.emulate = false;
  without_leak_checks(o);
  // -y shows the folder an openat starts from: the path walker opens the
  // last name of a path from the folder it holds.
  ProcessResult r = run_program("/usr/bin/strace", {"-f", "-qq", "-y", "-e", "trace=openat", "-o", calls,
                                                    installed_zyn(), "-RTRACE", "ALL", "-RTRACELOC", trace},
                                o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string opened_text = read_file(calls);
  if (opened_text.find("openat(") == std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << r.err;

  std::set<std::string> opened;
  const std::string call = "openat\\((AT_FDCWD(?:<[^>]*>)?|[0-9]+<([^>]*)>), \"([^\"]*)\",.*\\) = ([0-9]+)";
  for (const std::string &l : lines_of(opened_text)) {
    std::vector<std::string> m;
    if (!zyntest::pattern_search(l, call, &m)) continue;
    // A step of the path walker (O_PATH: a folder passed through, a name
    // looked at) reads nothing.
    if (l.find("O_PATH") != std::string::npos) continue;
    const std::string &name = m[3];
    opened.insert(!m[2].empty() && name[0] != '/' ? m[2] + "/" + name : name);
  }
  std::set<std::string> traced;
  const std::string program = installed_zyn();
  for (const std::string &l : lines_of(read_file(trace))) {
    const size_t colon = l.find(": ");
    ASSERT_NE(colon, std::string::npos) << l;
    const std::string name = l.substr(colon + 2);
    if (name != program) traced.insert(name);
  }
  ASSERT_FALSE(traced.empty());
  for (const std::string &name : traced) EXPECT_TRUE(opened.count(name)) << name << " was traced but not opened";
  // Modules: files of the installation root without a suffix.
  const std::string root = root_dir() + "/";
  for (const std::string &name : opened) {
    if (name.rfind(root, 0) != 0) continue;
    const std::string rest = name.substr(root.size());
    if (rest.find('/') != std::string::npos || rest.find('.') != std::string::npos || rest == "zyn") continue;
    EXPECT_TRUE(traced.count(name)) << name << " was opened but not traced";
  }
}

// Trace lines given with the options come before the trace is resumed.
TEST(DeveloperTraceRun, LinesBeforeTheTraceResumesAreDropped) {
  ScratchDir dir;
  const std::string trace = dir / "trace.out";
  ProcessResult r = run_zyn({"-ZYNTRACE", "a", "-ZYNTRACELOC", "FILE '" + trace + "'", "-ZYNTRACETEXT", "early"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(access(trace.c_str(), F_OK), 0);
  EXPECT_EQ(read_file(trace), "");
  EXPECT_EQ((r.out + r.err).find("early"), std::string::npos);
}

// A trace location that cannot be used is a fatal option error.
TEST(DeveloperTraceRun, AnUnusableLocationEndsTheRun) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"-ZYNTRACELOC", "FILE '/no/such/dir/trace.out'"},
       "INVALID OPTION VALUE, /no/such/dir/trace.out FOR ZYN OPTION ZYNTRACELOC"},
      {{"-ZYNTRACELOC"}, "OPTION ZYNTRACELOC REQUIRES AN ARGUMENT"},
  };
  for (const Case &c : cases) {
    ProcessResult r = run_zyn(c.args);
    EXPECT_EQ(r.exit_code, 17) << c.args[0] << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  }
}

// The process ids of `parent`'s children that have ended and not been
// waited for.
std::vector<int> zombies_of(int parent) {
  std::vector<int> found;
  for (const std::string &name : names_in("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file("/proc/" + name + "/stat");
    // "pid (command) state ppid ...": the command may hold blanks and
    // parentheses, so the fields are read after its last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state == 'Z')
      found.push_back(std::stoi(name));
  }
  return found;
}

// Every trace command is waited for once it has ended: a session that
// started a hundred of them holds none as a zombie.
TEST(DeveloperTraceRun, NoTraceCommandIsLeftAZombie) {
  std::vector<std::string> args;
  for (int i = 0; i < 100; ++i) args.insert(args.end(), {"-ZYNTRACELOC", "true"});
  ProcessOptions o = with_action("wait");
  std::vector<int> left;
  bool checked = false;
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (checked || !printed(so_far, "NOTE: ZYNCORVA waits.")) return;
    checked = true;
    // The child check reaps a command after its end reached the
    // supervisor: a bounded wait for the last of them.
    for (int round = 0; round < 600; ++round) {
      left = zombies_of(pid);
      if (left.empty()) break;
      usleep(50000);
    }
    kill(pid, SIGTERM);
  };
  const ProcessResult r = run_program(installed_zyn(), args, o);
  EXPECT_TRUE(checked) << r.out << r.err;
  EXPECT_EQ(0u, left.size()) << left.size() << " trace commands left zombies";
}

}  // namespace
}  // namespace zyntest
