// The start-up configuration as a user meets it: zyn run from a copy whose
// installation root is a scratch folder, with its own home folder, current
// folder and environment, and the VERBOSE listing read back from standard
// output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "process.h"
#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {


// Runs a command of the host itself, so emulation is switched off. The first element of args is
// the program and the list must not be empty. The exit code is not looked at: a command that
// prints nothing gives "", which the caller has to check.
std::string host_output(const std::vector<std::string> &args) {
  ProcessOptions host;
  host.emulate = false;
  ProcessResult r = run_program(args.front(), std::vector<std::string>(args.begin() + 1, args.end()), host);
  // The trailing newlines have to go because the result becomes part of a file name, as in
  // groups/<group>_rzynv9.cfg.
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A scratch installation: the program, its root, a home and a work folder.
class Installation : public testing::Test {
 protected:
  // googletest builds a new fixture for each test, so folders and switches start fresh there.
  // Within one test the files stay between runs, and a later run sees what an earlier one wrote
  // unless the test removes it.
  ScratchDir dir;
  std::string root, home, work, zyn;
  // Holds only the object subsystem's module, which the start-up's last step
  // loads: run() puts it first on the command line's PATH, so the start-up
  // completes while the main image stays out of reach.
  std::string modules;
  // Off for runs that must find their PATH in a configuration file or the environment, or find
  // none at all.
  bool module_path = true;
  // Off for runs that name their own message library, or none.
  bool message_path = true;
  // Off for runs that end from inside the supervisor (a refused option):
  // what only that thread's storage held looks lost at such an end.
  bool leak_checks = true;
  // Laid over boot_env() by run(): an entry here replaces one of the same name there, while
  // erasing an entry lets boot_env()'s own value, if it has one, through again.
  std::map<std::string, std::optional<std::string>> env;

  // Builds the scratch root around a patched copy of the program. A fatal failure here keeps
  // googletest from running the test body, so no test goes on with an empty program path or
  // without the module link.
  void SetUp() override {
    root = dir.mkdir("root");
    home = dir.mkdir("home");
    work = dir.mkdir("work");
    dir.mkdir("root/misc/rstropts/groups");
    dir.mkdir("root/misc/rstropts/users");
    // The root patched in is the scratch folder, which makes root/zynv9.cfg the root configuration
    // of the copy; the TKPATH patched in still names the real installation.
    zyn = patched_copy(installed_zyn(), dir, "root/zyn",
                       {"Install_Directory=0" + root, "Install_TKPATH=0" + root_dir()});
    ASSERT_FALSE(zyn.empty());
    modules = dir.mkdir("modules");
    ASSERT_EQ(symlink((root_dir() + "/zynlum").c_str(), (modules + "/zynlum").c_str()), 0);
    // HOME points into the scratch folder so that a .zynv9.cfg of whoever runs the tests cannot
    // change the results.
    env = {{"HOME", home}, {"PAGER", std::nullopt}};
  }

  std::string write(const std::string &name, const std::string &text) { return dir.write(name, text); }
  // Sets an environment variable of the runs; an empty value removes it.
  void set_env(const std::string &name, const std::string &value) {
    if (value.empty())
      env.erase(name);
    else
      env[name] = value;
  }

  // Runs the patched copy in the work folder, which is why the tests can name files such as a.cfg
  // without a path. The words added here come before the test's own, so a test that compares PATH
  // or the echoed command line has to count them in.
  ProcessResult run(std::vector<std::string> args) {
    // Start-up ends without a message library: the scratch installation
    // reads the one installed, named first on the command line.
    if (message_path) args.insert(args.begin(), {"-MSG", root_dir() + "/msg/en"});
    // The offset 2 steps over the -MSG pair just inserted: the command line becomes -MSG, its
    // folder, -PATH, modules, then the test's words. Without the pair, -PATH goes to the very
    // front.
    if (module_path) args.insert(args.begin() + (message_path ? 2 : 0), {"-PATH", modules});
    ProcessOptions o = boot_env();
    for (const auto &[k, v] : env) o.env[k] = v;
    o.cwd = work;
    if (!leak_checks) without_leak_checks(o);
    return run_program(zyn, args, o);
  }

  // The lines of one option in the listing: its first line's value and the
  // continuation lines' values; empty when the option is not listed.
  static std::vector<std::string> listed(const std::string &out, const std::string &name) {
    // The listing has two columns, with values from column 16 on. A name shorter than 16
    // characters shares its line with the first value; a longer one has a line to itself and the
    // value follows on the next.
    std::vector<std::string> lines = lines_of(out);
    std::vector<std::string> values;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string &l = lines[i];
      bool first = false;
      // The last condition rejects longer names with the same beginning: looking for SORT, the
      // line "SORTNAME        x" has a letter at position 4, before 16, and is passed over. A line
      // with nothing but blanks after the name gives npos, which passes, and counts as listed with
      // an empty value.
      if (name.size() < 16 && l.size() >= 16 && l.compare(0, name.size(), name) == 0 &&
          l.find_first_not_of(' ', name.size()) >= 16) {
        values.push_back(l.substr(16));
        first = true;
      } else if (name.size() >= 16 && l == name && i + 1 < lines.size()) {
        // Moves on to the line below the name. substr(16) relies on that line having at least the
        // 16 characters of the name column; it throws on a shorter one.
        values.push_back(lines[++i].substr(16));
        first = true;
      }
      if (!first) continue;
      // A line that starts with 16 blanks has no name of its own and so carries a further value of
      // the same option, as PATH and SET have them. The first line with a name ends the run.
      while (i + 1 < lines.size() && lines[i + 1].rfind(std::string(16, ' '), 0) == 0)
        values.push_back(lines[++i].substr(16));
      break;
    }
    return values;
  }
  static std::string value(const std::string &out, const std::string &name) {
    std::vector<std::string> v = listed(out, name);
    return v.empty() ? "<none>" : v.front();
  }
};

using Startup = Installation;

// Each source sets PRINTCMD to its own name, so the one value in the listing tells which source
// won. The cases add sources step by step: root file, home file, environment, command line, then
// the restricted files for all, for the group and for the user, each beating those before it.
TEST_F(Startup, SourcesTakePrecedenceInTheirOrder) {
  const std::string group = host_output({"id", "-gn"});
  const std::string user = host_output({"id", "-un"});
  ASSERT_FALSE(group.empty());
  ASSERT_FALSE(user.empty());
  struct Case {
    std::vector<std::string> sources;
    std::string expected;
  } cases[] = {
      {{"root"}, "root"},
      {{"root", "home"}, "home"},
      {{"root", "home", "env"}, "env"},
      {{"root", "home", "env", "cmd"}, "cmd"},
      {{"root", "home", "env", "cmd", "all"}, "all"},
      {{"root", "cmd", "group"}, "group"},
      {{"root", "cmd", "all", "group", "user"}, "user"},
      {{"home", "user"}, "user"},
  };
  // The group and user files carry the names that id reports for the account running the test,
  // since the program looks for the files of the account it runs under.
  const std::map<std::string, std::string> files = {
      {"root", "root/zynv9.cfg"},
      {"home", "home/.zynv9.cfg"},
      {"all", "root/misc/rstropts/rzynv9.cfg"},
      {"group", "root/misc/rstropts/groups/" + group + "_rzynv9.cfg"},
      {"user", "root/misc/rstropts/users/" + user + "_rzynv9.cfg"},
  };
  for (const Case &c : cases) {
    // The files and the variable of the case before would still count as sources, so both are
    // cleared before this case sets up its own.
    for (const auto &[source, file] : files) unlink((dir / file).c_str());
    env.erase("ZYNV9_OPTIONS");
    std::vector<std::string> args = {"-VERBOSE"};
    for (const std::string &s : c.sources) {
      if (s == "env")
        env["ZYNV9_OPTIONS"] = "-PRINTCMD env";
      else if (s == "cmd")
        args.insert(args.end(), {"-PRINTCMD", "cmd"});
      else
        write(files.at(s), "-PRINTCMD " + s + "\n-PATH /" + s + "\n");
    }
    ProcessResult r = run(args);
    // 12 is the exit code expected throughout this fixture when the start-up completes but the
    // main image cannot be found on the PATH.
    EXPECT_EQ(r.exit_code, 12) << r.err;
    EXPECT_EQ(value(r.out, "PRINTCMD"), c.expected) << c.sources.back() << "\n" << r.out << r.err;
  }
}

TEST_F(Startup, PathValuesMergeLatestSourceFirst) {
  write("root/zynv9.cfg", "-PATH /a\n");
  env["ZYNV9_OPTIONS"] = "-PATH /e";
  ProcessResult r = run({"-VERBOSE", "-PATH", "/b", "-PATH", "/c"});
  EXPECT_EQ(r.exit_code, 12) << r.err;
  // The command line comes first with its values in the order given, modules (added by run()), /b
  // and /c; then the environment's /e, and last the root file's /a.
  EXPECT_EQ(listed(r.out, "PATH"), (std::vector<std::string>{modules, "/b", "/c", "/e", "/a"})) << r.out;
}

TEST_F(Startup, RestrictedFileStopsAtAnIgnoredRow) {
  write("root/zynv9.cfg", "-PATH /a\n");
  // DOCINDEX is the row that gets ignored. A restricted file beats the command line, so if reading
  // went on past that row, EDITCMD would show r2 instead of cmd.
  write("root/misc/rstropts/rzynv9.cfg", "PRINTCMD r1 -DOCINDEX x -EDITCMD r2\n");
  ProcessResult r = run({"-VERBOSE", "-EDITCMD", "cmd"});
  EXPECT_EQ(value(r.out, "PRINTCMD"), "r1") << "names may go without a dash";
  EXPECT_EQ(value(r.out, "EDITCMD"), "cmd") << "nothing after the ignored row is set";
}

TEST_F(Startup, OneFileIsReadOnceWhateverNameReachesIt) {
  std::string file = write("work/a.cfg", "-SET ZYN_ONCE x\n-PATH /once\n");
  // A hard link has a path of its own that resolves to nothing else, so comparing names, even
  // resolved ones, would not show that it is the same file as a.cfg.
  ASSERT_EQ(link(file.c_str(), (dir / "hard.cfg").c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), (dir / "soft.cfg").c_str()), 0);
  write("root/zynv9.cfg", "-PRINTCMD root\n");
  // The / binds tighter than the +, so each dir / name is a finished path before the pieces are
  // joined. The list reaches one file by four names, and -CONFIG below names it once more.
  env["ZYNCFGPATH"] = "a.cfg," + dir / "hard.cfg" + "," + dir / "soft.cfg" + ",./a.cfg";
  ProcessResult r = run({"-VERBOSE", "-CONFIG", dir / "soft.cfg"});
  EXPECT_EQ(r.exit_code, 12) << r.err;
  std::vector<std::string> set = listed(r.out, "SET");
  EXPECT_EQ(std::count(set.begin(), set.end(), "[ZYN_ONCE = x]"), 1) << r.out;
  EXPECT_EQ(value(r.out, "CONFIG"), dir / "soft.cfg");
  EXPECT_EQ(value(r.out, "PRINTCMD"), "<none>") << "a -CONFIG file stands for the default list";
}

// Each file sets an option that no other file here sets, so the options present in the listing
// show which files were read. The order of reading is not checked.
TEST_F(Startup, ConfigurationFileChoiceTable) {
  write("root/zynv9.cfg", "-PRINTCMD root\n-PATH /root\n");
  write("home/.zynv9.cfg", "-EDITCMD dothome\n");
  write("home/zynv9.cfg", "-SORTNAME home\n");
  write("work/zynv9.cfg", "-SORTPARM here\n");
  write("work/a.cfg", "-SORTANOM a\n");
  write("work/b.cfg", "-SORTDEV b\n");
  write("work/env.cfg", "-FSDBTYPE SJIS\n");
  // The first row is the default list: root, both home files and the current folder. With
  // -noconfig just home/.zynv9.cfg is left, even when -CONFIG names a file. ZYNV9_CONFIG replaces
  // the list, also when its file is missing, whereas a ZYNCFGPATH that leads to no file falls back
  // to the default.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> read;  // options whose files were read
  } cases[] = {
      {{}, {}, {"PRINTCMD", "EDITCMD", "SORTNAME", "SORTPARM"}},
      {{"-CONFIG", "a.cfg"}, {}, {"SORTANOM"}},
      {{"-noconfig", "-CONFIG", "a.cfg"}, {}, {"EDITCMD"}},
      {{"-NOCONFIGX"}, {}, {"EDITCMD"}},
      {{"-nolocal_config"}, {{"ZYNV9_CONFIG", "b.cfg"}}, {"EDITCMD", "SORTDEV"}},
      {{}, {{"ZYNV9_CONFIG", "b.cfg"}}, {"SORTDEV"}},
      {{}, {{"ZYNV9_CONFIG", "missing.cfg"}}, {}},
      {{}, {{"ZYNV9_OPTIONS", "-config env.cfg"}}, {"FSDBTYPE"}},
      {{}, {{"ZYNCFGPATH", "a.cfg,b.cfg"}}, {"SORTANOM", "SORTDEV", "EDITCMD", "SORTNAME", "SORTPARM"}},
      {{}, {{"ZYNCFGPATH", "none.cfg"}}, {"PRINTCMD", "EDITCMD", "SORTNAME", "SORTPARM"}},
      {{"-CONFIG"}, {}, {"PRINTCMD", "EDITCMD", "SORTNAME", "SORTPARM"}},
  };
  const char *all[] = {"PRINTCMD", "EDITCMD", "SORTNAME", "SORTPARM", "SORTANOM", "SORTDEV", "FSDBTYPE"};
  for (const Case &c : cases) {
    // Rebuilt for each case, since a ZYNV9_CONFIG or ZYNCFGPATH left from the row before would
    // choose the files of this one.
    env = {{"HOME", home}, {"PAGER", std::nullopt}};
    for (const auto &[k, v] : c.env) env[k] = v;
    std::vector<std::string> args = c.args;
    // Goes in front, not at the end: the last case ends with a bare -CONFIG, which must stay the
    // final word and have nothing after it that could be read as its value.
    args.insert(args.begin(), "-VERBOSE");
    ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, 12) << r.err;
    for (const char *option : all) {
      bool expected = std::find(c.read.begin(), c.read.end(), option) != c.read.end();
      EXPECT_EQ(value(r.out, option) != "<none>", expected)
          << option << " for " << (c.args.empty() ? "" : c.args.front()) << " " << (c.env.empty() ? "" : c.env.begin()->second);
    }
  }
}

TEST_F(Startup, NothingConfiguredChecksTheRoot) {
  module_path = false;  // a PATH on the command line would count as configured
  ProcessResult r = run({});
  EXPECT_EQ(r.exit_code, 17);
  EXPECT_NE(r.err.find("ERROR: Invalid !ZYNROOT/zynv9.cfg \"" + root + "/zynv9.cfg\": No such file or directory."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ERROR: Run \"zynsetup\" to patch the ZYN executable image."), std::string::npos) << r.err;

  std::string other = dir.mkdir("other");
  r = run({"-set", "zynroot", other});
  EXPECT_EQ(r.exit_code, 17);
  EXPECT_NE(r.err.find("ERROR: Invalid !ZYNROOT/zynv9.cfg \"" + other + "/zynv9.cfg\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("zynsetup"), std::string::npos) << "the note is for the built-in root only";

  // Without any path not even the object subsystem can be loaded: the
  // start-up ends at its last step.
  write("root/zynv9.cfg", "-PATH /p\n");
  // -noconfig leaves the root file just written unread and module_path is still off, so no source
  // gives a PATH. This ends with 13, not with the 17 of a missing root configuration.
  r = run({"-noconfig", "-VERBOSE"});
  EXPECT_EQ(r.exit_code, 13) << r.err;
  EXPECT_NE(r.err.find("No paths defined???"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nNo image of that name is loaded.\n"), std::string::npos) << r.err;
}

TEST_F(Startup, BadConfigurationFilesEndWithExit17) {
  write("root/zynv9.cfg", "-PATH /p\n");
  std::string folder = dir.mkdir("work/folder.cfg");
  struct Case {
    std::vector<std::string> args;
    std::string env_options;
    std::string message;
  } cases[] = {
      {{"-CONFIG", "missing.cfg"}, "", "ERROR: Cannot open \"" + work + "/missing.cfg\": No such file or directory"},
      {{"-CONFIG", "folder.cfg"}, "", "ERROR: Config file \"" + folder + "\" is a directory."},
      {{}, "-config missing.cfg -EDITCMD x", "ERROR: Cannot open \"" + work + "/missing.cfg\""},
      {{"-UNKNOWNOPTION_IN_FILE_TEST", "-CONFIG", dir / "root/zynv9.cfg", "-BLKSIZE", "x"}, "",
       "INVALID OPTION VALUE"},
  };
  for (const Case &c : cases) {
    // An empty string removes the variable, so the "-config missing.cfg" of the third case does
    // not reach the fourth, which has to fail on BLKSIZE.
    set_env("ZYNV9_OPTIONS", c.env_options);
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 17) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
  }
}

// A refused option names where it was read: the file and its line, the
// command line or ZYNV9_OPTIONS; a password option's value shows only the
// mask, wherever it came from.
TEST_F(Startup, RefusedOptionsNameTheirOriginAndMaskPasswords) {
  write("root/zynv9.cfg", "-PATH /p\n");
  leak_checks = false;
  const std::string secret(300, 's');  // longer than SSLPVTKEYPASS takes
  const std::string bad = write("work/bad.cfg", "-EDITCMD e\n\n-BLKSIZE lots\n");
  const std::string pass = write("work/pass.cfg", "-EDITCMD e\n-SSLPVTKEYPASS " + secret + "\n");
  const std::string nested = write("work/nested.cfg", "-EDITCMD e\n-CONFIG " + bad + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string env_options;
    std::string message, origin;
  } cases[] = {
      {{"-CONFIG", bad}, "", "ERROR: INVALID OPTION VALUE, lots FOR ZYN OPTION BLKSIZE",
       "  It was read from \"" + bad + "\", line 3."},
      {{"-CONFIG", nested}, "", "ERROR: INVALID OPTION VALUE, lots FOR ZYN OPTION BLKSIZE",
       "  It was read from \"" + bad + "\", line 3."},
      {{"-BLKSIZE", "lots"}, "", "ERROR: INVALID OPTION VALUE, lots FOR ZYN OPTION BLKSIZE",
       "  It was read from the command line."},
      {{}, "-EDITCMD e -BLKSIZE lots", "ERROR: INVALID OPTION VALUE, lots FOR ZYN OPTION BLKSIZE",
       "  It was read from the environment variable ZYNV9_OPTIONS."},
      {{"-NOMEMSIZE"}, "", "ERROR: UNRECOGNIZED ZYN OPTION NAME, -NOMEMSIZE", "  It was read from the command line."},
      {{"-SSLPVTKEYPASS", secret}, "", "ERROR: INVALID OPTION VALUE, xxxxxxxx FOR ZYN OPTION SSLPVTKEYPASS",
       "  It was read from the command line."},
      {{"-CONFIG", pass}, "", "ERROR: INVALID OPTION VALUE, xxxxxxxx FOR ZYN OPTION SSLPVTKEYPASS",
       "  It was read from \"" + pass + "\", line 2."},
      {{}, "-SSLPVTKEYPASS=" + secret, "ERROR: INVALID OPTION VALUE, xxxxxxxx FOR ZYN OPTION SSLPVTKEYPASS",
       "  It was read from the environment variable ZYNV9_OPTIONS."},
  };
  for (const Case &c : cases) {
    set_env("ZYNV9_OPTIONS", c.env_options);
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 17) << r.err;
    const size_t at = r.err.find(c.message + "\n");
    EXPECT_NE(at, std::string::npos) << c.message << "\n" << r.err;
    // EXPECT_NE lets the test go on after a failure, and npos plus the lengths would wrap round to
    // a small position, so the comparison is made just when the message was found. It requires the
    // origin to be the whole line directly below the message.
    if (at != std::string::npos) {
      EXPECT_EQ(r.err.compare(at + c.message.size() + 1, c.origin.size() + 1, c.origin + "\n"), 0) << r.err;
    }
    // Eight characters are enough to catch a value printed in part or cut short, and the mask of
    // x's cannot match them.
    EXPECT_EQ(r.err.find(secret.substr(0, 8)), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(secret.substr(0, 8)), std::string::npos) << r.out;
  }
}

// A start-up that finds no PATH says which configuration took the place of
// the installation root's, where PATH and MSG are set.
TEST_F(Startup, MissingPathsNameTheConfigurationThatReplacedTheRoots) {
  write("root/zynv9.cfg", "-PATH /p\n");
  const std::string mine = write("work/my.cfg", "-EDITCMD e\n");
  const std::string missing = dir / "work/nonexistent.cfg";
  struct Case {
    std::vector<std::string> args;
    std::string config_env;
    std::string note;
  } cases[] = {
      {{"-CONFIG", mine}, "", "-CONFIG " + mine + " took its place."},
      {{}, missing, "ZYNV9_CONFIG=" + missing + " (which does not exist) took its place."},
      {{}, mine, "ZYNV9_CONFIG=" + mine + " took its place."},
  };
  // With run()'s -PATH on the command line a path would always be found and the message under test
  // would not appear.
  module_path = false;
  for (const Case &c : cases) {
    set_env("ZYNV9_CONFIG", c.config_env);
    ProcessResult r = run(c.args);
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("No paths defined???\nPATH and MSG are set in the installation root's zynv9.cfg, not read "
                         "here: " + c.note + "\n"),
              std::string::npos)
        << r.err;
  }
  // The root's file read: no such line.
  env.erase("ZYNV9_CONFIG");
  write("root/zynv9.cfg", "-EDITCMD e\n");
  ProcessResult r = run({});
  EXPECT_NE(r.err.find("No paths defined???"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not read here"), std::string::npos) << r.err;
}

// A start-up that cannot open its message library says why: MSG not set
// (and what took the place of the installation root's configuration, where
// MSG is set), or the folder MSG names and what is wrong with it.
TEST_F(Startup, AMessageLibraryThatCannotBeOpenedSaysWhy) {
  write("root/zynv9.cfg", "-PATH /p\n-MSG " + root_dir() + "/msg/en\n");
  const std::string mine = write("work/my.cfg", "-PATH " + modules + "\n");
  const std::string missing = dir / "work/missing";
  const std::string file = write("work/plain", "x");
  const std::string empty = dir.mkdir("work/empty");
  // The -MSG that run() adds would give every case a working library. The root file sets a good
  // MSG too, yet the -MSG cases expect the folder from the command line to be the one reported.
  message_path = false;
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"-CONFIG", mine},
       "MSG is not set.\nPATH and MSG are set in the installation root's zynv9.cfg, not read here: -CONFIG " + mine +
           " took its place."},
      {{"-MSG", missing}, "MSG names \"" + missing + "\": No such file or directory."},
      {{"-MSG", file}, "MSG names \"" + file + "\": Not a directory."},
      {{"-MSG", empty}, "MSG names \"" + empty + "\", which holds no message library that can be read"},
  };
  for (const Case &c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 13) << r.err;
    EXPECT_NE(r.err.find("UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS\n" + c.why), std::string::npos)
        << c.why << "\n" << r.err;
  }
  // Read whole, the root's file sets MSG: no such line.
  ProcessResult r = run({});
  EXPECT_EQ(r.err.find("MSG is not set"), std::string::npos) << r.err;
}

TEST_F(Startup, OverlongEnvironmentOptionsAreIgnored) {
  write("root/zynv9.cfg", "-PATH /p\n");
  // The variable is dropped as a whole: the PRINTCMD at its front is complete and well within any
  // length, but must not be set either.
  env["ZYNV9_OPTIONS"] = "-PRINTCMD x " + std::string(1100, 'a');
  ProcessResult r = run({"-VERBOSE"});
  EXPECT_EQ(r.exit_code, 12) << r.err;
  EXPECT_NE(r.err.find("$ZYNV9_OPTIONS is too long."), std::string::npos) << r.err;
  EXPECT_EQ(value(r.out, "PRINTCMD"), "<none>");
}

// A bare word becomes SYSIN whether it stands before or after the options, and of two the later
// one is kept: first.zyn gives way to Second.zyn. With -objectserver, in either case of letters,
// no SYSIN is set.
TEST_F(Startup, FirstBareWordIsTheProgram) {
  write("root/zynv9.cfg", "-PATH /p\n");
  struct Case {
    std::vector<std::string> args;
    std::string sysin;
  } cases[] = {
      {{"prog.zyn", "-nodms"}, "prog.zyn"},
      {{"-nodms", "prog.zyn"}, "prog.zyn"},
      {{"-objectserver", "prog.zyn"}, "<none>"},
      {{"-OBJECTSERVER", "-nodms", "prog.zyn"}, "<none>"},
      {{"first.zyn", "-nodms", "Second.zyn"}, "Second.zyn"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-VERBOSE");
    ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, 12) << r.err;
    EXPECT_EQ(value(r.out, "SYSIN"), c.sysin) << c.args.front() << "\n" << r.out;
    // This holds for the third case as well, which has -objectserver but no -nodms among its
    // words.
    EXPECT_NE(r.out.find("\nNODMS"), std::string::npos) << r.out;
  }
}

TEST_F(Startup, InstallationRootFromEnvironmentAndCommandLine) {
  // The configuration goes into the home folder because the root moves to /opt/y in this run, and
  // the scratch root's zynv9.cfg would no longer be the one looked for.
  write("home/.zynv9.cfg", "-PATH /p\n");
  env["ZYNV9_OPTIONS"] = "-set zynroot /opt/x -EDITCMD e";
  ProcessResult r = run({"-VERBOSE", "-SET", "ZYNROOT", "/opt/y"});
  EXPECT_EQ(r.exit_code, 12) << r.err;
  std::vector<std::string> set = listed(r.out, "SET");
  ASSERT_FALSE(set.empty()) << r.out;
  EXPECT_EQ(set.back(), "[ZYNROOT = /opt/y]");
  EXPECT_EQ(set.front(), "[ZYNROOT = /opt/y]") << "the root the start-up sets first is the command line's";
}

TEST_F(Startup, QuotedWordsReachTheOptionsUnchanged) {
  write("root/zynv9.cfg", "-PATH /p\n");
  ProcessResult r = run({"-VERBOSE", "-SET", "ZYN_Q", "a\"b'c", "-SET", "ZYN_R", "x y=z;w", "-EDITCMD", "it's"});
  EXPECT_EQ(r.exit_code, 12) << r.err;
  // The first row is the root that the start-up sets by itself; the test's two follow with quotes,
  // blank, equals sign and semicolon intact.
  EXPECT_EQ(listed(r.out, "SET"),
            (std::vector<std::string>{"[ZYNROOT = " + root + "]", "[ZYN_Q = a\"b'c]", "[ZYN_R = x y=z;w]"}))
      << r.out;
  EXPECT_EQ(value(r.out, "EDITCMD"), "\"it's\"");
}

TEST_F(Startup, OplistAndListingMaskPasswords) {
  write("root/zynv9.cfg", "-PATH /p\n");
  ProcessResult r = run({"-OPLIST", "-VERBOSE", "-SSLPVTKEYPASS", "hunter2", "-EDITCMD", "plain"});
  EXPECT_EQ(r.exit_code, 12) << r.err;
  // The text includes the words run() puts in front, in its order, so a change to run() has to be
  // repeated here.
  EXPECT_NE(r.err.find("NOTE: ZYN command line: " + zyn + " -MSG " + root_dir() + "/msg/en" + " -PATH " + modules +
                       " -OPLIST -VERBOSE -SSLPVTKEYPASS xxxxxxxx -EDITCMD plain"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(value(r.out, "SSLPVTKEYPASS"), "xxxxxxxx");
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos);
}

// The files appear from the back of the search order: home beats root, then the current folder
// beats home. They stay in place for the last two runs, which shows that -NOAUTOEXEC and a named
// file win over defaults that exist.
TEST_F(Startup, DefaultAutoexecIsTheFirstThatExists) {
  write("root/zynv9.cfg", "-PATH /p\n");
  write("home/autoexec.zyn", "");
  write("root/autoexec.zyn", "");
  ProcessResult r = run({"-VERBOSE"});
  EXPECT_EQ(value(r.out, "AUTOEXEC"), home + "/autoexec.zyn") << r.out;
  write("work/autoexec.zyn", "");
  r = run({"-VERBOSE"});
  EXPECT_EQ(value(r.out, "AUTOEXEC"), work + "/autoexec.zyn");
  r = run({"-VERBOSE", "-NOAUTOEXEC"});
  EXPECT_EQ(value(r.out, "AUTOEXEC"), "<none>");
  r = run({"-VERBOSE", "-AUTOEXEC", "/mine.zyn"});
  EXPECT_EQ(value(r.out, "AUTOEXEC"), "/mine.zyn");
}

// Standard output on a pseudo-terminal: the listing goes through the pager.
TEST_F(Startup, VerboseListingGoesThroughThePagerOnATerminal) {
  write("root/zynv9.cfg", "-PATH /p\n");
  std::string paged = dir / "paged";
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  std::vector<std::string> words;
  // The program is started by hand here, so an emulator command has to be put in front of it by
  // hand too, split at blanks. Without the variable the list starts with zyn itself.
  std::istringstream emulator(getenv("ZYN_TEST_EMULATOR") ? getenv("ZYN_TEST_EMULATOR") : "");
  for (std::string w; emulator >> w;) words.push_back(w);
  words.insert(words.end(), {zyn, "-MSG", root_dir() + "/msg/en", "-PATH", modules, "-VERBOSE"});
  std::vector<char *> argv;
  // The pointers lead into the strings of words, which must not change or grow from here until the
  // exec.
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The pager writes what it receives to a file, which separates a listing that went through it
  // from one written straight to the terminal.
  std::string pager = "PAGER=cat > '" + paged + "'";
  std::string home_var = "HOME=" + home;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session of its own detaches the child from the test's terminal before it opens the new
    // one.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    // _exit leaves without running the exit handlers and buffers copied from the test process. 99
    // for a failed set-up and 98 for a failed exec can be told from the 12 expected below.
    if (fd < 0 || chdir(work.c_str()) != 0) _exit(99);
    dup2(fd, 1);
    // putenv keeps the pointer instead of copying, so both strings are made before the fork and
    // live until the exec.
    putenv(pager.data());
    putenv(home_var.data());
    // The child inherits the test's environment, where these variables would bring in other
    // options or another configuration.
    unsetenv("ZYNV9_OPTIONS");
    unsetenv("ZYNV9_CONFIG");
    unsetenv("ZYNCFGPATH");
    execvp(argv[0], argv.data());
    _exit(98);
  }
  // Drain the terminal until the program ends, within a time limit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  // The terminal must be read all the time, or a child that fills its buffer would block and never
  // end. The poll limit of 200 ms lets the loop look at the child and the deadline even when
  // nothing is written.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buffer[4096];
      // Once the other side is closed, read fails on Linux and does not wait, so the child's end
      // is checked at once. A successful waitpid collects the child for good, which is why both
      // places leave the loop immediately.
      if (read(master, buffer, sizeof buffer) <= 0 && waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The wait after the kill collects the child and fills status, so the WIFEXITED check below
      // fails as well in this case.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "zyn did not end";
      break;
    }
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 12);
  std::string listing = read_file(paged);
  EXPECT_EQ(listing.rfind("Option          Value\n======          =====\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("\nVERBOSE         ON\n"), std::string::npos) << listing;
}

TEST_F(Startup, OverlongCommandLineTakesTheCrashPath) {
  write("root/zynv9.cfg", "-PATH /p\n");
  // The second word has 1992 characters, fewer than the first with 2100, but the rest of the
  // command line adds to it and the whole must still be refused.
  for (const std::string &word : {std::string(2100, 'x'), std::string(1990, 'y') + " z"}) {
    ProcessResult r = run({"-EDITCMD", word});
    EXPECT_EQ(r.exit_code, 5) << r.err.substr(0, 200);
    EXPECT_NE(r.err.find("Command line too long."), std::string::npos) << r.err.substr(0, 200);
  }
}

TEST_F(Startup, InstalledRootRunsToTheMainImage) {
  // The build's own root carries its configuration: nothing else is needed.
  ProcessOptions o = boot_env();
  // run() is not used here, so neither -MSG nor -PATH is added and both have to come from the
  // installed root. The scratch home keeps a personal configuration out.
  o.env["HOME"] = home;
  o.cwd = work;
  ProcessResult r = run_program(installed_zyn(), {"-VERBOSE"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("NOTE: ZYNCORVA ran as the kernel task."), std::string::npos) << r.err;
  // The listing shows the value as the configuration has it, with !ZYNROOT not replaced by the
  // folder.
  EXPECT_EQ(value(r.out, "PATH"), "!ZYNROOT") << r.out;
  EXPECT_EQ(value(r.out, "CONFIG"), root_dir() + "/zynv9.cfg");
}

}  // namespace
}  // namespace zyntest
