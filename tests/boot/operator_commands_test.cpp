// The operator's section of README.md, command by command: each command
// line it gives for a deliverable is run exactly as written (by sh, in the
// native installation root) and does what the README says it does. A
// command edited in the README without its case here, or the other way
// round, fails the first test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../libio/webdav_server_env.h"
#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr char kSectionTitle[] = "## Operating an installation";
// The commands whose checks need more than their output.
constexpr char kLockCommand[] = "./zyn -zyncorva wait";
constexpr char kWebdavCommand[] =
    "ZYNCORVA_LIBOPTS=\"WEBDAV USER='$DAVUSER' PASSWORD='$DAVPASSWORD'\" ./zyn -zyncorva \"library=$DAVURL\"";
constexpr char kSweepCommand[] = "./dirsweep -n /tmp";
constexpr char kServeCommand[] = "./zyn -zyncorva linkserve=0";
constexpr char kLinkCommand[] = "./zyn -zyncorva \"link=127.0.0.1:$PORT\"";

// The README's operator section.
std::string operator_section() {
  const std::string text = read_file(source_dir() + "/README.md");
  const size_t start = text.find(kSectionTitle);
  if (start == std::string::npos) return "";
  const size_t end = text.find("\n## ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The command lines of the section's shell blocks that start the
// installation's programs ("./zyn ...", "./dirsweep ...", with any
// environment settings before them).
std::set<std::string> commands_in(const std::string &section) {
  std::set<std::string> out;
  std::istringstream in(section);
  bool block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      block = !block;
      continue;
    }
    if (block && (line.find("./zyn") != std::string::npos || line.find("./dirsweep") != std::string::npos))
      out.insert(line);
  }
  return out;
}

struct Command {
  const char *what;
  std::string line;
  std::vector<std::string> shows;  // on standard error, each
  int exit_code;
};

// The command lines the README gives, with what each must show.
const std::vector<Command> &commands() {
  static const std::vector<Command> all = {
      {"zyn", "./zyn", {"NOTE: ZYNCORVA ran as the kernel task."}, 0},
      {"lxloc", "./zyn -locale German -zyncorva session",
       {"NOTE: ZYNCORVA session registry=40 lxloc=40 block=40 locale=43 dbcs=0."}, 0},
      {"zynxlat", "./zyn -zyncorva transcode",
       {"NOTE: ZYNCORVA transcoded Latin-1 to UTF-8 through zynxlat: Gr\xC3\xBC\xC3\x9F Gott, caf\xC3\xA9."}, 0},
      {"fxfil", "./zyn -zyncorva \"fxfil=$PWD/zynv9.cfg\"",
       {"NOTE: ZYNCORVA fxfil record 1: # System-wide configuration of zyn, read from the installation root before.",
        "NOTE: ZYNCORVA fxfil record 5: -MSG !ZYNROOT/msg/en.", "NOTE: ZYNCORVA read 5 records through fxfil."},
       0},
      {"options", "./zyn -LOG my.log -zyncorva streams", {"NOTE: ZYNCORVA option=LOG value=my.log."}, 0},
      {"refused action", "./zyn -zyncorva transcod",
       {"ERROR: ZYNCORVA does not know the action \"transcod\".", "NOTE: ZYNCORVA's actions are background, crash, "
        "crashdelete, crashhold, crashqueue, crashsem, display, end57, exit=<n>, fault, fxfil=<file>, hold, keepwork, "
        "library=<path>, link=<host>:<port>, linkserve=<port>, names, noconsole, overflow, secret, session, spin, "
        "streams, tests, transcode, vyb, wait, watchquiet, watchtrap."},
       20},
      {"failed action", "./zyn -zyncorva \"fxfil=$PWD/missing.cfg\"",
       {"ERROR: ZYNCORVA could not open " + root_dir() +
        "/missing.cfg through fxfil (80BFE801): The file or directory does not exist."},
       22},
  };
  return all;
}

TEST(OperatorSection, EveryCommandOfTheReadmeIsChecked) {
  const std::string section = operator_section();
  ASSERT_FALSE(section.empty()) << "README.md has no section \"" << kSectionTitle << "\"";
  std::set<std::string> checked;
  for (const Command &c : commands()) checked.insert(c.line);
  checked.insert(kLockCommand);
  checked.insert(kWebdavCommand);
  checked.insert(kSweepCommand);
  checked.insert(kServeCommand);
  checked.insert(kLinkCommand);
  EXPECT_EQ(commands_in(section), checked);
}

ProcessResult run_line(const std::string &line, ProcessOptions o) {
  o.cwd = root_dir();
  o.emulate = false;  // the shell; the README's commands are the native root's
  return run_program("/bin/sh", {"-c", line}, o);
}

TEST(OperatorSection, CommandsDoWhatTheReadmeSays) {
  if (emulated()) GTEST_SKIP() << "the README's commands run the native installation";
  for (const Command &c : commands()) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = run_line(c.line, boot_env());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string &text : c.shows) EXPECT_NE(r.err.find(text + "\n"), std::string::npos) << text << "\n" << r.err;
  }
}

// The zyn process a shell started for a command line: the shell itself when
// it ran the last command in its place, else its child.
pid_t zyn_of(pid_t shell) {
  auto comm = [](pid_t pid) {
    std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  };
  if (comm(shell) == "zyn") return shell;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file("/proc/" + id + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == shell && comm(static_cast<pid_t>(std::stol(id))) == "zyn") return static_cast<pid_t>(std::stol(id));
  }
  return 0;
}

// The inodes of every lock the host lists (/proc/locks). The lock manager
// takes open-file-description locks, which name no process: the inode of
// a file only this test's session made says whose lock it is.
std::set<unsigned long> locked_inodes() {
  std::set<unsigned long> inodes;
  std::istringstream in(read_file("/proc/locks"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, file;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiting lock
    fields >> mode >> access >> owner >> file;
    const size_t colon = file.rfind(':');
    if (colon != std::string::npos) inodes.insert(std::stoul(file.substr(colon + 1)));
  }
  return inodes;
}

// While the session waits, the lock manager holds the lock on its work
// library's lock file; SIGTERM ends the wait with exit code 0.
TEST(OperatorSection, TheLockManagerHoldsTheWorkLibrarysLock) {
  if (emulated()) GTEST_SKIP() << "the README's commands run the native installation";
  ScratchDir work;
  ProcessOptions o = boot_env();
  o.env["ZYNV9_OPTIONS"] = "-WORK " + work.path();
  bool held = false, acted = false;
  std::string files;
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (acted || !printed(so_far, "NOTE: ZYNCORVA waits.")) return;
    acted = true;
    const pid_t zyn = zyn_of(pid);
    const std::set<unsigned long> locked = locked_inodes();
    for (const auto &entry : std::filesystem::recursive_directory_iterator(work.path())) {
      struct stat st {};
      if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      files += entry.path().string() + "\n";
      if (locked.count(static_cast<unsigned long>(st.st_ino))) held = true;
    }
    kill(zyn ? zyn : pid, SIGTERM);
  };
  const ProcessResult r = run_line(kLockCommand, o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(acted) << r.err;
  EXPECT_TRUE(held) << "no lock on a file of the work library:\n" << files;
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A WebDAV library assigned with its credentials in the environment and
// listed; the password shows nowhere.
TEST(OperatorSection, AWebdavLibraryIsAssignedAndListed) {
  if (emulated()) GTEST_SKIP() << "the README's commands run the native installation";
  std::map<std::string, std::string> server = webdavtest::server_settings();
  ASSERT_FALSE(server["WEBDAV_URL"].empty()) << "no server: ZYN_WEBDAV_ENV";
  const std::string collection = "oper" + std::to_string(getpid());
  const std::string folder = server["WEBDAV_ROOT"] + "/" + collection;
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  chmod(folder.c_str(), 0777);
  std::ofstream(folder + "/sales.zyn7bdat") << "not a member's pages: only its name is listed";
  chmod((folder + "/sales.zyn7bdat").c_str(), 0666);
  ProcessOptions o = boot_env();
  o.env["DAVURL"] = server["WEBDAV_URL"] + collection;
  o.env["DAVUSER"] = server["WEBDAV_USER"];
  o.env["DAVPASSWORD"] = server["WEBDAV_PASSWORD"];
  const ProcessResult r = run_line(kWebdavCommand, o);
  run_program("rm", {"-rf", folder}, webdavtest::quiet_host_program());
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("NOTE: ZYNCORVA OPERLIB member SALES DATA.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("NOTE: ZYNCORVA OPERLIB holds 1 members.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(server["WEBDAV_PASSWORD"]), std::string::npos);
  EXPECT_EQ(r.out.find(server["WEBDAV_PASSWORD"]), std::string::npos);
}

// Two sessions linked through the remote link on this host: the serving
// one tells its port, the other links to it, exchanges a message with its
// echo application and ends the conversation, and the serving one ends.
TEST(OperatorSection, TwoSessionsAreLinkedAndExchangeAMessage) {
  if (emulated()) GTEST_SKIP() << "the README's commands run the native installation";
  ProcessOptions o = boot_env();
  ProcessResult client;
  bool linked = false;
  o.on_output = [&](int, const ProcessResult &so_far) {
    static const std::string kServes = "NOTE: ZYNCORVA serves ECHO on port ";
    const size_t at = so_far.err.find(kServes);
    if (linked || at == std::string::npos) return;
    const size_t end = so_far.err.find('.', at + kServes.size());
    if (end == std::string::npos) return;
    linked = true;
    ProcessOptions c = boot_env();
    c.env["PORT"] = so_far.err.substr(at + kServes.size(), end - at - kServes.size());
    client = run_line(kLinkCommand, c);
  };
  const ProcessResult server = run_line(kServeCommand, o);
  ASSERT_FALSE(server.timed_out);
  ASSERT_TRUE(linked) << server.err;
  EXPECT_EQ(client.exit_code, 0) << client.err;
  for (const char *text : {"NOTE: ZYNCORVA linked to 127.0.0.1:",
                           "NOTE: ZYNCORVA sent \"hello from the other session\" and got \"hello from the other "
                           "session\".\n",
                           "NOTE: ZYNCORVA ended the conversation.\n"})
    EXPECT_NE(client.err.find(text), std::string::npos) << text << "\n" << client.err;
  EXPECT_EQ(server.exit_code, 0) << server.err;
  EXPECT_NE(server.err.find("NOTE: ZYNCORVA served 1 conversations and 1 messages.\n"), std::string::npos)
      << server.err;
}

// The sweeper's list of /tmp: what it lists lies in /tmp, and it ends well.
TEST(OperatorSection, TheSweeperListsTmp) {
  if (emulated()) GTEST_SKIP() << "the README's commands run the native installation";
  const ProcessResult r = run_line(kSweepCommand, ProcessOptions{});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream listed(r.out);
  for (std::string line; std::getline(listed, line);) EXPECT_EQ(line.rfind("/tmp/", 0), 0u) << line;
}

}  // namespace
}  // namespace zyntest
