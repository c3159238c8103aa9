// The session's encoding and locale as a user sets them: LOCALE, ENCODING,
// NLSCOMPATMODE and the double-byte options on the command line and in a
// configuration file, read back by the main image from the kernel registry,
// the national-language extension and the transcoding block.
#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

// The shipped configuration's two lines, which a -CONFIG file replaces.
constexpr const char *kConfigBase = "-PATH !ZYNROOT\n-MSG !ZYNROOT/msg/en\n";

struct SessionCase {
  std::vector<std::string> args;
  std::string config;  // lines of a configuration file given with -CONFIG, "" for none
  std::string session;  // what ZYNCORVA's "session" action prints
  std::string listed;   // a line the verbose listing must hold, "" for none
};

TEST(SessionProcess, EncodingAndLocaleFromEachSource) {
  const SessionCase cases[] = {
      {{}, "", "registry=29 lxloc=29 block=29 locale=34 dbcs=0", ""},
      {{"-locale", "German"}, "", "registry=40 lxloc=40 block=40 locale=43 dbcs=0", "ENCODING        LATIN9"},
      {{}, "-LOCALE German\n", "registry=40 lxloc=40 block=40 locale=43 dbcs=0", "LOCALE          GERMAN_GERMANY"},
      {{"-encoding", "latin1"}, "-LOCALE German\n", "registry=29 lxloc=29 block=29 locale=43 dbcs=0", ""},
      {{"-encoding", "wlatin1"}, "", "registry=62 lxloc=62 block=62 locale=34 dbcs=0", ""},
      {{"-encoding", "binary"}, "", "registry=29 lxloc=29 block=29 locale=34 dbcs=0", "ENCODING        BINARY"},
      {{"-dbcs", "-dbcslang", "japanese", "-dbcstype", "pcms"}, "",
       "registry=138 lxloc=138 block=138 locale=53 dbcs=138", "LOCALE          JAPANESE_JAPAN"},
      {{}, "-DBCS\n-DBCSLANG KOREAN\n-DBCSTYPE EUC\n", "registry=140 lxloc=140 block=140 locale=54 dbcs=140",
       "ENCODING        EUC-KR"},
      {{"-encoding", "euc-cn"}, "", "registry=125 lxloc=125 block=125 locale=14 dbcs=125", "DBCSTYPE        PCMS"},
      {{"-encoding", "utf8"}, "", "registry=20 lxloc=20 block=20 locale=34 dbcs=20", "DBCSLANG        UNKNOWN"},
      {{"-nlscompatmode", "-locale", "German"}, "", "registry=40 lxloc=40 block=40 locale=43 dbcs=0", ""},
  };
  for (const SessionCase &c : cases) {
    ScratchDir dir;
    std::vector<std::string> args = c.args;
    if (!c.config.empty()) {
      args.push_back("-config");
      args.push_back(dir.write("session.cfg", kConfigBase + c.config));
    }
    args.push_back("-verbose");
    std::string shown;
    for (const std::string &a : args) shown += a + " ";
    ProcessResult r = run_program(installed_zyn(), args, with_action("session"));
    EXPECT_EQ(r.exit_code, 0) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find("NOTE: ZYNCORVA session " + c.session + "."), std::string::npos)
        << shown << c.config << "\n" << r.err;
    if (!c.listed.empty()) { EXPECT_TRUE(printed(r, c.listed)) << shown << "\n" << r.out; }
  }
}

TEST(SessionProcess, ValuesTheOptionsRefuseEndTheStartUp) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::string message;
  } cases[] = {
      {{"-locale", "xx_YY"}, "", "INVALID OPTION VALUE, XX_YY FOR ZYN OPTION LOCALE"},
      {{}, "-LOCALE de\n", "INVALID OPTION VALUE, DE FOR ZYN OPTION LOCALE"},
      {{"-encoding", "ebcdic1047"}, "", "INVALID OPTION VALUE, EBCDIC1047 FOR ZYN OPTION ENCODING"},
      {{"-dbcstype", "ibm"}, "", "INVALID OPTION VALUE, IBM FOR ZYN OPTION DBCSTYPE"},
      {{"-locale", std::string(40, 'L')}, "", "ZYN OPTION LOCALE"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    std::vector<std::string> args = c.args;
    if (!c.config.empty()) {
      args.push_back("-config");
      args.push_back(dir.write("bad.cfg", kConfigBase + c.config));
    }
    ProcessResult r = run_program(installed_zyn(), args, with_action("session"));
    EXPECT_EQ(r.exit_code, 17) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ZYNCORVA session"), std::string::npos) << "the main image never ran";
  }
}

}  // namespace
}  // namespace zyntest
