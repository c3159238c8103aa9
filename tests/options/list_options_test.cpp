// Options that every source adds to: PATH and the other list options,
// INSERT and APPEND, the INS_ options, SET with its environment variables,
// and the NO forms of LOG and PRINT.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config_fixture.h"
#include "scoped_env.h"

namespace zyntest {
namespace {

using ListOptions = ConfigFixture;

// Each case parses its texts in order and compares the stored list afterwards. A first PATH value
// is kept bare, and a second turns it into a parenthesised list; JREOPTIONS has the parentheses
// from its first value. A value that is itself a list is merged rather than nested: /c followed by
// (/a /b) gives ( /c /a /b ).
TEST_F(ListOptions, PathBuildsOneListInSourceOrder) {
  struct Case {
    std::vector<std::string> texts;
    const char *option;
    std::string expected;
  } cases[] = {
      {{"-PATH /a"}, "PATH", "/a"},
      {{"-PATH /a", "-PATH /b", "-PATH /c"}, "PATH", "( /a /b /c )"},
      {{"-PATH /a -PATH /b -PATH /c"}, "PATH", "( /a /b /c )"},
      {{"-PATH /c", "-PATH (/a /b)"}, "PATH", "( /c /a /b )"},
      {{"-JREOPTIONS x"}, "JREOPTIONS", "( x )"},
      {{"-JREOPTIONS x", "-JREOPTIONS y"}, "JREOPTIONS", "( x y )"},
      {{"-BUNDLEV b1 -BUNDLEV (b2 b3)"}, "BUNDLEV", "( b1 b2 b3 )"},
  };
  for (const Case &c : cases) {
    uint32_t id = id_of(c.option);
    // These options add to what is already stored, so without this the items of one case would
    // show up in the next. The id carries both arguments: its tag bits and its row bits.
    vyr_clear_option(id & kTagMask, static_cast<int32_t>(id & kRowMask));
    for (const std::string &t : c.texts) parse(t);
    EXPECT_EQ(stored_text(c.option), c.expected) << c.texts.front();
  }
}

TEST_F(ListOptions, InsertAndAppendTable) {
  struct Case {
    std::vector<std::string> texts;
    // When values are joined, a plain one is quoted as a single item, while the items of a
    // parenthesised one go in as written. So /old with /m inserted becomes ( '/m' '/old' ), and
    // appending (/x) then adds /x without quotes. An empty list changes nothing, not even the form
    // of the old value.
    std::string maps;
  } cases[] = {
      {{"-INSERT MAPS /m"}, "/m"},
      {{"-MAPS /old", "-INSERT MAPS /m"}, "( '/m' '/old' )"},
      {{"-MAPS /old", "-INSERT maps /m", "-APPEND MAPS (/x)"}, "( '/m' '/old' /x )"},
      {{"-MAPS /old", "-APPEND MAPS /x"}, "( '/old' '/x' )"},
      {{"-MAPS /old", "-INSERT MAPS ()"}, "/old"},
      {{"-MAPS (/a /b)", "-APPEND MAPS \"/c d\""}, "( /a /b \"/c d\" )"},
  };
  for (const Case &c : cases) {
    clear_pass_through();
    uint32_t id = id_of("MAPS");
    vyr_clear_option(id & kTagMask, static_cast<int32_t>(id & kRowMask));
    for (const std::string &t : c.texts) parse(t);
    EXPECT_EQ(get("MAPS"), c.maps) << c.texts.back();
  }
}

TEST_F(ListOptions, InsertRefusesUnknownTargets) {
  // The refusal ends the process, so the parse runs in a child process and the test run itself
  // goes on.
  EXPECT_EXIT(parse("-INSERT NOTALIST /x"), testing::ExitedWithCode(17), "");
}

TEST_F(ListOptions, AppendToSetChangesTheEnvironmentVariable) {
  ScopedEnv env({{"ZYN_LIST_VAR", "/usr/bin"}, {"ZYN_UNSET_VAR", std::nullopt}});
  parse("-APPEND SET ZYN_LIST_VAR /opt/bin");
  // The variable's old text counts as one plain value, so it is quoted just like the appended one.
  EXPECT_STREQ(getenv("ZYN_LIST_VAR"), "( '/usr/bin' '/opt/bin' )");
  parse("-INSERT SET ZYN_UNSET_VAR /first");
  EXPECT_STREQ(getenv("ZYN_UNSET_VAR"), "/first") << "an unset variable takes the value as it is";
  ScopedEnv big(ScopedEnv::Vars{{"ZYN_BIG_VAR", std::string(20000, 'b')}});
  parse("-APPEND SET ZYN_BIG_VAR x");
  EXPECT_EQ(std::string(getenv("ZYN_BIG_VAR")), "( '" + std::string(20000, 'b') + "' 'x' )")
      << "a value beyond the first buffer is read with the larger one";
}

// Unlike INSERT, the INS_ form leaves an unparenthesised old value unquoted: /n before /old gives
// ( '/n' /old ). The result is read from INS_MAPS itself, not from MAPS.
TEST_F(ListOptions, InsPutsNewItemsInFrontOfTheTarget) {
  struct Case {
    std::string maps;  // empty: no value
    std::string ins;
    std::string expected;
  } cases[] = {
      {"", "/n", "'/n'"},
      {"", "(/n1 /n2)", "( /n1 /n2 )"},
      {"/old", "/n", "( '/n' /old )"},
      {"/old", "( /n1 /n2 )", "( /n1 /n2 /old )"},
      {"( /a /b )", "/n", "( '/n' /a /b )"},
      {"( /a /b )", "(/n1)", "( /n1 /a /b )"},
      {"/old", "'/q'", "( '/q' /old )"},
      {"/old", "()", ""},
  };
  for (const Case &c : cases) {
    clear_pass_through();
    uint32_t id = id_of("MAPS");
    vyr_clear_option(id & kTagMask, static_cast<int32_t>(id & kRowMask));
    // The target has to be set first, because its value becomes the tail of the INS_MAPS result.
    if (!c.maps.empty()) parse("-MAPS " + c.maps);
    parse("-INS_MAPS " + c.ins);
    EXPECT_EQ(stored_text("INS_MAPS"), c.expected) << c.maps << " + " << c.ins;
  }
}

TEST_F(ListOptions, SetParsesNameAndValueAndKeepsTheList) {
  ScopedEnv env({{"ZYN_SET_A", std::nullopt}, {"ZYN_SET_B", std::nullopt}});
  parse("-SET ZYN_SET_A x");
  // An equals sign before the name is skipped, and the quotes only hold the value together: the
  // variable receives y z.
  parse("-SET = ZYN_SET_B 'y z'");
  EXPECT_STREQ(getenv("ZYN_SET_A"), "x");
  EXPECT_STREQ(getenv("ZYN_SET_B"), "y z");
  // This exact match holds only if no earlier SET entry is in the list.
  EXPECT_EQ(stored_text("SET"), "[ZYN_SET_A = x] [ZYN_SET_B = y z]");
}

TEST_F(ListOptions, SetRefusals) {
  for (const char *text : {"-SET ZYN_SET_C", "-SET ZYN_SET_C ;x"})
    EXPECT_EXIT(parse(text), testing::ExitedWithCode(17), "") << text;
  std::string name(1100, 'N');
  EXPECT_EXIT(parse("-SET " + name + " v"), testing::ExitedWithCode(17), "") << "a name beyond its buffer";
}

TEST_F(ListOptions, NoFormsOfLogAndPrint) {
  // The handlers are called directly with a zeroed record, so the flags alone choose between the
  // NO form and the ordinary one.
  WYR_CALLBACK r{};
  r.source = static_cast<int32_t>(kSourceCommandLine);
  r.flags = kCallbackClearedByNo;
  EXPECT_EQ(vyr_log(&r), 0);
  EXPECT_EQ(ob.no_log, 1);
  EXPECT_EQ(get("LOG"), "/dev/null");
  EXPECT_EQ(vyr_print(&r), 0);
  EXPECT_EQ(ob.no_print, 1);
  EXPECT_EQ(get("PRINT"), "/dev/null");
  // Reset after the NO form set it; otherwise the last check could not show that an ordinary call
  // leaves it alone.
  ob.no_log = 0;
  r.flags = 0;
  EXPECT_EQ(vyr_log(&r), 0);
  EXPECT_EQ(ob.no_log, 0) << "a LOG with a file name leaves the flag alone";
}

TEST_F(ListOptions, EchoShowsValuesUntilNoEcho) {
  testing::internal::CaptureStdout();
  parse("-ECHO hello");
  parse("-NOECHO");
  parse("-ECHO later");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "hello\n");
}

TEST_F(ListOptions, EchoClsClearsTheScreenThroughTheShellEscape) {
  // Static, so that the lambda below can write to it without a capture; only a captureless lambda
  // converts to a plain function pointer.
  static std::string ran;
  // A static keeps its text when the test is repeated in one process, and an old "clear" would
  // then satisfy the check.
  ran.clear();
  VyNeighbours up{};
  up.task_scratch = [](void *) { return 0; };
  up.task_block = [](void *) { return &test_scratch().block; };
  up.host_command = [](const char *command, int32_t length, int64_t *status) {
    // The command comes with its length, so the copy does not depend on a terminator.
    ran.assign(command, static_cast<size_t>(length));
    *status = 0;
    return 0;
  };
  vy_set_neighbours(&up);
  testing::internal::CaptureStdout();
  parse("-ECHO cls");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("clear", ran);
  EXPECT_EQ("", out) << "the word itself is not shown";
}

}  // namespace
}  // namespace zyntest
