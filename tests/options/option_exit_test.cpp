// Parse errors end the process with their set-14 message: exit 17 for a
// bad option, 10 when storage runs out; a notify code that is no exit status
// ends with 17 and the code in the log. Run on the driver program.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace zyntest {
namespace {

std::string driver() { return build_dir() + "/tests/options/option_driver"; }

struct Exit {
  std::vector<std::string> args;
  int code;
  const char *message;  // on standard error
};

TEST(OptionExit, ParseErrorsEndTheProcess) {
  const std::string long_word = "-" + std::string(300, 'A');
  const std::string long_value = "-FSDEVICE" + [] {
    std::string s;
    for (int k = 0; k < 60; ++k) s += " abcdefghi";
    return s;
  }();
  const Exit cases[] = {
      {{"parse", "-WORK"}, 17, "ERROR: OPTION WORK REQUIRES AN ARGUMENT"},
      {{"parse", "-WORK ="}, 17, "ERROR: OPTION WORK REQUIRES AN ARGUMENT"},
      {{"parse", "-NOMEMSIZE"}, 17, "ERROR: UNRECOGNIZED ZYN OPTION NAME, -NOMEMSIZE"},
      {{"parse", "-MINSTACK 8K"}, 17, "ERROR: INVALID OPTION VALUE, 8K FOR ZYN OPTION MINSTACK"},
      {{"parse", "-MINSTACK 2G"}, 17, "ERROR: INVALID OPTION VALUE, 2G FOR ZYN OPTION MINSTACK"},
      {{"parse", "-MINSTACK lots"}, 17, "ERROR: INVALID OPTION VALUE, lots FOR ZYN OPTION MINSTACK"},
      {{"parse", "-FILELOCKS maybe"}, 17, "ERROR: INVALID OPTION VALUE, MAYBE FOR ZYN OPTION FILELOCKS"},
      {{"parse", "-COMAUX1 abcde"}, 17, "ERROR: INVALID OPTION VALUE, ABCDE FOR ZYN OPTION COMAUX1"},
      {{"parse", "-TAPECLOSE 'lea"}, 17, "ERROR: OPTION TAPECLOSE REQUIRES AN ARGUMENT"},
      {{"parse", "-COMAUX1 a\"b"}, 17, "ERROR: OPTION VALUE A\"b      MUST BEGIN AND END WITH A QUOTE"},
      {{"parse", long_word}, 17, "ERROR: UNRECOGNIZED ZYN OPTION NAME, -AAAA"},
      {{"parse", long_value}, 17, "ERROR: INVALID OPTION VALUE,  FOR ZYN OPTION FSDEVICE"},
      {{"parse", "-WXDEBUG"}, 17, "ERROR: OPTION WXDEBUG REQUIRES AN ARGUMENT"},
      {{"nomem"}, 10, "UNABLE TO OBTAIN MEMORY"},
      {{"notify", "0x80006100", "-EDITCMD vi"}, 17, "AN OPTION ROUTINE FAILED WITH CODE 80006100"},
      {{"notify", "0x80006003", "-EDITCMD vi"}, 17, "ERROR: INVALID OPTION VALUE, vi FOR ZYN OPTION EDITCMD"},
      {{"notify", "0x80006012", "-EDITCMD vi"}, 17, "MUST BE BETWEEN 1 AND 32"},
      {{"notify", "0x8000600D", "-EDITCMD vi"}, 17, "ERROR: UNRECOGNIZED ZYN OPTION NAME, EDITCMD"},
      {{"notify", "3", "-EDITCMD vi"}, 3, ""},
      {{"notify", "0", "-EDITCMD vi"}, 0, ""},
      {{"parse", "-SETJMP -WORK /tmp"}, 0, ""},
      // What the options' own defaults and keywords name: WTDEBUG's default
      // SYNC, a joined WXDEBUG value of its keywords, a quoted ABORT list.
      {{"parse", "-wtdebug sync"}, 0, ""},
      {{"parse", "-WXDEBUG asyncio noasyncio"}, 0, ""},
      {{"parse", "-abort \"deadlock abend\""}, 0, ""},
      {{"parse", "-WXDEBUG asyncio bogus"}, 17, "ERROR: INVALID OPTION VALUE, ASYNCIO BOGUS FOR ZYN OPTION WXDEBUG"},
      // The main image's numbers with a published range are checked as they
      // are read, though the main image reads them: the remote link's bounds.
      {{"parse", "-TCPHELLOWAIT 0"}, 17, "ERROR: INVALID OPTION VALUE, 0 FOR ZYN OPTION TCPHELLOWAIT"},
      {{"parse", "-TCPHELLOWAIT 3601"}, 17, "ERROR: INVALID OPTION VALUE, 3601 FOR ZYN OPTION TCPHELLOWAIT"},
      {{"parse", "-TCPSENDSTALL -1"}, 17, "ERROR: INVALID OPTION VALUE, -1 FOR ZYN OPTION TCPSENDSTALL"},
      {{"parse", "-TCPSENDQUEUE 100000000000000000000"}, 17,
       "ERROR: INVALID OPTION VALUE, 100000000000000000000 FOR ZYN OPTION TCPSENDQUEUE"},
      {{"parse", "-TCPSENDQUEUE 65535"}, 17, "ERROR: INVALID OPTION VALUE, 65535 FOR ZYN OPTION TCPSENDQUEUE"},
      {{"parse", "-TCPLOGONDELAY abc"}, 17, "ERROR: INVALID OPTION VALUE, abc FOR ZYN OPTION TCPLOGONDELAY"},
      {{"parse", "-TCPLOGONDELAY 60001"}, 17, "ERROR: INVALID OPTION VALUE, 60001 FOR ZYN OPTION TCPLOGONDELAY"},
      {{"parse", "-TCPHELLOWAIT 3600 -TCPSENDSTALL 1 -TCPSENDQUEUE 1M -TCPLOGONDELAY 0"}, 0, ""},
      {{"parse", "-TCPHELLOWAIT 1 -TCPSENDSTALL 86400 -TCPSENDQUEUE 1G -TCPLOGONDELAY max"}, 0, ""},
  };
  for (const Exit &c : cases) {
    ProcessResult r = run_program(driver(), c.args);
    const std::string what = c.args.back().substr(0, 40);
    EXPECT_EQ(r.exit_code, c.code) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.out.find("parsed 0"), std::string::npos) << what;
    }
  }
  // The word shown for an over-long token is cut to 255 bytes.
  ProcessResult r = run_program(driver(), {"parse", long_word});
  EXPECT_NE(r.err.find("-" + std::string(254, 'A')), std::string::npos);
  EXPECT_EQ(r.err.find("-" + std::string(255, 'A')), std::string::npos);
}

// The same errors in a set made at run time: the message, the error's code
// to the caller, the option's value as it was, and the process goes on (a
// second set in the same process answers the same).
TEST(OptionExit, RunTimeSetsGetTheirCodeAndGoOn) {
  const std::string secret(300, 'k');  // longer than SSLPVTKEYPASS takes
  struct Set {
    const char *notify, *name, *value;
    const char *code;      // what wyrcset answers
    const char *kept;      // the option's value after it
    const char *message;   // on standard error
  } cases[] = {
      {"0", "MINSTACK", "8K", "0x8000600e", "65536", "ERROR: INVALID OPTION VALUE, 8K FOR ZYN OPTION MINSTACK"},
      {"0", "MINSTACK", "lots", "0x80006003", "65536", "ERROR: INVALID OPTION VALUE, lots FOR ZYN OPTION MINSTACK"},
      {"0", "FILELOCKS", "maybe", "0x8000600e", "FAIL", "ERROR: INVALID OPTION VALUE, MAYBE FOR ZYN OPTION FILELOCKS"},
      {"0", "COMAUX1", "a\"b", "0x80006003", "", "MUST BEGIN AND END WITH A QUOTE"},
      {"0", "WORK", "-", "0x8000601b", "", "ERROR: OPTION WORK REQUIRES AN ARGUMENT"},
      {"0", "NOMEMSIZE", "-", "0x80006002", "0", "ERROR: UNRECOGNIZED ZYN OPTION NAME, NOMEMSIZE"},
      {"0x80006100", "EDITCMD", "vi", "0x80006100", "before", ""},
      {"0x80006003", "EDITCMD", "vi", "0x80006003", "before", "ERROR: INVALID OPTION VALUE, vi FOR ZYN OPTION EDITCMD"},
      {"3", "EDITCMD", "vi", "0x00000003", "before", ""},
      {"0", "MINSTACK", "128K", "0x00000000", "131072", ""},
      {"0", "EDITCMD", "vi", "0x00000000", "vi", ""},
      // A password option's refused value shows as the mask only.
      {"0", "SSLPVTKEYPASS", secret.c_str(), "0x8000600e", "", "ERROR: INVALID OPTION VALUE, xxxxxxxx FOR ZYN OPTION SSLPVTKEYPASS"},
  };
  for (const Set &c : cases) {
    const std::string what = std::string(c.name) + " " + c.value + " notify " + c.notify;
    ProcessResult r = run_program(driver(), {"set", c.notify, c.name, c.value});
    EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.err;
    const std::string line = std::string("set ") + c.code + " value " + c.kept + " (";
    size_t first = r.out.find(line);
    EXPECT_NE(first, std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.out.find(line, first + 1), std::string::npos) << what << ": the second set\n" << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("AN OPTION ROUTINE FAILED"), std::string::npos) << what << "\n" << r.err;
  }
  ProcessResult r = run_program(driver(), {"set", "0", "SSLPVTKEYPASS", secret});
  EXPECT_EQ(r.err.find(secret.substr(0, 8)), std::string::npos) << r.err;
}

TEST(OptionExit, SetValueIsSeenByAChild) {
  ProcessResult r = run_program(driver(), {"setenv", "ZYN_OPTION_DRIVER_VAR", "seen by the child"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "seen by the child\n");
}

}  // namespace
}  // namespace zyntest
