// The main image's action text taken apart: words in any case, values of
// any length, commas inside quoted values, and every text it cannot read
// refused whole with what is wrong; the option value's quoting taken off;
// and the placeholders of a code's message filled from substitution values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "action_list.h"
#include "message_fill.h"

namespace {

using zyn::zyncorva::Action;
using zyn::zyncorva::parse_actions;

std::vector<std::string> texts(const std::vector<Action> &actions) {
  std::vector<std::string> out;
  for (const Action &a : actions) out.push_back(a.text());
  return out;
}

struct ReadCase {
  const char *text;
  std::vector<std::string> actions;  // as the action routines take them
};

TEST(ActionText, ReadsEveryActionWhole) {
  const std::string long_path = "/" + std::string(300, 'p') + "/zynv9.cfg";
  const ReadCase cases[] = {
      {"", {}},
      {"  ", {}},
      {"transcode", {"transcode"}},
      {"TRANSCODE", {"transcode"}},
      {"Fxfil=/Data/Mixed Case.txt", {"fxfil=/Data/Mixed Case.txt"}},
      {"tests,wait", {"tests", "wait"}},
      {" tests , wait ", {"tests", "wait"}},
      {"exit=7", {"exit=7"}},
      // A value runs to the next comma; "=" inside it is its own.
      {"library=http://h:1/dav/a=b,transcode", {"library=http://h:1/dav/a=b", "transcode"}},
      // Quoted: commas and the other mark inside; a doubled mark is one.
      {"fxfil='/x/a,b/d.txt'", {"fxfil=/x/a,b/d.txt"}},
      {"fxfil=\"/x/it's,here\",transcode", {"fxfil=/x/it's,here", "transcode"}},
      {"fxfil='/x/it''s'", {"fxfil=/x/it's"}},
      // A mark inside an unquoted value is an ordinary byte.
      {"fxfil=/x/it's", {"fxfil=/x/it's"}},
  };
  for (const ReadCase &c : cases) {
    std::vector<Action> actions;
    std::string fault;
    ASSERT_TRUE(parse_actions(c.text, &actions, &fault)) << c.text << ": " << fault;
    EXPECT_EQ(texts(actions), c.actions) << c.text;
  }
  // No length is cut: a value of any size arrives whole.
  std::vector<Action> actions;
  std::string fault;
  ASSERT_TRUE(parse_actions("fxfil=" + long_path, &actions, &fault)) << fault;
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].value, long_path);
}

struct RefusedCase {
  const char *text;
  const char *fault;
};

TEST(ActionText, RefusesATextItCannotReadWhole) {
  const RefusedCase cases[] = {
      {"transcod", "does not know the action \"transcod\""},
      {"transcode,transcod", "does not know the action \"transcod\""},
      {"transcod=x", "does not know the action \"transcod\""},
      {"fxfil", "wants fxfil=<file>"},
      {"fxfil=", "wants fxfil=<file>"},
      {"fxfil=''", "wants fxfil=<file>"},
      {"transcode=now", "takes no value for the action \"transcode\""},
      {"exit=x", "wants exit=<n>"},
      {"exit=256", "wants exit=<n>"},
      {"exit=-1", "wants exit=<n>"},
      {"fxfil='/x/a,b", "found no closing quotation mark in the value of fxfil"},
      {"fxfil='/x/a'b,wait", "found text after the quoted value of fxfil"},
      {"transcode,", "found an empty action in \"transcode,\""},
      {",transcode", "found an empty action in \",transcode\""},
      {"tests,,wait", "found an empty action in \"tests,,wait\""},
  };
  for (const RefusedCase &c : cases) {
    std::vector<Action> actions;
    std::string fault;
    EXPECT_FALSE(parse_actions(c.text, &actions, &fault)) << c.text;
    EXPECT_EQ(fault, c.fault) << c.text;
  }
}

TEST(ActionText, TheRefusalListsEveryWord) {
  const std::string list = zyn::zyncorva::action_word_list();
  for (const zyn::zyncorva::ActionWord &w : zyn::zyncorva::action_words()) {
    EXPECT_NE(list.find(w.name), std::string::npos) << w.name;
    // Every listed word is read back.
    std::vector<Action> actions;
    std::string fault;
    const std::string text = w.value_name ? std::string(w.name) + "=1" : w.name;
    EXPECT_TRUE(parse_actions(text, &actions, &fault)) << text << ": " << fault;
  }
  EXPECT_NE(list.find("fxfil=<file>"), std::string::npos) << list;
}

TEST(ActionText, TheOptionsQuotingIsTakenOff) {
  const std::pair<const char *, const char *> cases[] = {
      {"transcode", "transcode"},
      {"\"fxfil=/x/y\"", "fxfil=/x/y"},
      {"'fxfil=/x/\"y\"'", "fxfil=/x/\"y\""},
      {"\"fxfil='/x/a,b'\"", "fxfil='/x/a,b'"},
      {"\"a\"\"b\"", "a\"b"},
      {"\"", "\""},
      {"\"a\"b\"", "\"a\"b\""},  // not one quoted string: kept as it is
      {"'a\"", "'a\""},
  };
  for (const auto &[value, text] : cases) EXPECT_EQ(zyn::zyncorva::unquoted_option(value), text) << value;
}

std::string bytes_of(int32_t n) { return std::string(reinterpret_cast<const char *>(&n), sizeof n); }
std::string bytes_of(uint64_t n) { return std::string(reinterpret_cast<const char *>(&n), sizeof n); }

TEST(CodeMessages, PlaceholdersAreFilledFromTheSubstitutionValues) {
  using zyn::zyncorva::filled_message;
  struct Case {
    const char *format;
    std::vector<std::string> values;
    const char *text;
  } cases[] = {
      {"The library directory does not exist.", {}, "The library directory does not exist."},
      {"The port %s is neither a number nor a known service.", {std::string("abc\0", 4)},
       "The port abc is neither a number nor a known service."},
      {"Lock held by another process: %s %s is in use by %s.", {"WORK", "A.DATA", std::string("pid 7\0\0", 7)},
       "Lock held by another process: WORK A.DATA is in use by pid 7."},
      {"%1zUNRECOGNIZED ZYN OPTION NAME, %s", {"VERBSE"}, "UNRECOGNIZED ZYN OPTION NAME, VERBSE"},
      {"%2zwarned%nand %% done", {}, "warned and % done"},
      {"%8.8s|%8b|%b", {"MODULE  X", "NAME    ", "ab  "}, "MODULE  |NAME|ab"},
      {"%*s!", {bytes_of(int32_t{3}), "abcdef"}, "abc!"},
      {"%d and %x and %4x", {bytes_of(int32_t{1234}), bytes_of(uint64_t{0xFEDCBA98}), bytes_of(int32_t{0x12345})},
       "1234 and FEDCBA98 and 2345"},
      // A number stored as text shows as its text.
      {"process %d", {"77"}, "process 77"},
      // Values missing: the placeholder shows "?", the text is kept.
      {"The value of the library option %s is not valid.", {}, "The value of the library option ? is not valid."},
      {"%s and %s", {"one"}, "one and ?"},
      {"ends in %", {}, "ends in "},
  };
  for (const Case &c : cases) EXPECT_EQ(filled_message(c.format, c.values), c.text) << c.format;
}

}  // namespace
