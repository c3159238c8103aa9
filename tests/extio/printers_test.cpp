// Printer and plotter names in a booted supervisor: the spooler command
// built from PRINTCMD, LPTYPE, SYSPRINT and the host bag, run through the
// test's own "lp" and "lpr" scripts (first on PATH), which keep their
// arguments and standard input in a spool folder and exit with a status the
// test chooses; the status is seen at close. No destination or option text
// can make the shell run anything else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "extio_services.h"
#include "pipe_fixture.h"
#include "scoped_env.h"
#include "xio_pending.h"

namespace {

using xiotest::Field;
using xiotest::PipeNames;

// A text option set for the test's lifetime, put back after.
class TextOption {
 public:
  TextOption(const char *name, const std::string &value) : name_(name) {
    char buffer[1100];
    char *where = buffer;
    int32_t length = sizeof buffer - 1;
    if (wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &where, &length, nullptr) >= 0 && where)
      saved_.assign(where, static_cast<size_t>(length));
    set(value);
  }
  ~TextOption() { set(saved_); }
  // Quoted, so that blanks stay in the value (and an empty value is one).
  void set(const std::string &value) {
    const std::string text = "'" + value + "'";
    EXPECT_EQ(0, wyrcset(name_, static_cast<int32_t>(strlen(name_)), 0, 0, 0x8000001, text.data(),
                         static_cast<int32_t>(text.size()), nullptr));
  }

 private:
  const char *name_;
  std::string saved_;
};

class Printers : public PipeNames {
 protected:
  std::string spool;
  zyntest::ScopedEnv env;
  int32_t lptype_before = hx_host_state()->lptype;

  void SetUp() override {
    PipeNames::SetUp();
    capture_directory();
    spool = dir.mkdir("spool");
    const std::string script = "#!/bin/sh\n"
                               "spool='" + spool + "'\n"
                               "basename \"$0\" > \"$spool/name\"\n"
                               ": > \"$spool/args\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$spool/args\"; done\n"
                               "cat > \"$spool/input\"\n"
                               "exit $(cat \"$spool/status\" 2>/dev/null || echo 0)\n";
    dir.write("bin/lp", script, 0755);
    dir.write("bin/lpr", script, 0755);
    const char *path = getenv("PATH");
    env.set("PATH", dir / "bin" + ":" + (path ? path : "/usr/bin:/bin"));
  }
  void TearDown() override {
    hx_host_state()->lptype = lptype_before;
    PipeNames::TearDown();
  }
  void style(bool bsd) { hx_host_state()->lptype = bsd ? 2 : 1; }
  std::string spooled(const char *what) { return zyntest::read_file(spool + "/" + what); }
  // Prints one record through a PRINTER name: the close's code.
  int32_t print(const std::string &phys, HostBag *bag, const char *device = "PRINTER ") {
    EXPECT_EQ(0, wxasgn(name.bytes, reb, device, phys.data(), static_cast<int32_t>(phys.size()), bag));
    int32_t rc = -1;
    FCB *f = open(kModeOutput, kRecfmV, 80, &rc);
    EXPECT_EQ(0, rc);
    if (!f) return rc;
    EXPECT_EQ(0, wxwrite(f, "hello", 5, 0));
    return wxclose(f);
  }
};

HostBag bag_with(const char *dest, int32_t copies, bool mail, const char *opt) {
  HostBag b{};
  b.kind = kBagKindShared;
  snprintf(b.dest, sizeof b.dest, "%s", dest);
  b.dest_len = static_cast<int32_t>(strlen(b.dest));
  snprintf(b.opt, sizeof b.opt, "%s", opt);
  b.opt_len = static_cast<int32_t>(strlen(b.opt));
  b.copies = copies;
  b.mail = mail ? 1 : 0;
  return b;
}

// The spooler's arguments for each style and source of destination and
// options, as the script saw them; the record reaches its input.
TEST_F(Printers, ArgumentsReachTheSpooler) {
  struct Case {
    const char *what;
    bool bsd;
    const char *printcmd;
    const char *sysprint;
    const char *phys;
    HostBag bag;
    bool use_bag;
    const char *name;
    const char *args;
  };
  const Case cases[] = {
      {"SYSPRINT destination", false, "", "laser1", "", {}, false, "lp", "-dlaser1\n"},
      {"BSD with DEST, COPIES and MAIL", true, "", "", "", bag_with("q2", 2, true, ""), true, "lpr", "-Pq2\n-#2\n-m\n"},
      {"spooler options as the name", false, "", "", "-o nobanner", {}, false, "lp", "-o\nnobanner\n"},
      {"physical name as destination", false, "", "laser1", "hall 3", {}, false, "lp", "-dhall 3\n"},
      {"PRINTCMD replaces the command", false, "lp -c", "laser1", "", {}, false, "lp", "-c\n-dlaser1\n"},
      {"BSD bare", true, "", "", "", {}, false, "lpr", ""},
      {"copies only", false, "", "", "", bag_with("", 3, false, ""), true, "lp", "-n3\n"},
      {"OPT split into options", false, "", "", "", bag_with("d1", 0, false, "-o raw  -t 'x y'"), true, "lp",
       "-dd1\n-o\nraw\n-t\n'x\ny'\n"},
      {"DEST cannot run a command", false, "", "", "", bag_with("x;touch p", 0, false, ""), true, "lp",
       "-dx;touch p\n"},
      {"SYSPRINT cannot run a command", false, "", "$(touch p)", "", {}, false, "lp", "-d$(touch p)\n"},
  };
  for (const Case &c : cases) {
    style(c.bsd);
    TextOption printcmd("PRINTCMD", c.printcmd), sysprint("SYSPRINT", c.sysprint);
    HostBag bag = c.bag;
    EXPECT_EQ(0, print(c.phys, c.use_bag ? &bag : nullptr)) << c.what;
    EXPECT_EQ(c.name, spooled("name").substr(0, spooled("name").size() - 1)) << c.what;
    EXPECT_EQ(c.args, spooled("args")) << c.what;
    EXPECT_EQ("hello\n", spooled("input")) << c.what;
    struct stat st;
    EXPECT_NE(0, stat("p", &st)) << c.what << ": nothing was run";
  }
}

// A plotter is a spooler pipe too; the printer's exit status is seen at
// close.
TEST_F(Printers, SpoolerStatusAtClose) {
  TextOption printcmd("PRINTCMD", ""), sysprint("SYSPRINT", "");
  style(false);
  dir.write("spool/status", "4\n");
  EXPECT_EQ(RC_XIO_HOST_FAILURE, print("", nullptr));
  dir.write("spool/status", "0\n");
  EXPECT_EQ(0, print("", nullptr));
  EXPECT_EQ(0, print("", nullptr, "PLOTTER "));
  EXPECT_EQ(kXioDevicePipe, pipe_entry()->device);
  EXPECT_EQ("lp", spooled("name").substr(0, 2));
}

// Commands that do not fit the command buffer are refused.
TEST_F(Printers, CommandRoom) {
  style(false);
  TextOption printcmd("PRINTCMD", std::string(1003, 'c')), sysprint("SYSPRINT", "");
  HostBag dest = bag_with("dddddddddddddddddddd", 0, false, "");
  int32_t count = 0, command_length = 0, device = 0;
  char **paths = nullptr, *command = nullptr;
  int32_t *lengths = nullptr;
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG,
            hx_printer_asgn("", 0, &dest, &count, &paths, &lengths, &command, &command_length, reb, &device));
  EXPECT_EQ(0, device) << "nothing set";
  printcmd.set(std::string(1000, 'c'));
  HostBag opt = bag_with("", 1, false, std::string(20, 'o').c_str());
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG,
            hx_printer_asgn("", 0, &opt, &count, &paths, &lengths, &command, &command_length, reb, &device));
}

}  // namespace
